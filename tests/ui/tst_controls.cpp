/*
 * Checks the input controls of the toolkit: combo lists, edit boxes, memos and the boxes with a
 * button. Most tests drive a control twice, once by code and once by simulated keys, because the
 * two follow different rules: a text set by code may exceed the limit, and a choice set by code is
 * not reported as the user's. Keys are sent straight to a widget, while tests of the Tab order
 * first wait for an active window. The choosers behind the buttons are answered by
 * FileChooserSeam, which takes queued answers and records what was asked.
 */
#include "TestRegistry.h"
#include "UiSeams.h"

#include "ui/ComboEdit.h"
#include "ui/ComboList.h"
#include "ui/DirectoryEdit.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/FileNameEdit.h"
#include "ui/Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Several tests put a control on the stack without a window, which is enough for keys and texts; a
// window is built where focus, width or visibility matters.
class ControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { UiSeams::install(); }
    // Controls without a parent are top-level widgets too, so one made with new and never freed is
    // listed here like a window.
    void cleanup()
    {
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    // Adding items never chooses one, and userChanged is kept apart from QComboBox's
    // currentIndexChanged: the first reports the user's choices only, the second any change.
    void comboListChoosesNothingUntilAsked()
    {
        QWidget window;
        auto* combo = new ComboList(&window);
        QSignalSpy user(combo, &ComboList::userChanged);
        QSignalSpy any(combo, &QComboBox::currentIndexChanged);
        // The caption and the stored value differ: the list shows "New" while its TString holds
        // "NEW". The unique_ptr hands the object over to the list.
        combo->AddObject(QStringLiteral("New"), std::make_unique<TString>(QStringLiteral("NEW")));
        combo->AddObject(QStringLiteral("Fixed"), std::make_unique<TString>(QStringLiteral("FIXD")));
        QCOMPARE(combo->Count(), 2);
        QCOMPARE(combo->itemIndex(), -1);
        QCOMPARE(combo->Strings(1), QStringLiteral("Fixed"));
        QCOMPARE(combo->itemObject(1)->Value, QStringLiteral("FIXD"));
        // Two items have the indexes 0 and 1, so 2 and -1 are both outside and give null instead
        // of an object.
        QCOMPARE(combo->Objects(2), nullptr);
        QCOMPARE(combo->itemObject(-1), nullptr);

        // One currentIndexChanged in all also shows that adding the two items sent none.
        combo->setItemIndex(1);
        QCOMPARE(combo->itemIndex(), 1);
        QCOMPARE(any.size(), 1);
        QCOMPARE(user.size(), 0);

        // The user picks with the keyboard: a change; picking the chosen item again is none.
        window.show();
        combo->setFocus();
        // From index 1, Up goes to 0, and userChanged carries the new index as its argument.
        QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->itemIndex(), 0);
        QCOMPARE(user.size(), 1);
        QCOMPARE(user.at(0).at(0).toInt(), 0);
        // QComboBox sends activated even when the item picked is the current one, so the list has
        // to compare before it reports a change.
        emit combo->activated(0);
        QCOMPARE(user.size(), 1);

        // An index past the end clears the choice, as -1 does.
        combo->setItemIndex(5);
        QCOMPARE(combo->itemIndex(), -1);
        combo->Clear();
        QCOMPARE(combo->Count(), 0);
        QCOMPARE(combo->itemIndex(), -1);
        // The first item added to an empty QComboBox normally becomes current; here it must not,
        // and the user count is still 1 after all the changes made by code.
        combo->AddObject(QStringLiteral("Open"), std::make_unique<TString>(QStringLiteral("OPEN")));
        QCOMPARE(combo->itemIndex(), -1);
        QCOMPARE(user.size(), 1);
    }

    // Measured ahead or not, a list is as wide as a QComboBox of the same items at its first show, and
    // keeps that width once shown, as a QComboBox does.
    void comboListMeasuresAsAFirstShow_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("changedAfter");
        QTest::newRow("measured at the show") << false << false;
        QTest::newRow("measured ahead") << true << false;
        QTest::newRow("measured ahead, items changed before the show") << true << true;
    }
    // A plain QComboBox with the same items serves as the measure, so no pixel width is written
    // down that would depend on font or style.
    void comboListMeasuresAsAFirstShow()
    {
        QFETCH(bool, ahead);
        QFETCH(bool, changedAfter);
        QWidget window;
        auto* combo = new ComboList(&window);
        auto* plain = new QComboBox(&window);
        // With a placeholder set, a QComboBox does not choose its first item by itself, so it
        // stays without a choice as the ComboList does.
        plain->setPlaceholderText(QStringLiteral(" "));
        // Both lists are filled by the same steps, so a difference in width can only come from the
        // measuring.
        const auto fill = [&](const QStringList& texts) {
            combo->Clear();
            plain->clear();
            for (const QString& t : texts) {
                combo->AddObject(t, std::make_unique<TString>(t));
                plain->addItem(t);
            }
        };
        // Both measured empty first, as a window's layout does when it is built.
        QCOMPARE(combo->sizeHint(), plain->sizeHint());
        fill({QStringLiteral("Low"), QStringLiteral("Medium")});
        if (ahead)
            combo->measureAhead();
        // Makes the width measured ahead out of date: the long text arrives after it and must
        // still count at the first show.
        if (changedAfter)
            fill({QStringLiteral("Low"), QStringLiteral("A description much longer than the others")});
        window.show();
        QCOMPARE(combo->sizeHint(), plain->sizeHint());
        QCOMPARE(combo->minimumSizeHint(), plain->minimumSizeHint());

        // By default a QComboBox fits its contents at the first show only, so this longer item
        // must leave both hints alike.
        fill({QStringLiteral("An item added once the list was shown, longer than any before it")});
        QCOMPARE(combo->sizeHint(), plain->sizeHint());
    }

    void editingLook_data()
    {
        QTest::addColumn<bool>("memo");
        QTest::newRow("edit box") << false;
        QTest::newRow("memo") << true;
    }

    // The box under test is made between two others. Tab follows the order of creation, so where
    // the focus lands after first tells whether the box takes part.
    void editingLook()
    {
        QFETCH(bool, memo);
        QWidget window;
        auto* first = new EditBox(&window);
        QWidget* box = memo ? static_cast<QWidget*>(new Memo(&window)) : new EditBox(&window);
        auto* last = new EditBox(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor window_ = QApplication::palette().color(QPalette::Active, QPalette::Base);
        const QColor info = QApplication::palette().color(QPalette::Active, QPalette::ToolTipBase);
        // If the two colours were equal, the palette checks below would pass whatever
        // setEditingLook() did.
        QVERIFY(window_ != info);

        // The inactive group is checked along with the active one, or the box would change colour
        // when its window loses activation.
        setEditingLook(box, false);
        QVERIFY(!hasEditingLook(box));
        QCOMPARE(box->palette().color(QPalette::Active, QPalette::Base), info);
        QCOMPARE(box->palette().color(QPalette::Inactive, QPalette::Base), info);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), last); // Tab passes the read-only box
        // Sent to the box directly although it has no focus, so it is the read-only state that
        // refuses the text and not the missing focus.
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(memo ? static_cast<Memo*>(box)->text() : static_cast<EditBox*>(box)->text(), QString());

        setEditingLook(box, true);
        QVERIFY(hasEditingLook(box));
        QCOMPARE(box->palette().color(QPalette::Active, QPalette::Base), window_);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(memo ? static_cast<Memo*>(box)->text() : static_cast<EditBox*>(box)->text(),
                 QStringLiteral("x"));
        if (memo) { // Tab leaves a memo instead of becoming text
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), last);
        }
    }

    // Covers the plain limit and the upper-casing, both for typed keys and for a text set by code.
    void editBoxUpperCaseAndLength()
    {
        EditBox box;
        // Longer than the 32767 characters a QLineEdit allows by default, so EditBox has to lift
        // that limit itself.
        const QString longText(40000, QLatin1Char('a'));
        box.setText(longText);
        QCOMPARE(box.text().size(), longText.size());
        box.setMaxLength(4);
        box.clear();
        box.setCharCaseUpper(true);
        // Five keys against a limit of four: the fifth is refused and the first four arrive
        // upper-cased.
        QTest::keyClicks(&box, QStringLiteral("fixd!"));
        QCOMPARE(box.text(), QStringLiteral("FIXD"));
        box.setText(QStringLiteral("resl"));
        QCOMPARE(box.text(), QStringLiteral("RESL"));
        // Letters that grow when upper-cased stay as they are, so what is typed next lands in its place.
        box.clear();
        // In full upper case the sharp s becomes SS and the fi ligature FI, which would make six
        // letters of the four typed and leave the cursor in the wrong place.
        for (const QChar c : QString::fromUtf8("\u00dfa\ufb01b"))
            QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(box.text(), QString::fromUtf8("\u00dfA\ufb01B"));
        QCOMPARE(box.cursorPosition(), 4);
        box.setCharCaseUpper(false);
        box.setText(QStringLiteral("Modl"));
        QCOMPARE(box.text(), QStringLiteral("Modl"));
    }

    // Limits count characters as the database does, a surrogate pair being one, and hold for typing only.
    void editBoxCountsCharacters_data()
    {
        // One character outside the basic plane: four bytes in UTF-8 and two QChars in a QString,
        // so counting by QChar would give twice the number.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QStringList>("typed"); // "\b" is a backspace
        QTest::addColumn<QString>("expected");
        // 200 characters are 400 QChars: below the limit of 255 by one count and above it by the
        // other.
        QTest::newRow("a stored text is never cut")
            << 255 << emoji.repeated(200) << QStringList() << emoji.repeated(200);
        // Two emoji and "ab" make four characters, so the "c" finds no room.
        QTest::newRow("typing counts characters")
            << 4 << emoji.repeated(2) << QStringList{"ab", "c"} << emoji.repeated(2) + "ab";
        // Next to the "x" there is room for two of the three pasted emoji; the third is dropped
        // whole.
        QTest::newRow("a paste takes the whole characters that fit")
            << 3 << "x" << QStringList{emoji.repeated(3)} << "x" + emoji.repeated(2);
        // Six characters stay although the limit is 3. The backspace leaves five, which is still
        // too many, so the "g" is refused.
        QTest::newRow("a text too long can be shortened, not lengthened")
            << 3 << "abcdef" << QStringList{"\b", "g"} << "abcde";
    }

    void editBoxCountsCharacters()
    {
        QFETCH(int, limit);
        QFETCH(QString, set);
        QFETCH(QStringList, typed);
        QFETCH(QString, expected);
        EditBox box;
        box.setMaxLength(limit);
        box.setText(set);
        // Setting a text leaves the cursor at its start, so it is moved to the end before anything
        // is typed.
        box.end(false);
        for (const QString& t : typed) {
            if (t == "\b")
                box.backspace();
            else
                box.insert(t);
        }
        QCOMPARE(box.text(), expected);
    }

    void boxesShowTheStartOfASetText_data()
    {
        QTest::addColumn<bool>("withButton");
        QTest::newRow("edit box") << false;
        QTest::newRow("file name box") << true;
    }

    void boxesShowTheStartOfASetText()
    {
        QFETCH(bool, withButton);
        QWidget window;
        QLineEdit* box =
            withButton ? static_cast<QLineEdit*>(new FileNameEdit(&window)) : new EditBox(&window);
        // Far too narrow for the text below, so the cursor's place decides which part of it is
        // seen.
        box->setFixedWidth(60);
        window.show();
        const QString text = QStringLiteral("Alexander Fitzgerald-Montgomery");
        box->setText(text);
        QCOMPARE(box->cursorPosition(), 0);
        // Typing goes on where the user is.
        box->end(false);
        QTest::keyClicks(box, QStringLiteral("!?"));
        QCOMPARE(box->text(), text + "!?");
        QCOMPARE(box->cursorPosition(), text.size() + 2);
    }

    // text() gives the content with CRLF breaks, linesText() the same with each line closed by
    // one. An empty memo has no line and gets no break.
    void memoText_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("one line") << "abc"
                                  << "abc"
                                  << "abc\r\n";
        QTest::newRow("unix breaks") << "a\nb"
                                     << "a\r\nb"
                                     << "a\r\nb\r\n";
        // The last line is already closed, so no second break is added.
        QTest::newRow("windows breaks, trailing") << "a\r\nb\r\n"
                                                  << "a\r\nb\r\n"
                                                  << "a\r\nb\r\n";
        QTest::newRow("empty lines kept") << "a\r\n\r\nb"
                                          << "a\r\n\r\nb"
                                          << "a\r\n\r\nb\r\n";
        // QTextDocument::toPlainText() turns a no-break space into an ordinary one, so a memo that
        // reads its text that way has to bring it back.
        QTest::newRow("no-break space kept")
            << QString::fromUtf8("1\u00a0000") << QString::fromUtf8("1\u00a0000")
            << QString::fromUtf8("1\u00a0000\r\n");
    }

    void memoText()
    {
        QFETCH(QString, set);
        QFETCH(QString, text);
        QFETCH(QString, lines);
        Memo memo;
        memo.setText(set);
        QCOMPARE(memo.text(), text);
        QCOMPARE(memo.linesText(), lines);
        // Feeding "abc\r\n" back must give "abc\r\n" again; a break added without looking would
        // make the text grow with each save.
        memo.setText(memo.linesText()); // saving and loading again changes nothing
        QCOMPARE(memo.linesText(), lines);
    }

    // The limit applies to the text as text() returns it, with two for each break, and holds for
    // keys and pastes alike.
    void memoRefusesInputBeyondItsLimit()
    {
        Memo memo;
        memo.setMaxLength(6);
        QTest::keyClicks(&memo, QStringLiteral("ab"));
        QTest::keyClick(&memo, Qt::Key_Return); // a break counts two
        // "ab" and the break fill four of the six places, so "c" and "d" fit and "e" and "f" are
        // refused.
        QTest::keyClicks(&memo, QStringLiteral("cdef"));
        QCOMPARE(memo.text(), QStringLiteral("ab\r\ncd"));
        QTest::keyClick(&memo, Qt::Key_Return);
        QCOMPARE(memo.text(), QStringLiteral("ab\r\ncd"));

        memo.clear();
        // The break counts two here as well though the clipboard holds a single "\n": x, 1, 2, the
        // break and 3 make six.
        QApplication::clipboard()->setText(QStringLiteral("12\n345678"));
        QTest::keyClicks(&memo, QStringLiteral("x"));
        memo.paste();
        QCOMPARE(memo.text(), QStringLiteral("x12\r\n3"));
        memo.selectAll(); // replacing the selection frees its room
        QApplication::clipboard()->setText(QStringLiteral("12345678"));
        memo.paste();
        QCOMPARE(memo.text(), QStringLiteral("123456"));
        // A surrogate pair is one character, and never halved.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        memo.selectAll();
        QApplication::clipboard()->setText(emoji.repeated(7));
        memo.paste();
        QCOMPARE(memo.text(), emoji.repeated(6));
        // Three emoji count three, not six, which leaves room for "abc" and none for the "d".
        memo.selectAll();
        QApplication::clipboard()->setText(emoji.repeated(3));
        memo.paste();
        QTest::keyClicks(&memo, QStringLiteral("abcd"));
        QCOMPARE(memo.text(), emoji.repeated(3) + "abc");
    }

    // With direct input off, keys and the clipboard cannot alter the name, while the chooser still
    // can.
    void fileNameEditWithoutTyping()
    {
        QWidget window;
        auto* edit = new FileNameEdit(&window);
        edit->setDirectInput(false);
        window.show();
        edit->setText(QStringLiteral("/tmp/report.txt"));
        edit->setFocus();
        // Placed inside the text so that Backspace and Delete both have a character they could
        // remove.
        edit->setCursorPosition(4);
        QTest::keyClicks(edit, QStringLiteral("xy"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Delete);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("/tmp/report.txt"));
        QTest::keyClick(edit, Qt::Key_End); // moving still works
        QCOMPARE(edit->cursorPosition(), edit->text().size());

        // The chooser starts in the directory of the current text, so "/tmp/report.txt" gives
        // "/tmp".
        FileChooserSeam::queueAnswer(QStringLiteral("/data/other.pdf"));
        edit->buttonAction()->trigger();
        QCOMPARE(edit->text(), QStringLiteral("/data/other.pdf"));
        QCOMPARE(FileChooserSeam::asked().size(), 1);
        QCOMPARE(FileChooserSeam::asked()[0].directory, false);
        QCOMPARE(FileChooserSeam::asked()[0].startDir, QStringLiteral("/tmp"));

        edit->buttonAction()->trigger(); // cancelled: the text stays
        QCOMPARE(edit->text(), QStringLiteral("/data/other.pdf"));

        // Alt+Down is the keyboard's way to the same chooser, and it takes the queued answer like
        // the button.
        FileChooserSeam::queueAnswer(QStringLiteral("/data/by-keyboard.pdf"));
        QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(edit->text(), QStringLiteral("/data/by-keyboard.pdf"));
        FileChooserSeam::queueAnswer(QStringLiteral("/data/other.pdf"));
        edit->buttonAction()->trigger();

        setEditingLook(edit, false); // a read-only box's button does nothing
        edit->buttonAction()->trigger();
        // Four requests so far: two by the button, the cancelled one among them, one by the
        // keyboard and one more by the button. The trigger on the read-only box adds none.
        QCOMPARE(FileChooserSeam::asked().size(), 4);
        QVERIFY(!edit->buttonAction()->isEnabled());

        // Both have to be switched back, since each on its own keeps the box from taking typed
        // text.
        edit->setDirectInput(true);
        setEditingLook(edit, true);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("typed"));
        QCOMPARE(edit->text(), QStringLiteral("typed"));
    }

    // The box is empty, so there is no directory to take from its text and the initial one is
    // used.
    void directoryEditStartsAtItsInitialDir()
    {
        DirectoryEdit edit;
        edit.setInitialDir(QStringLiteral("/work/projects"));
        FileChooserSeam::queueAnswer(QStringLiteral("/srv/halvorn"));
        edit.buttonAction()->trigger();
        QCOMPARE(edit.text(), QStringLiteral("/srv/halvorn"));
        QCOMPARE(FileChooserSeam::asked()[0].directory, true);
        QCOMPARE(FileChooserSeam::asked()[0].startDir, QStringLiteral("/work/projects"));
    }

    // A read-only box keeps its button from sending buttonClicked, hence the count still at 1
    // after the second trigger.
    void comboEditButton()
    {
        ComboEdit edit;
        QSignalSpy clicks(&edit, &ComboEdit::buttonClicked);
        edit.buttonAction()->trigger();
        QCOMPARE(clicks.size(), 1);
        edit.setReadOnly(true);
        edit.buttonAction()->trigger();
        QCOMPARE(clicks.size(), 1);
        // The edit is never shown in this test, so showButton() reports the setting and not what
        // is visible on screen.
        QVERIFY(edit.showButton());
        edit.setShowButton(false);
        QVERIFY(!edit.showButton());
    }
};

HV_TEST_CLASS(ControlsTest);
#include "tst_controls.moc"

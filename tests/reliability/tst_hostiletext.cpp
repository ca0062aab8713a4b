/*
 * Sends awkward text through the program's windows and checks that it comes back as it went in:
 * quotes and SQL fragments, format and path characters, control characters, emoji, right-to-left
 * scripts, and markup. Each data row names a target, and the test body branches on that name to
 * open the matching window on a fresh fixture project, fill or read one box and run the window's
 * own actions. Results are read back by direct SQL, in a newly opened window, or both. Modal
 * dialogs are answered by callbacks and logins from a queue, and both must be in place before the
 * action that needs them.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVBuildNew.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVUser.h"
#include "app/frm_HVQuery.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/NamedQueries.h"
#include "data/query/cls_DefectQuery.h"
#include "defects/frm_HVAttachment.h"
#include "defects/frm_HVComment.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/LoginDialog.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/frm_ErrorDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using TestSupport::ProjectFixture;
using TestSupport::runAction;

namespace {

// The position of a text becomes part of the row names in roundTrips_data, so a new text belongs
// at the end if the existing names are to stay the same.
const QStringList kHostile{
    QStringLiteral("O'Brien said \"hi\" ''"),
    QStringLiteral("x'); drop table HV_USER; --"),
    QStringLiteral("100% %s %d %n %% _"),
    QStringLiteral("C:\\Temp\\..\\x \\\\server\\share\\"),
    QString::fromUtf8("tab\there \x01\x02\x1f bell\x07 end"),
    QString::fromUtf8("bug \xF0\x9F\x90\x9E fixed \xE2\x9C\x85 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),
    QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D \xE2\x80\x94 "
                      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"),
};

// Shows the window and draws each page of its page controls, as a user looking at each of them would.
void lookAtEveryPage(QWidget& window)
{
    window.show();
    for (QTabWidget* pages : window.findChildren<QTabWidget*>())
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            // Grabbing renders the page into a pixmap, which makes its widgets paint even where no
            // screen shows them.
            window.grab();
        }
    // Covers windows that have no page control, for which the loop draws nothing.
    window.grab();
}

// Reads one value with plain SQL, so that a check does not depend on the window that wrote the
// value.
QString column(const ProjectFixture& fx, const QString& sql)
{
    return fx.scalar(sql).toString();
}

} // namespace

// Whatever people type or paste reaches the database unchanged, and no text changes what SQL does.
class TestHostileText : public QObject
{
    Q_OBJECT
private slots:
    void roundTrips_data();
    void roundTrips();
    void oneCharacterMoreIsRefused_data();
    void oneCharacterMoreIsRefused();
    void storedTextShownWholeFromItsStart_data();
    void storedTextShownWholeFromItsStart();
    void markupReadsNoFile_data();
    void markupReadsNoFile();
};

// Eleven targets with seven awkward texts and two texts of full length each make 99 rows.
void TestHostileText::roundTrips_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    // The first word matters: roundTrips chooses its branch by how the name starts, and a name
    // that fits no branch is handled as a note.
    const QStringList targets{"defect summary", "defect details",  "comment summary", "comment text",
                              "user full name", "user login name", "user password",   "code description",
                              "build number",   "note summary",    "note text"};
    // The greatest lengths, counted in characters. The three long texts have no entry and are
    // tested with 1000 characters, which is a sample size and not a limit.
    const QHash<QString, int> sizes{
        {"defect summary", 255}, {"comment summary", 255}, {"user full name", 50}, {"user login name", 50},
        {"user password", 50},   {"code description", 50}, {"build number", 50},   {"note summary", 255}};
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units, one character
    for (const QString& t : targets) {
        for (int i = 0; i < kHostile.size(); ++i)
            QTest::newRow(qPrintable(QString("%1 %2").arg(t).arg(i))) << t << kHostile[i];
        const int n = sizes.value(t, 1000);
        // This letter takes one UTF-16 unit but two bytes in UTF-8, so a limit counted in bytes
        // would cut the text.
        QTest::newRow(qPrintable(t + " at its length")) << t << QString(n, QChar(0x05d0));
        // The same number of characters in twice the UTF-16 units, 510 for a summary of 255, so a
        // limit counted in units would cut it.
        QTest::newRow(qPrintable(t + " at its length in emoji")) << t << emoji.repeated(n);
    }
}

// Each branch writes the text through the window a user would use and lets that window go before
// reading the value back. Fields that are not the target get plain text, so a failure points at
// the target.
void TestHostileText::roundTrips()
{
    QFETCH(QString, target);
    QFETCH(QString, text);
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    // The only defect in the project, which is why the queries on HV_DEFECT below need no
    // condition.
    const int defect = fx.addDefect("plain", "OPEN");
    TdmHalvorn* dm = fx.dm();

    if (target.startsWith("defect")) {
        {
            // The block destroys the editing window, so the text in the next one has to come from
            // the stored row and not from a box that still holds it.
            TfrmHVDefect w(nullptr, dm, defect);
            w.show();
            if (target == "defect summary")
                w.txtSummary->setText(text);
            else
                w.memDetails->setText(text);
            runAction(w.alMain, "actSave");
            // A refused save would leave the dataset in its edit state.
            QCOMPARE(dm->qryHVDefect()->state(), Dataset::Browse);
        }
        TfrmHVDefect again(nullptr, dm, defect);
        again.show();
        if (target == "defect summary") {
            QCOMPARE(column(fx, "select DEFECT_SUMMARY_TXT from HV_DEFECT"), text);
            QCOMPARE(again.txtSummary->text(), text);
        } else {
            // White space at either end of the details is left out of the comparison.
            QCOMPARE(again.memDetails->text().trimmed(), text.trimmed());
        }
    } else if (target.startsWith("comment")) {
        dm->OpenDefect(defect);
        // Both comment windows share this dataset, so the viewing window shows the row that the
        // first one has just added.
        Dataset* comments = dm->RefreshComments();
        {
            TfrmHVComment w(nullptr, comments);
            w.PrepareAdd(1, defect, 1, "CORE");
            w.show();
            w.txtSummary->setText(target == "comment summary" ? text : "summary");
            w.memFullText->setText(target == "comment text" ? text : "text");
            runAction(w.alMain, "actSave");
        }
        TfrmHVComment view(nullptr, comments);
        view.PrepareView();
        if (target == "comment summary") {
            QCOMPARE(column(fx, "select COMMENT_SUMMARY_TXT from HV_COMMENT"), text);
            QCOMPARE(view.txtSummary->text(), text);
        } else {
            QCOMPARE(view.memFullText->text(), text);
        }
    } else if (target.startsWith("user")) {
        {
            TfrmHVUser w(nullptr, dm);
            w.show();
            runAction(w.alMain, "actNew");
            w.txtLoginName->setText(target == "user login name" ? text : "login");
            w.txtFullName->setText(target == "user full name" ? text : "Full Name");
            // As typed: the window keeps a stored password unless the user edits the box.
            w.txtPassword->setText(target == "user password" ? text : "pw");
            // QLineEdit sends textEdited for typing but not for setText, so the test sends it by
            // hand.
            emit w.txtPassword->textEdited(w.txtPassword->text());
            runAction(w.alMain, "actSave");
        }
        if (target == "user password") {
            const QString stored =
                column(fx, "select USER_PASSWORD from HV_USER where USER_LOGIN_NAME = 'login'");
            // The column holds a hash, so the text cannot be compared with it directly. The check
            // is whether the hash accepts the text, and then whether a login with it opens the
            // project.
            QVERIFY(PasswordHash::verify(stored, text));
            LoginDialogSeam::queueLogin("login", text);
            auto other = TdmHalvorn::OpenProject("Halvorn", TestSupport::dialogs());
            QVERIFY(other);
        } else if (target == "user login name") {
            QCOMPARE(column(fx, "select USER_LOGIN_NAME from HV_USER where HV_USER_ID = 2"), text);
            // Storing the name is not enough: the login has to find the user by it, quotes and
            // control characters included.
            LoginDialogSeam::queueLogin(text, "pw");
            QVERIFY(TdmHalvorn::OpenProject("Halvorn", TestSupport::dialogs()));
        } else {
            QCOMPARE(column(fx, "select USER_FULL_NAME from HV_USER where HV_USER_ID = 2"), text);
        }
    } else if (target == "code description") {
        {
            TfrmHVCode w(nullptr, dm);
            w.show();
            runAction(w.alMain, "actNew");
            // A quote and a percent sign in the code itself, within the four characters that the
            // box takes.
            w.txtCode->setText("ZZ'%");
            w.txtDescription->setText(text);
            runAction(w.alMain, "actSave");
        }
        // The standard codes are in the table too, so the highest id picks out the row just added.
        QCOMPARE(column(fx, "select HV_CODE from HV_CODE order by HV_CODE_ID desc limit 1"), QString("ZZ'%"));
        QCOMPARE(column(fx, "select HV_CODE_DESC from HV_CODE order by HV_CODE_ID desc limit 1"), text);
    } else if (target == "build number") {
        // The callback is pushed first because the action below opens a modal dialog and returns
        // only when that has closed. The cast relies on the next modal form being the one for a
        // new build.
        ModalHooks::push([&](Form& f) {
            auto& d = static_cast<TfrmHVBuildNew&>(f);
            d.txtBuildNumber->setText(text);
            runAction(d.alMain, "actSave");
        });
        {
            TfrmHVBuild w(nullptr, dm);
            w.show();
            runAction(w.alMain, "actNewBuild");
            QCOMPARE(w.txtBuildNumber->text(), text);
        }
        QCOMPARE(column(fx, "select BUILD_NUMBER_TXT from HV_BUILD order by HV_BUILD_ID desc limit 1"), text);
    } else {
        fx.exec("update HV_DEFECT set DEFECT_STATUS_CODE = 'FIXD'");
        // Answers the defect list that the button in the defect box opens: it takes the first row
        // and closes the list with an accepting result.
        ModalHooks::push([&](Form& f) {
            f.findChild<DBGrid*>("dbgDefects")->selectRow(0);
            f.setModalResult(1);
        });
        {
            TfrmHVBuild w(nullptr, dm);
            w.show();
            runAction(w.alMain, "actNew");
            w.txtSummary->setText(target == "note summary" ? text : "summary");
            w.memFullText->setText(target == "note text" ? text : "text");
            emit w.txtDefect->buttonClicked();
            // Shows that the choice made in the list has reached the window before the note is
            // saved.
            QCOMPARE(w.SelectedDefectId, defect);
            runAction(w.alMain, "actSave");
        }
        if (target == "note summary") {
            QCOMPARE(column(fx, "select RELEASE_NOTE_SUMMARY from HV_RELEASE_NOTE"), text);
        } else {
            TfrmHVBuild view(nullptr, dm);
            view.show();
            QCOMPARE(view.memFullText->text(), text);
        }
    }
    // A callback still waiting would mean that the dialog it was meant for did not open.
    QCOMPARE(ModalHooks::pending(), 0);
    // One of the texts tries to drop this table, so the first user must still be there after every
    // row.
    QCOMPARE(column(fx, "select count(*) from HV_USER where HV_USER_ID = 1"), QString("1"));
}

// The sizes are the limits of the boxes. The texts of exactly this length that roundTrips stores
// show that the limit itself is still allowed.
void TestHostileText::oneCharacterMoreIsRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("size");
    QTest::newRow("defect summary") << "defect summary" << 255;
    QTest::newRow("comment summary") << "comment summary" << 255;
    QTest::newRow("user login name") << "user login name" << 50;
    QTest::newRow("code") << "code" << 4;
    QTest::newRow("code description") << "code description" << 50;
    QTest::newRow("note summary") << "note summary" << 255;
}

// Fills the box to one short of its limit and types two more letters. With a limit of 4 the box
// holds AAA, B makes it AAAB, and C must be refused with a notice that names the limit.
void TestHostileText::oneCharacterMoreIsRefused()
{
    QFETCH(QString, target);
    QFETCH(int, size);
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int defect = fx.addDefect("plain", "OPEN");
    TdmHalvorn* dm = fx.dm();

    std::unique_ptr<Form> window;
    // Points into the form that window owns. Moving the unique_ptr leaves the form where it is, so
    // the pointer stays good until window is reset.
    EditBox* box = nullptr;
    if (target == "defect summary") {
        auto w = std::make_unique<TfrmHVDefect>(nullptr, dm, defect);
        box = w->txtSummary;
        window = std::move(w);
    } else if (target == "comment summary") {
        dm->OpenDefect(defect);
        auto w = std::make_unique<TfrmHVComment>(nullptr, dm->RefreshComments());
        w->PrepareAdd(1, defect, 1, "CORE");
        box = w->txtSummary;
        window = std::move(w);
    } else if (target == "user login name") {
        auto w = std::make_unique<TfrmHVUser>(nullptr, dm);
        w->show();
        // In this window, as in those for codes and builds, the box is filled for a new record, so
        // the action runs before the box is used.
        runAction(w->alMain, "actNew");
        box = w->txtLoginName;
        window = std::move(w);
    } else if (target.startsWith("code")) {
        auto w = std::make_unique<TfrmHVCode>(nullptr, dm);
        w->show();
        runAction(w->alMain, "actNew");
        box = target == "code" ? w->txtCode : w->txtDescription;
        window = std::move(w);
    } else {
        auto w = std::make_unique<TfrmHVBuild>(nullptr, dm);
        w->show();
        runAction(w->alMain, "actNew");
        box = w->txtSummary;
        window = std::move(w);
    }
    window->show();
    box->setFocus();
    // Qt sends this signal when a line edit turns down a key press, so the spy has to be in place
    // before the typing.
    QSignalSpy refused(box, &QLineEdit::inputRejected);
    box->setText(QString(size - 1, 'A'));
    // Typed letters go in at the cursor, and the check that the text ends with B needs them at the
    // end.
    box->end(false);
    // Real key events are needed here, as setText is not input that the box could reject.
    QTest::keyClicks(box, "BC");
    QCOMPARE(box->text().size(), size);
    QVERIFY(box->text().endsWith('B'));
    QVERIFY(refused.count() >= 1);
    QVERIFY(box->refusalNotice().contains(QString::number(size)));
    window->hide();
    window.reset();
    // Nothing reached the database beyond what the box holds.
    QVERIFY(fx.scalar("select count(*) from HV_DEFECT where length(DEFECT_SUMMARY_TXT) > 255").toInt() == 0);
}

// A stored text is shown whole, whatever its width, and from its start.
void TestHostileText::storedTextShownWholeFromItsStart_data()
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    // 200 characters stay below the limit of 255 but take 400 UTF-16 units, so a box that counts
    // units would cut the stored text.
    QTest::newRow("defect summary") << "defect summary" << emoji.repeated(200);
    QTest::newRow("comment summary, viewed") << "comment summary" << emoji.repeated(200);
    QTest::newRow("attachment description, viewed") << "attachment description" << emoji.repeated(200);
    // Ten characters and 40 emoji make exactly the 50 that a full name may have, in 90 UTF-16
    // units.
    QTest::newRow("user full name") << "user full name"
                                    << "Alexander " + emoji.repeated(40);
}

// Plants the text in the database without using a window, then opens the window that shows it and
// compares the whole text.
void TestHostileText::storedTextShownWholeFromItsStart()
{
    QFETCH(QString, target);
    QFETCH(QString, text);
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int defect = fx.addDefect(target == "defect summary" ? text : "plain", "OPEN");
    // The comment and the attachment are added for every row, whatever the target; the target
    // decides which window is opened.
    fx.exec("insert into HV_COMMENT (HV_DEFECT_ID, COMMENT_SUMMARY_TXT) values (?, ?)", {defect, text});
    fx.exec("insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT_SHORT_TXT, ATTACHMENT_STORED_FLAG) "
            "values (?, ?, 'F')",
            {defect, text});
    if (target == "user full name")
        fx.exec("update HV_USER set USER_FULL_NAME = ? where HV_USER_ID = 1", {text});
    TdmHalvorn* dm = fx.dm();

    std::unique_ptr<Form> window;
    EditBox* box = nullptr;
    if (target == "defect summary") {
        auto w = std::make_unique<TfrmHVDefect>(nullptr, dm, defect);
        box = w->txtSummary;
        window = std::move(w);
    } else if (target == "comment summary") {
        dm->OpenDefect(defect);
        auto w = std::make_unique<TfrmHVComment>(nullptr, dm->RefreshComments());
        w->PrepareView();
        box = w->txtSummary;
        window = std::move(w);
    } else if (target == "attachment description") {
        dm->OpenDefect(defect);
        auto w = std::make_unique<TfrmHVAttachment>(nullptr, dm->RefreshAttachments());
        w->PrepareView();
        box = w->txtDescription;
        window = std::move(w);
    } else {
        auto w = std::make_unique<TfrmHVUser>(nullptr, dm);
        box = w->txtFullName;
        window = std::move(w);
    }
    window->show();
    QCOMPARE(box->text(), text);
    // A line edit scrolls to keep its cursor in view, so a cursor at 0 means that a text wider
    // than the box is seen from its first character.
    QCOMPARE(box->cursorPosition(), 0);
    window->hide();
}

// Stored text that looks like markup is shown as written wherever it is shown: read as rich text, it
// would have every colleague's program open the files that its <img> tags name (a FIFO froze it). Each
// row plants it in one place; every row goes through the windows that show what it planted: the main
// window's criteria line for a named query and again for the remembered one at the next start, the
// Query dialog's messages, the defect editor with its History page, and the Codes and Users windows.
void TestHostileText::markupReadsNoFile_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("status description") << "status description";
    QTest::newRow("user full name") << "user full name";
    QTest::newRow("named query name") << "named query name";
    QTest::newRow("named query text") << "named query text";
}

void TestHostileText::markupReadsNoFile()
{
    QFETCH(QString, route);
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser closer;
    // Supplies the markup and counts how often the file it names is opened. The count is read
    // once, after the last window.
    TestSupport::OpenedFile planted;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int defect = fx.addDefect("plain", "NEW");
    TclsDefectQuery query;
    QString name = QStringLiteral("Plain");
    if (route == "status description") {
        fx.exec("update HV_CODE set HV_CODE_DESC = ? where HV_CODE_TYPE = 'STAT' and HV_CODE = 'OPEN'",
                {planted.markup()});
        // The query filters by the very status whose description was changed, which brings the
        // planted text into the criteria line. The user route does the same with the assigned
        // user.
        query.Statuses = {"OPEN"};
    } else if (route == "user full name") {
        fx.exec("update HV_USER set USER_FULL_NAME = ? where HV_USER_ID = 1", {planted.markup()});
        query.AssignedUsers = {1};
    } else if (route == "named query name") {
        name = planted.markup();
        // Here the planted text is the name, so the query just needs some criterion.
        query.Statuses = {"NEW"};
    } else {
        query.Text = planted.markup();
    }
    NamedQueries(*fx.dm()->ADOCE(), 1).Save(name, query);
    TdmHalvorn* dm = fx.dm();

    {
        // A change, so that the History page shows the status and the user too.
        TfrmHVDefect w(nullptr, dm, defect);
        w.show();
        TestSupport::userPickValue(w.cbxStatus, "OPEN");
        runAction(w.alMain, "actSave");
        // If the change were not stored, the History page would have no entry to show, and drawing
        // it would test nothing.
        QCOMPARE(fx.scalar("select DEFECT_STATUS_CODE from HV_DEFECT").toString(), QString("OPEN"));
        TfrmHVDefect again(nullptr, dm, defect);
        lookAtEveryPage(again);
        // The label must hold the markup letter for letter, neither stripped nor escaped.
        QCOMPARE(again.lblReportedBy->text(), route == "user full name" ? planted.markup() : "Administrator");
    }
    {
        TfrmHVCode codes(nullptr, dm);
        lookAtEveryPage(codes);
        TfrmHVUser users(nullptr, dm);
        lookAtEveryPage(users);
    }
    {
        // The main window takes over the fixture's data module, so the windows that borrow it are
        // closed in the blocks before, and dm is not used after this.
        auto main = std::make_unique<TfrmHalvornMain>(nullptr, fx.takeDm());
        main->show();
        QVERIFY(main->ApplyNamedQuery(name));
        lookAtEveryPage(*main);
        // Makes sure that the planted text really was on display; without this a criteria line
        // that left it out would pass unnoticed.
        if (route != "named query name")
            QVERIFY2(main->lblCriteria->text().contains(planted.markup()),
                     qPrintable(main->lblCriteria->text()));
        TfrmHVQuery dialog(main.get(), main->dataModule());
        lookAtEveryPage(dialog);
        dialog.txtQueryName->setText(name);
        dialog.SaveQueryAs(); // asks whether to replace the query of that name
        // The question about replacing the query is the one message expected, and it comes up
        // because the name is already taken.
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        dialog.hide();
        main->close();
    }
    LoginDialogSeam::queueLogin("admin", "secret");
    auto dmAgain = TdmHalvorn::OpenProject("Halvorn", TestSupport::dialogs());
    QVERIFY(dmAgain);
    // A second start of the program in small: the project is opened anew and nothing applies the
    // query, so the name found below must have been remembered from the first window.
    auto restarted = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dmAgain));
    lookAtEveryPage(*restarted);
    QCOMPARE(restarted->QueryName(), name);
    restarted->close();
    // Checked last, so that it covers each window drawn above, before and after the restart.
    QCOMPARE(planted.opened(), 0);
}

HV_TEST_CLASS(TestHostileText);
#include "tst_hostiletext.moc"

/*
 * Exercises actions and the picture lists they draw from: when an action is enabled, when its
 * update handler runs, what executing it does and how a bound button mirrors it. The tests hand an
 * ActionList's actions execute and update handlers and then drive them by calls, clicks, data
 * notices or focus changes. A new state arrives either at once, through updateAll() or execute(),
 * or after a turn of the event loop when data or focus changed. Errors thrown by handlers are read
 * back from MessageDlgSeam, so they depend on the seams being installed around each test.
 */
#include "TestRegistry.h"
#include "TestSupport.h"
#include "UiSeams.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "ui/Action.h"
#include "ui/ImageList.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <stdexcept>

class ActionTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and once per data row. The count of two boxes
    // in errorsOfHandlersGoToTheErrorBox() relies on it, since both rows expect to start from
    // none.
    void init() { UiSeams::install(); }
    // Runs once the test function has returned, so its stack windows are gone and a name in the
    // list means a window nobody freed. The comparison prints the names it finds.
    void cleanup()
    {
        // Uninstalled before the comparison: a failing QCOMPARE returns at once and would
        // otherwise leave the seams in place.
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    // An execute handler is the precondition for being enabled: here the update handler asks for
    // true and the action still stays disabled.
    void actionWithoutExecuteHandlerIsAlwaysDisabled()
    {
        ActionList list(nullptr, QStringLiteral("alTest"));
        Action* find = list.add(QStringLiteral("actFind"), QStringLiteral("Find"), 3);
        QCOMPARE(find->objectName(), QStringLiteral("actFind"));
        QCOMPARE(list.action(QStringLiteral("actFind")), find);
        QCOMPARE(list.action(QStringLiteral("actNone")), nullptr);
        QVERIFY(!find->isEnabled());
        find->setOnUpdate([](Action& a) { a.setEnabled(true); });
        ActionUpdater::updateAll();
        QVERIFY(!find->isEnabled());

        // No updateAll() stands between setting the handler and executing, so neither call may
        // depend on one.
        bool ran = false;
        find->setOnExecute([&] { ran = true; });
        find->execute();
        QVERIFY(ran);
        // An empty handler counts as none, and the action falls back to disabled without waiting
        // for an update round.
        find->setOnExecute({});
        QVERIFY(!find->isEnabled());
    }

    // Each notice leads to an update from the event loop, not from inside the call that sent it,
    // which is why the test turns the loop before looking.
    void updateHandlersRunAfterInputFocusAndDatasetNotices()
    {
        ActionList list;
        Action* save = list.add(QStringLiteral("actSave"), QStringLiteral("Save"));
        save->setOnExecute([] {});
        bool allowed = false;
        int updates = 0;
        save->setOnUpdate([&](Action& a) {
            ++updates;
            a.setEnabled(allowed);
        });
        ActionUpdater::updateAll();
        QVERIFY(!save->isEnabled());

        allowed = true;
        // Sampled rather than assumed, so the test does not depend on how often the handler has
        // run up to here.
        const int before = updates;
        emit DataEvents::instance().changed();
        emit DataEvents::instance().changed(); // coalesced with the first
        // Waits by turning the event loop. Two notices and a count of before + 1 show that the
        // pending update is shared, where one update per notice would give before + 2.
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(updates, before + 1);

        QWidget window;
        auto* edit = new QLineEdit(&window);
        auto* other = new QLineEdit(&window);
        window.show();
        QCoreApplication::processEvents();
        allowed = false;
        QTest::keyClick(edit, Qt::Key_A);
        QCoreApplication::processEvents(); // one turn of the event loop
        QVERIFY(!save->isEnabled());

        // Nothing polls: a change that sends no notice shows at the next focus change, not before.
        allowed = true;
        // The count must stand still through the whole wait; a timer with a period below 700 ms
        // would raise it.
        const int idle = updates;
        QTest::qWait(700);
        QCOMPARE(updates, idle);
        QVERIFY(!save->isEnabled());
        other->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(save->isEnabled());
    }

    // The states follow a dataset's changes and the focus as a user makes them, with no update asked for
    // and no timer.
    void statesFollowDataAndFocus()
    {
        // Declared first and so destroyed last: the directory can only be removed once the
        // connection to the file in it is gone.
        QTemporaryDir dir;
        const QString file = TestSupport::createDatabase(
            dir, QStringLiteral("things.db"),
            QStringLiteral(
                "create table HV_THING (HV_THING_ID integer primary key autoincrement, NAME_TXT text);"
                "insert into HV_THING (NAME_TXT) values ('one')"));
        Connection connection;
        connection.open(file);
        Dataset data(&connection);
        data.setWritableTable(QStringLiteral("HV_THING"));
        data.setSql(QStringLiteral("select * from HV_THING"));
        QWidget window;
        auto* first = new QLineEdit(&window);
        auto* second = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window, so without this wait the
        // hasFocus() rules below could fail at random.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        // Declared after the dataset and the window, so the list goes first and no handler
        // outlives the objects it captured by reference.
        ActionList list;
        Action* remove = list.add(QStringLiteral("actDelete"), QStringLiteral("Delete"));
        remove->setOnExecute([&] { data.deleteRecord(); });
        // Data and focus both count here, so each can be changed alone. active() is asked first,
        // which keeps isEmpty() from being called on a closed dataset.
        remove->setOnUpdate(
            [&](Action& a) { a.setEnabled(data.active() && !data.isEmpty() && second->hasFocus()); });
        Action* paste = list.add(QStringLiteral("actPaste"), QStringLiteral("Paste"));
        paste->setOnExecute([] {});
        paste->setOnUpdate([&](Action& a) { a.setEnabled(first->hasFocus()); });
        QCoreApplication::processEvents();
        QVERIFY(!remove->isEnabled());
        QVERIFY(paste->isEnabled());

        second->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(!paste->isEnabled());
        QVERIFY(!remove->isEnabled()); // nothing read yet
        data.open();
        QCoreApplication::processEvents();
        QVERIFY(remove->isEnabled());
        // The last row deleted disables it, a new one enables it again.
        data.deleteRecord();
        QCoreApplication::processEvents();
        QVERIFY(!remove->isEnabled());
        data.append();
        data.fieldByName(QStringLiteral("NAME_TXT")).setAsString(QStringLiteral("two"));
        data.post();
        QCoreApplication::processEvents();
        QVERIFY(remove->isEnabled());
        // The dataset still holds its row, so only the focus part of the rule can disable the
        // action now.
        first->setFocus();
        QCoreApplication::processEvents();
        QVERIFY(!remove->isEnabled());
        QVERIFY(paste->isEnabled());
    }

    // execute() asks the update handler again instead of relying on the enabled state left by the
    // last round, so a stale "enabled" cannot let the handler run.
    void executeChecksTheUpdateRuleFirst()
    {
        ActionList list;
        Action* close = list.add(QStringLiteral("actClose"), QStringLiteral("Close"));
        int runs = 0;
        bool allowed = true;
        close->setOnExecute([&] { ++runs; });
        close->setOnUpdate([&](Action& a) { a.setEnabled(allowed); });
        ActionUpdater::updateAll();
        QVERIFY(close->isEnabled());
        allowed = false; // the state changed since the last update
        close->execute();
        QCOMPARE(runs, 0);
        QVERIFY(!close->isEnabled());
        allowed = true;
        close->execute();
        QCOMPARE(runs, 1);
        close->trigger(); // shortcuts and menus trigger the action
        QCOMPARE(runs, 2);
    }

    // One row for the database's own exception type and one for a plain std::exception; both have
    // to end in the same kind of box.
    void errorsOfHandlersGoToTheErrorBox_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("database error") << true;
        QTest::newRow("other error") << false;
    }

    // Throws from a click on a bound button and from a tool button's default action. Qt does not
    // support exceptions passing through its signals, so the action has to catch them before they
    // leave click().
    void errorsOfHandlersGoToTheErrorBox()
    {
        QFETCH(bool, database);
        ActionList list;
        Action* a = list.add(QStringLiteral("actOpen"), QStringLiteral("Open"));
        a->setOnExecute([database] {
            if (database)
                throw DatabaseError(QStringLiteral("The table is locked."));
            throw std::runtime_error("Something failed.");
        });
        QWidget window;
        auto* button = new QPushButton(&window);
        // With no update handler set, the execute handler alone makes the action enabled; a
        // disabled button would ignore click() and no box would appear.
        bindButton(button, a);
        button->click();
        auto* tool = new QToolButton(&window);
        tool->setDefaultAction(a);
        tool->click();
        const auto shown = MessageDlgSeam::shown();
        QCOMPARE(shown.size(), 2);
        for (const auto& box : shown) {
            QCOMPARE(box.text,
                     database ? QStringLiteral("The table is locked.") : QStringLiteral("Something failed."));
            QCOMPARE(box.type, mtError);
            QCOMPARE(box.buttons, int(mbOK));
        }
    }

    // Two buttons share one action: the first takes its caption from it, the second brings its
    // own.
    void boundButtonFollowsTheAction()
    {
        ActionList list;
        list.setImages(&ImageList::listEdit());
        Action* edit = list.add(QStringLiteral("actEdit"), QStringLiteral("&Edit"), 1);
        int runs = 0;
        edit->setOnExecute([&] { ++runs; });
        QWidget window;
        auto* button = new QPushButton(&window);
        bindButton(button, edit);
        auto* captioned = new QPushButton(&window);
        bindButton(captioned, edit, QStringLiteral("Ed"));
        // isVisible() is true only while the window is shown as well, so the visibility checks
        // below need this.
        window.show();
        QCOMPARE(button->text(), QStringLiteral("&Edit"));
        QVERIFY(!button->icon().isNull());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), edit->toolTip());

        edit->setText(QStringLiteral("Change"));
        edit->setToolTip(QStringLiteral("Change the row"));
        edit->setEnabled(false);
        QCOMPARE(button->text(), QStringLiteral("Change"));
        QCOMPARE(button->toolTip(), QStringLiteral("Change the row"));
        QVERIFY(!button->isEnabled());
        // A caption of the button's own stays; the rest follows the action.
        QCOMPARE(captioned->text(), QStringLiteral("Ed"));
        QCOMPARE(captioned->toolTip(), QStringLiteral("Change the row"));
        QVERIFY(!captioned->isEnabled());
        // click() on a disabled button does nothing, so the count stays 0 until the real mouse
        // click further down.
        button->click();
        QCOMPARE(runs, 0);

        edit->setEnabled(true);
        edit->setVisible(false);
        QVERIFY(!button->isVisible());
        edit->setVisible(true);
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        edit->setImageIndex(-1);
        QVERIFY(button->icon().isNull());
    }

    // The counts are fixed because actions choose their picture by index; a picture missing from a
    // list would shift or empty the ones behind it.
    void sharedImageListsAreComplete()
    {
        QCOMPARE(ImageList::mainTools().count(), 14);
        QCOMPARE(ImageList::listEdit().count(), 5);
        QCOMPARE(ImageList::addView().count(), 4);
        for (const ImageList* images :
             {&ImageList::mainTools(), &ImageList::listEdit(), &ImageList::addView()}) {
            for (int i = 0; i < images->count(); ++i) {
                const QImage picture = images->icon(i).pixmap(24, 24).toImage();
                QVERIFY2(!picture.isNull(), qPrintable(QString::number(i)));
                // Stops at the first pixel that is not fully transparent. A picture can load with
                // the right size and still show nothing, which the null check above would miss.
                bool painted = false;
                for (int y = 0; y < picture.height() && !painted; ++y)
                    for (int x = 0; x < picture.width() && !painted; ++x)
                        painted = qAlpha(picture.pixel(x, y)) > 0;
                QVERIFY2(painted, qPrintable(QStringLiteral("picture %1 is blank").arg(i)));
            }
        }
        // The valid indexes are 0 to 13, so 14 and -1 lie just outside on either side and give an
        // empty icon.
        QVERIFY(ImageList::mainTools().icon(14).isNull());
        QVERIFY(ImageList::mainTools().icon(-1).isNull());
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included there, after the class,
// since that code refers to it.
HV_TEST_CLASS(ActionTest);
#include "tst_action.moc"

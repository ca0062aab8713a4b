// What the program remembers for its user from one start to the next: the main window's size, its
// list's columns, tab and query, the project last chosen and the login name, and never a password.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "app/frm_HalvornMain.h"
#include "app/frm_HalvornProject.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/cls_DefectQuery.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/LoginDialog.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using TestSupport::ProjectFixture;
using TestSupport::Seams;

namespace {

std::unique_ptr<TdmHalvorn> login(const QString& project = QStringLiteral("Halvorn"))
{
    LoginDialogSeam::queueLogin(QStringLiteral("admin"), QStringLiteral("secret"));
    return TdmHalvorn::OpenProject(project, TestSupport::dialogs());
}

QStringList shownColumns(const DBGrid* grid)
{
    QStringList titles;
    const QHeaderView* header = grid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v)
        titles << grid->columnTitles().value(header->logicalIndex(v));
    return titles;
}

void settle()
{
    ActionUpdater::updateAll();
    QCoreApplication::processEvents();
}

} // namespace

class TestRemembered : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowComesBackAsItWasLeft();
    void startChoosesTheLastProjectAndLoginName();
    void aReadErrorAtStartKeepsTheRememberedQuery();
};

void TestRemembered::mainWindowComesBackAsItWasLeft()
{
    Seams seams;
    ProjectFixture fx;
    const int bob = fx.addUser("bob", "Bob Builder");
    fx.addDefect("Mine", "OPEN", 1);
    fx.addDefect("Mine too", "OPEN", 1);
    fx.addDefect("Bob's", "OPEN", bob);
    TclsDefectQuery query;
    query.Text = "too";
    QStringList arranged;
    QRect left;
    {
        TfrmHalvornMain w(nullptr, fx.takeDm());
        w.show();
        settle();
        w.resize(1000, 600);
        w.move(60, 40);
        QHeaderView* header = w.dbgDefects->horizontalHeader();
        header->moveSection(4, 1); // "Found On" dragged next to "Defect ID"
        header->resizeSection(1, 230);
        w.tabsMain->setCurrentIndex(1);
        QCOMPARE(w.dsMain->dataSet()->recordCount(), 2);
        w.ApplyQuery(query);
        QCOMPARE(w.dsMain->dataSet()->recordCount(), 1);
        arranged = shownColumns(w.dbgDefects);
        left = w.geometry();
        QCOMPARE(arranged.mid(0, 3), (QStringList{"Defect ID", "Found On", "Summary"}));
        w.alMain->action("actExit")->execute();
    }

    TfrmHalvornMain again(nullptr, login());
    again.show();
    settle();
    QCOMPARE(again.geometry(), left);
    QCOMPARE(again.size(), QSize(1000, 600));
    QCOMPARE(shownColumns(again.dbgDefects), arranged);
    QCOMPARE(again.dbgDefects->columnWidth(1), 230);
    QCOMPARE(again.tabsMain->currentIndex(), 1);
    // The In Queue list with the query: neither Bob's defect nor the first of admin's.
    QCOMPARE(again.Query(), query);
    QCOMPARE(again.dsMain->dataSet()->recordCount(), 1);
    QCOMPARE(again.dsMain->dataSet()->fieldByName("DEFECT_SUMMARY_TXT").asString(), "Mine too");
    QVERIFY2(again.lblCriteria->text() != "Criteria: N/A", qPrintable(again.lblCriteria->text()));
    again.close();
}

// The named queries cannot be read for one start (reading them fails: their table is away, a view that
// cannot be read stands in its place): the remembered query still applies, and closing keeps it for the
// next start.
void TestRemembered::aReadErrorAtStartKeepsTheRememberedQuery()
{
    Seams seams;
    ProjectFixture fx;
    fx.addDefect("First", "OPEN");
    fx.addDefect("Second", "OPEN");
    TclsDefectQuery query;
    query.Text = "Second";
    {
        TfrmHalvornMain w(nullptr, fx.takeDm());
        w.show();
        settle();
        w.ApplyQuery(query);
        w.close();
    }
    {
        std::unique_ptr<TdmHalvorn> dm = login();
        fx.exec("ALTER TABLE HV_QUERY RENAME TO HV_QUERY_AWAY");
        fx.exec("CREATE VIEW HV_QUERY AS SELECT abs(-9223372036854775808) AS QUERY_NAME_TXT");
        TfrmHalvornMain w(nullptr, std::move(dm));
        w.show();
        settle();
        QCOMPARE(w.Query(), query);
        QCOMPARE(w.dsMain->dataSet()->recordCount(), 1);
        w.close();
    }
    fx.exec("DROP VIEW HV_QUERY");
    fx.exec("ALTER TABLE HV_QUERY_AWAY RENAME TO HV_QUERY");
    TfrmHalvornMain again(nullptr, login());
    again.show();
    settle();
    QCOMPARE(again.Query(), query);
    QCOMPARE(again.dsMain->dataSet()->recordCount(), 1);
    again.close();
}

void TestRemembered::startChoosesTheLastProjectAndLoginName()
{
    Seams seams;
    ProjectFixture fx(false);
    fx.addUser("mkowalski", "Maria Kowalski", "her-Passw0rd");
    const QString other = QDir(fx.dir()).filePath("Other.mdb");
    QVERIFY(TdmHalvorn::WriteProjectDatabase(other));
    IniFile(AppPaths::registryFileName()).writeString("OTHER", "PROJECTFILENAME", other);

    // First start: nothing chosen yet; the user picks Halvorn and logs in as Maria.
    ModalHooks::push([](Form& form) {
        auto& select = static_cast<TfrmHalvornProject&>(form);
        QCOMPARE(select.cbxProjectName->itemIndex(), -1);
        TestSupport::userPick(select.cbxProjectName, select.cbxProjectName->findText("Halvorn"));
        settle();
        select.btnOpen->click();
    });
    LoginDialogSeam::queueLogin("mkowalski", "her-Passw0rd");
    ModalHooks::push([](Form& main) { main.close(); });
    QCOMPARE(runHalvorn(StartRequest{}), 0);
    QCOMPARE(LoginDialogSeam::asked().last().userName, QString());

    // Second start: Halvorn is chosen and the login dialog starts with Maria's login name.
    ModalHooks::push([](Form& form) {
        auto& select = static_cast<TfrmHalvornProject&>(form);
        QCOMPARE(select.cbxProjectName->currentText(), "Halvorn");
        settle();
        QVERIFY(select.btnOpen->isEnabled());
        select.btnOpen->click();
    });
    LoginDialogSeam::queueCancel();
    QCOMPARE(runHalvorn(StartRequest{}), 0);
    QCOMPARE(LoginDialogSeam::asked().last().userName, "mkowalski");

    // Another project has no name of its own yet and starts with the last one used anywhere.
    StartRequest other_;
    other_.projectName = "other";
    LoginDialogSeam::queueCancel();
    QCOMPARE(runHalvorn(other_), 0);
    QCOMPARE(LoginDialogSeam::asked().last().databaseName, "OTHER");
    QCOMPARE(LoginDialogSeam::asked().last().userName, "mkowalski");
    QCOMPARE(ModalHooks::pending(), 0);

    const QByteArray settings = TestSupport::readFile(AppPaths::settingsFileName());
    QVERIFY(settings.contains("mkowalski"));
    QVERIFY2(!settings.contains("Passw0rd") && !settings.contains("$argon2"), settings.constData());
}

HV_TEST_CLASS(TestRemembered);

#include "tst_remembered.moc"

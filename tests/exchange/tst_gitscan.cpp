// scan-git on a repository the test makes: references comment, fixes fix through the editor's rules, an
// unknown defect and one that cannot be fixed are reported, and a second scan adds nothing.
#include "ExchangeSupport.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/exchange/GitScan.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using ExchangeSupport::FreshProject;
using TestSupport::EngineProject;

class TestGitScan : public QObject
{
    Q_OBJECT
private slots:
    void referencesAndFixes_data();
    void referencesAndFixes();
};

namespace {

// Runs one git command in the repository and gives false on a non-zero exit, a failed start or
// after 30 seconds. The name and address are passed with each call, so commits work on a machine
// where git has no user set.
bool git(const QString& repo, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both dates are fixed because the comment text is compared with this exact author date
    // further down.
    env.insert("GIT_AUTHOR_DATE", "2024-05-06T07:08:09+00:00");
    env.insert("GIT_COMMITTER_DATE", "2024-05-06T07:08:09+00:00");
    p.setProcessEnvironment(env);
    p.start("git",
            QStringList{"-C", repo, "-c", "user.name=Dev Eloper", "-c", "user.email=dev@example.org"} + args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Opens its own connection for each scan, so the second scan has to recognise earlier commits from
// what the project stores. The build and resolution named here must exist in the project, which
// the test sees to beforehand.
GitScan::Report scan(const QString& location, const QString& repo)
{
    Connection c;
    c.open(location);
    GitScan::Options o;
    o.repository = repo;
    o.build = "2.0";
    o.resolution = "DONE";
    return GitScan::run(c, o);
}

} // namespace

void TestGitScan::referencesAndFixes_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestGitScan::referencesAndFixes()
{
    FETCH_ENGINE();
    FreshProject p(engine);
    // NEW, S1, P1 and CORE are used by the defects themselves; FIXD and DONE are what a fix sets.
    for (const char* code : {"('STAT', 'NEW')", "('STAT', 'FIXD')", "('SEVR', 'S1')", "('PRIO', 'P1')",
                             "('MODL', 'CORE')", "('RESL', 'DONE')"})
        p.exec(QString("insert into HV_CODE (HV_CODE_TYPE, HV_CODE) values %1").arg(code));
    // This build gets id 2, which the FIXED_BUILD_ID check relies on; the defects are filed under
    // build 1.
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')");
    // Defect 2 has no details, which the editor requires: it cannot be fixed.
    for (const char* details : {"'Steps'", "null"})
        p.exec(
            QString(
                "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, "
                "DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, MODULE_CODE, BUILD_ID, ASSIGNED_USER_ID) values "
                "('Crash', %1, 'NEW', 'S1', 'P1', 'CORE', 1, 1)")
                .arg(details));
    QTemporaryDir repo;
    QVERIFY(git(repo.path(), {"init", "-q"}));
    // The messages cover a plain reference, a fix naming a known and an unknown defect, a
    // lower-case keyword with a colon, and a number without a keyword, which must not count. Empty
    // commits are allowed since only messages matter.
    for (const char* message : {"Start on the crash\n\nRefs #1", "Fix the crash\n\nFixes #1, #99",
                                "Tidy up\n\ncloses: #2", "Unrelated work on #1"})
        QVERIFY(git(repo.path(), {"commit", "-q", "--allow-empty", "-m", message}));

    const GitScan::Report report = scan(p.location(), repo.path());
    QCOMPARE(report.commits, 4);
    // Refs #1, Fixes #1 and closes #2 give one comment each. Defect 99 does not exist, and "work
    // on #1" has no keyword.
    QCOMPARE(report.comments, 3);
    QCOMPARE(report.fixed, 1);
    QCOMPARE(report.notes.size(), 2);
    QVERIFY2(report.notes[0].contains("names defect 99, which the project does not have"),
             qPrintable(report.notes[0]));
    QVERIFY2(
        report.notes[1].contains("fixes defect 2, which cannot be fixed so (Defect details are required.)"),
        qPrintable(report.notes[1]));

    QCOMPARE(p.scalar("select DEFECT_STATUS_CODE from HV_DEFECT where HV_DEFECT_ID = 1").toString(), "FIXD");
    QCOMPARE(p.scalar("select DEFECT_RESOLUTION_CODE from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             "DONE");
    QCOMPARE(p.scalar("select FIXED_BUILD_ID from HV_DEFECT where HV_DEFECT_ID = 1").toInt(), 2);
    QCOMPARE(p.scalar("select DEFECT_STATUS_CODE from HV_DEFECT where HV_DEFECT_ID = 2").toString(), "NEW");
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT where HV_DEFECT_ID = 1").toInt(), 2);
    // The failed fix still leaves its comment on defect 2, though the status stays NEW.
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT where HV_DEFECT_ID = 2").toInt(), 1);
    const QString text =
        p.scalar("select FULL_COMMENT_TXT from HV_COMMENT where HV_DEFECT_ID = 2").toString();
    QVERIFY2(
        text.contains("Author: Dev Eloper <dev@example.org>\nDate: 2024-05-06T07:08:09+00:00\n\nTidy up"),
        qPrintable(text));
    // One row for each changed field: status, resolution and fixed build.
    QCOMPARE(
        p.scalar("select count(*) from HV_HISTORY where HV_DEFECT_ID = 1 and CHANGE_KIND_TXT = 'CHANGED'")
            .toInt(),
        3);
    // A row stands for a pair of commit and defect, not for a commit: two pairs for defect 1 and
    // one for defect 2.
    QCOMPARE(p.scalar("select count(*) from HV_COMMIT").toInt(), 3);

    const GitScan::Report again = scan(p.location(), repo.path());
    QCOMPARE(again.comments, 0);
    // Known counts the same three pairs, although four commits are read again.
    QCOMPARE(again.known, 3);
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT").toInt(), 3);
    // The six rows are the three changes of the fix and three more, as many as there are comments;
    // the second scan adds none.
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY").toInt(), 6);

    Connection c;
    c.open(p.location());
    GitScan::Options bad;
    bad.repository = repo.path();
    // Git would take this text for an option and not for a range of commits, so the scan must
    // refuse it with an error.
    bad.range = "--output=/tmp/x";
    QVERIFY_THROWS_EXCEPTION(DatabaseError, GitScan::run(c, bad));
}

HV_TEST_CLASS(TestGitScan);
#include "tst_gitscan.moc"

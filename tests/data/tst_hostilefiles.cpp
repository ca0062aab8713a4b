// A project file (or server database) made by someone else is read only as the program's own shape:
// the names of its columns never change what a statement does, and keys of another kind are refused.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/dm_Halvorn.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using TestSupport::EngineProject;

namespace {

// Statements that change the tables, which the server does not take as prepared ones.
void changeTables(const EngineProject& p, const QStringList& statements)
{
    // The connection is local, so it closes on return, before either test opens the project
    // through the data module.
    Connection c;
    c.open(p.location());
    for (const QString& sql : statements) {
        QSqlQuery q(c.database());
        // exec() given the text runs it directly, with no prepare() before it.
        if (!q.exec(sql))
            QFAIL(qPrintable(q.lastError().text()));
    }
}

} // namespace

// One test adds an oddly named column to a good project and expects reading and saving to go on as
// usual. The other swaps one table for a differently keyed one and looks at whether Connect()
// takes the project.
class TestHostileProjectFiles : public QObject
{
    Q_OBJECT
private slots:
    void columnNamesChangeNoStatement_data();
    void columnNamesChangeNoStatement();
    void keyShapes_data();
    void keyShapes();
};

void TestHostileProjectFiles::columnNamesChangeNoStatement_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("column");
    for (const QString& e : EngineProject::engines()) {
        // Put bare into a select list, this name would end the list, and the "--" would drop what
        // follows on that line, such as a where clause.
        EngineProject::newRow(e, "a comment cuts the statement")
            << "ATTACHMENT_STORED_FLAG from HV_ATTACHMENT --";
        // Quoting alone does not hold this name: its own quote must be doubled as well.
        EngineProject::newRow(e, "a quote ends the name") << "X\" from HV_USER --";
        // The server folds unquoted names to lower case; this one is spelled that way in its catalog.
        EngineProject::newRow(e, "lower case with a blank") << "extra note";
    }
}

void TestHostileProjectFiles::columnNamesChangeNoStatement()
{
    FETCH_ENGINE();
    QFETCH(QString, column);
    EngineProject p(engine);
    // X" from HV_USER -- becomes "X"" from HV_USER --", which both engines read as one identifier.
    // The undoubled name stays in column, for fieldByName().
    const QString declared = '"' + QString(column).replace("\"", "\"\"") + '"';
    // Both tables get the column before the data module opens, so its statements meet the name
    // from the start.
    changeTables(p, {QString("alter table HV_ATTACHMENT add column %1 text").arg(declared),
                     QString("alter table HV_USER add column %1 text").arg(declared)});
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('one')");
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('two')");
    // The literal defect ids 1 and 2 rely on a new project numbering its first two defects that
    // way.
    p.exec("insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT_SHORT_TXT, ATTACHMENT_STORED_FLAG) "
           "values (1, 'first', 'F'), (2, 'second', 'F')");
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('bob', 'Bob')");

    TestSupport::Seams seams;
    auto dm = p.open();
    QVERIFY(dm);
    QVERIFY(MessageDlgSeam::shown().isEmpty());

    // A defect shows its own attachment only, and a saved one is read back as itself.
    dm->OpenDefect(2);
    Dataset* attachments = dm->RefreshAttachments();
    // With the condition on the defect lost, both attachments would be here and the count would be
    // 2.
    QCOMPARE(attachments->recordCount(), 1);
    QCOMPARE(attachments->fieldByName("ATTACHMENT_SHORT_TXT").asString(), "second");
    attachments->edit();
    attachments->fieldByName("ATTACHMENT_SHORT_TXT").setAsString("renamed");
    attachments->post();
    // After the post the current row must still be the saved one, not another row of the table.
    QCOMPARE(attachments->fieldByName("HV_DEFECT_ID").asInteger(), 2);
    QCOMPARE(attachments->fieldByName("ATTACHMENT_SHORT_TXT").asString(), "renamed");
    QCOMPARE(p.scalar("select ATTACHMENT_SHORT_TXT from HV_ATTACHMENT where HV_DEFECT_ID = 1").toString(),
             "first");

    Dataset* users = dm->OpenUsers();
    QVERIFY(users->locate("USER_LOGIN_NAME", "bob"));
    users->edit();
    users->fieldByName("USER_FULL_NAME").setAsString("Robert");
    users->post();
    QCOMPARE(users->fieldByName("USER_LOGIN_NAME").asString(), "bob");
    QCOMPARE(users->fieldByName("USER_FULL_NAME").asString(), "Robert");

    // The column itself is written and read under its own name.
    Dataset all(dm->ADOCE());
    all.setWritableTable("HV_USER");
    // The star brings the added column into the dataset, so the saves below have to name it in
    // their own statements.
    all.setSql("select * from HV_USER");
    all.open();
    QVERIFY(all.locate("USER_LOGIN_NAME", "bob"));
    all.edit();
    all.fieldByName(column).setAsString("kept");
    all.post();
    // The edit above covers the update; this covers the insert and finding the new row afterwards.
    all.append();
    all.fieldByName("USER_LOGIN_NAME").setAsString("eve");
    all.fieldByName(column).setAsString("new");
    all.post();
    QCOMPARE(all.fieldByName("USER_LOGIN_NAME").asString(), "eve");
    QCOMPARE(all.fieldByName(column).asString(), "new");
    // Read past the dataset, with the quoted name, to show that the value reached the column
    // itself.
    QCOMPARE(
        p.scalar(QString("select %1 from HV_USER where USER_LOGIN_NAME = 'bob'").arg(declared)).toString(),
        "kept");
    // The administrator the project starts with, bob and eve: no save added or lost a row.
    QCOMPARE(p.scalar("select count(*) from HV_USER").toInt(), 3);
}

void TestHostileProjectFiles::keyShapes_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("create"); // the table as the file has it
    QTest::addColumn<bool>("accepted");
    for (const QString& e : EngineProject::engines()) {
        const bool server = e == "postgres";
        EngineProject::newRow(e, "text key")
            << "HV_DEFECT"
            << "create table HV_DEFECT (HV_DEFECT_ID varchar(10) primary key, X integer)" << false;
        EngineProject::newRow(e, "no key") << "HV_DEFECT"
                                           << "create table HV_DEFECT (HV_DEFECT_ID integer)" << false;
        // The table does number its rows, but in ID; HV_DEFECT_ID is a plain integer that may be
        // null or repeat.
        EngineProject::newRow(e, "another column is the key")
            << "HV_DEFECT"
            << (server ? "create table HV_DEFECT (ID integer generated by default as identity primary key, "
                         "HV_DEFECT_ID integer)"
                       : "create table HV_DEFECT (ID integer primary key, HV_DEFECT_ID integer)")
            << false;
        // SQLite ties a key to the rowid only when its type is spelled "integer", so "int" gets no
        // number by itself. On the server a plain integer key has neither an identity nor a
        // default.
        EngineProject::newRow(e, "an integer key that nothing numbers")
            << "HV_DEFECT"
            << (server ? "create table HV_DEFECT (HV_DEFECT_ID integer primary key)"
                       : "create table HV_DEFECT (HV_DEFECT_ID int primary key)")
            << false;
        EngineProject::newRow(e, "a key of two columns")
            << "HV_COMMENT"
            << "create table HV_COMMENT (HV_COMMENT_ID integer, HV_DEFECT_ID integer, "
               "primary key (HV_COMMENT_ID, HV_DEFECT_ID))"
            << false;
        // SQLite only: without a rowid even an "integer primary key" is not filled in by itself.
        if (!server)
            EngineProject::newRow(e, "a table without rowid")
                << "HV_USER"
                << "create table HV_USER (HV_USER_ID integer primary key, X text) without rowid" << false;
        // A serial column takes its number from a sequence through its default, not from an
        // identity. SQLite ignores letter case in both the column name and the type, so this is
        // still the rowid.
        EngineProject::newRow(e, "an auto-number spelled otherwise")
            << "HV_DEFECT"
            << (server ? "create table HV_DEFECT (HV_DEFECT_ID serial primary key)"
                       : "create table HV_DEFECT (hv_defect_id Integer primary key)")
            << true;
    }
}

void TestHostileProjectFiles::keyShapes()
{
    FETCH_ENGINE();
    QFETCH(QString, table);
    QFETCH(QString, create);
    QFETCH(bool, accepted);
    EngineProject p(engine);
    // The server refuses to drop a table that others refer to unless cascade removes those
    // constraints too.
    changeTables(p, {QString("drop table %1%2").arg(table, p.server() ? " cascade" : ""), create});

    TestSupport::Seams seams;
    // Only an accepted project gets as far as the login, so only then is an answer queued.
    if (accepted)
        LoginDialogSeam::queueLogin("admin", "secret");
    TdmHalvorn dm(nullptr, p.projectName());
    QCOMPARE(dm.Connect(TestSupport::dialogs()), accepted);
    QStringList shown;
    for (const auto& m : MessageDlgSeam::shown())
        shown << m.text;
    if (accepted) {
        QCOMPARE(shown, QStringList());
        return;
    }
    // Refused before anyone logs in, with the reason.
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    // The key's name is the table's plus _ID, so HV_COMMENT is reported with HV_COMMENT_ID. Both
    // texts go into one arg() call, so a percent sign in the location is not taken for a
    // placeholder.
    QCOMPARE(shown, QStringList{QString("The project database at %1 cannot be opened.  The table %2 does not "
                                        "have the integer auto-number key %2_ID.")
                                    .arg(p.location(), table)});
}

HV_TEST_CLASS(TestHostileProjectFiles);
#include "tst_hostilefiles.moc"

// hv-driver PROGRAM_DIR MODE [COUNT] [TAG] [PROJECT]
//   save      log in to the default project beside PROGRAM_DIR/Halvorn (or to the registered PROJECT,
//             which may be on a server) and save COUNT defects, each with a
//             comment and every third with a small stored attachment, and after its first save saves
//             the defect again with the status OPEN; prints "ACK <table> <id> <tag>" after each
//             acknowledged save of a new row
//   read      log in and open the main window's defect list COUNT times, printing "READ <rows>"
//   hold      log in, open the defect list inside a read transaction, print "HOLDING <rows>" and keep
//             the transaction (and so the reader's hold on the file) until a line arrives on stdin
//   project   write project databases PROGRAM_DIR/p<i>.mdb over and over (for kill tests)
//   registry  write registry sections over and over (for kill tests)
//   bulk      log in and change every defect COUNT times in one step each (Change Selected's BulkChange):
//             the status NEW to OPEN and back, and a comment "step <i>" on each; prints "BULK <i>" after
//             each step is stored
//   unfinished  write the project database PROGRAM_DIR/p.mdb up to its last step, print "WRITING" and
//             wait for a line on stdin before completing it (print "DONE")
#include "data/dataset/FieldFiles.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/FileReplacement.h"
#include "data/files/FileSizeLimit.h"
#include "data/files/IniFile.h"
#include "data/project/BulkChange.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/dm_Halvorn.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The same columns as the main window's list.
QString listSql()
{
    return QStringLiteral("select * from HV_DEFECT_VIEW");
}

std::unique_ptr<TdmHalvorn> login(const QString& project)
{
    FixedLoginPrompter prompter(QStringLiteral("admin"), QStringLiteral("secret"));
    auto dm = TdmHalvorn::OpenProject(project.isEmpty() ? AppPaths::applicationTitle() : project, prompter);
    if (!dm)
        throw DatabaseError(QStringLiteral("login failed: %1").arg(prompter.errors().join(QLatin1Char(' '))));
    return dm;
}

void save(int count, const QString& tag, const QString& dir, const QString& project)
{
    auto dm = login(project);
    Dataset* defects = dm->OpenDefect(-1);
    Dataset* comments = dm->RefreshComments();
    Dataset* attachments = dm->RefreshAttachments();
    const QString file = QDir(dir).filePath(QStringLiteral("attach-%1.bin").arg(tag));
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("%1-%2").arg(tag).arg(i);
        defects->append();
        defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).setAsString(key);
        defects->fieldByName(QStringLiteral("DEFECT_DETAILS_TXT"))
            .setAsString(QString(300, QLatin1Char('d')));
        defects->fieldByName(QStringLiteral("CREATE_USER_ID")).setAsInteger(dm->UserId());
        defects->fieldByName(QStringLiteral("CREATE_DATETIME")).setAsDateTime(QDateTime::currentDateTime());
        defects->post();
        say(QStringLiteral("ACK HV_DEFECT %1 %2")
                .arg(defects->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger())
                .arg(key));
        // A change, so the history gets an entry of each kind.
        defects->edit();
        defects->fieldByName(QStringLiteral("DEFECT_STATUS_CODE")).setAsString(QStringLiteral("OPEN"));
        defects->post();

        comments->append();
        comments->fieldByName(QStringLiteral("HV_DEFECT_ID"))
            .setAsInteger(defects->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger());
        comments->fieldByName(QStringLiteral("COMMENT_SUMMARY_TXT")).setAsString(key);
        comments->post();
        say(QStringLiteral("ACK HV_COMMENT %1 %2")
                .arg(comments->fieldByName(QStringLiteral("HV_COMMENT_ID")).asInteger())
                .arg(key));

        if (i % 3 == 0) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(key.toUtf8().repeated(1000)) < 0)
                throw DatabaseError(QStringLiteral("cannot write %1").arg(file));
            f.close();
            attachments->append();
            attachments->fieldByName(QStringLiteral("HV_DEFECT_ID"))
                .setAsInteger(defects->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger());
            attachments->fieldByName(QStringLiteral("ATTACHMENT_SHORT_TXT")).setAsString(key);
            attachments->fieldByName(QStringLiteral("ATTACHMENT_STORED_FLAG"))
                .setAsString(QStringLiteral("Y"));
            if (!LoadFieldFromFile(attachments->fieldByName(QStringLiteral("ATTACHMENT")), file))
                throw DatabaseError(QStringLiteral("cannot load %1").arg(file));
            attachments->post();
            say(QStringLiteral("ACK HV_ATTACHMENT %1 %2")
                    .arg(attachments->fieldByName(QStringLiteral("HV_ATTACHMENT_ID")).asInteger())
                    .arg(key));
        }
    }
}

void read(int count, const QString& project)
{
    auto dm = login(project);
    for (int i = 0; i < count; ++i) {
        say(QStringLiteral("READING"));
        Dataset* list = dm->OpenDefectList(listSql());
        say(QStringLiteral("READ %1").arg(list->recordCount()));
    }
}

void bulkChange(int count, const QString& project)
{
    auto dm = login(project);
    Connection& c = *dm->ADOCE();
    const Dataset* list = dm->OpenDefectList(listSql());
    QList<int> ids;
    for (int row = 0; row < list->recordCount(); ++row)
        ids << list->valueAt(row, list->fieldByName(QStringLiteral("HV_DEFECT_ID"))).toInt();
    BulkChange bulk;
    for (int i = 0; i < count; ++i) {
        const QVariantMap values{{QStringLiteral("DEFECT_STATUS_CODE"), i % 2 == 0 ? "OPEN" : "NEW"}};
        const BulkChange::Result r =
            bulk.apply(c, BulkChange::read(c, ids), values, QStringLiteral("step %1").arg(i), dm->UserId());
        if (!r.done())
            throw DatabaseError(
                QStringLiteral("the change was refused: %1").arg(r.problems.join(QLatin1Char(' '))));
        say(QStringLiteral("BULK %1").arg(i));
    }
}

void hold(const QString& project)
{
    auto dm = login(project);
    dm->ADOCE()->execute(QStringLiteral("begin"));
    Dataset* list = dm->OpenDefectList(listSql());
    say(QStringLiteral("HOLDING %1").arg(list->recordCount()));
    std::getchar();
    dm->ADOCE()->execute(QStringLiteral("commit"));
}

void writeProjects(int count, const QString& dir)
{
    for (int i = 0; i < count; ++i) {
        // Each write replaces the file of three writes before, which a kill must leave whole.
        const QString path = QDir(dir).filePath(QStringLiteral("p%1.mdb").arg(i % 3));
        TdmHalvorn::WriteProjectDatabase(path);
        say(QStringLiteral("WROTE %1").arg(path));
    }
}

void writeRegistry(int count)
{
    for (int i = 0; i < count; ++i) {
        IniFile ini(AppPaths::registryFileName());
        ini.writeString(QStringLiteral("P%1").arg(i % 50), QStringLiteral("PROJECTFILENAME"),
                        QStringLiteral("/projects/%1/").arg(i) + QString(200, QLatin1Char('x')));
        say(QStringLiteral("WROTE %1").arg(i));
    }
}

// A project write held open with its journals beside it, as a copy that is killed midway leaves it.
void writeUnfinished(const QString& dir)
{
    FileReplacement file(QDir(dir).filePath(QStringLiteral("p.mdb")));
    {
        Connection c;
        c.open(file.temporaryPath(), Connection::OpenMode::CreateNew);
        WriteTransaction tx(c);
        c.engine().createSchema(c);
        tx.commit();
        say(QStringLiteral("WRITING"));
        std::getchar();
    }
    file.commit();
    say(QStringLiteral("DONE"));
}

} // namespace

int main(int argc, char** argv)
{
    ignoreFileSizeLimitSignal();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs(
            "usage: hv-driver PROGRAM_DIR save|read|bulk|hold|project|registry|unfinished [COUNT] [TAG] "
            "[PROJECT]\n",
            stderr);
        return 2;
    }
    const QString dir = args[1];
    const QString mode = args[2];
    const int count = args.size() > 3 ? args[3].toInt() : 10;
    const QString tag = args.size() > 4 ? args[4] : QStringLiteral("t");
    const QString project = args.size() > 5 ? args[5] : QString();
    AppPaths::setProgramPath(QDir(dir).filePath(QStringLiteral("Halvorn")));
    try {
        if (mode == QLatin1String("save"))
            save(count, tag, dir, project);
        else if (mode == QLatin1String("read"))
            read(count, project);
        else if (mode == QLatin1String("bulk"))
            bulkChange(count, project);
        else if (mode == QLatin1String("hold"))
            hold(project);
        else if (mode == QLatin1String("project"))
            writeProjects(count, dir);
        else if (mode == QLatin1String("registry"))
            writeRegistry(count);
        else if (mode == QLatin1String("unfinished"))
            writeUnfinished(dir);
        else
            return 2;
    } catch (const std::exception& e) {
        say(QStringLiteral("ERR %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}

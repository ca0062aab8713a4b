// halvorn-admin copy of a big project, a file to a PostgreSQL server and back, against the server's
// own COPY of the same rows fed through a pipe (psql reading a script of COPY statements on its
// standard input, as a plain dump is restored).
//
//   copy-bench --server URL [--defects N] [--runs R]
//
// URL names a database on a server whose role may create databases (the tests' throwaway server):
// each run copies into a database of its own, made beside it and dropped again.
#include "BenchArguments.h"
#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/project/ProjectAdmin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Generates a project file, turns its rows into one COPY script, then in each run times three ways
// of moving them: the script through psql into a server database, the file into a second fresh
// database, and that database back into a new file. The row total counted while the script is
// built is the yardstick that the copies are checked against. The medians of both project copies
// are judged against the median of the piped COPY. Failures travel as exceptions to main, which
// prints them and returns 1.
struct Options
{
    int defects = 200000;
    int runs = 3;
    QString server;
};

Options parse(int argc, char** argv)
{
    Options o;
    BenchArguments("usage: copy-bench --server URL [--defects N] [--runs R]")
        .number("--defects", o.defects)
        .number("--runs", o.runs)
        .text("--server", o.server)
        .parse(argc, argv);
    // There is no default server, so an empty URL stops the bench before a project is generated.
    if (o.server.isEmpty())
        throw std::runtime_error("copy-bench needs --server URL");
    return o;
}

// A few words hold characters of two or three bytes in UTF-8, so text lengths in characters and in
// bytes differ. They must be read with fromUtf8.
const char* const kWords[] = {"report", "viewer", "crashes",  "after",   "switching", "tabs",    "login",
                              "dialog", "hangs",  "printing", "export",  "wizard",    "ignores", "filter",
                              "build",  "list",   "shows",    "wrong",   "total",     "Zoë's",   "naïve",
                              "∑",      "editor", "loses",    "entries", "on",        "a",       "second"};

// Takes one draw from the generator for each word, so a changed count shifts all the data drawn
// afterwards.
QString words(std::mt19937& random, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromUtf8(kWords[random() % std::size(kWords)]);
    return out.join(QLatin1Char(' '));
}

// Months are cut to 28 days so that any day number gives a valid date. Day 299 and second 3725
// give month 1 + 10, day 1 + 19 and 01:02:05, so "2026-11-20 01:02:05". Seconds wrap after 86400
// without moving the date.
QString stamp(int day, int second)
{
    return QStringLiteral("2026-%1-%2 %3:%4:%5")
        .arg(1 + day / 28 % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + day % 28, 2, 10, QLatin1Char('0'))
        .arg(second / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// The project: codes, users and builds; the defects with 500 characters of details each; a "created"
// history entry for each and a change for every second one; a comment for every fourth; an
// attachment of 16 KB for every thousandth.
void fill(const QString& file, int defects)
{
    Connection c;
    c.open(file);
    SqlEngine& engine = c.engine();
    // One transaction spans all the inserts, which spares a commit for each statement.
    WriteTransaction tx(c);
    for (const char* code :
         {"('STAT', 'NEW', 'New')", "('STAT', 'OPEN', 'Open')", "('STAT', 'FIXD', 'Fixed')",
          "('SEVR', 'HIGH', 'High')", "('SEVR', 'LOW', 'Low')", "('PRIO', 'P1', 'Urgent')",
          "('PRIO', 'P2', 'Normal')", "('MODL', 'CORE', 'Core')", "('MODL', 'UI', 'Windows')",
          "('RESL', 'DONE', 'Done')"})
        c.execute(
            QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1").arg(code));
    // This adds 29 users, yet the defects draw ids 1 to 30: user 1 must already be in the new
    // project and the ids must follow on from it. The builds below rely on the same for ids 1 to
    // 50.
    for (int u = 2; u <= 30; ++u)
        c.execute(QStringLiteral("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values (?, ?)"),
                  {QStringLiteral("user%1").arg(u), QStringLiteral("User Number %1").arg(u)});
    for (int b = 2; b <= 50; ++b)
        c.execute(
            QStringLiteral("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values "
                           "(?, 1, ?)"),
            {QStringLiteral("1.%1.0").arg(b), stamp(b, b)});

    // The fixed seed gives the same rows on each start, so results of separate starts can be
    // compared. The braced lists below evaluate from left to right, which keeps the order of the
    // draws fixed too.
    std::mt19937 random(24);
    const char* const statuses[] = {"NEW", "OPEN", "FIXD"};
    // The values appended to the row lists are matched to these names by position, so both must
    // change together.
    const QStringList defectColumns{"CREATE_USER_ID",       "CREATE_DATETIME",      "DEFECT_SUMMARY_TXT",
                                    "DEFECT_DETAILS_TXT",   "DEFECT_STATUS_CODE",   "DEFECT_RESOLUTION_CODE",
                                    "DEFECT_SEVERITY_CODE", "DEFECT_PRIORITY_CODE", "BUILD_ID",
                                    "FIXED_BUILD_ID",       "MODULE_CODE",          "ASSIGNED_USER_ID",
                                    "UPDATE_USER_ID",       "UPDATE_DATETIME"};
    const QStringList historyColumns{"HV_DEFECT_ID",   "CHANGE_USER_ID", "CHANGE_DATETIME", "CHANGE_KIND_TXT",
                                     "FIELD_NAME_TXT", "OLD_VALUE_TXT",  "NEW_VALUE_TXT",   "REFERRED_ID"};
    const QStringList commentColumns{"HV_DEFECT_ID",        "CREATE_USER_ID",   "CREATE_DATETIME",
                                     "COMMENT_SUMMARY_TXT", "FULL_COMMENT_TXT", "REFERRED_BUILD_ID",
                                     "REFERRED_MODULE_CODE"};
    const QVariant none;
    // Batches of 1000 bound the memory held in the row lists. With 2500 defects they cover ids 1
    // to 1000, 1001 to 2000 and 2001 to 2500, the last one cut by std::min.
    for (int first = 1; first <= defects; first += 1000) {
        QList<QVariantList> rows;
        QList<QVariantList> history;
        QList<QVariantList> comments;
        for (int id = first; id < std::min(defects + 1, first + 1000); ++id) {
            const int user = 1 + int(random() % 30);
            const QString status = QString::fromLatin1(statuses[random() % 3]);
            // Ninety words come to about 565 characters on average, so the cut usually applies; a
            // shorter draw stays as it is.
            QString details = words(random, 90);
            details.truncate(500);
            // A resolution and a fixed build go with status FIXD alone; other defects get no
            // resolution and build 0. The build is drawn only in the FIXD case, so the status also
            // affects how many draws a row takes.
            rows.append({user, stamp(id % 300, id), words(random, 8), details, status,
                         status == QLatin1String("FIXD") ? QVariant(QStringLiteral("DONE")) : none,
                         random() % 2 ? "HIGH" : "LOW", random() % 2 ? "P1" : "P2", 1 + int(random() % 50),
                         status == QLatin1String("FIXD") ? 1 + int(random() % 50) : 0,
                         random() % 2 ? "CORE" : "UI", 1 + int(random() % 30), user,
                         stamp(id % 300 + 1, id)});
            history.append({id, user, stamp(id % 300, id), "CREATED", none, none, none, 0});
            if (id % 2 == 0)
                history.append(
                    {id, user, stamp(id % 300 + 1, id), "CHANGED", "DEFECT_STATUS_CODE", "NEW", status, 0});
            if (id % 4 == 0)
                comments.append(
                    {id, user, stamp(id % 300 + 2, id), words(random, 5), words(random, 30), 1, "CORE"});
        }
        // The defects go in before the rows that refer to them. Their ids are not passed: history
        // and comments count on the table handing out 1, 2, 3 and so on in the order of insertion.
        engine.insertRows(c, QStringLiteral("HV_DEFECT"), defectColumns, rows);
        engine.insertRows(c, QStringLiteral("HV_HISTORY"), historyColumns, history);
        engine.insertRows(c, QStringLiteral("HV_COMMENT"), commentColumns, comments);
    }
    // 200000 defects get 200 attachments of 16384 random bytes, about 3 MB together. With fewer
    // than 1000 defects there are none.
    for (int id = 1000; id <= defects; id += 1000) {
        QByteArray bytes(16 << 10, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random());
        c.execute(
            QStringLiteral("insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, "
                           "ATTACHMENT_SHORT_TXT, ATTACHMENT, ATTACHMENT_FILE_NAME) values (?, 1, ?, ?, ?)"),
            {id, QStringLiteral("log %1").arg(id), bytes, QStringLiteral("/tmp/log%1.bin").arg(id)});
    }
    tx.commit();
}

// Every row of every table as lines of COPY's text form, with the statements around them: what psql
// reads from the pipe.
QByteArray copyScript(const QString& file, qint64* rows)
{
    Connection c;
    c.open(file);
    SqlEngine& engine = c.engine();
    // Without ON_ERROR_STOP psql would carry on after a failed statement and could still exit with
    // 0, which pipeCopy would take for success. The single transaction keeps a failed restore from
    // leaving half the rows.
    QByteArray script = "\\set ON_ERROR_STOP on\nbegin;\n";
    // A newly created project already holds some rows of its own. They are cleared from the target
    // first, or they would clash with the copied ones and spoil the row count.
    for (const QString& table : ProjectAdmin::projectTables())
        script += "delete from " + table.toUtf8() + ";\n";
    *rows = 0;
    for (const QString& table : ProjectAdmin::projectTables()) {
        const QList<SqlEngine::TableColumn> columns = engine.tableColumns(c, table);
        QStringList names;
        for (const auto& column : columns)
            names << column.name;
        // The columns are named from tableColumns while the cells come from "select *" by index,
        // so both must give the same order.
        script +=
            "copy " + table.toUtf8() + " (" + names.join(QStringLiteral(", ")).toUtf8() + ") from stdin;\n";
        RowStore all;
        engine.select(c, QStringLiteral("select * from %1").arg(table), {}, all);
        for (const QByteArray& row : all.rows) {
            for (int i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    script += '\t';
                const QVariant v = RowStore::cell(row, i);
                // Null is tested first, because toString would turn it into an empty string, which
                // COPY stores as an empty text and not as null.
                if (v.isNull()) {
                    script += "\\N";
                } else if (v.typeId() == QMetaType::QByteArray) {
                    // The literal writes two backslashes and an x. COPY reduces the pair to one,
                    // and the server then reads \x as the start of hexadecimal bytes.
                    script += "\\\\x" + v.toByteArray().toHex();
                } else {
                    QByteArray text = v.toString().toUtf8();
                    // The backslash is replaced first; done later, it would double the backslashes
                    // that the other replacements add. A tab between a and b becomes a\tb, and a
                    // lone backslash becomes two.
                    text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r");
                    script += text;
                }
            }
            script += '\n';
            ++*rows;
        }
        // This line ends the data of one COPY; without it the next statement would be read as a
        // row.
        script += "\\.\n";
    }
    script += "commit;\n";
    return script;
}

// A database of its own beside the one the URL names, made anew.
QString freshDatabase(const QString& server, const QString& name)
{
    // Drop and create are given as two -c options because neither may run inside a transaction
    // block, and statements sharing one -c string run as one transaction. -X keeps the user's
    // psqlrc out.
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), server, QStringLiteral("-c"),
                QStringLiteral("drop database if exists %1").arg(name), QStringLiteral("-c"),
                QStringLiteral("create database %1").arg(name)});
    // waitForFinished is also false when psql could not be started, so this covers a missing
    // program as well as a timeout of 60 seconds.
    if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
        throw std::runtime_error("psql cannot make a database: " + psql.readAllStandardError().toStdString());
    // Only the path is exchanged, so user, host, port and query of the given URL carry over to the
    // new database.
    QUrl url(server);
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

void dropDatabase(const QString& server, const QString& name)
{
    QProcess::execute(QStringLiteral("psql"),
                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), server,
                       QStringLiteral("-c"), QStringLiteral("drop database if exists %1").arg(name)});
}

// psql restoring the script from its standard input, into a database that holds the project's tables.
qint64 pipeCopy(const QString& database, const QByteArray& script)
{
    QProcess psql;
    // Messages from psql go straight to the bench's own standard error, so the exceptions below
    // need not quote them.
    psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    // The clock starts before psql does, so its start and its connection count towards the time.
    timer.start();
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), database});
    if (!psql.waitForStarted())
        throw std::runtime_error("psql does not start");
    // Feeds at most 1 MB at a time and waits for the pipe to take data before adding more, which
    // keeps QProcess from buffering the whole script again. A script of 2.5 MB goes in as 1, 1 and
    // 0.5.
    for (qsizetype done = 0; done < script.size();) {
        const qint64 n =
            psql.write(script.constData() + done, std::min<qsizetype>(1 << 20, script.size() - done));
        if (n < 0)
            throw std::runtime_error("psql takes no input");
        done += n;
        psql.waitForBytesWritten(-1);
    }
    // psql reads until its input ends, so without this the unlimited wait below would not return.
    psql.closeWriteChannel();
    if (!psql.waitForFinished(-1) || psql.exitCode() != 0)
        throw std::runtime_error("psql failed to restore the rows");
    return timer.elapsed();
}

// Sorts its own copy, leaving the caller's run order alone. Needs at least one value; for an even
// count it takes the upper of the middle two, so 5 and 9 give 9.
qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sums over the same table list as copyScript, which makes the two totals comparable. It takes a
// file name or a server URL alike.
qint64 rowCount(const QString& location)
{
    Connection c;
    c.open(location);
    qint64 rows = 0;
    for (const QString& table : ProjectAdmin::projectTables()) {
        RowStore r;
        c.engine().select(c, QStringLiteral("select count(*) from %1").arg(table), {}, r);
        rows += RowStore::cell(r.rows.front(), 0).toLongLong();
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Options o = parse(argc, argv);
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("Bench.mdb"));
        QElapsedTimer timer;
        timer.start();
        ProjectAdmin::createProject(file, QStringLiteral("bench"));
        fill(file, o.defects);
        std::printf("project of %d defects written in %.1f s (%.0f MB)\n", o.defects,
                    timer.elapsed() / 1000.0, QFile(file).size() / 1048576.0);
        qint64 rows = 0;
        // Built once before the runs, so making the script is not part of the piped time.
        const QByteArray script = copyScript(file, &rows);
        std::printf("%lld rows in %d tables; the COPY script holds %.0f MB\n", rows,
                    int(ProjectAdmin::projectTables().size()), script.size() / 1048576.0);

        // A URL path of "/tests" gives the name "tests_copybench".
        const QString name = QUrl(o.server).path().mid(1) + QStringLiteral("_copybench");
        std::vector<qint64> piped, there, back;
        for (int run = 0; run < o.runs; ++run) {
            // The anchor: the tables made (not timed), then the rows through COPY from psql's pipe.
            QString db = freshDatabase(o.server, name);
            ProjectAdmin::createProject(db, QStringLiteral("bench"), ProjectAdmin::ServerSecurity::Plain);
            piped.push_back(pipeCopy(db, script));
            if (rowCount(db) != rows)
                throw std::runtime_error("the piped COPY did not bring every row");

            // The database is made anew without tables, so the time of copyProject includes
            // creating them, unlike the piped figure.
            db = freshDatabase(o.server, name);
            timer.restart();
            ProjectAdmin::copyProject(file, db, {}, {}, ProjectAdmin::ServerSecurity::Plain);
            there.push_back(timer.elapsed());
            const QString copy = QDir(dir.path()).filePath(QStringLiteral("Back%1.mdb").arg(run));
            timer.restart();
            // Reads back what the copy just above stored, so the two must stay in this order.
            ProjectAdmin::copyProject(db, copy);
            back.push_back(timer.elapsed());
            if (rowCount(db) != rows || rowCount(copy) != rows)
                throw std::runtime_error("the copy did not bring every row");
            QFile::remove(copy);
            std::printf("run %d: COPY from a pipe %lld ms, file to server %lld ms, server to file %lld ms\n",
                        run + 1, piped.back(), there.back(), back.back());
            // Shows each run as it ends even when the output goes to a file or a pipe.
            std::fflush(stdout);
        }
        dropDatabase(o.server, name);
        const double anchor = double(median(piped));
        // Compares the unrounded ratio: against an anchor of 4000 ms, 6000 ms prints 1.50x and is
        // met, while 8010 ms prints 2.00x and is missed. A missed target does not change the exit
        // code.
        auto verdict = [&](qint64 ms) {
            const double ratio = double(ms) / anchor;
            return QStringLiteral("%1 ms, %2x  [target <= 2x: %3]")
                .arg(ms)
                .arg(ratio, 0, 'f', 2)
                .arg(ratio <= 2 ? QStringLiteral("met") : QStringLiteral("MISSED"));
        };
        std::printf("medians of %d runs\n", o.runs);
        std::printf("  %-40s %lld ms\n", "the server's COPY from a pipe", median(piped));
        std::printf("  %-40s %s\n", "halvorn-admin copy, file to server", qPrintable(verdict(median(there))));
        std::printf("  %-40s %s\n", "halvorn-admin copy, server to file", qPrintable(verdict(median(back))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

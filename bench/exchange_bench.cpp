// Times an import of the forge's JSON issue list (10,000 issues with 50,000 comments by default) into a new
// project file and, with --server URL (an empty database), into a server, and a scan of a git repository of
// 5,000 commits that refer to those defects. See README.md.
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/exchange/GitScan.h"
#include "data/exchange/Importer.h"
#include "data/project/ProjectAdmin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Generates its own input, an issue list in JSON and a git repository, and times how long the
// project code takes to read them in. The issues are imported into a fresh project file and, if
// asked for, into a server database. The repository's commits are then scanned into that same
// project file, so the import has to come first. The number of issues also bounds the defect
// numbers that the commit messages mention. Generating the input and opening the connections stay
// outside the timed stretches.
void writeIssues(const QString& fileName, int issues, int comments)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw DatabaseError(f.errorString());
    f.write("[\n");
    for (int i = 1; i <= issues; ++i) {
        // Remainders of the issue number pick the values: every third issue is closed, with 50
        // authors, 20 assignees and 5 milestones. Issue 63 is CLOSED, by user13, assigned to
        // user3, in v3. The doubled backslash leaves \n in the file as a JSON escape, since a raw
        // line break inside a string is not valid JSON.
        QByteArray issue =
            QStringLiteral(
                "{\"number\":%1,\"title\":\"Issue %1, with a few words\",\"body\":\"Steps for %1\\n"
                "and a second line\",\"state\":\"%2\",\"stateReason\":\"\",\"author\":{\"login\":"
                "\"user%3\"},\"assignees\":[{\"login\":\"user%4\"}],\"labels\":[{\"name\":\"bug\"}],"
                "\"milestone\":{\"title\":\"v%5\"},\"createdAt\":\"2024-01-02T03:04:05Z\","
                "\"url\":\"https://forge.example/acme/widget/issues/%1\",\"comments\":[")
                .arg(i)
                .arg(i % 3 ? QStringLiteral("OPEN") : QStringLiteral("CLOSED"))
                .arg(i % 50)
                .arg(i % 20)
                .arg(i % 5)
                .toUtf8();
        // The comma goes before each comment but the first, so zero comments leave an empty array.
        // Authors stay within the same 50 logins, and the day wraps from 28 to 01, which keeps the
        // February dates valid.
        for (int k = 0; k < comments; ++k)
            issue += QStringLiteral("%1{\"author\":{\"login\":\"user%2\"},\"body\":\"Comment %3 on %4\","
                                    "\"createdAt\":\"2024-02-%5T10:00:00Z\"}")
                         .arg(k ? QStringLiteral(",") : QString())
                         .arg((i + k) % 50)
                         .arg(k)
                         .arg(i)
                         .arg(k % 28 + 1, 2, 10, QLatin1Char('0'))
                         .toUtf8();
        // JSON allows no comma after the last element. With zero issues the file is still a valid,
        // empty list.
        f.write(issue + (i < issues ? "]},\n" : "]}\n"));
    }
    f.write("]\n");
}

double timeImport(const QString& location, const QString& file)
{
    Connection c;
    // Opened before the clock starts, so connecting is not counted.
    c.open(location);
    QElapsedTimer t;
    t.start();
    const ImportReport r = Import::run(c, file, {});
    const double s = double(t.elapsed()) / 1000;
    // main calls this function within the arguments of its own printf, so this line appears above
    // the time it belongs to.
    std::printf("  %lld defects, %lld comments, %zu new users, %zu new codes\n", r.defectsAdded,
                r.commentsAdded, size_t(r.newUsers.size()), size_t(r.newCodes.size()));
    return s;
}

// A repository of `count` commits made at once by git fast-import, each referring to a defect, every tenth
// fixing one.
void makeRepository(const QString& dir, int count, int defects)
{
    QProcess init;
    init.start(QStringLiteral("git"),
               {QStringLiteral("-C"), dir, QStringLiteral("init"), QStringLiteral("-q")});
    init.waitForFinished();
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        // With 10000 defects, commit 10 says "Fixes #11" and commit 10000 wraps round to "Fixes
        // #1". The count of defects must not be zero, as it is the divisor.
        const QByteArray message = (i % 10 ? "Work on the thing\n\nRefs #" : "Mend the thing\n\nFixes #") +
                                   QByteArray::number(i % defects + 1) + "\n";
        // The data header must give the exact byte length of the message, or fast-import loses its
        // place in the stream. No parent is named: a further commit on the same branch follows the
        // previous one. Times rise by one second.
        stream += "commit refs/heads/main\ncommitter Dev <dev@example.org> " +
                  QByteArray::number(1700000000 + i) + " +0000\ndata " + QByteArray::number(message.size()) +
                  "\n" + message + "\n";
    }
    QProcess fast;
    fast.start(QStringLiteral("git"),
               {QStringLiteral("-C"), dir, QStringLiteral("fast-import"), QStringLiteral("--quiet")});
    fast.waitForStarted();
    fast.write(stream);
    // The end of input tells fast-import that the stream is complete.
    fast.closeWriteChannel();
    fast.waitForFinished(120000);
    QProcess checkout;
    // The default branch of git init depends on the user's settings, so HEAD is pointed at the
    // branch the commits were written to. No files are checked out.
    checkout.start(QStringLiteral("git"), {QStringLiteral("-C"), dir, QStringLiteral("symbolic-ref"),
                                           QStringLiteral("HEAD"), QStringLiteral("refs/heads/main")});
    checkout.waitForFinished();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption issues(QStringLiteral("issues"), QStringLiteral("Issues (10000)."),
                                    QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption comments(QStringLiteral("comments"), QStringLiteral("Comments per issue (5)."),
                                      QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption commits(QStringLiteral("commits"), QStringLiteral("Commits to scan (5000)."),
                                     QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption server(
        QStringLiteral("server"), QStringLiteral("An empty server database as well."), QStringLiteral("URL"));
    parser.addOptions({issues, comments, commits, server});
    parser.process(app);
    try {
        // Declared before the connection, so it is destroyed after it, and the directory is
        // removed once the project file is closed.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("issues.json"));
        const int n = parser.value(issues).toInt();
        writeIssues(file, n, parser.value(comments).toInt());
        std::printf("Import of %d issues with %d comments each (%.1f MB of JSON):\n", n,
                    parser.value(comments).toInt(), double(QFile(file).size()) / (1 << 20));
        const QString project = dir.filePath(QStringLiteral("bench.mdb"));
        ProjectAdmin::createProject(project, QStringLiteral("secret"));
        std::printf("  into a project file: %.2f s\n", timeImport(project, file));
        if (parser.isSet(server)) {
            ProjectAdmin::createProject(parser.value(server), QStringLiteral("secret"),
                                        ProjectAdmin::ServerSecurity::Plain);
            std::printf("  into the server: %.2f s\n", timeImport(parser.value(server), file));
        }
        const QString repo = dir.filePath(QStringLiteral("repo"));
        // git -C needs the directory to exist already.
        QDir().mkpath(repo);
        const int m = parser.value(commits).toInt();
        makeRepository(repo, m, n);
        // The scan works on the project file even when a server was given.
        Connection c;
        c.open(project);
        GitScan::Options o;
        o.repository = repo;
        QElapsedTimer t;
        t.start();
        const GitScan::Report r = GitScan::run(c, o);
        std::printf(
            "Scan of %d commits into the project file: %.2f s (%d comments; fixes refused by the editor's "
            "rules: %lld)\n",
            r.commits, double(t.elapsed()) / 1000, r.comments, qint64(r.notes.size()));
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "exchange-bench: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}

// halvorn-admin run as an administrator runs it: init, register and copy, with their refusals; and what
// the tool and the program send to a server that is not the one it claims to be.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HalvornProject.h"
#include "data/Version.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/Form.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using TestSupport::EngineProject;
using TestSupport::ServerDatabase;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;    // standard output: what was done
    QString err;    // standard error: progress, questions and errors
    QString output; // both
};

Run admin(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStringLiteral(HV_ADMIN_PATH), arguments);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(480000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.output = r.out + r.err;
    return r;
}

int userCount(const QString& location)
{
    return TestSupport::scalarAt(location, "select count(*) from HV_USER").toInt();
}

// A server pretending to be one: it listens on a port of this machine, answers a request for TLS with
// "no" (or, given a certificate and its key, with "yes" and a TLS handshake as that certificate's
// server), asks for the password in clear, and keeps what it was sent. It serves one connection after
// another until it is stopped.
class Impostor
{
public:
    explicit Impostor(const QString& certificateFile = {}, const QString& keyFile = {})
    {
        if (!certificateFile.isEmpty()) {
            certificate_ = QSslCertificate::fromPath(certificateFile).value(0);
            QFile key(keyFile);
            if (key.open(QIODevice::ReadOnly))
                key_ = QSslKey(&key, QSsl::Ec);
            if (certificate_.isNull() || key_.isNull())
                QTest::qFail("the impostor has no certificate", __FILE__, __LINE__);
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            QTest::qFail("the impostor cannot listen", __FILE__, __LINE__);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Impostor() { stop(); }
    // Stops listening; what it kept may be read from then on.
    void stop()
    {
        if (!thread_.joinable())
            return;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Whether a client got as far as its startup message, and what it sent as a password.
    bool started() const { return started_; }
    const QByteArray& password() const { return password_; }

private:
    // A client's connection: the socket, or once TLS is under way the TLS session on it.
    class Channel
    {
    public:
        explicit Channel(int fd) : fd_(fd) {}
        ~Channel()
        {
            if (!tls_)
                ::close(fd_);
        }
        bool read(char* out, qint64 size)
        {
            if (!tls_) {
                for (qint64 done = 0; done < size;) {
                    const ssize_t n = ::read(fd_, out + done, size_t(size - done));
                    if (n <= 0)
                        return false;
                    done += n;
                }
                return true;
            }
            while (tls_->bytesAvailable() < size)
                if (!tls_->waitForReadyRead(10000))
                    return false;
            return tls_->read(out, size) == size;
        }
        bool write(const char* data, qint64 size)
        {
            if (!tls_)
                return ::write(fd_, data, size_t(size)) == ssize_t(size);
            return tls_->write(data, size) == size && tls_->waitForBytesWritten(10000);
        }
        // The socket goes to the TLS session, which closes it.
        bool startTls(const QSslCertificate& certificate, const QSslKey& key)
        {
            tls_ = std::make_unique<QSslSocket>();
            if (!tls_->setSocketDescriptor(fd_)) {
                tls_.reset();
                return false;
            }
            tls_->setLocalCertificate(certificate);
            tls_->setPrivateKey(key);
            tls_->setPeerVerifyMode(QSslSocket::VerifyNone);
            tls_->startServerEncryption();
            return tls_->waitForEncrypted(10000);
        }

    private:
        int fd_;
        std::unique_ptr<QSslSocket> tls_;
    };

    static quint32 be32(const char* p)
    {
        return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
               quint8(p[3]);
    }
    void serve()
    {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            Channel channel(fd);
            talk(channel);
        }
    }
    void talk(Channel& c)
    {
        char head[8];
        for (;;) {
            if (!c.read(head, 8))
                return;
            const quint32 length = be32(head);
            const quint32 code = be32(head + 4);
            if (length == 8 && code == 80877103 && !certificate_.isNull()) { // TLS request, taken
                if (!c.write("S", 1) || !c.startTls(certificate_, key_))
                    return;
                continue;
            }
            if (length == 8 && (code == 80877103 || code == 80877104)) { // TLS or GSS request
                if (!c.write("N", 1))
                    return;
                continue;
            }
            QByteArray rest(int(length) - 8, Qt::Uninitialized);
            if (!c.read(rest.data(), rest.size()))
                return;
            started_ = true;
            break;
        }
        const char askClear[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        if (!c.write(askClear, sizeof askClear))
            return;
        char type[5];
        if (!c.read(type, 5) || type[0] != 'p')
            return;
        QByteArray body(int(be32(type + 1)) - 4, Qt::Uninitialized);
        if (c.read(body.data(), body.size()))
            password_ = body.left(body.indexOf('\0'));
    }

    QSslCertificate certificate_;
    QSslKey key_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> started_{false};
    QByteArray password_;
};

// A self-signed certificate for the host name, with its key, made in the folder.
bool makeCertificate(const QString& folder, const QString& name)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name, "-keyout",
                   QDir(folder).filePath(name + ".key"), "-out", QDir(folder).filePath(name + ".crt")});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

} // namespace

class TestAdminTool : public QObject
{
    Q_OBJECT
private slots:
    void impostorGetsNoPassword_data();
    void impostorGetsNoPassword();
    void programSendsPasswordOnlyToAProvenServer_data();
    void programSendsPasswordOnlyToAProvenServer();
    void initCreatesProject();
    void initRefusals_data();
    void initRefusals();
    void registerAndOpen();
    void registerRefusals_data();
    void registerRefusals();
    void copyShowsProgress();
    void copyHashesPasswordsStoredAsTyped_data();
    void copyHashesPasswordsStoredAsTyped();
    void copyShowsProgressWithinALongTable();
    void helpAndUsage_data();
    void helpAndUsage();
};

// On a server the project is secured from the start: admin logs in to the server as a login of its
// own, whose verifier the server keeps; no hash is left in the tables.
void TestAdminTool::initCreatesProject()
{
    HV_REQUIRE_SERVER();
    ServerDatabase db;
    const Run r = admin({"init", db.url()}, "N3w-pass\n");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
             "Created the project at " + db.url() +
                 ", secured: each user logs in to the server as a login of their own; log in as admin.\n");
    QCOMPARE(r.err, QString());
    QVERIFY(!r.output.contains("N3w-pass"));

    QCOMPARE(userCount(db.url()), 1);
    QVERIFY(TestSupport::scalarAt(db.url(), "select USER_PASSWORD from HV_USER").isNull());
    const QString login = "admin@" + db.name();
    QVERIFY(TestSupport::scalarAt(db.url(), "select rolcanlogin from pg_roles where rolname = ?", {login})
                .toBool());
    QVERIFY(
        TestSupport::scalarAt(db.url(), "select pg_has_role(?, ?, 'MEMBER')", {login, db.name() + "/admin"})
            .toBool());
    QVERIFY(TestSupport::scalarAt(db.url(), "select rolpassword from pg_authid where rolname = ?", {login})
                .toString()
                .startsWith("SCRAM-SHA-256$"));

    // A second init finds the project there and leaves it alone.
    const Run again = admin({"init", db.url()}, "other\n");
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("is not empty"), qPrintable(again.output));
    QCOMPARE(again.out, QString());
    QCOMPARE(userCount(db.url()), 1);
}

void TestAdminTool::initRefusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("no input") << QByteArray() << "no password was given";
    QTest::newRow("blank") << QByteArray("   \n") << "must not be blank";
    QTest::newRow("too long for the login box") << QByteArray(51, 'p') + "\n"
                                                << "more than 50 characters";
}

void TestAdminTool::initRefusals()
{
    HV_REQUIRE_SERVER();
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    ServerDatabase db;
    const Run r = admin({"init", db.url()}, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains(message), qPrintable(r.output));
    QVERIFY(ProjectAdmin::isEmptyLocation(db.url()));
}

void TestAdminTool::registerAndOpen()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    ServerDatabase db;
    QCOMPARE(admin({"init", db.url()}, "secret\n").exitCode, 0);
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Halvorn");
    const Run r = admin({"--program", program, "register", "Team", db.url()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("Registered TEAM"), qPrintable(r.output));

    AppPaths::setProgramPath(program);
    const IniFile registry(AppPaths::registryFileName());
    QCOMPARE(registry.sections(), QStringList{"TEAM"});
    QCOMPARE(registry.readString("TEAM", "PROJECTNAME"), "TEAM");
    QCOMPARE(registry.readString("TEAM", "PROJECTFILENAME"), db.url());

    // The Select Project dialog offers it with its URL as Location and lets it be opened.
    ModalHooks::push([&](Form& f) {
        auto& dialog = static_cast<TfrmHalvornProject&>(f);
        TestSupport::userPick(dialog.cbxProjectName, 0);
        QCOMPARE(dialog.txtProjectLocation->text(), db.url());
        ActionUpdater::updateAll();
        QVERIFY(dialog.btnOpen->isEnabled());
        dialog.btnOpen->click();
    });
    const QString chosen = TfrmHalvornProject::SelectProject(nullptr);
    QCOMPARE(chosen, "TEAM");
    LoginDialogSeam::queueLogin("admin", "secret");
    auto dm = TdmHalvorn::OpenProject(chosen, TestSupport::dialogs());
    QVERIFY(dm);
    QCOMPARE(dm->UserId(), 1);
    dm.reset();
    AppPaths::setProgramPath(QString());
}

void TestAdminTool::registerRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location"); // "db" stands for the test project's URL
    QTest::addColumn<QString>("message");
    QTest::newRow("name taken") << "team"
                                << "db"
                                << "already registered";
    QTest::newRow("the default project's name") << "HALVORN"
                                                << "db"
                                                << "is the name of the default project";
    // The registry reads section names trimmed: " TEAM " would become a second TEAM.
    QTest::newRow("taken, with blanks around") << " team "
                                               << "db"
                                               << "already registered";
    QTest::newRow("blank name") << " "
                                << "db"
                                << "must not be blank";
    QTest::newRow("name breaking the registry") << "a]b"
                                                << "db"
                                                << "no control characters";
    QTest::newRow("password in the URL") << "Other"
                                         << "postgresql://halvorn:s3cret@localhost/halvorn"
                                         << "holds a password";
    QTest::newRow("no project there") << "Other"
                                      << "postgresql:///postgres?host=/nonexistent"
                                      << "halvorn-admin:";
    QTest::newRow("no file there") << "Other"
                                   << "/nonexistent/Other.mdb"
                                   << "does not exist";
}

void TestAdminTool::registerRefusals()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, name);
    QFETCH(QString, location);
    QFETCH(QString, message);
    ServerDatabase db;
    QCOMPARE(admin({"init", db.url()}, "secret\n").exitCode, 0);
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Halvorn");
    QCOMPARE(admin({"--program", program, "register", "Team", db.url()}).exitCode, 0);
    QFile ini(QDir(dir.path()).filePath("Halvorn.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();

    const Run r = admin({"--program", program, "register", name, location == "db" ? db.url() : location});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains(message), qPrintable(r.output));
    QVERIFY(!r.output.contains("s3cret"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), before);
}

void TestAdminTool::copyShowsProgress()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    // More defects than the copy reads at once.
    file.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 12000) "
              "insert into HV_DEFECT (DEFECT_SUMMARY_TXT) select 'defect ' || i from n");
    file.exec("insert into HV_ATTACHMENT (ATTACHMENT) values (?)", {QByteArray(3 << 20, 'a')});
    file.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', ?)",
              {PasswordHash::hash("pw")});
    ServerDatabase db;
    // The copy secures the server, which cannot take the file's hashes: it asks for admin's new password.
    const Run unasked = admin({"copy", file.location(), db.url()});
    QCOMPARE(unasked.exitCode, 1);
    QVERIFY2(unasked.err.contains("no password was given"), qPrintable(unasked.output));
    QVERIFY(ProjectAdmin::isEmptyLocation(db.url()));

    const Run r = admin({"copy", file.location(), db.url()}, "N3w-pass\n");
    QCOMPARE(r.exitCode, 0);
    for (const char* line :
         {"HV_CODE_TYPE: 5 of 5 rows", "HV_USER: 2 of 2 rows", "HV_DEFECT: 12000 of 12000 rows",
          "HV_ATTACHMENT: 1 of 1 rows (100%), 3.0 MB of attachments", "HV_RELEASE_NOTE: 0 of 0 rows"})
        QVERIFY2(r.output.contains(line), qPrintable(r.output));
    QVERIFY(r.out.startsWith("Copied "));
    QVERIFY2(r.out.endsWith("\nThese users cannot log in until an Administrator sets their password in the "
                            "Users window or with halvorn-admin password: bob.\n"),
             qPrintable(r.out));
    QVERIFY(!r.output.contains("N3w-pass"));
    QCOMPARE(userCount(db.url()), 2);
    QCOMPARE(TestSupport::scalarAt(db.url(), "select count(*) from pg_roles where rolname = ?",
                                   {"bob@" + db.name()})
                 .toInt(),
             1);

    // The same target again: refused before any password is asked for, and the target keeps its rows.
    const Run again = admin({"copy", file.location(), db.url()});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.output.contains("is not empty"), qPrintable(again.output));
    QCOMPARE(userCount(db.url()), 2);

    // And back to a new file beside the old one, where admin has the password given now.
    QTemporaryDir dir;
    const QString back = QDir(dir.path()).filePath("Back.mdb");
    const Run home = admin({"copy", db.url(), back}, "back home\n");
    QCOMPARE(home.exitCode, 0);
    QVERIFY2(home.out.endsWith("halvorn-admin password: bob.\n"), qPrintable(home.out));
    QCOMPARE(userCount(back), 2);
    QVERIFY(PasswordHash::verify(
        TestSupport::scalarAt(back, "select USER_PASSWORD from HV_USER where HV_USER_ID = 1").toString(),
        "back home"));
    Connection c;
    c.open(back);
    Dataset defects(&c);
    defects.setWritableTable("HV_DEFECT");
    defects.setSql("select * from HV_DEFECT");
    defects.open();
    QCOMPARE(defects.recordCount(), 12000);
    defects.last();
    QCOMPARE(defects.fieldByName("HV_DEFECT_ID").asInteger(), 12000);
    QCOMPARE(defects.fieldByName("DEFECT_SUMMARY_TXT").asString(), "defect 12000");
}

void TestAdminTool::copyHashesPasswordsStoredAsTyped_data()
{
    QTest::addColumn<QString>("from");
    // A copy to a server secures it and takes no hash there (copyShowsProgress); a server of the
    // older version keeps them.
    QTest::newRow("file to file") << "sqlite";
    QTest::newRow("plain server to file") << "postgres";
}

void TestAdminTool::copyHashesPasswordsStoredAsTyped()
{
    QFETCH(QString, from);
    if (from == "postgres")
        HV_REQUIRE_SERVER();
    EngineProject source(from);
    // A project from before hashing: passwords as typed, one of them empty.
    source.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', "
                "'Pl@in text'), ('eve', 'Eve', '')");
    const QString adminHash =
        source.scalar("select USER_PASSWORD from HV_USER where HV_USER_ID = 1").toString();
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath("Copy.mdb");
    const Run r = admin({"copy", source.location(), target});
    QCOMPARE(r.exitCode, 0);

    auto stored = [&](const char* login) {
        return TestSupport::scalarAt(target, "select USER_PASSWORD from HV_USER where USER_LOGIN_NAME = ?",
                                     {QString::fromLatin1(login)})
            .toString();
    };
    const QString bob = stored("bob");
    QVERIFY2(PasswordHash::isHash(bob), qPrintable(bob));
    QVERIFY(PasswordHash::verify(bob, "Pl@in text"));
    QVERIFY(!PasswordHash::verify(bob, "pl@in text"));
    // A hash arrives as it was; the empty password stays the empty password.
    QCOMPARE(stored("admin"), adminHash);
    QCOMPARE(stored("eve"), QString());
}

void TestAdminTool::copyShowsProgressWithinALongTable()
{
    EngineProject file("sqlite");
    file.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
              "insert into HV_DEFECT (DEFECT_SUMMARY_TXT) select 'defect ' || i from n");
    QTemporaryDir dir;
    const QString copy = QDir(dir.path()).filePath("Copy.mdb");
    const Run r = admin({"copy", file.location(), copy});
    QCOMPARE(r.exitCode, 0);

    // Progress on standard error: lines within the long table, rows and percent growing, then its end.
    static const QRegularExpression line("^HV_DEFECT: (\\d+) of 200000 rows \\((\\d+)%\\)$");
    QList<int> rows;
    QList<int> percents;
    for (const QString& l : r.err.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch()) {
            rows << m.captured(1).toInt();
            percents << m.captured(2).toInt();
        }
    }
    QVERIFY2(rows.size() >= 3, qPrintable(r.err));
    QCOMPARE(rows.last(), 200000);
    QCOMPARE(percents.last(), 100);
    for (int i = 1; i < rows.size(); ++i) {
        QVERIFY(rows[i] > rows[i - 1]);
        QVERIFY(percents[i] >= percents[i - 1]);
        QCOMPARE(percents[i - 1], int(qint64(rows[i - 1]) * 100 / 200000));
    }
    QVERIFY2(r.err.contains("HV_CODE_TYPE: 5 of 5 rows (100%)\nHV_CODE: 0 of 0 rows (100%)\n"),
             qPrintable(r.err));
    // Each table ends in one line, an empty one too.
    const QStringList lines = r.err.split('\n');
    for (const QString& table : ProjectAdmin::projectTables()) {
        const QRegularExpression last(QStringLiteral("^%1: (\\d+) of \\1 rows").arg(table));
        QVERIFY2(lines.filter(last).size() == 1, qPrintable(table + "\n" + r.err));
    }
    QVERIFY(!r.err.contains("Copied"));

    // The summary alone on standard output.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Copied %1 to %2: %3 tables, 200008 rows, 0.0 MB of attachments, in "
                                "[0-9.]+ s\\.\n$")
                     .arg(QRegularExpression::escape(file.location()), QRegularExpression::escape(copy))
                     .arg(ProjectAdmin::projectTables().size()))
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
    QCOMPARE(TestSupport::scalarAt(copy, "select count(*) from HV_DEFECT").toInt(), 200000);
}

void TestAdminTool::helpAndUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // in standard error

    const QString all = "Usage: " + QStringLiteral(HV_ADMIN_PATH) + " [options] COMMAND [ARGUMENTS...]";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << all << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << all << "";
    QTest::newRow("help") << QStringList{"help"} << 0 << all << "";
    QTest::newRow("help copy") << QStringList{"help", "copy"} << 0
                               << "Usage: halvorn-admin [--program PATH] copy SOURCE TARGET\n\nCopies a whole"
                               << "";
    QTest::newRow("help after --program") << QStringList{"--program", "/x/Halvorn", "help", "register"} << 0
                                          << "Usage: halvorn-admin [--program PATH] register NAME LOCATION"
                                          << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "halvorn-admin " + halvornVersion() + "\n"
                               << "";
    QTest::newRow("no command") << QStringList() << 2 << ""
                                << "halvorn-admin: a command is missing\nusage:";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                     << "halvorn-admin: unknown command frobnicate\nusage:";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "copy"} << 2 << ""
                                    << "Unknown option 'frobnicate'";
    QTest::newRow("help on an unknown command") << QStringList{"help", "frobnicate"} << 2 << ""
                                                << "help takes the name of one command";
    QTest::newRow("too few arguments") << QStringList{"copy", "one"} << 2 << ""
                                       << "copy takes a source and a target\n"
                                          "usage: halvorn-admin [--program PATH] copy SOURCE TARGET";
    QTest::newRow("too many arguments") << QStringList{"init", "a", "b"} << 2 << ""
                                        << "usage: halvorn-admin [--program PATH] init LOCATION";
}

void TestAdminTool::helpAndUsage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = admin(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(out), qPrintable(r.out));
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.contains(err), qPrintable(r.err));
    if (r.out.startsWith("Usage: " + QStringLiteral(HV_ADMIN_PATH)))
        for (const char* command :
             {"init LOCATION", "copy SOURCE TARGET", "register NAME LOCATION", "help [COMMAND]"})
            QVERIFY2(r.out.contains(QStringLiteral("\n  %1\n").arg(command)), command);
}

// A location over TCP checks the server's certificate and name unless it names a weaker mode itself;
// a weaker mode to another machine is said before anything is sent.
void TestAdminTool::impostorGetsNoPassword_data()
{
    QTest::addColumn<QString>("mode"); // as the location names it; empty for none
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("passwordSent");
    QTest::newRow("no mode named") << QString() << false << false;
    QTest::newRow("require") << "require" << true << false;
    QTest::newRow("disable") << "disable" << true << true;
}

void TestAdminTool::impostorGetsNoPassword()
{
    QFETCH(QString, mode);
    QFETCH(bool, warned);
    QFETCH(bool, passwordSent);
    QTemporaryDir dir;
    Impostor impostor;
    // dbhost.example is reached at this machine's address, as a forged name or address would reach it.
    QString location = QStringLiteral("postgresql://halvorn@dbhost.example:%1/widget?hostaddr=127.0.0.1")
                           .arg(impostor.port());
    if (!mode.isEmpty())
        location += QStringLiteral("&sslmode=") + mode;
    qputenv("PGPASSWORD", "the-role's-password");
    const Run r = admin({"--program", dir.filePath("Halvorn"), "register", "Widget", location});
    qunsetenv("PGPASSWORD");
    impostor.stop();
    QCOMPARE(r.exitCode, 1);
    const QString warning =
        "halvorn-admin: The connection to dbhost.example is not verified; a server pretending "
        "to be dbhost.example could read your password.\n";
    QCOMPARE(r.err.startsWith(warning), warned);
    QCOMPARE(impostor.password(), passwordSent ? QByteArray("the-role's-password") : QByteArray());
    if (!passwordSent)
        QVERIFY(!impostor.started());
    QVERIFY(!QFile::exists(dir.filePath("Halvorn.ini")));
}

void TestAdminTool::programSendsPasswordOnlyToAProvenServer_data()
{
    QTest::addColumn<QString>("mode");      // as the location names it; empty for none
    QTest::addColumn<QString>("host");      // the name the location gives the impostor
    QTest::addColumn<QString>("authority"); // whose certificate the location trusts
    QTest::addColumn<bool>("passwordSent");
    QTest::addColumn<QString>("refusal"); // in the error box, when none is sent
    QTest::newRow("signed by no authority trusted")
        << QString() << "dbhost.example"
        << "other.example" << false << "certificate verify failed";
    QTest::newRow("trusted, for another name") << QString() << "widget.example"
                                               << "dbhost.example" << false << "does not match host name";
    // The impostor is then the server it shows a certificate of: the password goes to it.
    QTest::newRow("trusted, for its name") << QString() << "dbhost.example"
                                           << "dbhost.example" << true << QString();
    // Named with an authority, require checks the certificate as verify-ca does; without one it checks
    // nothing.
    QTest::newRow("require, warned") << "require"
                                     << "dbhost.example" << QString() << true << QString();
}

// The program's own login to a server that answers with TLS: by default the password goes only to a
// server whose certificate is signed by an authority the location trusts, for the name it was asked
// for; a weaker mode named by the location to another machine is said in the login dialog, since the
// impostor then gets the typed password inside its TLS.
void TestAdminTool::programSendsPasswordOnlyToAProvenServer()
{
    QFETCH(QString, mode);
    QFETCH(QString, host);
    QFETCH(QString, authority);
    QFETCH(bool, passwordSent);
    QFETCH(QString, refusal);
    TestSupport::Seams seams;
    QTemporaryDir dir;
    QVERIFY(makeCertificate(dir.path(), "dbhost.example"));
    QVERIFY(makeCertificate(dir.path(), "other.example"));
    Impostor impostor(dir.filePath("dbhost.example.crt"), dir.filePath("dbhost.example.key"));
    QString location =
        QStringLiteral("postgresql://halvorn@%1:%2/widget?hostaddr=127.0.0.1").arg(host).arg(impostor.port());
    if (!authority.isEmpty())
        location += QStringLiteral("&sslrootcert=") + dir.filePath(authority + ".crt");
    if (!mode.isEmpty())
        location += QStringLiteral("&sslmode=") + mode;
    AppPaths::setProgramPath(dir.filePath("Halvorn"));
    IniFile registry(AppPaths::registryFileName());
    registry.writeString("TEAM", "PROJECTNAME", "TEAM");
    registry.writeString("TEAM", "PROJECTFILENAME", location);
    LoginDialogSeam::queueLogin("admin", "typed password");
    const std::unique_ptr<TdmHalvorn> dm = TdmHalvorn::OpenProject("TEAM", TestSupport::dialogs());
    AppPaths::setProgramPath(QString());
    impostor.stop();
    QVERIFY(!dm);
    QCOMPARE(impostor.password(), passwordSent ? QByteArray("typed password") : QByteArray());
    if (!passwordSent)
        QVERIFY(!impostor.started());
    const QString warning = mode.isEmpty() ? QString()
                                           : QStringLiteral("The connection to %1 is not verified; a server "
                                                            "pretending to be %1 could read your password.")
                                                 .arg(host);
    for (const LoginDialogSeam::Asked& asked : LoginDialogSeam::asked())
        QCOMPARE(asked.warning, warning);
    QCOMPARE(LoginDialogSeam::asked().isEmpty(), !passwordSent);
    // Refused for the certificate, and said so.
    if (!refusal.isEmpty())
        QVERIFY2(MessageDlgSeam::shown().value(0).text.contains(refusal),
                 qPrintable(MessageDlgSeam::shown().value(0).text));
}

HV_TEST_CLASS(TestAdminTool);

#include "tst_admintool.moc"

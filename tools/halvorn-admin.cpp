// halvorn-admin [--program PATH] COMMAND ...
//   init LOCATION            creates a project (tables and seed rows) in an empty server database and
//                            sets the admin password, read from the terminal or from standard input
//   copy SOURCE TARGET       copies a whole project from a file to a server or back; the target must be
//                            empty
//   register NAME LOCATION   adds the project to the registry of the program
// A LOCATION is a postgresql:// URL (credentials come from ~/.pgpass, the service file or libpq's
// environment, never from the URL) or a project file. The registry is that of the Halvorn program
// beside this tool, or of the program named by --program.
#include "data/AppPaths.h"
#include "data/Connection.h"
#include "data/DatabaseError.h"
#include "data/Dataset.h"
#include "data/FileSizeLimit.h"
#include "data/IniFile.h"
#include "data/PasswordHash.h"
#include "data/ProjectAdmin.h"
#include "data/SqlEngine.h"
#include "data/unt_CommonFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void say(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
}

// Echo is turned off while a password is typed and back on afterwards, also on Ctrl+C.
struct termios savedTerminal;
bool terminalSaved = false;

void restoreTerminal()
{
    if (terminalSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = false;
}

void interrupted(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

QString readLine(bool echo)
{
    if (!echo && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        terminalSaved = true;
        std::signal(SIGINT, interrupted);
        std::signal(SIGTERM, interrupted);
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(char(c));
    const bool ended = c != EOF || !line.empty();
    if (terminalSaved) {
        restoreTerminal();
        std::fputc('\n', stderr);
    }
    if (!ended)
        throw std::runtime_error("no password was given");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

QString askPassword()
{
    QString password;
    if (isatty(STDIN_FILENO)) {
        std::fputs("Password for the admin account: ", stderr);
        password = readLine(false);
        std::fputs("The same password again: ", stderr);
        QString again = readLine(false);
        const bool same = again == password;
        PasswordHash::forget(again);
        if (!same)
            throw std::runtime_error("the two passwords differ");
    } else {
        password = readLine(false);
    }
    if (password.trimmed().isEmpty())
        throw std::runtime_error("the password must not be blank");
    // The login box takes no longer password.
    if (CharacterLength(password) > PasswordHash::kMaxLength)
        throw std::runtime_error(
            QStringLiteral("the password has more than %1 characters, which the login box "
                           "does not take")
                .arg(PasswordHash::kMaxLength)
                .toStdString());
    return password;
}

// A file location is made absolute, so the registry names it wherever the program starts from.
QString location(const QString& text)
{
    if (SqlEngine::isServerLocation(text))
        return text.trimmed();
    return QFileInfo(text).absoluteFilePath();
}

void init(const QStringList& args)
{
    if (args.size() != 1)
        throw UsageError("init takes one location");
    const QString target = location(args[0]);
    if (!ProjectAdmin::isEmptyLocation(target))
        throw DatabaseError(
            QStringLiteral("%1 is not empty; a project is only created where nothing is yet.").arg(target));
    QString password = askPassword();
    ProjectAdmin::createProject(target, password);
    PasswordHash::forget(password);
    say(QStringLiteral("Created the project at %1; log in as admin.").arg(target));
}

void copy(const QStringList& args)
{
    if (args.size() != 2)
        throw UsageError("copy takes a source and a target");
    const QString source = location(args[0]);
    const QString target = location(args[1]);
    const bool terminal = isatty(STDERR_FILENO);
    QString lastTable;
    ProjectAdmin::copyProject(source, target, [&](const ProjectAdmin::CopyProgress& p) {
        QString line = QStringLiteral("%1: %2 of %3 rows").arg(p.table).arg(p.rows).arg(p.totalRows);
        if (p.bytes > 0)
            line += QStringLiteral(", %1 MB of attachments").arg(double(p.bytes) / (1 << 20), 0, 'f', 1);
        const bool done = p.rows == p.totalRows;
        if (terminal) {
            std::fprintf(stderr, "\r\033[K%s%s", qPrintable(line), done ? "\n" : "");
        } else if (done && p.table != lastTable) {
            say(line);
            lastTable = p.table;
        }
        std::fflush(stderr);
    });
    say(QStringLiteral("Copied %1 to %2.").arg(source, target));
}

void registerProject(const QStringList& args)
{
    if (args.size() != 2)
        throw UsageError("register takes a project name and a location");
    // Trimmed as the registry reads its section names, so that the name written is the name read back.
    const QString name = args[0].trimmed();
    const QString section = AppPaths::upperAscii(name);
    if (name.isEmpty())
        throw std::runtime_error("the project name must not be blank");
    for (const QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control ||
            QStringLiteral("[]=\\/").contains(c))
            throw std::runtime_error("a project name holds no control characters and none of [ ] = \\ /");
    const QString where = location(args[1]);
    IniFile registry(AppPaths::registryFileName());
    if (section == AppPaths::upperAscii(AppPaths::applicationTitle()))
        throw std::runtime_error(QStringLiteral("%1 is the name of the default project (%2), which the "
                                                "program opens for it; choose another name")
                                     .arg(section, AppPaths::defaultProjectFileName())
                                     .toStdString());
    if (registry.sectionExists(section))
        throw std::runtime_error(
            QStringLiteral("a project named %1 is already registered").arg(section).toStdString());
    // Only a project that opens is registered; a password in the URL is refused here too.
    {
        Connection c;
        c.open(where);
        Dataset probe(&c);
        probe.setSql(QStringLiteral("select * from HV_USER where 1 = 0"));
        probe.open();
    }
    registry.writeString(section, QStringLiteral("PROJECTNAME"), section);
    registry.writeString(section, QStringLiteral("PROJECTFILENAME"), where);
    say(QStringLiteral("Registered %1 in %2.").arg(section, AppPaths::registryFileName()));
}

int run(QStringList args)
{
    QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Halvorn"));
    if (args.size() >= 2 && args[0] == QLatin1String("--program")) {
        program = QFileInfo(args[1]).absoluteFilePath();
        args = args.mid(2);
    }
    AppPaths::setProgramPath(program);
    if (args.isEmpty())
        throw UsageError("a command is missing");
    const QString command = args.takeFirst();
    if (command == QLatin1String("init"))
        init(args);
    else if (command == QLatin1String("copy"))
        copy(args);
    else if (command == QLatin1String("register"))
        registerProject(args);
    else
        throw UsageError("unknown command " + command.toStdString());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ignoreFileSizeLimitSignal();
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const UsageError& e) {
        say(QStringLiteral("halvorn-admin: %1").arg(QString::fromStdString(e.what())));
        say(QStringLiteral("usage: halvorn-admin [--program PATH] init LOCATION\n"
                           "       halvorn-admin [--program PATH] copy SOURCE TARGET\n"
                           "       halvorn-admin [--program PATH] register NAME LOCATION"));
        return 2;
    } catch (const DatabaseError& e) {
        say(QStringLiteral("halvorn-admin: %1").arg(e.text()));
    } catch (const std::exception& e) {
        say(QStringLiteral("halvorn-admin: %1").arg(QString::fromStdString(e.what())));
    }
    return 1;
}

// halvorn-admin [--program PATH] COMMAND ...: the administrator's tool for projects; `halvorn-admin
// --help` and `halvorn-admin help COMMAND` tell what each command does. A LOCATION is a postgresql://
// URL (credentials come from ~/.pgpass, the service file or libpq's environment, never from the URL) or
// a project file. The registry is that of the Halvorn program beside this tool, or of the program
// named by --program. What succeeded goes to standard output; progress, questions and errors to
// standard error.
#include "data/Version.h"
#include "data/dataset/CsvExport.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/GitScan.h"
#include "data/exchange/ImportReport.h"
#include "data/exchange/Importer.h"
#include "data/exchange/ProjectExport.h"
#include "data/files/AppPaths.h"
#include "data/files/FileSizeLimit.h"
#include "data/files/IniFile.h"
#include "data/files/ProjectRegistry.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"
#include "data/query/NamedQueries.h"
#include "data/unt_CommonFunctions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Within a long table, a copy written to a file or a pipe writes a line once this long has passed since
// the last; the copy reports several times a second, so a line comes at least once a second.
constexpr qint64 kProgressLineMs = 500;

// Thrown for a command line that is wrong in itself. run catches it, adds the usage of the command
// and gives exit code 2; other errors pass on to main and give 1.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Errors, progress and questions.
void say(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
}

// What was done.
void tell(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    // Standard output is buffered when it goes to a file or a pipe; flushing keeps the results in
    // step with what say writes to standard error.
    std::fflush(stdout);
}

// Echo is turned off while a password is typed and back on afterwards, also on Ctrl+C.
struct termios savedTerminal;
// True only while savedTerminal holds settings that still have to be put back.
bool terminalSaved = false;

void restoreTerminal()
{
    if (terminalSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // Clearing the flag makes a further call do nothing. The signal handlers stay installed after
    // a password was read, and from then on they merely end the process.
    terminalSaved = false;
}

// Puts the echo back, then restores the default action and raises the signal again, so the process
// still ends by that signal and its parent can see it.
void interrupted(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Reads one line from standard input, up to a line break or the end of the input, and returns it
// without the break. With echo false and a terminal as input the typing stays hidden; a file or a
// pipe is read as it is. An empty line gives an empty string, while the end of the input with
// nothing read throws.
QString readLine(bool echo)
{
    if (!echo && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        // The flag and the handlers are set before the echo goes off, so there is no moment at
        // which Ctrl+C would leave the terminal silent.
        terminalSaved = true;
        std::signal(SIGINT, interrupted);
        std::signal(SIGTERM, interrupted);
        struct termios quiet = savedTerminal;
        // Only the echo bit is cleared, so erasing a mistyped character still works as the
        // terminal was set up to do it.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(char(c));
    // A last line without a line break still counts: "abc" and then the end of the input is a
    // line, the end alone is not.
    const bool ended = c != EOF || !line.empty();
    if (terminalSaved) {
        restoreTerminal();
        // The Enter that was typed was not shown either, so the cursor is moved to a new line
        // here.
        std::fputc('\n', stderr);
    }
    if (!ended)
        throw std::runtime_error("no password was given");
    // Input with Windows line ends leaves a carriage return, which would otherwise become part of
    // the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

// Gets a new password. On a terminal it is asked twice and both entries must agree; from a file or
// a pipe one line is read without a prompt. A blank or overlong password throws, so callers go on
// only with one that passed both checks. The argument appears only in the prompt.
QString askPassword(const QString& whose = QStringLiteral("the admin account"))
{
    QString password;
    if (isatty(STDIN_FILENO)) {
        std::fputs(qPrintable(QStringLiteral("Password for %1: ").arg(whose)), stderr);
        password = readLine(false);
        std::fputs("The same password again: ", stderr);
        QString again = readLine(false);
        // The result is kept in a variable so that the second entry can be handed to forget before
        // the error is thrown.
        const bool same = again == password;
        PasswordHash::forget(again);
        if (!same)
            throw std::runtime_error("the two passwords differ");
    } else {
        password = readLine(false);
    }
    // Trimmed only for this test: blanks around a password are part of it and are returned.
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
    if (SqlEngine::isServerLocation(text)) {
        // Said before any credentials go there.
        const QString warning =
            SqlEngine::create(SqlEngine::driverFor(text))->locationWarning(text.trimmed());
        if (!warning.isEmpty())
            say(QStringLiteral("halvorn-admin: %1").arg(warning));
        // A server location is trimmed, while a file's path is taken as given, since blanks can
        // belong to a file name.
        return text.trimmed();
    }
    // The path is worked out from the name and the current folder, so the file need not exist yet,
    // as is the case for init.
    return QFileInfo(text).absoluteFilePath();
}

// Creates a project where nothing is yet. The location is checked before the password is asked, so
// nobody types one for a target that is refused anyway.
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
    tell(
        SqlEngine::isServerLocation(target)
            ? QStringLiteral("Created the project at %1, secured: each user logs in to the server as a login "
                             "of their own; log in as admin.")
                  .arg(target)
            : QStringLiteral("Created the project at %1; log in as admin.").arg(target));
}

// Said of the users a copy or a securing left without a password.
QString withoutPasswordLine(const QStringList& logins)
{
    // The text below starts with a line break so that it can be appended to a result line; without
    // logins the empty string adds nothing to it.
    if (logins.isEmpty())
        return {};
    return QStringLiteral("\nThese users cannot log in until an Administrator sets their password in the "
                          "Users window or with halvorn-admin password: %1.")
        .arg(logins.join(QStringLiteral(", ")));
}

// Secures a project on a server. A project file is turned away before a password is asked, and the
// logins that secureProject returns are named in the result, so the administrator learns whose
// password is still to be set.
void secure(const QStringList& args)
{
    if (args.size() != 1)
        throw UsageError("secure takes one location");
    const QString target = location(args[0]);
    if (!SqlEngine::isServerLocation(target))
        throw DatabaseError(QStringLiteral("%1 is a project file, which its file permissions protect; only a "
                                           "project on a server is secured.")
                                .arg(target));
    QString password = askPassword();
    const QStringList withoutPassword = ProjectAdmin::secureProject(target, password);
    PasswordHash::forget(password);
    QString told = QStringLiteral("Secured the project at %1: each user logs in to the server as a login of "
                                  "their own; log in as admin.")
                       .arg(target);
    tell(told + withoutPasswordLine(withoutPassword));
}

void password(const QStringList& args)
{
    if (args.size() != 2)
        throw UsageError("password takes a location and a login name");
    const QString target = location(args[0]);
    // The login name goes into the prompt, so it is plain whose password is being typed.
    QString typed = askPassword(args[1]);
    ProjectAdmin::setPassword(target, args[1], typed);
    PasswordHash::forget(typed);
    tell(QStringLiteral("Set the password of %1 at %2.").arg(args[1], target));
}

QString megabytes(qint64 bytes)
{
    // 1 << 20 is 1048576, so 1572864 bytes read "1.5 MB".
    return QStringLiteral("%1 MB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

QString progressLine(const ProjectAdmin::CopyProgress& p)
{
    // A table without rows counts as complete, which also avoids a division by zero. The division
    // rounds down: 1 of 3 rows is 33%, and 999 of 1000 is 99%, so 100% appears only when the rows
    // are all there.
    const qint64 percent = p.totalRows > 0 ? p.rows * 100 / p.totalRows : 100;
    QString line =
        QStringLiteral("%1: %2 of %3 rows (%4%)").arg(p.table).arg(p.rows).arg(p.totalRows).arg(percent);
    // Tables that carry no attachment bytes leave this part out.
    if (p.bytes > 0)
        line += QStringLiteral(", %1 of attachments").arg(megabytes(p.bytes));
    return line;
}

// Copies a whole project. Both locations are resolved, the target is checked, and only then is a
// password asked for, if the copy needs one. copyProject does the work and reports through the
// callback, which shows the progress and keeps the figures for the summary.
void copy(const QStringList& args)
{
    if (args.size() != 2)
        throw UsageError("copy takes a source and a target");
    const QString source = location(args[0]);
    const QString target = location(args[1]);
    // Refused before a password is asked for that would not be used.
    if (!ProjectAdmin::isEmptyLocation(target))
        throw DatabaseError(
            QStringLiteral("%1 is not empty; a project is only written where nothing is yet.").arg(target));
    // A copy into a secured server or out of one cannot carry the passwords.
    QString password;
    if (ProjectAdmin::copyNeedsAdminPassword(source, target))
        password = askPassword(QStringLiteral("the admin account of the copy"));
    // On a terminal one line is redrawn; into a file or a pipe a line is written at least once a second
    // while a table is long, and one when it is done.
    const bool terminal = isatty(STDERR_FILENO);
    // Keyed by table name. Each report replaces the one before it, so at the end the map holds the
    // last figures of each table, and the summary can add them up without counting rows twice.
    QMap<QString, ProjectAdmin::CopyProgress> tables;
    QElapsedTimer sinceLine;
    QElapsedTimer took;
    took.start();
    const QStringList withoutPassword = ProjectAdmin::copyProject(
        source, target,
        [&](const ProjectAdmin::CopyProgress& p) {
            // Has to be asked before the report is stored in the next lines, or no table would
            // ever be the first.
            const bool first = !tables.contains(p.table);
            // An empty table reports 0 of 0 rows and so is done at once.
            const bool done = p.rows == p.totalRows;
            tables[p.table] = p;
            if (terminal) {
                // The carriage return and the escape sequence go back and clear the line, so a
                // shorter text leaves no rest of a longer one. The line break comes only when the
                // table is done, which keeps its final line on the screen.
                std::fprintf(stderr, "\r\033[K%s%s", qPrintable(progressLine(p)), done ? "\n" : "");
            } else if (done || (!first && sinceLine.elapsed() >= kProgressLineMs)) {
                // Reached when the table is done or the last line is at least 500 ms old. A table
                // copied in 200 ms gets a single line, the final one.
                say(progressLine(p));
                sinceLine.start();
            } else if (first) {
                // The first report of a longer table writes nothing and only starts the clock, so
                // elapsed is measured from here.
                sinceLine.start();
            }
            std::fflush(stderr);
        },
        password);
    // Also runs when no password was asked for; the string is empty then.
    PasswordHash::forget(password);
    qint64 rows = 0;
    qint64 bytes = 0;
    for (const ProjectAdmin::CopyProgress& p : std::as_const(tables)) {
        rows += p.rows;
        bytes += p.bytes;
    }
    tell(QStringLiteral("Copied %1 to %2: %3 tables, %4 rows, %5 of attachments, in %6 s.")
             .arg(source, target)
             .arg(tables.size())
             .arg(rows)
             .arg(megabytes(bytes))
             .arg(double(took.elapsed()) / 1000, 0, 'f', 1) +
         withoutPasswordLine(withoutPassword));
}

// Adds a project to the registry. The name is checked first, then whether it is taken, then
// whether the project opens; the entry is written last, so a refusal at any step registers
// nothing.
void registerProject(const QStringList& args)
{
    if (args.size() != 2)
        throw UsageError("register takes a project name and a location");
    // Trimmed as the registry reads its section names, so that the name written is the name read back.
    const QString name = args[0].trimmed();
    // The checks for the default name and for a duplicate use this upper-cased form, and so does
    // the entry itself, so "widget" and "Widget" count as one project.
    const QString section = AppPaths::upperAscii(name);
    if (name.isEmpty())
        throw std::runtime_error("the project name must not be blank");
    // Brackets and the equals sign are syntax in an INI file, and slashes separate the parts of a
    // path.
    if (std::any_of(name.cbegin(), name.cend(), ProjectRegistry::isUnsafeNameCharacter))
        throw std::runtime_error("a project name holds no control characters and none of [ ] = \\ /");
    const QString where = location(args[1]);
    IniFile registry(AppPaths::registryFileName());
    if (ProjectRegistry::isDefaultName(section))
        throw std::runtime_error(QStringLiteral("%1 is the name of the default project (%2), which the "
                                                "program opens for it; choose another name")
                                     .arg(section, AppPaths::defaultProjectFileName())
                                     .toStdString());
    if (registry.sectionExists(section))
        throw std::runtime_error(
            QStringLiteral("a project named %1 is already registered").arg(section).toStdString());
    // Only a project that opens as the program opens it is registered; a password in the URL is refused
    // here too.
    // A secured server that wants a login of the user's own answers with a refusal of the credentials
    // that the location gives: the server and its database are there, and the login dialog asks.
    try {
        Connection c;
        c.open(where);
        ProjectAdmin::checkProject(c);
    } catch (const LocationRefused&) {
        // Passed on unchanged, so a refused location never gets to the question about credentials
        // in the next handler.
        throw;
    } catch (const DatabaseError& error) {
        // Of the other database errors only a refusal of the credentials is let pass; the rest are
        // thrown on, and the project is not registered.
        if (!SqlEngine::create(SqlEngine::driverFor(where))->refusesCredentials(error.text()))
            throw;
    }
    ProjectRegistry::registerProject(section, where);
    tell(QStringLiteral("Registered %1 in %2.").arg(section, AppPaths::registryFileName()));
}

// A command's own arguments: its positional ones and its options, "--name value" or "--name=value".
struct Arguments
{
    QStringList positional;
    // Keyed by the option's name without the dashes, as are the flags.
    QMap<QString, QString> values;
    QSet<QString> flags;

    bool has(const char* flag) const { return flags.contains(QLatin1String(flag)); }
    // Gives an empty string for an option that was not given. Where absent and empty have to be
    // told apart, callers ask values.contains.
    QString value(const char* option) const { return values.value(QLatin1String(option)); }
};

// Sorts the arguments into positional ones, options with a value and flags. The two lists hold the
// names the command accepts, without dashes; another argument that starts with two dashes is a
// usage error. Options may stand before, between or after the positional arguments, and one that
// is given twice keeps its last value.
Arguments parseArguments(const QString& command, const QStringList& args, const QStringList& valued,
                         const QStringList& flags)
{
    Arguments a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "--" is an ordinary argument here, and so is anything with a single dash, such as
        // "-x".
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            a.positional << arg;
            continue;
        }
        // From "--range=A..B" the part before the equals sign is "--range", and dropping two
        // characters leaves "range".
        const QString name = arg.section(QLatin1Char('='), 0, 0).mid(2);
        // A flag takes no value: "--dry-run=yes" fails this test, is not among the valued options
        // either, and ends as an unknown option.
        if (flags.contains(name) && !arg.contains(QLatin1Char('='))) {
            a.flags << name;
        } else if (valued.contains(name)) {
            // Everything after the first equals sign is the value, so "--build=a=b" gives "a=b".
            // Without an equals sign the next argument is the value, even if it starts with
            // dashes, and the index moves past it.
            if (arg.contains(QLatin1Char('=')))
                a.values[name] = arg.section(QLatin1Char('='), 1);
            else if (i + 1 < args.size())
                a.values[name] = args[++i];
            else
                throw UsageError(QStringLiteral("--%1 takes a value").arg(name).toStdString());
        } else {
            throw UsageError(QStringLiteral("%1 has no option %2").arg(command, arg).toStdString());
        }
    }
    return a;
}

// Progress of a long command: on a terminal one line that is redrawn, into a file or a pipe a line at
// least once a second and one at the end.
class ProgressLine
{
public:
    // Decided once, since standard error stays the same terminal, file or pipe for the whole
    // command.
    ProgressLine() : terminal_(isatty(STDERR_FILENO)) {}
    // Takes each report of a command and decides whether it is shown. The caller ends with a call
    // that has done set, which gives a terminal its line break and a file its last line, however
    // short the command was.
    void show(const QString& line, bool done)
    {
        if (terminal_) {
            std::fprintf(stderr, "\r\033[K%s%s", qPrintable(line), done ? "\n" : "");
        } else if (done || !started_ || since_.elapsed() >= kProgressLineMs) {
            // The first report writes nothing unless it is also the last; it only starts the
            // clock. That is why started_ is tested before elapsed above: until then the timer has
            // no starting point.
            if (started_ || done)
                say(line);
            started_ = true;
            since_.start();
        }
        std::fflush(stderr);
    }

private:
    bool terminal_;
    bool started_ = false;
    QElapsedTimer since_;
};

// Opens the project at the location as the program does, with the tables later versions added.
void openProject(Connection& c, const QString& where, bool addTables)
{
    // The check works on the open connection, so the order is open, check, and only then add
    // tables. An error in the first two leaves the tables as they were.
    c.open(where);
    ProjectAdmin::checkProject(c);
    // Export passes false, and so do the dry runs of import and scan-git, which are not meant to
    // change the project.
    if (addTables)
        c.engine().addMissingTables(c);
}

// Writes a project to an export file. Both paths are made absolute and the project is opened and
// checked before ProjectExport starts; its reports feed the progress line, and its summary feeds
// the result line.
void exportProject(const QStringList& args)
{
    const Arguments a = parseArguments(QStringLiteral("export"), args, {QStringLiteral("attachments")}, {});
    if (a.positional.size() != 2)
        throw UsageError("export takes a location and a file");
    const QString source = location(a.positional[0]);
    const QString file = QFileInfo(a.positional[1]).absoluteFilePath();
    ProjectExport::Options options;
    // Without --attachments the folder stays empty, and the result line then leaves out the part
    // about the files.
    if (a.values.contains(QStringLiteral("attachments")))
        options.attachmentsFolder = QFileInfo(a.value("attachments")).absoluteFilePath();
    Connection c;
    openProject(c, source, false);
    ProgressLine line;
    QElapsedTimer took;
    took.start();
    auto exportLine = [](const ProjectExport::Progress& p) {
        // A project without defects reads 100%, as there is no total to divide by.
        const qint64 percent = p.totalDefects > 0 ? p.defects * 100 / p.totalDefects : 100;
        return QStringLiteral("Exporting: %1 of %2 defects (%3%)")
            .arg(p.defects)
            .arg(p.totalDefects)
            .arg(percent);
    };
    // Keeps the newest report beyond the callback, because the closing line is written after write
    // has returned.
    ProjectExport::Progress last;
    const ProjectExport::Summary s =
        ProjectExport::write(c, file, options, [&](const ProjectExport::Progress& p) {
            last = p;
            line.show(exportLine(p), false);
            return true;
        });
    // Repeats the last figures with done set; without it a terminal would show the result on the
    // same line as the progress.
    line.show(exportLine(last), true);
    tell(QStringLiteral("Exported %1 to %2: %3 defects, %4 rows, %5 attachments (%6)%7, in %8 s.")
             .arg(source, file)
             .arg(s.defects)
             .arg(s.rows)
             .arg(s.attachments)
             .arg(megabytes(s.attachmentBytes))
             .arg(options.attachmentsFolder.isEmpty()
                      ? QString()
                      : QStringLiteral(" with their files in %1").arg(options.attachmentsFolder))
             .arg(double(took.elapsed()) / 1000, 0, 'f', 1));
}

// Imports a file in three stages. The options are checked and the mapping is read before the
// project is opened, then Import::run does the work, and then come the report and, if asked for,
// the mapping. A refused import also shows its report and writes its mapping before it is thrown
// on as a DatabaseError, which ends the tool with exit code 1.
void importFile(const QStringList& args)
{
    const Arguments a = parseArguments(QStringLiteral("import"), args,
                                       {QStringLiteral("format"), QStringLiteral("mapping"),
                                        QStringLiteral("write-mapping"), QStringLiteral("attachments")},
                                       {QStringLiteral("dry-run"), QStringLiteral("skip-bad")});
    if (a.positional.size() != 2)
        throw UsageError("import takes a location and a file");
    const QString target = location(a.positional[0]);
    const QString file = QFileInfo(a.positional[1]).absoluteFilePath();
    Import::Options options;
    options.dryRun = a.has("dry-run");
    options.skipBad = a.has("skip-bad");
    if (a.values.contains(QStringLiteral("format"))) {
        // An unknown name gives no format and ends in a usage error that lists the known ones.
        // Without --format the options keep the value they were created with.
        const auto format = Import::formatFromName(a.value("format"));
        if (!format)
            throw UsageError(QStringLiteral("--format is one of %1")
                                 .arg(Import::formatNames().join(QStringLiteral(", ")))
                                 .toStdString());
        options.format = *format;
    }
    if (a.values.contains(QStringLiteral("mapping")))
        options.mapping = ImportMapping::readFile(a.value("mapping"));
    if (a.values.contains(QStringLiteral("attachments")))
        options.attachmentsFolder = QFileInfo(a.value("attachments")).absoluteFilePath();
    // The administrator imports: the update stamps and new builds are the admin account's.
    options.userId = 1;
    Connection c;
    // A dry run opens the project without adding tables, since it is to write nothing.
    openProject(c, target, !options.dryRun);
    ProgressLine line;
    QElapsedTimer took;
    took.start();
    Import::Progress last;
    auto importLine = [](const Import::Progress& p) {
        // The percentage follows the bytes read, not the issues: 50 of 200 bytes is 25%, however
        // many issues they held. A total of zero reads 100%.
        const qint64 percent = p.totalBytes > 0 ? p.bytes * 100 / p.totalBytes : 100;
        return QStringLiteral("Importing: %1 issues read (%2% of the file)").arg(p.issues).arg(percent);
    };
    const auto progress = [&](const Import::Progress& p) {
        last = p;
        line.show(importLine(p), false);
        return true;
    };
    auto writeMapping = [&](const ImportReport& report) {
        // Called after a finished import and after a refused one, so the mapping can be edited and
        // used in the next attempt. Nothing happens unless --write-mapping was given.
        if (!a.values.contains(QStringLiteral("write-mapping")))
            return;
        // No mapped columns means there is nothing to edit, so the user is told instead of getting
        // an empty file.
        if (report.mapping.columns.isEmpty())
            throw std::runtime_error("a Halvorn export takes no mapping, so none was written");
        report.mapping.writeFile(QFileInfo(a.value("write-mapping")).absoluteFilePath());
        say(QStringLiteral("Wrote the mapping to %1.").arg(a.value("write-mapping")));
    };
    ImportReport report;
    try {
        report = Import::run(c, file, options, progress);
        // Set to the total so that the closing line reads 100%, whatever the last report said.
        last.bytes = last.totalBytes;
        line.show(importLine(last), true);
    } catch (const ImportRefused& refused) {
        // Closes the progress line with the figures reached so far. The report goes to the same
        // stream, and on a terminal it would otherwise start in the middle of that line.
        line.show(importLine(last), true);
        std::fputs(qPrintable(refused.report().text()), stderr);
        writeMapping(refused.report());
        // The refusal's text gets a hint at the option that would let the other rows in; main
        // prints it after the report.
        throw DatabaseError(refused.text() +
                            QStringLiteral(" --skip-bad leaves the refused rows out and imports the rest."));
    }
    writeMapping(report);
    // The report of a finished import is a result and goes to standard output, while that of a
    // refused one went to standard error above.
    std::fputs(qPrintable(report.text()), stdout);
    tell(options.dryRun ? QStringLiteral("Dry run: nothing was written to %1.").arg(target)
                        : QStringLiteral("Imported %1 into %2 in %3 s.")
                              .arg(file, target)
                              .arg(double(took.elapsed()) / 1000, 0, 'f', 1));
}

// Reads a git repository's commits into a project. The options are gathered first, then the
// project is opened, GitScan::run does the work, and its report is the whole output; the report is
// told whether this was a dry run.
void scanGit(const QStringList& args)
{
    const Arguments a = parseArguments(QStringLiteral("scan-git"), args,
                                       {QStringLiteral("repo"), QStringLiteral("range"),
                                        QStringLiteral("build"), QStringLiteral("resolution"),
                                        QStringLiteral("reference-words"), QStringLiteral("fix-words")},
                                       {QStringLiteral("dry-run")});
    // Although it is written as an option, --repo is required; "--repo=" with nothing after it
    // counts as missing too.
    if (a.positional.size() != 1 || a.value("repo").isEmpty())
        throw UsageError("scan-git takes a location and --repo DIR");
    GitScan::Options options;
    options.repository = QFileInfo(a.value("repo")).absoluteFilePath();
    // Range, build and resolution are empty strings when they were not given.
    options.range = a.value("range");
    options.build = a.value("build");
    options.resolution = a.value("resolution");
    options.dryRun = a.has("dry-run");
    // Replaces a word list only if its option was given, so otherwise the list the options were
    // created with stays. "refs,,see" gives "refs" and "see", as empty parts are dropped.
    const auto words = [&](const char* option, QStringList& into) {
        if (a.values.contains(QLatin1String(option)))
            into = a.value(option).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    words("reference-words", options.referenceWords);
    words("fix-words", options.fixWords);
    Connection c;
    openProject(c, location(a.positional[0]), !options.dryRun);
    const GitScan::Report report = GitScan::run(c, options);
    std::fputs(qPrintable(report.text(options.dryRun)), stdout);
    std::fflush(stdout);
}

// Logs in as a project user, with the login dialog's rules and messages: the password is asked on a
// terminal without echo, or read as one line from standard input.
std::unique_ptr<TdmHalvorn> logIn(const QString& where, const QString& user)
{
    // This and the check for the file come before the prompt, so no password is typed for a login
    // that cannot take place.
    if (user.trimmed().isEmpty())
        throw UsageError("the command takes --user NAME, the project user it works as");
    // Only a project file can be looked for here; whether a server answers shows when connecting.
    if (!SqlEngine::isServerLocation(where) && !QFileInfo(where).isFile())
        throw std::runtime_error(QStringLiteral("there is no project file %1").arg(where).toStdString());
    // The prompt is for a person only. With input from a file or a pipe readLine takes the next
    // line without one.
    if (isatty(STDIN_FILENO))
        std::fprintf(stderr, "Password for %s: ", qPrintable(user));
    QString password = readLine(false);
    // Takes the place of the login dialog: it holds the given name and password and gathers the
    // messages a user would have seen, which become the error text below.
    FixedLoginPrompter prompter(user, password);
    auto dm = std::make_unique<TdmHalvorn>(nullptr, QFileInfo(where).completeBaseName());
    dm->setLocation(where);
    dm->setLoginName(user);
    const bool connected = dm->Connect(prompter);
    // Comes before the result is looked at, so it also happens after a refused login.
    PasswordHash::forget(password);
    if (!connected) {
        // A login that failed without a message is reported as cancelled; several messages are
        // joined with blanks into one line.
        const QStringList errors = prompter.errors();
        throw std::runtime_error(
            (errors.isEmpty() ? QStringLiteral("the login was cancelled") : errors.join(QLatin1Char(' ')))
                .toStdString());
    }
    return dm;
}

int defectId(const QString& text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    // Takes a positive whole number that fits an int: "0", "-3", "12x" and "99999999999" all end
    // in a usage error.
    if (!ok || id <= 0)
        throw UsageError(QStringLiteral("%1 is no defect id").arg(text).toStdString());
    return id;
}

// Prints one defect and its comments as text or JSON. The format and the id are checked before the
// login, so a wrong argument costs no password prompt. The select, the list of field names and the
// labels go by position: a column added to the statement needs its name at the same place in the
// list, and the details have to stay last.
void showDefect(const QStringList& args)
{
    const Arguments a =
        parseArguments(QStringLiteral("show"), args, {QStringLiteral("user"), QStringLiteral("format")}, {});
    if (a.positional.size() != 2)
        throw UsageError("show takes a location and a defect id");
    const QString format = a.values.value(QStringLiteral("format"), QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        throw UsageError("--format is text or json");
    const int id = defectId(a.positional[1]);
    const auto dm = logIn(location(a.positional[0]), a.value("user"));
    Connection& c = *dm->ADOCE();
    // The defect as the editor shows it: codes, builds and users by their descriptions.
    RowStore rows;
    // Each description comes from a subselect, which gives null when there is no match; an inner
    // join would drop the whole defect instead.
    c.engine().select(
        c,
        QStringLiteral(
            "select d.HV_DEFECT_ID, d.DEFECT_SUMMARY_TXT, "
            "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_STATUS_CODE and HV_CODE_TYPE = "
            "'STAT'), "
            "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_RESOLUTION_CODE and HV_CODE_TYPE = "
            "'RESL'), "
            "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_SEVERITY_CODE and HV_CODE_TYPE = "
            "'SEVR'), "
            "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_PRIORITY_CODE and HV_CODE_TYPE = "
            "'PRIO'), "
            "(select BUILD_NUMBER_TXT from HV_BUILD where HV_BUILD_ID = d.BUILD_ID), "
            "(select BUILD_NUMBER_TXT from HV_BUILD where HV_BUILD_ID = d.FIXED_BUILD_ID), "
            "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.MODULE_CODE and HV_CODE_TYPE = 'MODL'), "
            "(select USER_FULL_NAME from HV_USER where HV_USER_ID = d.ASSIGNED_USER_ID), "
            "(select USER_FULL_NAME from HV_USER where HV_USER_ID = d.CREATE_USER_ID), d.CREATE_DATETIME, "
            "(select USER_FULL_NAME from HV_USER where HV_USER_ID = d.UPDATE_USER_ID), d.UPDATE_DATETIME, "
            "d.DEFECT_DETAILS_TXT from HV_DEFECT d where d.HV_DEFECT_ID = :ID"),
        {{QStringLiteral("ID"), id}}, rows);
    if (rows.rows.empty())
        throw std::runtime_error(QStringLiteral("the project has no defect %1").arg(id).toStdString());
    // The fields in the statement's order, named as the list's columns name them.
    static const char* const fields[] = {
        "HV_DEFECT_ID",         "DEFECT_SUMMARY_TXT",   "DEFECT_STATUS_CODE", "DEFECT_RESOLUTION_CODE",
        "DEFECT_SEVERITY_CODE", "DEFECT_PRIORITY_CODE", "BUILD_ID",           "FIXED_BUILD_ID",
        "MODULE_CODE",          "ASSIGNED_USER_ID",     "CREATE_USER_ID",     "CREATE_DATETIME",
        "UPDATE_USER_ID",       "UPDATE_DATETIME",      "DEFECT_DETAILS_TXT"};
    // One label per selected column, so label i belongs to cell i in both output formats.
    QStringList labels;
    for (const char* f : fields)
        labels << DefectListQuery::shownLabel(QLatin1String(f));
    RowStore comments;
    c.engine().select(
        c,
        QStringLiteral("select (select USER_FULL_NAME from HV_USER where HV_USER_ID = c.CREATE_USER_ID), "
                       "c.CREATE_DATETIME, c.COMMENT_SUMMARY_TXT, c.FULL_COMMENT_TXT from HV_COMMENT c "
                       "where c.HV_DEFECT_ID = :ID order by c.HV_COMMENT_ID"),
        {{QStringLiteral("ID"), id}}, comments);
    const QByteArray& row = rows.rows.front();
    if (format == QLatin1String("json")) {
        QJsonObject o;
        // QJsonObject keeps its members sorted by key, so the output does not follow the order of
        // the statement; readers have to go by the label.
        for (int i = 0; i < int(labels.size()); ++i)
            o.insert(labels[i], QJsonValue::fromVariant(RowStore::cell(row, i)));
        QJsonArray list;
        for (const QByteArray& r : comments.rows)
            list << QJsonObject{{QStringLiteral("Created By"), RowStore::cell(r, 0).toString()},
                                {QStringLiteral("Created On"), RowStore::cell(r, 1).toString()},
                                {QStringLiteral("Summary"), RowStore::cell(r, 2).toString()},
                                {QStringLiteral("Text"), RowStore::cell(r, 3).toString()}};
        o.insert(QStringLiteral("Comments"), list);
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        QString out;
        // The index of the last of the 15 fields, 14. The details may run over several lines, so
        // the loop stops before them and they are put below their label.
        const int details = int(labels.size()) - 1;
        for (int i = 0; i < details; ++i)
            out += QStringLiteral("%1: %2\n").arg(labels[i], RowStore::cell(row, i).toString());
        out += QStringLiteral("%1:\n%2\n").arg(labels[details], RowStore::cell(row, details).toString());
        for (const QByteArray& r : comments.rows)
            out += QStringLiteral("\nComment by %1 on %2: %3\n%4\n")
                       .arg(RowStore::cell(r, 0).toString(), RowStore::cell(r, 1).toString(),
                            RowStore::cell(r, 2).toString(), RowStore::cell(r, 3).toString());
        std::fputs(qPrintable(out), stdout);
    }
    std::fflush(stdout);
}

// The rows of the main window's list (its All tab) under the named query, or under none.
void listDefects(const QStringList& args)
{
    // The arguments and the format are checked first, then the user logs in, the definition of the
    // list is built and, if a query was named, narrowed by it. The opened dataset is then written
    // in one of three formats, all from the same columns; the output is gathered in one byte array
    // and written at the end.
    const Arguments a =
        parseArguments(QStringLiteral("list"), args,
                       {QStringLiteral("user"), QStringLiteral("query"), QStringLiteral("format")}, {});
    if (a.positional.size() != 1)
        throw UsageError("list takes a location");
    const QString format = a.values.value(QStringLiteral("format"), QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("csv") && format != QLatin1String("json"))
        throw UsageError("--format is text, csv or json");
    const auto dm = logIn(location(a.positional[0]), a.value("user"));
    TclsQueryDef definition;
    DefectListQuery::Define(definition);
    DefectListQuery::SetTab(definition, false, dm->UserId());
    // Needed only to look up columns by name, before the list has been opened with the finished
    // definition.
    const Dataset* fields = dm->qryHVDefectList();
    if (a.values.contains(QStringLiteral("query"))) {
        const QString name = a.value("query");
        // A name that is not found gives no query and ends with an error, so a misspelt name does
        // not list all the defects.
        std::optional<TclsDefectQuery> query = NamedQueries(*dm->ADOCE(), dm->UserId()).Load(name);
        if (!query)
            throw std::runtime_error(
                QStringLiteral("the project has no query named \"%1\"").arg(name).toStdString());
        // A saved order may name a column the list no longer has; it orders nothing, as in the program.
        query->SortKeys.erase(
            std::remove_if(query->SortKeys.begin(), query->SortKeys.end(),
                           [fields](const auto& k) { return !fields->findField(k.Column); }),
            query->SortKeys.end());
        query->ApplyTo(definition, dm->ADOCE()->engine(), dm->Links().available(*dm->ADOCE()));
        // Assigned after ApplyTo, so the keys left after the clean-up above decide the order.
        definition.SortKeys = DefectListQuery::SortKeys(query->SortKeys);
    }
    const Dataset& list = *dm->OpenDefectList(definition);
    QList<const Field*> columns;
    // The columns the window shows at first: Links only when its user asks for it.
    for (int i = 0; i < list.fieldCount(); ++i)
        if (list.field(i)->visible() && list.field(i)->fieldName() != QLatin1String("LINKS"))
            columns << list.field(i);
    // Tells JSON and CSV which cells to write in storage form from the raw value. A lookup field
    // does not count as a date, whatever its kind, and is written like the other fields.
    const auto isDate = [](const Field& f) {
        return f.kind() == FieldKind::DateTime && !f.isLookup();
    };
    QByteArray out;
    if (format == QLatin1String("json")) {
        // Numbers as numbers, dates in their storage form, an empty reference as null.
        QJsonArray rows;
        for (int row = 0; row < list.recordCount(); ++row) {
            QJsonObject o;
            for (const Field* f : std::as_const(columns)) {
                // Null is tested before the date, so a date that was never set becomes null in the
                // JSON and not some text.
                const QVariant value = list.valueAt(row, *f);
                o.insert(f->displayLabel(), value.isNull() ? QJsonValue()
                                            : isDate(*f)
                                                ? QJsonValue(Field::storageDateText(list.rawValueAt(row, *f)))
                                                : QJsonValue::fromVariant(value));
            }
            rows << o;
        }
        out = QJsonDocument(rows).toJson(QJsonDocument::Indented);
    } else if (format == QLatin1String("csv")) {
        // As the main window's Export writes it, cells safe for spreadsheets.
        const auto line = [&out](const QStringList& cells) {
            // A comma goes before each cell but the first, so a row has no comma at its end. Each
            // row, the titles included, ends with a carriage return and a line feed.
            for (int c = 0; c < cells.size(); ++c)
                out += (c ? "," : "") + CsvExport::field(cells[c], CsvExport::Cells::Safe);
            out += "\r\n";
        };
        QStringList titles;
        for (const Field* f : std::as_const(columns))
            titles << f->displayLabel();
        line(titles);
        for (int row = 0; row < list.recordCount(); ++row) {
            QStringList cells;
            for (const Field* f : std::as_const(columns))
                cells << (isDate(*f) ? Field::storageDateText(list.rawValueAt(row, *f))
                                     : list.displayTextAt(row, *f));
            line(cells);
        }
    } else {
        // As the grid shows the cells, in columns as wide as their widest cell; a line break in a cell
        // shows as a blank, so each defect is one line.
        QList<QStringList> table;
        QStringList titles;
        for (const Field* f : std::as_const(columns))
            titles << f->displayLabel();
        // The titles are the first row of the table, so they count towards the widths and are
        // printed like the defects.
        table << titles;
        for (int row = 0; row < list.recordCount(); ++row) {
            QStringList cells;
            for (const Field* f : std::as_const(columns)) {
                QString text = list.displayTextAt(row, *f);
                // One blank takes the place of one character, so a carriage return with a line
                // feed becomes two blanks. This has to happen before the widths are measured, as a
                // tab would break the columns.
                for (QChar& ch : text)
                    if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\t'))
                        ch = QLatin1Char(' ');
                cells << text;
            }
            table << cells;
        }
        // Measured with CharacterLength, as is the padding below; the two have to use the same
        // measure, or the padding could come out too short.
        QList<qsizetype> widths(columns.size(), 0);
        for (const QStringList& cells : std::as_const(table))
            for (int c = 0; c < cells.size(); ++c)
                widths[c] = std::max(widths[c], CharacterLength(cells[c]));
        for (const QStringList& cells : std::as_const(table)) {
            QString text;
            // Each cell but the last is filled up to its column's width and two blanks more: in a
            // column of width 10 a cell of 4 characters gets 8 blanks.
            for (int c = 0; c < cells.size(); ++c)
                text += c + 1 < cells.size()
                            ? cells[c] + QString(widths[c] - CharacterLength(cells[c]) + 2, QLatin1Char(' '))
                            : cells[c];
            // When the last cells are empty, the padding of those before them would end the line,
            // so it is cut off.
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            out += text.toUtf8() + '\n';
        }
    }
    // The bytes go out as they are and by their count; fputs would stop at a zero byte.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// Adds a comment to a defect in the name of the user who logs in. The id and the text are checked
// before the login, and the defect is opened before the comment is begun, because the comment
// takes over its build and module.
void commentDefect(const QStringList& args)
{
    const Arguments a = parseArguments(QStringLiteral("comment"), args, {QStringLiteral("user")}, {});
    if (a.positional.size() != 3)
        throw UsageError("comment takes a location, a defect id and the comment's text");
    const int id = defectId(a.positional[1]);
    const QString text = a.positional[2];
    if (IsBlank(text))
        throw std::runtime_error("the comment must not be blank");
    const auto dm = logIn(location(a.positional[0]), a.value("user"));
    Dataset* defect = dm->OpenDefect(id);
    // Both tests are needed: the dataset may be empty or stand on another defect, and the comment
    // must not be attached to that one.
    if (defect->isEmpty() || defect->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger() != id)
        throw std::runtime_error(QStringLiteral("the project has no defect %1").arg(id).toStdString());
    // As the comment dialog adds one: its first line is the summary, stamped with the user who logged in.
    QString summary;
    // Takes the first line that is not blank, trimmed and cut to 255 characters. For an empty
    // line, then "  Crash on save", then "Steps", the summary is "Crash on save". The full text is
    // stored as it was given.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!IsBlank(line)) {
            summary = LeftCharacters(line.trimmed(), 255);
            break;
        }
    Dataset* comments = dm->RefreshComments();
    comments->append();
    // Between append and post the dataset holds an unfinished row. An error in between cancels
    // that row and is then thrown on, so main can report it.
    try {
        comments->fieldByName(QStringLiteral("CREATE_USER_ID")).setAsInteger(dm->UserId());
        comments->fieldByName(QStringLiteral("HV_DEFECT_ID")).setAsInteger(id);
        // The comment records the build and the module that the defect has at this moment, in
        // fields of its own.
        comments->fieldByName(QStringLiteral("REFERRED_BUILD_ID"))
            .setAsInteger(defect->fieldByName(QStringLiteral("BUILD_ID")).asInteger());
        comments->fieldByName(QStringLiteral("REFERRED_MODULE_CODE"))
            .setAsString(defect->fieldByName(QStringLiteral("MODULE_CODE")).asString());
        comments->fieldByName(QStringLiteral("COMMENT_SUMMARY_TXT")).setAsString(summary);
        comments->fieldByName(QStringLiteral("FULL_COMMENT_TXT")).setAsString(text);
        comments->fieldByName(QStringLiteral("CREATE_DATETIME")).setAsDateTime(QDateTime::currentDateTime());
        comments->post();
    } catch (...) {
        comments->cancel();
        throw;
    }
    // The key is not set by this function; it is read back from the dataset once post has
    // succeeded.
    tell(QStringLiteral("Added comment %1 to defect %2.")
             .arg(comments->fieldByName(QStringLiteral("HV_COMMENT_ID")).asInteger())
             .arg(id));
}

// One row of the command table, which serves the lookup, the usage lines and the help alike.
struct Command
{
    const char* name;
    const char* arguments;
    // Read as Latin-1 and wrapped anew for the output, so it is one paragraph of plain ASCII
    // without line breaks of its own.
    const char* help;
    // Gets the arguments after the command's name. Null marks help, which the function run answers
    // itself, because the full text needs the parser. A command returns nothing: it reports
    // failure by throwing.
    void (*run)(const QStringList&);
};

// The order here is the order in the help and in the short usage. A new command needs a function
// above and a row here; nothing else has to list it.
const Command kCommands[] = {
    {"init", "LOCATION",
     "Creates a project (its tables and seed rows) in an empty server database or a new project file, "
     "and sets the password of its admin account: asked twice on a terminal, else read as one line "
     "from standard input. On a server the project is secured as secure does, on the login of the "
     "database's owner that the location gives (who may create roles).",
     init},
    {"copy", "SOURCE TARGET",
     "Copies a whole project, every row with its key, every key counter and every attachment byte for "
     "byte, from a file to a server or back. The target must be empty: a server database without "
     "tables, or no file yet. Shows its progress table by table and ends with a summary. A copy to a "
     "server is secured as secure does, on the owner's login that the target gives. A copy to a server "
     "or from a secured one cannot carry the passwords: it asks for the admin account's new password "
     "as init does, and every other user cannot log in until an Administrator sets their password.",
     copy},
    {"secure", "LOCATION",
     "Secures a project on a server that an older version made, on the login of the database's owner that "
     "the location gives (who may "
     "create roles): every user then logs in to the server as a login of their own, USER@DATABASE, in a "
     "group of the project that holds exactly the privileges of the user's role, and the server checks the "
     "password. Asks for the admin account's new password as init does; every other user cannot log in "
     "until an Administrator sets their password. Run again, it brings the privileges to this version.",
     secure},
    {"password", "LOCATION USER",
     "Sets the password of the project user USER: on a secured server the user's server login, on the "
     "owner's login; in a project file or another server project the stored hash. Asked twice on a "
     "terminal, else read as one line from standard input.",
     password},
    {"register", "NAME LOCATION",
     "Adds the project at LOCATION to the registry under NAME, as New Project does for a file. The "
     "project must open for the registration to be written.",
     registerProject},
    {"export", "LOCATION FILE [--attachments DIR]",
     "Writes the whole project as a Halvorn export (JSON, described in docs/export-format.md): every "
     "row of every table but the password hashes, with each attachment's size and SHA-256; with "
     "--attachments each attachment's bytes go into DIR as a file. The file takes its place only when "
     "complete.",
     exportProject},
    {"import",
     "LOCATION FILE [--format F] [--dry-run] [--mapping FILE] [--write-mapping FILE] [--skip-bad] "
     "[--attachments DIR]",
     "Imports the issues of FILE into the project: the forge's JSON issue list (forge-json), a CSV file "
     "with a header row (csv), the tracker's XML bug export (tracker-xml) or a Halvorn export (halvorn), "
     "told from the content unless --format names it. Values without a code, user or build in the "
     "project become new active codes, and users that are inactive and locked without a password. "
     "Everything is one transaction: a refused row leaves the project as it was, unless --skip-bad "
     "leaves it out and imports the rest. Running it again adds only what is new. --dry-run writes "
     "nothing and shows the mapping, the new values and the refused rows; --write-mapping saves the "
     "mapping as a file to edit, --mapping uses one; --attachments names where a Halvorn export's "
     "attachment files are.",
     importFile},
    {"scan-git",
     "LOCATION --repo DIR [--range A..B] [--build NUMBER] [--resolution CODE] [--reference-words W,W] "
     "[--fix-words W,W] [--dry-run]",
     "Reads the commit messages of the git repository DIR (all of them, or those of the range). \"Refs #N\" "
     "or \"References #N\" adds a comment to defect N with the commit's hash, author, date and subject; "
     "\"Fixes #N\", \"Closes #N\" or \"Resolves #N\" also sets status FIXD with the resolution CODE and the "
     "fixed-in build NUMBER, when the defect editor's rules allow it (else the defect is only commented and "
     "the reason shown). The words are changed with --reference-words and --fix-words. Each commit is "
     "recorded per defect, so a second run over the same commits adds nothing.",
     scanGit},
    {"show", "LOCATION ID --user NAME [--format text|json]",
     "Shows defect ID as the defect editor does, with its comments, logged in as the project user NAME: the "
     "password is asked on a terminal, else read as one line from standard input, and refused as the login "
     "dialog refuses it.",
     showDefect},
    {"list", "LOCATION --user NAME [--query NAME] [--format text|csv|json]",
     "Lists the defects as the main window's list shows them, under the project's named query NAME or "
     "under none: its columns, their titles and its order; csv as the list's Export writes it, json as one "
     "object per defect. The user logs in as for show.",
     listDefects},
    {"comment", "LOCATION ID TEXT --user NAME",
     "Adds TEXT as a comment to defect ID, stamped with the project user NAME, who logs in as for show; its "
     "first line is the comment's summary.",
     commentDefect},
    {"help", "[COMMAND]", "Shows this help, or the help of one command.", nullptr},
};

// Names have to match in full and in case; an unknown one gives null. The pointer leads into the
// constant table, so it stays valid.
const Command* findCommand(const QString& name)
{
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString usageOf(const Command& c)
{
    return QStringLiteral("halvorn-admin [--program PATH] %1 %2")
        .arg(QLatin1String(c.name), QLatin1String(c.arguments));
}

// Splits a paragraph into lines of at most `width` characters, each starting with `indent`.
QString wrapped(const QString& text, const QString& indent, int width = 79)
{
    QString result;
    QString line = indent;
    // Runs of blanks count as one separator, so the pieces that the literals in the table are
    // split into need no care about spacing.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word. With a width of 79 a line of 70 characters takes a
        // word of 8, since 70 + 1 + 8 = 79, but not one of 9. The first test lets a word longer
        // than a whole line stand alone, without an empty line before it.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            result += line + QLatin1Char('\n');
            line = indent;
        }
        line += (line.size() > indent.size() ? QStringLiteral(" ") : QString()) + word;
    }
    // The loop adds a line only when the next one begins, so the last line is still to be added
    // here.
    return result + line + QLatin1Char('\n');
}

QString commandHelp(const Command& c)
{
    return QStringLiteral("Usage: %1\n\n").arg(usageOf(c)) + wrapped(QString::fromLatin1(c.help), QString());
}

// The parser supplies the part on the tool's own options; the commands follow from the table, with
// their help indented below the usage.
QString fullHelp(const QCommandLineParser& parser)
{
    QString text = parser.helpText() + QStringLiteral("\nCommands:\n");
    for (const Command& c : kCommands)
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), QLatin1String(c.arguments)) +
                wrapped(QString::fromLatin1(c.help), QStringLiteral("      "));
    return text;
}

// Returns the exit code for wrong usage instead of ending the process, so run can pass it on as
// its own result.
int usageError(const QString& text, const QString& usage)
{
    say(QStringLiteral("halvorn-admin: %1").arg(text));
    say(usage);
    return 2;
}

// Handles the tool's own options, finds the command and runs it. Help and version are answered
// before a command is looked for, so they work without one. The result is the exit code, 0 or 2;
// errors of a command other than UsageError pass through to main.
int run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates, copies and registers Halvorn projects on a "
                                                    "PostgreSQL server or in project files."));
    // Whatever follows the command is its own.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = helpOption();
    const QCommandLineOption version = versionOption();
    const QCommandLineOption program(QStringLiteral("program"),
                                     QStringLiteral("The Halvorn program whose registry register writes; "
                                                    "by default the one beside this tool."),
                                     QStringLiteral("PATH"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(program);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands below."),
                                 QStringLiteral("COMMAND [ARGUMENTS...]"));
    QString shortUsage = QStringLiteral("usage:");
    for (const Command& c : kCommands)
        shortUsage += QStringLiteral("\n  ") + usageOf(c);

    // parse hands the error back, where QCommandLineParser::process would print it and exit by
    // itself; so the message takes the same form as the tool's others.
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), shortUsage);
    if (parser.isSet(help)) {
        tell(fullHelp(parser).trimmed());
        return 0;
    }
    if (parser.isSet(version)) {
        tell(QStringLiteral("halvorn-admin %1").arg(halvornVersion()));
        return 0;
    }
    // Has to be set before a command runs, as register asks AppPaths for the registry's file name.
    // The folder of this tool is known only once main has created the QCoreApplication.
    AppPaths::setProgramPath(
        parser.isSet(program)
            ? QFileInfo(parser.value(program)).absoluteFilePath()
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Halvorn")));
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("a command is missing"), shortUsage);
    // Taken off the list, so the command gets just its own arguments.
    const QString name = args.takeFirst();
    const Command* command = findCommand(name);
    if (!command)
        return usageError(QStringLiteral("unknown command %1").arg(name), shortUsage);
    // Only the help command has no function. Without an argument it prints the same text as
    // --help.
    if (!command->run) {
        if (args.isEmpty()) {
            tell(fullHelp(parser).trimmed());
            return 0;
        }
        // More than one name and an unknown name both give null and so the same message. "help
        // help" works, since help has a row of its own in the table.
        const Command* about = args.size() == 1 ? findCommand(args.first()) : nullptr;
        if (!about)
            return usageError(QStringLiteral("help takes the name of one command"), shortUsage);
        tell(commandHelp(*about).trimmed());
        return 0;
    }
    try {
        command->run(args);
    } catch (const UsageError& e) {
        // Shows the usage of this one command, where the errors above show that of all of them.
        return usageError(QString::fromStdString(e.what()), QStringLiteral("usage: ") + usageOf(*command));
    }
    return 0;
}

} // namespace

// Turns whatever run throws into one line on standard error and an exit code, so scripts can tell
// success (0), a failed command (1) and wrong usage (2) apart.
int main(int argc, char** argv)
{
    // Done before any file is written: with the signal ignored, a write beyond the size limit
    // fails with an error that can be reported, instead of ending the process.
    ignoreFileSizeLimitSignal();
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments());
    } catch (const DatabaseError& e) {
        // Handlers are tried in order, so a DatabaseError is reported here by its own text, and
        // the one below takes the remaining exceptions.
        say(QStringLiteral("halvorn-admin: %1").arg(e.text()));
    } catch (const std::exception& e) {
        say(QStringLiteral("halvorn-admin: %1").arg(QString::fromStdString(e.what())));
    }
    return 1;
}

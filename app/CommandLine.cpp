/*
 * Turns the argument list into a StartRequest, which is either answered already, with its text
 * written and an exit status set, or names a project file, a listed project or neither. The
 * options are registered first, because the parser rejects those it does not know. Parse errors,
 * help, version and the checks on what was combined then follow in that order, and the first that
 * applies returns. No project is opened and the process is not ended here; that is left to the
 * caller, who has to look at finished first.
 */
#include "app/CommandLine.h"

#include "data/Version.h"
#include "data/files/AppPaths.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {

// The options QGuiApplication and QApplication take themselves; each with whether it has a value.
struct ToolkitOption
{
    const char* name;
    bool hasValue;
};
// An option missing here is unknown to the parser and ends the start with a usage error.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},       {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"reverse", false},           {"session", true},
    {"style", true},        {"stylesheet", true},         {"widgetcount", false},
    {"display", true},      {"geometry", true},
};

StartRequest finish(int exitCode)
{
    StartRequest request;
    request.finished = true;
    request.exitCode = exitCode;
    return request;
}

} // namespace

StartRequest parseCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString title = AppPaths::applicationTitle();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("%1, a defect tracker. Without arguments it asks which project to open.").arg(title));
    // "-platform offscreen" as Qt's own options are written, besides "--project NAME".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = helpOption();
    const QCommandLineOption version = versionOption();
    const QCommandLineOption project(QStringLiteral("project"),
                                     QStringLiteral("Opens the listed project NAME (any case) at its login."),
                                     QStringLiteral("NAME"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(project);
    for (const ToolkitOption& o : kToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(o.name));
        // A value name makes the parser take the next argument as the option's value. Without it,
        // "-platform offscreen" would leave "offscreen" behind as a project file to open.
        if (o.hasValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Opens this project file at its login, registering it "
                                                "first when it is not registered."),
                                 QStringLiteral("[file]"));

    auto usageError = [&](const QString& text) {
        err << title << ": " << text << "\n\n" << parser.helpText();
        err.flush();
        return finish(2);
    };
    // parse reports a failure and returns, whereas QCommandLineParser::process would print and
    // exit by itself, past the two streams and the StartRequest.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help and version come before the checks below, so "--help a b" prints the help with status 0
    // and does not complain about two files.
    if (parser.isSet(help)) {
        out << parser.helpText();
        out.flush();
        return finish(0);
    }
    if (parser.isSet(version)) {
        out << title << ' ' << halvornVersion() << '\n';
        out.flush();
        return finish(0);
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("Only one project file can be opened at a time."));
    if (!files.isEmpty() && parser.isSet(project))
        return usageError(QStringLiteral("Give a project file or --project, not both."));
    // The trimming is for this test alone: a name of blanks is refused, but other names are passed
    // on below with their blanks kept.
    if (parser.isSet(project) && parser.value(project).trimmed().isEmpty())
        return usageError(QStringLiteral("--project needs the name of a project."));
    StartRequest request;
    if (!files.isEmpty())
        request.projectFile = files.first();
    if (parser.isSet(project))
        request.projectName = parser.value(project);
    return request;
}

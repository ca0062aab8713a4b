// The program's command line: its forms as parsed, as run by the program itself (help, version and
// usage errors need no display), and a project file or name taken straight to its login.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "data/Version.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/files/ProjectRegistry.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

struct Parsed
{
    StartRequest request;
    QString out;
    QString err;
};

// Parses args as the program would. Only what follows the program's name is passed in: {"a.mdb"}
// becomes {"Halvorn", "a.mdb"}, the shape QCoreApplication::arguments() gives.
Parsed parse(const QStringList& args)
{
    Parsed p;
    QTextStream out(&p.out);
    QTextStream err(&p.err);
    // The program path is state shared by the whole process, so it is set for this one call and
    // emptied again, and later tests do not inherit it.
    AppPaths::setProgramPath("/usr/lib/halvorn/Halvorn");
    p.request = parseCommandLine(QStringList{"Halvorn"} + args, out, err);
    AppPaths::setProgramPath(QString());
    return p;
}

// A program folder with a default project beside the program and a folder of project files.
class Folders
{
public:
    Folders()
    {
        AppPaths::setProgramPath(path("Halvorn"));
        TdmHalvorn::WriteProjectDatabase(path("Halvorn.mdb"));
        QDir(dir.path()).mkpath("elsewhere");
        // Each file serves a naming case: two share the base name Widget, one is called like the
        // default project, and one has the brackets and equals sign that mark sections and keys in
        // an INI file.
        for (const char* project :
             {"projects/Widget.mdb", "elsewhere/Widget.mdb", "projects/Halvorn.mdb", "projects/a[b]=c.mdb"})
            TdmHalvorn::WriteProjectDatabase(path(project));
        // It exists, so it gets past a check for a missing file and is refused only for its
        // content.
        TestSupport::writeFile(path("projects/Notes.mdb"), "not a database at all");
    }
    // The body runs before dir is destroyed, so the program path is reset before its folder is
    // deleted.
    ~Folders() { AppPaths::setProgramPath(QString()); }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

// Starts the program with a file or a name and gives its exit code. The queued cancel answers the
// login, so the run ends there with 0 and no main window has to be handled. Callers need a
// TestSupport::Seams alive, which puts the seam in place of the real dialog, and a program folder.
int runWith(const QString& file, const QString& name = {})
{
    StartRequest request;
    request.projectFile = file;
    request.projectName = name;
    LoginDialogSeam::queueCancel();
    return runHalvorn(request);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parsing_data();
    void parsing();
    void programAnswersWithoutADisplay_data();
    void programAnswersWithoutADisplay();
    void projectFileGoesToItsLogin_data();
    void projectFileGoesToItsLogin();
    void sameFileKeepsItsRegistration();
    void refusals_data();
    void refusals();
};

// out and err hold a piece of the expected text, and an empty one means that nothing may be
// written to that stream. Rows ending in 2 are usage errors; 0 stands for an answer such as the
// help text, after which the program is done.
void TestCommandLine::parsing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode"); // -1: the program goes on
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("nothing: Select Project") << QStringList() << -1 << ""
                                             << ""
                                             << ""
                                             << "";
    QTest::newRow("a file") << QStringList{"/p/Widget.mdb"} << -1 << "/p/Widget.mdb"
                            << ""
                            << ""
                            << "";
    QTest::newRow("a file after --") << QStringList{"--", "-odd.mdb"} << -1 << "-odd.mdb"
                                     << ""
                                     << ""
                                     << "";
    // The name is passed on as typed. Matching it to a section such as WIDGET without regard to
    // case comes later, when the program starts.
    QTest::newRow("--project NAME") << QStringList{"--project", "widget"} << -1 << ""
                                    << "widget"
                                    << ""
                                    << "";
    QTest::newRow("--project=NAME") << QStringList{"--project=Tool Box"} << -1 << ""
                                    << "Tool Box"
                                    << ""
                                    << "";
    // -platform takes a value and -reverse does not. Were offscreen not skipped along with its
    // option, it would count as a file and the row would end as two files.
    QTest::newRow("Qt's own options")
        << QStringList{"-platform", "offscreen", "-reverse", "/p/W.mdb"} << -1 << "/p/W.mdb"
        << ""
        << ""
        << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << ""
                            << ""
                            << "--project <NAME>"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << ""
                        << ""
                        << "[file]"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << ""
                               << ""
                               << "Halvorn " + halvornVersion() + "\n"
                               << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << ""
                                    << ""
                                    << "Unknown option 'frobnicate'";
    QTest::newRow("unknown short option") << QStringList{"-x", "/p/W.mdb"} << 2 << ""
                                          << ""
                                          << ""
                                          << "Unknown option 'x'";
    QTest::newRow("--project without a name") << QStringList{"--project"} << 2 << ""
                                              << ""
                                              << ""
                                              << "Missing value after '--project'";
    QTest::newRow("--project blank") << QStringList{"--project", " "} << 2 << ""
                                     << ""
                                     << ""
                                     << "--project needs the name of a project";
    QTest::newRow("two files") << QStringList{"a.mdb", "b.mdb"} << 2 << ""
                               << ""
                               << ""
                               << "Only one project file";
    QTest::newRow("a file and --project") << QStringList{"a.mdb", "--project", "x"} << 2 << ""
                                          << ""
                                          << ""
                                          << "not both";
}

void TestCommandLine::parsing()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, file);
    QFETCH(QString, project);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Parsed p = parse(args);
    QCOMPARE(p.request.finished, exitCode >= 0);
    if (exitCode >= 0)
        QCOMPARE(p.request.exitCode, exitCode);
    QCOMPARE(p.request.projectFile, file);
    QCOMPARE(p.request.projectName, project);
    if (out.isEmpty())
        QCOMPARE(p.out, QString());
    else
        QVERIFY2(p.out.contains(out), qPrintable(p.out));
    if (err.isEmpty()) {
        QCOMPARE(p.err, QString());
    } else {
        QVERIFY2(p.err.contains(err), qPrintable(p.err));
        QVERIFY2(p.err.contains("Usage:"), qPrintable(p.err)); // every usage error shows the usage
    }
}

void TestCommandLine::programAnswersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: "
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Halvorn " + halvornVersion() << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "Usage: ";
}

void TestCommandLine::programAnswersWithoutADisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    // No display of any kind: a window toolkit started here would end the program at once.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY and WAYLAND_DISPLAY lead to a display server; QT_QPA_PLATFORM goes as well, because
    // a value such as offscreen would let a toolkit start without one and hide the mistake.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HV_PROGRAM_PATH), args);
    // False after 30 seconds or when the program could not be started, so a program that opens a
    // window and waits fails here and does not hang the run.
    QVERIFY(p.waitForFinished(30000));
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    // Comes before the exit code, which means nothing after a crash; a Qt program that finds no
    // usable platform aborts and would show up here.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    // An empty expectation demands an empty stream, so help must go to standard output alone and a
    // usage error to standard error alone.
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
}

void TestCommandLine::projectFileGoesToItsLogin_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QStringList>("sections"); // the registry afterwards
    // The registry holds WIDGET for projects/Widget.mdb.
    QTest::newRow("registered") << "projects/Widget.mdb"
                                << "WIDGET" << QStringList{"WIDGET"};
    QTest::newRow("registered, named another way") << "projects/../projects/./Widget.mdb"
                                                   << "WIDGET" << QStringList{"WIDGET"};
    QTest::newRow("new, its name taken by another file") << "elsewhere/Widget.mdb"
                                                         << "WIDGET 2" << QStringList{"WIDGET", "WIDGET 2"};
    // No section is called HALVORN, yet the name counts as taken: the default project already goes
    // by it.
    QTest::newRow("new, named like the program") << "projects/Halvorn.mdb"
                                                 << "HALVORN 2" << QStringList{"WIDGET", "HALVORN 2"};
    // The name is put in capitals and each of [, ] and = becomes an underscore: a[b]=c gives
    // A_B__C, with two in a row for ]=.
    QTest::newRow("new, a name the registry cannot hold") << "projects/a[b]=c.mdb"
                                                          << "A_B__C" << QStringList{"WIDGET", "A_B__C"};
    // The project beside the program is opened without being registered, and its name keeps its
    // mixed case.
    QTest::newRow("the default project") << "Halvorn.mdb"
                                         << "Halvorn" << QStringList{"WIDGET"};
}

void TestCommandLine::projectFileGoesToItsLogin()
{
    QFETCH(QString, file);
    QFETCH(QString, project);
    QFETCH(QStringList, sections);
    TestSupport::Seams seams;
    Folders f;
    IniFile(AppPaths::registryFileName())
        .writeString("WIDGET", "PROJECTFILENAME", f.path("projects/Widget.mdb"));

    QCOMPARE(runWith(f.path(file)), 0);
    QVERIFY2(MessageDlgSeam::shown().isEmpty(), qPrintable(MessageDlgSeam::shown().value(0).text));
    QCOMPARE(LoginDialogSeam::asked().size(), 1);
    QCOMPARE(LoginDialogSeam::asked().first().databaseName, project);
    const IniFile registry(AppPaths::registryFileName());
    QCOMPARE(registry.sections(), sections);
    // Only a newly registered file has a section written by this run: WIDGET's was put there above
    // and the default project has none. The stored path is the cleaned one.
    if (project != "Halvorn" && project != "WIDGET") {
        QCOMPARE(registry.readString(project, "PROJECTNAME"), project);
        QCOMPARE(registry.readString(project, "PROJECTFILENAME"), QDir::cleanPath(f.path(file)));
    }
    // Remembered even though the login was cancelled.
    QCOMPARE(UserSettings::lastProject(), project);
}

void TestCommandLine::sameFileKeepsItsRegistration()
{
    TestSupport::Seams seams;
    Folders f;
    // A relative path, as typed in a terminal, is registered as the absolute one.
    const QString current = QDir::currentPath();
    QDir::setCurrent(f.path("projects"));
    // The registry is still empty, so this first run makes the WIDGET section that the later ones
    // must find.
    QCOMPARE(runWith("Widget.mdb"), 0);
    QDir::setCurrent(current);
    QCOMPARE(IniFile(AppPaths::registryFileName()).readString("WIDGET", "PROJECTFILENAME"),
             f.path("projects/Widget.mdb"));
    QCOMPARE(runWith(f.path("projects/Widget.mdb")), 0);
    // By name, and in another case than the section's; it must lead to the same project.
    QCOMPARE(runWith(QString(), "Widget"), 0);
    QCOMPARE(IniFile(AppPaths::registryFileName()).sections(), QStringList{"WIDGET"});
    QCOMPARE(LoginDialogSeam::asked().size(), 3);
    for (const LoginDialogSeam::Asked& asked : LoginDialogSeam::asked())
        QCOMPARE(asked.databaseName, "WIDGET");
}

void TestCommandLine::refusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "projects/Gone.mdb"
                                  << ""
                                  << "does not exist";
    // A folder of that name does exist, but only a file counts, so it gets the same answer as a
    // missing one.
    QTest::newRow("a folder") << "projects"
                              << ""
                              << "does not exist";
    QTest::newRow("not a project") << "projects/Notes.mdb"
                                   << ""
                                   << "cannot be opened as a project";
    QTest::newRow("unknown project") << ""
                                     << "Gadget"
                                     << "No project named Gadget is registered.";
    // Typed in small letters, reported as the registry has it. The message holds the full path,
    // whose start is a temporary folder, so only its tail is compared.
    QTest::newRow("registered project whose file is gone")
        << ""
        << "gone"
        << "projects/Gone.mdb of project GONE does not exist.";
}

void TestCommandLine::refusals()
{
    QFETCH(QString, file);
    QFETCH(QString, project);
    QFETCH(QString, message);
    TestSupport::Seams seams;
    Folders f;
    // Folders never writes this file, so the section is there and its file is not.
    ProjectRegistry::registerProject("GONE", f.path("projects/Gone.mdb"));
    StartRequest request;
    // path() of an empty name would give the temporary folder itself, and a row meant to go by
    // name would carry a file too.
    request.projectFile = file.isEmpty() ? QString() : f.path(file);
    request.projectName = project;
    QCOMPARE(runHalvorn(request), 1);
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QVERIFY2(MessageDlgSeam::shown().first().text.contains(message),
             qPrintable(MessageDlgSeam::shown().first().text));
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    // GONE alone is left: a refused file must not be registered, and a registered project whose
    // file is gone keeps its section.
    QCOMPARE(IniFile(AppPaths::registryFileName()).sections(), QStringList{"GONE"});
}

HV_TEST_CLASS(TestCommandLine);

#include "tst_commandline.moc"

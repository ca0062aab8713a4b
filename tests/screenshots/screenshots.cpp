// Usage: hv-screenshots FOLDER
// Builds a demonstration project in a temporary program folder, opens the main window, the defect
// editor, the Codes window and the Builds window on it as the program would, and saves a picture of
// each into FOLDER. Runs on the offscreen platform, so it needs no display.

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVCode.h"
#include "app/frm_HVReports.h"
#include "app/frm_HalvornMain.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DialogPrompter.h"
#include "ui/Form.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <functional>

namespace {

const QString kProject = QStringLiteral("Orbit");
const QString kAdminPassword = QStringLiteral("demo");

void exec(Connection& db, const char* sql, const QVariantList& values)
{
    db.execute(QString::fromUtf8(sql), values);
}

// What a team a few weeks into a release would have: the codes of every type, three builds after the
// template's own, four people and defects in every state, some with a discussion.
int fillDemoProject(const QString& fileName)
{
    Connection db;
    db.open(fileName);
    WriteTransaction tx(db);

    exec(db, "update HV_USER set USER_PASSWORD = ? where HV_USER_ID = 1",
         {PasswordHash::hash(kAdminPassword)});
    const char* codes[][3] = {
        {"STAT", "NEW", "New"},
        {"STAT", "OPEN", "Open"},
        {"STAT", "FIXD", "Fixed"},
        {"STAT", "CLSD", "Closed"},
        {"SEVR", "CRIT", "Critical"},
        {"SEVR", "MAJR", "Major"},
        {"SEVR", "MINR", "Minor"},
        {"SEVR", "COSM", "Cosmetic"},
        {"PRIO", "P1", "Urgent"},
        {"PRIO", "P2", "High"},
        {"PRIO", "P3", "Normal"},
        {"PRIO", "P4", "Low"},
        {"RESL", "CODE", "Code change"},
        {"RESL", "DUPL", "Duplicate"},
        {"RESL", "NREP", "Cannot reproduce"},
        {"MODL", "CORE", "Core engine"},
        {"MODL", "UI", "User interface"},
        {"MODL", "IMPT", "Import"},
        {"MODL", "RPT", "Reports"},
    };
    for (const auto& c : codes)
        exec(db,
             "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
             "?, 'Y')",
             {QString::fromUtf8(c[0]), QString::fromUtf8(c[1]), QString::fromUtf8(c[2])});
    exec(db,
         "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, ?, "
         "'N')",
         {QStringLiteral("MODL"), QStringLiteral("FAX"), QStringLiteral("Fax gateway")});

    const char* users[][2] = {
        {"mkowalski", "Maria Kowalski"}, {"jchen", "James Chen"}, {"asato", "Aiko Sato"}};
    for (const auto& u : users)
        exec(db, "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values (?, ?, ?)",
             {QString::fromUtf8(u[0]), QString::fromUtf8(u[1]), PasswordHash::hash(kAdminPassword)});
    const int maria = 2, james = 3, aiko = 4;

    const char* builds[][2] = {{"1.2.1", "2026-02-20 16:45:00"},
                               {"1.3.0-beta1", "2026-03-13 11:20:00"},
                               {"1.3.0", "2026-04-02 09:05:00"}};
    for (const auto& b : builds)
        exec(db, "insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values (?, 1, ?)",
             {QString::fromUtf8(b[0]), QString::fromUtf8(b[1])});
    const int b120 = 1, b121 = 2, beta = 3, b130 = 4;

    struct DefectRow
    {
        const char* summary;
        const char* details;
        const char* status;
        const char* resolution;
        const char* severity;
        const char* priority;
        int build;
        int fixedBuild;
        const char* module;
        int reporter;
        int assigned;
        const char* created;
        const char* updated;
    };
    const DefectRow defects[] = {
        {"Import stops at the first row with a quoted comma",
         "Importing customers.csv stops after row 12 with \"Unexpected end of field\".\n"
         "Row 13 has a company name with a comma inside quotes.\n\nSteps: File > Import, choose the "
         "attached file, keep the defaults.",
         "OPEN", "", "MAJR", "P2", b121, 0, "IMPT", maria, 1, "2026-02-23 09:12:00", "2026-02-24 14:30:00"},
        {"Report totals off by one cent", "The monthly summary rounds every line before adding.", "FIXD",
         "CODE", "MINR", "P3", b120, b121, "RPT", james, james, "2026-02-02 10:00:00", "2026-02-19 17:02:00"},
        {"Crash when the network drive disappears while saving",
         "Unplug the network cable during a save of a large file: the program closes without a message.",
         "NEW", "", "CRIT", "P1", beta, 0, "CORE", aiko, 1, "2026-03-16 08:41:00", "2026-03-16 08:41:00"},
        {"Toolbar icons blurry at 150% scaling", "", "OPEN", "", "COSM", "P4", beta, 0, "UI", maria, aiko,
         "2026-03-17 13:05:00", "2026-03-18 09:30:00"},
        {"Date column sorts as text in exported sheets", "", "FIXD", "CODE", "MINR", "P3", b121, beta, "RPT",
         1, james, "2026-02-25 15:20:00", "2026-03-12 16:00:00"},
        {"Search ignores accented letters", "Searching for \"Muller\" does not find \"M\u00fcller\".", "NEW",
         "", "MAJR", "P3", b130, 0, "CORE", james, 1, "2026-04-03 10:10:00", "2026-04-03 10:10:00"},
        {"Second import of the same file duplicates customers", "", "CLSD", "DUPL", "MAJR", "P2", b121, 0,
         "IMPT", aiko, maria, "2026-02-24 11:00:00", "2026-02-26 09:15:00"},
        {"Window position not restored on a second monitor", "", "OPEN", "", "MINR", "P4", b130, 0, "UI", 1,
         1, "2026-04-04 16:25:00", "2026-04-06 08:50:00"},
    };
    auto orNull = [](const char* text) {
        return *text ? QVariant(QString::fromUtf8(text)) : QVariant();
    };
    for (const DefectRow& d : defects)
        exec(
            db,
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_RESOLUTION_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, "
            "BUILD_ID, "
            "FIXED_BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {d.reporter, QString::fromUtf8(d.created), QString::fromUtf8(d.summary), orNull(d.details),
             QString::fromUtf8(d.status), orNull(d.resolution), QString::fromUtf8(d.severity),
             QString::fromUtf8(d.priority), d.build, d.fixedBuild, QString::fromUtf8(d.module), d.assigned,
             d.assigned == 1 ? d.reporter : d.assigned, QString::fromUtf8(d.updated)});
    const int importDefect = 1, roundingDefect = 2, sortDefect = 5;

    struct CommentRow
    {
        int defect;
        int user;
        const char* when;
        const char* summary;
        const char* text;
        int build;
        const char* module;
    };
    const CommentRow comments[] = {
        {importDefect, 1, "2026-02-23 11:40:00", "Reproduced on 1.2.1",
         "Same stop with any quoted field that holds the separator.", b121, "IMPT"},
        {importDefect, maria, "2026-02-24 14:30:00", "Parser splits before it looks at quotes",
         "The tokenizer runs before the quote handling; needs a proper state machine.", b121, "IMPT"},
        {importDefect, aiko, "2026-02-24 16:02:00", "Customer workaround",
         "Saving the sheet with semicolons as separators gets them going for now.", 0, ""},
        {roundingDefect, james, "2026-02-19 17:02:00", "Fixed in 1.2.1",
         "Totals are summed first, then rounded.", b121, "RPT"},
    };
    for (const CommentRow& c : comments)
        exec(db,
             "insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, COMMENT_SUMMARY_TXT, "
             "FULL_COMMENT_TXT, REFERRED_BUILD_ID, REFERRED_MODULE_CODE) values (?, ?, ?, ?, ?, ?, ?)",
             {c.defect, c.user, QString::fromUtf8(c.when), QString::fromUtf8(c.summary),
              QString::fromUtf8(c.text), c.build, orNull(c.module)});

    exec(db,
         "insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, RELEASE_NOTE_TXT, "
         "CREATE_USER_ID, CREATE_DATETIME) values (?, ?, ?, ?, ?, ?)",
         {b121, roundingDefect, QStringLiteral("Totals exact to the cent"),
          QStringLiteral("Monthly summaries add the exact amounts and round the total once."), james,
          QStringLiteral("2026-02-20 16:50:00")});
    exec(db,
         "insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, RELEASE_NOTE_TXT, "
         "CREATE_USER_ID, CREATE_DATETIME) values (?, ?, ?, ?, ?, ?)",
         {beta, sortDefect, QStringLiteral("Exported dates sort as dates"),
          QStringLiteral("Date columns are written as dates, not as text."), james,
          QStringLiteral("2026-03-13 11:30:00")});
    const char* const link =
        "insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT, CREATE_USER_ID, "
        "CREATE_DATETIME) values (?, ?, ?, ?, ?)";
    const int duplicateImport = 7, exportDates = 5, crash = 3;
    exec(db, link,
         {importDefect, duplicateImport, QStringLiteral("BLOCKS"), maria,
          QStringLiteral("2026-02-26 09:20:00")});
    exec(db, link,
         {crash, importDefect, QStringLiteral("BLOCKS"), aiko, QStringLiteral("2026-03-16 09:00:00")});
    exec(
        db, link,
        {importDefect, exportDates, QStringLiteral("RELATED"), james, QStringLiteral("2026-02-25 15:30:00")});
    tx.commit();
    db.close();
    return importDefect;
}

// A picture that is all one colour means the window painted nothing.
bool hasContent(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        ActionUpdater::updateAll();
        QCoreApplication::processEvents();
    }
}

// Shows the window, lets `prepare` act on it as a user would, and saves its picture.
bool snap(Form& window, const QDir& folder, const QString& name, const std::function<void()>& prepare = {})
{
    window.show();
    settle();
    if (prepare) {
        prepare();
        settle();
    }
    const QPixmap picture = window.grab();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!hasContent(picture.toImage()) || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "could not take %s\n", qPrintable(path));
        return false;
    }
    window.hide();
    return true;
}

int run(const QDir& folder)
{
    QTemporaryDir programFolder;
    if (!programFolder.isValid())
        throw std::runtime_error("no temporary folder");
    AppPaths::setProgramPath(QDir(programFolder.path()).filePath(QStringLiteral("Halvorn")));
    // Pictures of the windows at their first-run places and sizes, whatever this machine's user left.
    qputenv("XDG_CONFIG_HOME",
            QFile::encodeName(QDir(programFolder.path()).filePath(QStringLiteral("config"))));

    const QString fileName = QDir(programFolder.path()).filePath(kProject + QStringLiteral(".mdb"));
    if (!TdmHalvorn::WriteProjectDatabase(fileName))
        throw std::runtime_error("cannot write the demonstration project");
    IniFile registry(AppPaths::registryFileName());
    const QString section = AppPaths::upperAscii(kProject);
    registry.writeString(section, QStringLiteral("PROJECTNAME"), section);
    registry.writeString(section, QStringLiteral("PROJECTFILENAME"), fileName);
    const int defectId = fillDemoProject(fileName);

    LoginDialogSeam::queueLogin(QStringLiteral("admin"), kAdminPassword);
    DialogPrompter prompter;
    auto dm = TdmHalvorn::OpenProject(section, prompter);
    if (!dm)
        throw std::runtime_error("cannot log in to the demonstration project");

    bool ok = true;
    TfrmHalvornMain main(nullptr, std::move(dm));
    ok &= snap(main, folder, QStringLiteral("main-window"));
    {
        TfrmHVDefect editor(&main, main.dataModule(), defectId);
        ok &= snap(editor, folder, QStringLiteral("defect-editor"));
    }
    {
        TfrmHVDefect editor(&main, main.dataModule(), defectId);
        ok &= snap(editor, folder, QStringLiteral("links-page"),
                   [&] { editor.pcDefectSubdetails->setCurrentWidget(editor.tsLinks); });
    }
    {
        TfrmHVCode codes(&main, main.dataModule());
        ok &= snap(codes, folder, QStringLiteral("codes-window"), [&] {
            const int status = codes.cbxCodeType->findText(QStringLiteral("Status"));
            codes.cbxCodeType->setCurrentIndex(status);
            emit codes.cbxCodeType->activated(status);
        });
    }
    {
        TfrmHVBuild builds(&main, main.dataModule());
        ok &= snap(builds, folder, QStringLiteral("builds-window"), [&] {
            main.dataModule()->qryHVBuild()->locate(QStringLiteral("BUILD_NUMBER_TXT"),
                                                    QStringLiteral("1.2.1"));
        });
    }
    {
        TfrmHVReports::Scope scope;
        scope.list = *main.QueryDef;
        scope.criteria = main.lblCriteria->text();
        TfrmHVReports reports(&main, main.dataModule(), scope);
        ok &= snap(reports, folder, QStringLiteral("reports-counts"), [&] {
            reports.cbxRows->setCurrentIndex(reports.cbxRows->findText(QStringLiteral("Module")));
            reports.cbxColumns->setCurrentIndex(reports.cbxColumns->findText(QStringLiteral("Severity")));
        });
        ok &= snap(reports, folder, QStringLiteral("reports-trend"), [&] {
            reports.pcReports->setCurrentWidget(reports.tsTrend);
            reports.dtpTrendFrom->setDate(QDate(2026, 2, 1));
            reports.dtpTrendTo->setDate(QDate(2026, 4, 10));
            reports.cbxTrendStep->setCurrentIndex(reports.cbxTrendStep->findText(QStringLiteral("Week")));
        });
    }
    for (const MessageDlgSeam::Shown& box : MessageDlgSeam::shown()) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
        ok = false;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Nothing may wait for a person: the login is answered, message boxes are collected and reported,
    // and a modal window would be an error instead of a hang.
    MessageDlgSeam::install();
    LoginDialogSeam::install();
    ModalHooks::setStrict(true);
    try {
        return run(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

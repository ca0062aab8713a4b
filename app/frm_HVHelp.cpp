/*
 * Builds and shows a modal help window with three tabs: a guide loaded from an embedded HTML
 * resource, a table of keys, and details of the program, its libraries and the open project. The
 * key table is filled from the shortcuts the main window's actions hold at that moment, followed
 * by a fixed list, so a changed shortcut shows up without an edit here. The constructor does all
 * the filling, so the window shows the state at the time it was opened. Both the data module and
 * the action list may be null.
 */
#include "app/frm_HVHelp.h"

#include "data/Version.h"
#include "data/engine/Connection.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/Controls.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

// Q_INIT_RESOURCE declares a function at global scope and cannot be used inside a namespace, so
// this stays a static function outside the unnamed one below.
static void initHelpResource()
{
    Q_INIT_RESOURCE(help);
}

namespace {

// One row of the key table, its fields in the order of the columns. The texts are read as Latin-1,
// so other characters would come out wrong.
struct KeyRow
{
    const char* window;
    const char* key;
    const char* command;
};

// Keys that belong to no action: the toolkit's and the controls' own.
constexpr KeyRow kFixedKeys[] = {
    {"Main window", "Enter", "Open the current defect (also a double-click)"},
    {"Main window", "Tab / Shift+Tab", "Move from cell to cell in the list"},
    {"Main window", "Ctrl+Tab", "Leave the list for the next control"},
    {"Main window", "Click on a column title", "Sort by that column; again: the other way"},
    {"Find bar", "Enter", "Find the next row"},
    {"Find bar", "Esc", "Close the find bar"},
    {"Every dialog", "Esc", "Cancel (where the dialog has Cancel)"},
    {"Every dialog", "Enter", "The default button (OK, Save or Close)"},
    {"Every dialog", "Tab / Shift+Tab", "Walk the controls in order"},
    {"Every dialog", "Alt+Down", "Press the button inside a box (folder, file, defect)"},
    {"Every dialog", "Alt+underlined letter", "Go to that control"},
};

} // namespace

TfrmHVHelp::TfrmHVHelp(QWidget* owner, TdmHalvorn* dataModule, const ActionList* mainActions) : Form(owner)
{
    setObjectName(QStringLiteral("frmHVHelp"));
    setWindowTitle(QStringLiteral("Help"));
    // The resource has to be registered before the guide is opened from its ":/" path below.
    initHelpResource();

    pcHelp = named(new QTabWidget(this), "pcHelp");
    memGuide = named(new QTextBrowser(pcHelp), "memGuide");
    QFile guide(QStringLiteral(":/help/guide.html"));
    // If the guide cannot be opened, its tab stays empty and the window still opens.
    if (guide.open(QIODevice::ReadOnly))
        memGuide->setHtml(QString::fromUtf8(guide.readAll()));
    // Starts with no rows; fillShortcuts appends them one at a time.
    tblShortcuts = named(new QTableWidget(0, 3, pcHelp), "tblShortcuts");
    tblShortcuts->setHorizontalHeaderLabels(
        {QStringLiteral("Window"), QStringLiteral("Key"), QStringLiteral("Command")});
    tblShortcuts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblShortcuts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblShortcuts->verticalHeader()->hide();
    tblShortcuts->horizontalHeader()->setStretchLastSection(true);
    fillShortcuts(mainActions);
    // Measures the cells, so it has to come after the table is filled.
    tblShortcuts->resizeColumnsToContents();
    lblAbout = named(new QLabel(pcHelp), "lblAbout");
    // The text is always read as HTML, which is why aboutText escapes the values it inserts.
    lblAbout->setTextFormat(Qt::RichText);
    lblAbout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblAbout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAbout->setMargin(12);
    lblAbout->setText(aboutText(dataModule));
    pcHelp->addTab(memGuide, QStringLiteral("Working with Halvorn"));
    pcHelp->addTab(tblShortcuts, QStringLiteral("Keyboard"));
    pcHelp->addTab(lblAbout, QStringLiteral("About"));

    btnClose = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    // The one button closes the window and serves as both the cancel and the default button.
    setButtonModalResult(btnClose, mrOk);
    setCancelButton(btnClose);
    setDefaultButton(btnClose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcHelp, 1);
    layout->addLayout(buttons);
    setClientSize(720, 520);
    setPosition(Position::OwnerFormCenter);
}

void TfrmHVHelp::ShowHelpWindow(QWidget* owner, TdmHalvorn* dataModule, const ActionList* mainActions)
{
    // The pointer destroys the window on return. Left to its owner alone, each opening would keep
    // another window alive until the owner goes.
    auto window = std::make_unique<TfrmHVHelp>(owner, dataModule, mainActions);
    window->showModal();
}

QString TfrmHVHelp::ProgramVersion()
{
    return halvornVersion();
}

void TfrmHVHelp::fillShortcuts(const ActionList* mainActions)
{
    const auto add = [this](const QString& window, const QString& key, const QString& command) {
        const int row = tblShortcuts->rowCount();
        // The row must exist before its cells are set; the table then owns the items.
        tblShortcuts->insertRow(row);
        tblShortcuts->setItem(row, 0, new QTableWidgetItem(window));
        tblShortcuts->setItem(row, 1, new QTableWidgetItem(key));
        tblShortcuts->setItem(row, 2, new QTableWidgetItem(command));
    };
    // An action with two shortcuts gets two rows, and one without a shortcut gets none. Without an
    // action list only the fixed keys are shown.
    if (mainActions)
        for (const Action* a : mainActions->actions())
            for (const QKeySequence& key : a->shortcuts()) {
                // A copy, so removing the mnemonic mark leaves the action's own text alone:
                // "&Find" is listed as "Find".
                QString caption = a->text();
                add(QStringLiteral("Main window"), key.toString(QKeySequence::NativeText),
                    caption.remove(QLatin1Char('&')));
            }
    for (const KeyRow& k : kFixedKeys)
        add(QLatin1String(k.window), QLatin1String(k.key), QLatin1String(k.command));
}

QString TfrmHVHelp::aboutText(TdmHalvorn* dm) const
{
    // These stay "none" without a data module. With a project whose connection is closed, the
    // project is still named but the engine stays "none", since it is described only over an open
    // connection.
    QString project = QStringLiteral("none");
    QString engine = QStringLiteral("none");
    if (dm) {
        project = dm->ProjectName() + QStringLiteral(": ") + dm->DatabaseFileName();
        if (dm->ADOCE()->connected())
            engine = dm->ADOCE()->engine().describe(*dm->ADOCE());
    }
    // The single call to arg fills the places in one pass, so a "%6" inside a project path is not
    // taken for a place itself. %2 is used twice, in the heading and in the table.
    return QStringLiteral("<h2>%1 %2</h2>"
                          "<p>A defect tracker for small software teams.</p>"
                          "<table cellpadding=3>"
                          "<tr><td>Version</td><td>%2</td></tr>"
                          "<tr><td>Qt</td><td>%3</td></tr>"
                          "<tr><td>SQLite</td><td>%4</td></tr>"
                          "<tr><td>Project</td><td>%5</td></tr>"
                          "<tr><td>Engine</td><td>%6</td></tr>"
                          "</table>")
        .arg(AppPaths::applicationTitle().toHtmlEscaped(), ProgramVersion(), QString::fromLatin1(qVersion()),
             SqlEngine::sqliteVersion(), project.toHtmlEscaped(), engine.toHtmlEscaped());
}

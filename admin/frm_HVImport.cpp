/*
 * Runs an import in two steps, a dry run and then the real one, and keeps the second locked until
 * the first has been done for the same input. A change of file name or format passes through
 * fileChanged(), which drops the earlier preview and looks at the new file. A preview stores the
 * mapping it got back and fills the table from it; later runs read the table again through
 * tableMapping(), so edits made there reach the importer. The remembered file name and format
 * index decide whether Import is enabled, and an import attempt that succeeds, is refused or is
 * cancelled clears the name again.
 */
#include "admin/frm_HVImport.h"

#include "data/engine/DatabaseError.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/ImportReport.h"
#include "data/exchange/Importer.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/FileNameEdit.h"
#include "ui/MessageDlg.h"
#include "ui/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// The progress dialog counts in thousandths of the file.
constexpr int kProgressSteps = 1000;

// Marks the table rows that map a source column. tableMapping() tells the two sorts of row apart
// by this text alone, so a key of the mapping's values must not be the same word.
const QString kColumnKind = QStringLiteral("column");

} // namespace

// The signals are connected after the format box is filled, because adding its first item already
// changes the current index, and fileChanged() needs the table, report and actions to exist.
TfrmHVImport::TfrmHVImport(QWidget* owner, TdmHalvorn* dataModule) : Form(owner), dm_(dataModule)
{
    setObjectName(QStringLiteral("frmHVImport"));
    setWindowTitle(QStringLiteral("Import"));

    lblFile = named(new QLabel(QStringLiteral("File:"), this), "lblFile");
    txtFile = named(new FileNameEdit(this), "txtFile");
    txtFile->setDialogTitle(QStringLiteral("Import"));
    lblFile->setBuddy(txtFile);
    lblFormat = named(new QLabel(QStringLiteral("Format:"), this), "lblFormat");
    cbxFormat = named(new QComboBox(this), "cbxFormat");
    // Has to stay the first item: fileChanged() takes index 0 as "detect" and a higher index as a
    // format the user named. Each item's data is the format's name, which chosenFormat() turns
    // back into a format and fileChanged() uses to find the display text.
    cbxFormat->addItem(QStringLiteral("Detect from the file"), Import::formatName(Import::Format::Detect));
    cbxFormat->addItem(QStringLiteral("Halvorn export"), Import::formatName(Import::Format::Halvorn));
    cbxFormat->addItem(QStringLiteral("The forge's JSON issue list"),
                       Import::formatName(Import::Format::Forge));
    cbxFormat->addItem(QStringLiteral("CSV"), Import::formatName(Import::Format::Csv));
    cbxFormat->addItem(QStringLiteral("The tracker's XML bug export"),
                       Import::formatName(Import::Format::TrackerXml));
    lblFormat->setBuddy(cbxFormat);
    // It names the file and what its content was found to be.
    lblDetected = named(plainLabel(this), "lblDetected");
    lblDetected->setWordWrap(true);
    chkSkipBad = named(new QCheckBox(QStringLiteral("Leave refused rows out and import the rest"), this),
                       "chkSkipBad");
    lblMapping =
        named(new QLabel(QStringLiteral("Mapping (after a preview; the last column can be changed):"), this),
              "lblMapping");
    tblMapping = named(new QTableWidget(0, 3, this), "tblMapping");
    tblMapping->setHorizontalHeaderLabels(
        {QStringLiteral("Kind"), QStringLiteral("Source"), QStringLiteral("Becomes")});
    tblMapping->horizontalHeader()->setStretchLastSection(true);
    tblMapping->verticalHeader()->hide();
    tblMapping->setSelectionBehavior(QAbstractItemView::SelectRows);
    lblMapping->setBuddy(tblMapping);
    lblReport = named(new QLabel(QStringLiteral("What the import does:"), this), "lblReport");
    memReport = named(new QPlainTextEdit(this), "memReport");
    memReport->setReadOnly(true);
    memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    lblReport->setBuddy(memReport);
    btnPreview = named(new QPushButton(this), "btnPreview");
    btnImport = named(new QPushButton(this), "btnImport");
    btnClose = named(new QPushButton(this), "btnClose");

    alMain = new ActionList(this);
    Action* actPreview = alMain->add(QStringLiteral("actPreview"), QStringLiteral("Preview"));
    actPreview->setOnExecute([this] { actPreviewExecute(); });
    actPreview->setOnUpdate([this](Action& a) { a.setEnabled(fileChosen()); });
    // Only what a preview of this file and format showed is imported.
    Action* actImport = alMain->add(QStringLiteral("actImport"), QStringLiteral("Import"));
    actImport->setOnExecute([this] { actImportExecute(); });
    // The comparison is with the exact text and index of the last preview. Typing a character and
    // deleting it again still calls for a new preview, since fileChanged() has cleared the
    // remembered name in between.
    actImport->setOnUpdate([this](Action& a) {
        a.setEnabled(fileChosen() && previewedFile_ == txtFile->text() &&
                     previewedFormat_ == cbxFormat->currentIndex());
    });
    Action* actClose = alMain->add(QStringLiteral("actClose"), QStringLiteral("Close"));
    actClose->setOnExecute([this] { setModalResult(mrCancel); });
    bindButton(btnPreview, actPreview);
    bindButton(btnImport, actImport);
    bindButton(btnClose, actClose);
    setCancelButton(btnClose);
    setDefaultButton(btnPreview);

    connect(txtFile, &QLineEdit::textChanged, this, [this] { fileChanged(); });
    connect(cbxFormat, &QComboBox::currentIndexChanged, this, [this] { fileChanged(); });

    auto* grid = new QGridLayout;
    grid->addWidget(lblFile, 0, 0);
    grid->addWidget(txtFile, 0, 1);
    grid->addWidget(lblFormat, 1, 0);
    grid->addWidget(cbxFormat, 1, 1);
    grid->addWidget(lblDetected, 2, 1);
    grid->addWidget(chkSkipBad, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPreview);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addLayout(grid);
    layout->addWidget(lblMapping);
    layout->addWidget(tblMapping, 1);
    layout->addWidget(lblReport);
    layout->addWidget(memReport, 1);
    layout->addLayout(buttons);

    setTabOrder(txtFile, cbxFormat);
    setTabOrder(cbxFormat, chkSkipBad);
    setTabOrder(chkSkipBad, tblMapping);
    setTabOrder(tblMapping, memReport);
    setTabOrder(memReport, btnPreview);
    setTabOrder(btnPreview, btnImport);
    setTabOrder(btnImport, btnClose);
    txtFile->setFocus();
    setClientSize(640, 520);
    setPosition(Position::OwnerFormCenter);
    // Nothing has been signalled yet, so the first state of the label and the actions is set by
    // hand.
    fileChanged();
}

bool TfrmHVImport::ShowImportWindow(QWidget* owner, TdmHalvorn* dataModule)
{
    auto window = std::make_unique<TfrmHVImport>(owner, dataModule);
    window->showModal();
    // The answer comes from the flag and not from the modal result, because Close sets mrCancel
    // even after a successful import.
    return window->imported();
}

Import::Format TfrmHVImport::chosenFormat() const
{
    // Data that names no known format falls back to detection.
    return Import::formatFromName(cbxFormat->currentData().toString()).value_or(Import::Format::Detect);
}

bool TfrmHVImport::fileChosen() const
{
    // Trimming serves only the test for a blank box; the file is looked up under the text as
    // typed. A folder does not count as a file.
    return !txtFile->text().trimmed().isEmpty() && QFileInfo(txtFile->text()).isFile();
}

// Runs on each change of the text, so while a path is being typed the label says there is no such
// file until the text names one.
void TfrmHVImport::fileChanged()
{
    // Another file or format: the preview's mapping and report said nothing of it.
    mapping_.reset();
    previewedFile_.clear();
    previewedFormat_ = -1;
    tblMapping->setRowCount(0);
    memReport->clear();
    if (!fileChosen()) {
        lblDetected->setText(txtFile->text().trimmed().isEmpty() ? QString()
                                                                 : QStringLiteral("There is no such file."));
        alMain->update();
        return;
    }
    if (cbxFormat->currentIndex() > 0) {
        lblDetected->clear();
    } else {
        try {
            // Detection can fail on a file that exists. The error's text then goes into the label,
            // so typing a name is not interrupted by a message.
            const Import::Format format = Import::detect(txtFile->text());
            lblDetected->setText(
                QStringLiteral("Detected: %1")
                    .arg(cbxFormat->itemText(cbxFormat->findData(Import::formatName(format)))));
        } catch (const DatabaseError& e) {
            lblDetected->setText(e.text());
        }
    }
    alMain->update();
}

// Builds one row per entry, columns first and then the values of each kind. Two columns and one
// kind with three values give rows 0 and 1 with a combo box and rows 2 to 4 with editable text.
void TfrmHVImport::showMapping(const ImportMapping& mapping)
{
    tblMapping->setRowCount(0);
    const auto addRow = [this](const QString& kind, const QString& source) {
        const int row = tblMapping->rowCount();
        tblMapping->insertRow(row);
        for (const auto& [column, text] :
             {std::pair{int(colKind), kind}, std::pair{int(colSource), source}}) {
            auto* item = new QTableWidgetItem(text);
            // Kind and source are the keys tableMapping() uses to write a row back, so only the
            // last column may be edited.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            tblMapping->setItem(row, column, item);
        }
        return row;
    };
    for (const auto& [column, target] : mapping.columns) {
        const int row = addRow(kColumnKind, column);
        auto* targets = new QComboBox(tblMapping);
        targets->setObjectName(QStringLiteral("cbxTarget%1").arg(row));
        targets->addItems(ImportMapping::targets());
        targets->setCurrentIndex(targets->findText(target));
        tblMapping->setCellWidget(row, colTarget, targets);
    }
    for (auto kind = mapping.values.cbegin(); kind != mapping.values.cend(); ++kind)
        for (const auto& [source, mapped] : kind.value()) {
            const int row = addRow(kind.key(), source);
            tblMapping->setItem(row, colTarget, new QTableWidgetItem(mapped));
        }
    tblMapping->resizeColumnsToContents();
}

// Takes the preview's mapping and lays the table's last column over it. Both execute methods call
// it before the importer runs.
std::optional<ImportMapping> TfrmHVImport::tableMapping() const
{
    if (!mapping_ || mapping_->columns.isEmpty())
        return std::nullopt;
    // A copy, so that mapping_ stays as the preview returned it and entries without a row are
    // kept.
    ImportMapping m = *mapping_;
    for (int row = 0; row < tblMapping->rowCount(); ++row) {
        // Kind and source are read without a null check because showMapping() fills both cells in
        // each row it adds; a new way of adding rows must do the same.
        const QString kind = tblMapping->item(row, colKind)->text();
        const QString source = tblMapping->item(row, colSource)->text();
        if (kind == kColumnKind) {
            if (const auto* targets = qobject_cast<QComboBox*>(tblMapping->cellWidget(row, colTarget)))
                m.setTarget(source, targets->currentText());
        } else if (const QTableWidgetItem* mapped = tblMapping->item(row, colTarget)) {
            m.setValue(kind, source, mapped->text().trimmed());
        }
    }
    // Checked as a mapping file is: a code longer than a code, an unknown target.
    return ImportMapping::fromJson(m.toJson());
}

// The first preview of a file passes no mapping. A repeated one passes the edited table, and the
// table is then filled again from the mapping in the report.
void TfrmHVImport::actPreviewExecute()
{
    Import::Options options;
    options.dryRun = true;
    options.skipBad = chkSkipBad->isChecked();
    options.format = chosenFormat();
    options.mapping = tableMapping();
    options.userId = dm_->UserId();
    const QString file = txtFile->text();
    // The window's state is changed only after the run has returned. If it throws, the table, the
    // report and the remembered preview stay as they were.
    const ImportReport report = Import::run(*dm_->ADOCE(), file, options);
    mapping_ = report.mapping;
    showMapping(report.mapping);
    memReport->setPlainText(report.text() + QStringLiteral("Preview: nothing was written."));
    previewedFile_ = file;
    previewedFormat_ = cbxFormat->currentIndex();
    alMain->update();
}

// Reads the options afresh from the window, so a change to the check box or the table since the
// preview takes effect here.
void TfrmHVImport::actImportExecute()
{
    Import::Options options;
    options.skipBad = chkSkipBad->isChecked();
    options.format = chosenFormat();
    options.mapping = tableMapping();
    options.userId = dm_->UserId();
    QProgressDialog progress(QStringLiteral("Importing..."), QStringLiteral("Cancel"), 0, kProgressSteps,
                             this);
    progress.setObjectName(QStringLiteral("dlgImportProgress"));
    progress.setWindowTitle(windowTitle());
    // The progress callback lets events through during the run; being window modal, the dialog
    // keeps the user from changing the file or starting another import meanwhile.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself on reaching the maximum,
    // which can happen before the run has returned.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const auto shown = [&progress](const Import::Progress& p) {
        // Multiplying first keeps the fraction: 3000 of 12000 bytes gives 3000 * 1000 / 12000 =
        // 250 steps. A total of zero shows no progress instead of dividing by it.
        progress.setValue(p.totalBytes > 0 ? int(p.bytes * kProgressSteps / p.totalBytes) : 0);
        progress.setLabelText(QStringLiteral("Importing: %1 issues read").arg(p.issues));
        // The import runs inside this call, so a click on Cancel is noticed only if events are
        // handled here. The return value tells the importer whether to go on.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    try {
        const ImportReport report = Import::run(*dm_->ADOCE(), txtFile->text(), options, shown);
        progress.close();
        // Set only after the run has returned normally and not reset afterwards, so a later
        // refusal in the same window does not hide an earlier success from the caller.
        imported_ = true;
        memReport->setPlainText(report.text() + QStringLiteral("Imported %1.").arg(txtFile->text()));
    } catch (const ImportRefused& refused) {
        // Closed before the message, so that the modal progress dialog is not still open behind
        // it.
        progress.close();
        memReport->setPlainText(refused.report().text() + QStringLiteral("Nothing was imported."));
        MessageDlg(refused.text() +
                       QStringLiteral("  The report below says why; tick \"%1\" to import the others.")
                           .arg(chkSkipBad->text()),
                   mtError, mbOK);
    } catch (const ExchangeCancelled& cancelled) {
        progress.close();
        memReport->setPlainText(cancelled.text());
    }
    // A second import of the same file is previewed again first.
    previewedFile_.clear();
    // Reached after success, refusal and cancelling alike. An empty remembered name cannot equal
    // the text of a chosen file, so this disables Import; mapping_ and the table are kept, and the
    // next preview starts from the user's edits.
    alMain->update();
}

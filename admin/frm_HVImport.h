#pragma once

#include "data/exchange/ImportMapping.h"
#include "data/exchange/Importer.h"
#include "ui/Form.h"

class ActionList;
class FileNameEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TdmHalvorn;

// "Import": brings the defects of another tracker, a spreadsheet or a Halvorn export into the project, as
// halvorn-admin import does. The file is chosen, its format detected (or named), Preview shows what the
// import would do without writing and fills the mapping, whose values can be changed in its table; Import
// then runs it in one transaction with a progress dialog whose Cancel leaves the project as it was.
class TfrmHVImport : public Form
{
    Q_OBJECT
public:
    TfrmHVImport(QWidget* owner, TdmHalvorn* dataModule);

    // Shows the window modal; true when something was imported, so the caller reads its list again.
    static bool ShowImportWindow(QWidget* owner, TdmHalvorn* dataModule);

    bool imported() const { return imported_; }

    QLabel* lblFile;
    FileNameEdit* txtFile;
    QLabel* lblFormat;
    QComboBox* cbxFormat;
    QLabel* lblDetected;
    QCheckBox* chkSkipBad;
    QLabel* lblMapping;
    QTableWidget* tblMapping;
    QLabel* lblReport;
    QPlainTextEdit* memReport;
    QPushButton* btnPreview;
    QPushButton* btnImport;
    QPushButton* btnClose;
    ActionList* alMain;

    // The columns of the mapping's table.
    enum MappingColumn { colKind, colSource, colTarget };

private:
    void fileChanged();
    bool fileChosen() const;
    Import::Format chosenFormat() const;
    void actPreviewExecute();
    void actImportExecute();
    // The mapping as the table shows it, checked as a mapping file would be; nothing before a preview or
    // for a Halvorn export, which takes none.
    std::optional<ImportMapping> tableMapping() const;
    void showMapping(const ImportMapping& mapping);

    TdmHalvorn* dm_;
    // The preview's mapping, what the table edits, and the file and format it was made for.
    std::optional<ImportMapping> mapping_;
    QString previewedFile_;
    int previewedFormat_ = -1;
    bool imported_ = false;
};

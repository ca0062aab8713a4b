#pragma once

#include "ui/Form.h"

#include <QPointer>
#include <memory>

class ActionList;
class ComboEdit;
class DBGrid;
class DataSource;
class Dataset;
class EditBox;
class Field;
class ImageList;
class ListEditPanel;
class Memo;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TdmHalvorn;
enum class DataChange;

// "Builds": lists the project's builds, creates new ones, and keeps the release notes of the
// selected build, each tying a summary and a full text to the fixed defect it reports.
// Builds are never edited or deleted here.
class TfrmHVBuild : public Form
{
    Q_OBJECT
public:
    TfrmHVBuild(QWidget* owner, TdmHalvorn* dm);
    ~TfrmHVBuild() override;

    static void ShowBuildsWindow(QWidget* owner, TdmHalvorn* dm);

    // The defect chosen for the note being written; -1 for none.
    int SelectedDefectId = -1;

    DBGrid* dbgHVBuild;
    QLabel* lblBuildNumber;
    EditBox* txtBuildNumber;
    QToolButton* btnNewBuild;
    QTabWidget* PageControl1;
    QWidget* tsReleaseNotes;
    DBGrid* dbgHVReleaseNote;
    QToolButton* btnNew;
    QToolButton* btnEdit;
    QToolButton* btnDelete;
    QToolButton* btnSave;
    QToolButton* btnCancel;
    QLabel* lblSummary;
    QLabel* lblDefect;
    QLabel* lblFullText;
    EditBox* txtSummary;
    ComboEdit* txtDefect;
    Memo* memFullText;
    QPushButton* btnClose;
    const ImageList* ilMain;
    ActionList* alMain;
    DataSource* dsHVBuild;
    DataSource* dsHVReleaseNote;

protected:
    void formShow() override;
    bool closeQuery() override;

private:
    void dsHVBuildDataChange(DataChange reason, Field* field);
    void ShowCurrentBuild();
    void lockBuildGrid();
    bool hasBuild() const;
    bool actNewBuildEnabled() const;
    void actNewBuildExecute();
    void txtDefectButtonClick();
    bool ValidateRecord();
    void WriteRecord(Dataset& notes);

    QPointer<TdmHalvorn> dm_;
    std::unique_ptr<ImageList> images_;
    ListEditPanel* panel_;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class Action;
class ActionList;
class DBGrid;
class DataSource;
class Dataset;
class Field;
class Form;
class QCheckBox;
class QTabWidget;
class QWidget;
enum class DataChange;

// The list-and-edit pattern: a grid over one list of rows, read-only boxes under it that show the
// current row, and the actions New, Edit, Delete, Save, Cancel and Close with fixed enabling rules.
// A window is editing exactly while the list is in Edit or Insert state; there is no flag of its own.
//
// How a window (or a panel inside a bigger window) plugs in:
//   1. Create its own DataSource, DBGrid, boxes and the six actions (addActions gives them the usual
//      names, captions and pictures); bind its buttons to the actions itself.
//   2. Create one ListEditPanel(form, source, grid, actions, hooks). The panel installs the Execute
//      and Update handlers of the six actions and handles the source's data-change notices.
//   3. Register the row's boxes in tab order: addBox(box, field) for line edits, memos and combo
//      edits, addCheckBox(box, flagField) for "Y"/"N" flags. A box registered without a field gets
//      the editing look but is filled by the window in Hooks::recordShown.
//   4. Fill Hooks with the window's differences: validateRecord and writeFields are required, the
//      rest are optional. Call setRefreshWhileBusy(false) to keep the boxes still while editing.
//   5. In the window's formShow, bind the source to the data module's list; in its closeQuery,
//      return panel->closeQuery().
// While a row is pending the grid is locked, so it can never be dropped by moving the grid. A panel
// destroyed with a row still pending cancels it, so the shared list is never left half edited.
class ListEditPanel : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        Action* actNew = nullptr;
        Action* actEdit = nullptr;
        Action* actDelete = nullptr;
        Action* actSave = nullptr;
        Action* actCancel = nullptr;
        // Optional: a panel whose window closes some other way may leave it out.
        Action* actClose = nullptr;
    };
    // actNew, actEdit, actDelete, actSave, actCancel without captions on pictures 0 to 4 of the
    // list's images, and actClose captioned "Close" without a picture.
    static Actions addActions(ActionList& list);
    // Gives the page control its one page, named pageName, with the tab bar hidden. With nothing to
    // focus the page control is then no tab stop either: as one it would stop Tab.
    static QWidget* addOnlyPage(QTabWidget* pageControl, const char* pageName);

    struct Hooks
    {
        // True when the boxes may be written; shows its own messages and moves the focus.
        std::function<bool()> validateRecord;
        // Writes every box into its field of the current row, in the window's order; the panel posts.
        std::function<void(Dataset&)> writeFields;
        // After New appended the row and emptied the boxes: the window's defaults.
        std::function<void()> newRecord;
        // After SetEditMode(true) on Edit, before the focus moves and the row is put in Edit: boxes
        // that must not change get the read-only look again.
        std::function<void()> editRecord;
        // After the boxes took the editing or the read-only look.
        std::function<void(bool editing)> editModeSet;
        // After ShowCurrentRecord filled the boxes; `list` is nullptr when they were emptied.
        std::function<void(Dataset* list)> recordShown;
        // An extra condition for Delete, on the current row of a list that is bound, open and not empty.
        std::function<bool(Dataset& list)> canDelete;
        // An extra condition for New, on a list that is bound, open and not busy.
        std::function<bool(Dataset& list)> canNew;
    };

    ListEditPanel(Form* form, DataSource* source, DBGrid* grid, const Actions& actions, Hooks hooks);
    ~ListEditPanel() override;

    void addBox(QWidget* box, const QString& fieldName = {});
    void addCheckBox(QCheckBox* box, const QString& flagFieldName);
    // False: notices do not touch the boxes while a row is being inserted or edited.
    void setRefreshWhileBusy(bool refresh) { refreshWhileBusy_ = refresh; }

    DataSource* source() const { return source_; }
    DBGrid* grid() const { return grid_; }
    const Actions& actions() const { return actions_; }
    // The source's dataset, or nullptr.
    Dataset* dataSet() const;
    bool bound() const { return dataSet() != nullptr; }
    bool open() const;
    bool busy() const;
    // Bound, open and not empty.
    bool hasRecord() const;
    bool canClose() const { return !busy(); }

    void ShowCurrentRecord();
    void SetEditMode(bool editing);
    // writeFields then Post; any error makes it false without a message.
    bool WriteRecord();

    void actNewExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actSaveExecute();
    void actCancelExecute();
    void actCloseExecute();
    // For the window's closeQuery: a close with mrOk goes ahead; any other is refused while a row is
    // pending, and otherwise closes with mrOk as Close does.
    bool closeQuery();

private:
    struct Box
    {
        QPointer<QWidget> widget;
        QString fieldName;
    };
    struct Check
    {
        QPointer<QCheckBox> widget;
        QString fieldName;
    };

    void installActions();
    void dataChange(DataChange reason, Field* field);
    void lockGrid();
    void clearBoxes();
    void focusFirstChangeable();
    void focusGrid();

    Form* form_;
    QPointer<DataSource> source_;
    QPointer<DBGrid> grid_;
    QPointer<Dataset> lastDataSet_;
    Actions actions_;
    Hooks hooks_;
    std::vector<Box> boxes_;
    std::vector<Check> checks_;
    bool refreshWhileBusy_ = true;
};

#pragma once

#include "data/dataset/TextSearch.h"
#include "data/query/cls_DefectQuery.h"
#include "ui/Form.h"

#include <memory>

class ActionList;
class DataSource;
class DBGrid;
class DefectListPage;
class FindBar;
class ListOutput;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QueryController;
class TclsQueryDef;
class TdmHalvorn;
class TfrmHVDefect;

// The main window: the tool bar over the project's defect list, and the way to every other window. It
// owns the data module for the whole run. The list page, the find bar, the query controller and the
// list's output each do their part; the window wires them to its actions.
class TfrmHalvornMain : public Form
{
    Q_OBJECT
public:
    TfrmHalvornMain(QWidget* owner, std::unique_ptr<TdmHalvorn> dataModule);
    ~TfrmHalvornMain() override;

    // Shows the main window modal on the data module, which it owns and destroys.
    static void ShowMainWindow(std::unique_ptr<TdmHalvorn> dataModule);

    TdmHalvorn* dataModule() const { return dm_.get(); }

    void FormShow();
    void ShowCriteria(const QString& text);
    void tabsMainChange(int newTab);

    // The query the list shows besides the tab's own conditions (empty: the designed list), and the name
    // of the named query it is, if it is one unchanged.
    const TclsDefectQuery& Query() const;
    const QString& QueryName() const;
    // Re-reads the list with the query; a name says which named query it is.
    void ApplyQuery(const TclsDefectQuery& query, const QString& name = {});
    // Applies the named query; false (and the list as it was) when the project has none of that name.
    bool ApplyNamedQuery(const QString& name);
    // What a click on the column's title does: sorts by it, or the other way when it sorts by it already.
    void SortByColumn(int column);
    // Finds from the current row on (the one after it, or before it, when going on from a find), makes
    // the row found current and says in the status bar when there is none; false when nothing was found.
    bool FindText(const QString& text, bool fromNext, TextSearch::Direction direction);
    // Draws the list as printed (the project's caption, the criteria, the date, the titles on each page).
    int PrintList(QPrinter& printer);
    // Writes the list as shown to a CSV file; false when cancelled.
    bool ExportList(const QString& fileName);

    // The list's query definition, which the query controller keeps.
    TclsQueryDef* QueryDef;
    DataSource* dsMain;

    QToolBar* tbrMain;
    QToolButton* btnExit;
    QToolButton* btnNew;
    QToolButton* btnOpen;
    QToolButton* btnBulkChange;
    QToolButton* btnFind;
    QToolButton* btnQuery;
    QComboBox* cbxQueries;
    QToolButton* btnPrint;
    QToolButton* btnExport;
    QToolButton* btnReports;
    QToolButton* btnBuilds;
    QToolButton* btnUsers;
    QToolButton* btnCodes;
    QToolButton* btnImport;
    QToolButton* btnOptions;
    QTabWidget* pcMain;
    DefectListPage* tsMain;
    QLabel* lblCriteria;
    FindBar* pnlFind;
    QLineEdit* txtFind;
    QToolButton* btnFindNext;
    QToolButton* btnFindPrevious;
    QToolButton* btnFindClose;
    DBGrid* dbgDefects;
    QTabBar* tabsMain;
    QStatusBar* sbrMain = nullptr;
    ActionList* alMain;

protected:
    void formShow() override;
    void formClose() override;

private:
    void createActions();
    void createToolBar();
    void createPages();
    void actNewExecute();
    void actOpenExecute();
    void actReportsExecute();
    // Changes the selected defects in one step; the rows changed stay selected.
    void actBulkChangeExecute();
    void showSelectionCount();
    // The editor Open and New show: the one built ahead, or one built now.
    std::unique_ptr<TfrmHVDefect> takeEditor();
    // Builds the next editor once the events waiting now are handled, so that Open only reads and shows.
    void prepareEditorLater();

    std::unique_ptr<TdmHalvorn> dm_;
    std::unique_ptr<QueryController> query_;
    std::unique_ptr<ListOutput> output_;
    std::unique_ptr<TfrmHVDefect> preparedEditor_;
};

#pragma once

#include "data/dataset/TextSearch.h"
#include "data/query/cls_DefectQuery.h"
#include "ui/Form.h"

#include <memory>

class ActionList;
class DataSource;
class DBGrid;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TclsQueryDef;
class TdmHalvorn;

// The main window: the project's defect list with the All and In Queue tabs, and the way to every
// other window. It owns the data module for the whole run.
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
    const TclsDefectQuery& Query() const { return query_; }
    const QString& QueryName() const { return queryName_; }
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
    std::unique_ptr<TclsQueryDef> QueryDef;
    DataSource* dsMain;

    QToolBar* tbrMain;
    QToolButton* btnExit;
    QToolButton* btnNew;
    QToolButton* btnOpen;
    QToolButton* btnFind;
    QToolButton* btnQuery;
    QComboBox* cbxQueries;
    QToolButton* btnPrint;
    QToolButton* btnExport;
    QToolButton* btnBuilds;
    QToolButton* btnUsers;
    QToolButton* btnCodes;
    QToolButton* btnOptions;
    QTabWidget* pcMain;
    QWidget* tsMain;
    QLabel* lblCriteria;
    QWidget* pnlFind;
    QLineEdit* txtFind;
    QToolButton* btnFindNext;
    QToolButton* btnFindPrevious;
    QToolButton* btnFindClose;
    DBGrid* dbgDefects;
    QTabBar* tabsMain;
    QStatusBar* sbrMain;
    ActionList* alMain;

protected:
    void formShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void formClose() override;

private:
    void createActions();
    void createToolBar();
    void createPages();
    void createFindBar();
    void actNewExecute();
    void actOpenExecute();
    void actFindExecute();
    void actQueryExecute();
    void actPrintExecute();
    void actExportExecute();
    void actRefreshExecute();
    void closeFindBar();
    bool listOpen() const;
    bool listHasRows() const;
    // The list's sort keys: the query's, then the defect id, so rows alike keep one order everywhere.
    QList<TclsQueryDef::SortKey> listSortKeys() const;
    void showQuery();
    void setQuery(const TclsDefectQuery& query, const QString& name);
    QString queryKey(const char* item) const;
    void restoreQuery();
    void showSortIndicator();
    void reloadQueryNames();
    struct ShownColumn
    {
        Field* field;
        QString title;
        int width;
    };
    // The grid's columns as the user sees them: in their order, hidden ones left out.
    QList<ShownColumn> shownColumns() const;

    std::unique_ptr<TdmHalvorn> dm_;
    TclsDefectQuery query_;
    QString queryName_;
    TextSearch search_;
};

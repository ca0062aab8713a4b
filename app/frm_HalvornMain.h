#pragma once

#include "ui/Form.h"

#include <memory>

class ActionList;
class DataSource;
class DBGrid;
class QLabel;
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

    std::unique_ptr<TclsQueryDef> QueryDef;
    DataSource* dsMain;

    QToolBar* tbrMain;
    QToolButton* btnExit;
    QToolButton* btnNew;
    QToolButton* btnOpen;
    QToolButton* btnFind;
    QToolButton* btnQuery;
    QToolButton* btnPrint;
    QToolButton* btnExport;
    QToolButton* btnBuilds;
    QToolButton* btnUsers;
    QToolButton* btnCodes;
    QToolButton* btnOptions;
    QTabWidget* pcMain;
    QWidget* tsMain;
    QLabel* lblCriteria;
    DBGrid* dbgDefects;
    QTabBar* tabsMain;
    QStatusBar* sbrMain;
    ActionList* alMain;

protected:
    void formShow() override;

private:
    void createActions();
    void createToolBar();
    void createPages();
    void actNewExecute();
    void actOpenExecute();
    bool listOpen() const;

    std::unique_ptr<TdmHalvorn> dm_;
};

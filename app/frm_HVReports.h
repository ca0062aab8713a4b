#pragma once

#include "data/project/DefectReports.h"
#include "data/query/ReportChoices.h"
#include "data/query/cls_DefectQuery.h"
#include "ui/Form.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPainter;
class QPrinter;
class QPushButton;
class QRect;
class QTabWidget;
class QTableWidget;
class TdmHalvorn;

// The project at a glance: the defects of the main window's current list counted by one or two of their
// classifications, their trend over time, per build and by age, each as a table and a chart. Every figure
// is computed by the database.
class TfrmHVReports : public Form
{
    Q_OBJECT
public:
    // What the window works on: the list's definition (tab and query), its query and criteria line, and
    // how a query goes back to the main list.
    struct Scope
    {
        TclsQueryDef list;
        TclsDefectQuery query;
        QString criteria;
        std::function<void(const TclsDefectQuery&)> applyQuery;
    };

    TfrmHVReports(QWidget* owner, TdmHalvorn* dm, Scope scope);
    ~TfrmHVReports() override;

    static void ShowReportsWindow(QWidget* owner, TdmHalvorn* dm, Scope scope);

    // The choices the window opens with for the project, as a named query keeps them, and their
    // remembering in their place (a choice the window does not know leaves the remembered one).
    static ReportChoices RememberedChoices(const TdmHalvorn& dm);
    static void RememberChoices(const TdmHalvorn& dm, const ReportChoices& choices);

    // The page shown as a table: its titles, then its rows, each cell as shown.
    QList<QStringList> PageTable() const;
    // The current page as tab-separated text, as Copy puts it on the clipboard.
    QString PageText() const;
    // Writes the current page: a table to .csv, a chart to .png, .svg or .pdf (the table and the chart).
    void ExportPage(const QString& fileName) const;
    // Draws the current page as printed (the project, the criteria, the date, the table and the chart).
    void PrintPage(QPrinter& printer) const;
    // Applies the conditions of the counts cell to the main list and closes the window.
    void ApplyCell(int row, int column);

    QLabel* lblCriteria;
    QTabWidget* pcReports;
    QWidget* tsCounts;
    QWidget* tsTrend;
    QWidget* tsBuilds;
    QWidget* tsAge;
    QComboBox* cbxRows;
    QComboBox* cbxColumns;
    QTableWidget* grdCounts;
    QChartView* chvCounts;
    QDateEdit* dtpTrendFrom;
    QDateEdit* dtpTrendTo;
    QComboBox* cbxTrendStep;
    QTableWidget* grdTrend;
    QChartView* chvTrend;
    QTableWidget* grdBuilds;
    QChartView* chvBuilds;
    QTableWidget* grdAge;
    QChartView* chvAge;
    QPushButton* btnCopy;
    QPushButton* btnExport;
    QPushButton* btnPrint;
    QPushButton* btnClose;

protected:
    void formClose() override;

private:
    QWidget* createCountsPage();
    QWidget* createTrendPage();
    QWidget* createBuildsPage();
    QWidget* createAgePage();
    void refreshPage();
    void refreshCounts();
    void refreshTrend();
    void refreshBuilds();
    void refreshAge();
    void restoreChoices();
    void rememberChoices() const;
    QTableWidget* pageGrid() const;
    QChartView* pageChart() const;
    void paintPage(QPainter& painter, const QRect& page) const;
    // Prepares a chart: the platform's colours, the legend hiding a series on a click, values on hover.
    void styleChart(QChart* chart) const;
    std::optional<DefectReports::Grouping> columnGrouping() const;

    TdmHalvorn* dm_;
    Scope scope_;
    std::unique_ptr<DefectReports> reports_;
    DefectReports::Counts counts_;
    bool restoring_ = false;
};

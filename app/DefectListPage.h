#pragma once

#include "data/query/cls_QueryDef.h"

#include <QList>
#include <QString>
#include <QWidget>

class ActionList;
class DataSource;
class Dataset;
class DBGrid;
class Field;
class FindBar;
class ListReader;
class QLabel;
class QTabBar;

// The main window's one page: the criteria line, the find bar, the defect grid and the All and In Queue
// tabs along its foot. What the list holds and how it is ordered is the query controller's business.
class DefectListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kInQueueTab = 1;

    // The find bar binds its buttons to the window's find actions.
    DefectListPage(QWidget* parent, ActionList& actions);

    void ShowCriteria(const QString& text);
    // The title of the first key's column shows the arrow of its direction; no arrow without keys.
    void showSortIndicator(const QList<TclsQueryDef::SortKey>& keys);

    bool listOpen() const;
    bool listHasRows() const;

    // The defect ids of the list's rows in their order, and the current row's place among them (-1: none).
    QList<int> shownIds() const;
    int currentRow() const;

    struct ShownColumn
    {
        Field* field;
        QString title;
        int width;
    };
    // The grid's columns as the user sees them: in their order, hidden ones left out.
    QList<ShownColumn> shownColumns() const;

    DataSource* dsMain;
    QLabel* lblCriteria;
    FindBar* pnlFind;
    // Reads the rest of the list behind its first screen.
    ListReader* reader;
    DBGrid* dbgDefects;
    QTabBar* tabsMain;

signals:
    // Enter on the list or a double-click on a row.
    void openRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable QList<int> shownIds_;
    mutable const Dataset* idsOf_ = nullptr;
    mutable quint64 idsVersion_ = 0;
};

#pragma once

#include "data/query/cls_DefectQuery.h"
#include "data/query/cls_QueryDef.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class DefectListPage;
class QComboBox;
class TdmHalvorn;
class TStrings;

// What the main list shows and in which order: the tab's conditions, the query the user applied (from
// the Query dialog or a named query) and the sort from the column titles, composed into the list's SQL;
// the criteria line that says it; and the query remembered for the project from one run to the next.
class QueryController : public QObject
{
    Q_OBJECT
public:
    // `window` owns the dialogs and names the remembered settings; `namedQueries` is the drop-down of
    // the project's named queries.
    QueryController(QWidget& window, TdmHalvorn& dataModule, DefectListPage& page, QComboBox& namedQueries);
    ~QueryController() override;

    TclsQueryDef& queryDef() { return *queryDef_; }

    // Sets up the list's definition and opens the list once, on the tab given, with the remembered query.
    void Start(int tab);
    // Remembers the query and its name for the project.
    void Remember() const;

    void tabsMainChange(int newTab);
    const TclsDefectQuery& Query() const { return query_; }
    const QString& QueryName() const { return queryName_; }
    // Re-reads the list with the query; a name says which named query it is.
    void ApplyQuery(const TclsDefectQuery& query, const QString& name = {});
    // Applies the named query; false (and the list as it was) when the project has none of that name.
    bool ApplyNamedQuery(const QString& name);
    // What a click on the column's title does: sorts by it, or the other way when it sorts by it already.
    void SortByColumn(int column);
    // The Query dialog on the query the list shows.
    void ExecuteQueryDialog();
    // Reads the list again with the same SQL; the current defect stays current.
    void Refresh();
    // Reads the project's named queries into the drop-down when they changed.
    void reloadQueryNames();

private:
    // The list's sort keys: the query's, then the defect id, so rows alike keep one order everywhere.
    QList<TclsQueryDef::SortKey> listSortKeys() const;
    void showQuery();
    // The name of the user or build with the id, from the list that `load` fills, read once into `read`.
    static QString nameById(TdmHalvorn& dm, std::optional<QHash<int, QString>>& read,
                            void (TdmHalvorn::*load)(TStrings&), int id);
    void setQuery(const TclsDefectQuery& query, const QString& name);
    QString queryKey(const char* item) const;
    void restoreQuery();

    QWidget& window_;
    TdmHalvorn& dm_;
    DefectListPage& page_;
    QComboBox& cbxQueries_;
    std::unique_ptr<TclsQueryDef> queryDef_;
    TclsDefectQuery query_;
    QString queryName_;
};

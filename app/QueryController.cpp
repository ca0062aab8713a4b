#include "app/QueryController.h"

#include "app/DefectListPage.h"
#include "app/ListReader.h"
#include "app/frm_HVQuery.h"
#include "app/frm_HVReports.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/DefectListQuery.h"
#include "data/query/NamedQueries.h"
#include "ui/DBGrid.h"
#include "ui/Guarded.h"
#include "ui/MessageDlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTabBar>
#include <optional>

QueryController::QueryController(QWidget& window, TdmHalvorn& dataModule, DefectListPage& page,
                                 QComboBox& namedQueries)
    : QObject(nullptr), window_(window), dm_(dataModule), page_(page), cbxQueries_(namedQueries),
      queryDef_(std::make_unique<TclsQueryDef>())
{
    connect(&cbxQueries_, &QComboBox::activated, this, [this](int index) {
        const QString name = cbxQueries_.itemText(index);
        bool applied = false;
        runGuarded([&] {
            applied = ApplyNamedQuery(name);
            if (!applied) {
                // Gone from the drop-down before the box says so.
                reloadQueryNames();
                MessageDlg(QStringLiteral("There is no query named \"%1\" any more.").arg(name), mtError,
                           mbOK);
            }
        });
        // Unless the query was applied, the drop-down goes back to the one the list shows.
        if (!applied)
            runGuarded([this] { showQuery(); });
    });
    connect(page_.dbgDefects->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { runGuarded([&] { SortByColumn(column); }); });
    // The list's grid is rebuilt on every re-read; its sort indicator follows.
    connect(page_.dsMain, &DataSource::dataChange, this,
            [this] { page_.showSortIndicator(query_.SortKeys); });
    connect(page_.tabsMain, &QTabBar::currentChanged, this,
            [this](int index) { runGuarded([&] { tabsMainChange(index); }); });
}

QueryController::~QueryController() = default;

void QueryController::Start(int tab)
{
    DefectListQuery::Define(*queryDef_);
    page_.ShowCriteria(QStringLiteral("N/A"));
    restoreQuery();
    {
        const QSignalBlocker quiet(page_.tabsMain);
        page_.tabsMain->setCurrentIndex(tab);
    }
    tabsMainChange(tab);
}

void QueryController::Remember() const
{
    UserSettings::setValue(queryKey("Query"), query_.IsEmpty() ? QString() : query_.ToText());
    UserSettings::setValue(queryKey("QueryName"), queryName_);
}

void QueryController::tabsMainChange(int newTab)
{
    DefectListQuery::SetTab(*queryDef_, newTab == DefectListPage::kInQueueTab, dm_.UserId());
    page_.dsMain->setDataSet(dm_.OpenDefectList(*queryDef_));
}

QList<TclsQueryDef::SortKey> QueryController::listSortKeys() const
{
    return DefectListQuery::SortKeys(query_.SortKeys);
}

void QueryController::ApplyQuery(const TclsDefectQuery& query, const QString& name)
{
    const TclsDefectQuery before = query_;
    const QString nameBefore = queryName_;
    setQuery(query, name);
    try {
        page_.dsMain->setDataSet(dm_.OpenDefectList(*queryDef_));
    } catch (const DatabaseError& refused) {
        // The engine refuses the query (a text too long to look for, too many values): the list and the
        // criteria line go back to the query they showed, and the message says why.
        setQuery(before, nameBefore);
        page_.dsMain->setDataSet(dm_.OpenDefectList(*queryDef_));
        throw DatabaseError(
            QStringLiteral("The list cannot be read with this query: %1").arg(refused.text()));
    }
    if (name.isEmpty())
        return;
    // A named query brings back the report that was kept with it, for the next opening of Reports.
    try {
        if (const std::optional<ReportChoices> report = NamedQueries(*dm_.ADOCE(), dm_.UserId()).Report(name))
            TfrmHVReports::RememberChoices(dm_, *report);
    } catch (const DatabaseError&) {
        // The list shows the query; only the report's choices stay as they were.
    }
}

void QueryController::setQuery(const TclsDefectQuery& query, const QString& name)
{
    TclsDefectQuery applied = query;
    // A saved order may name a column the list no longer has; it orders nothing.
    const Dataset* list = dm_.qryHVDefectList();
    applied.SortKeys.erase(std::remove_if(applied.SortKeys.begin(), applied.SortKeys.end(),
                                          [list](const auto& k) { return !list->findField(k.Column); }),
                           applied.SortKeys.end());
    applied.ApplyTo(*queryDef_, dm_.ADOCE()->engine(), dm_.Links().available(*dm_.ADOCE()));
    query_ = applied;
    queryName_ = name;
    queryDef_->SortKeys = listSortKeys();
    showQuery();
}

QString QueryController::queryKey(const char* item) const
{
    // A query names the codes, users and builds of one project.
    return UserSettings::windowKey(
        window_.objectName(),
        QStringLiteral("%1/%2").arg(QLatin1String(item), AppPaths::upperAscii(dm_.ProjectName())));
}

void QueryController::restoreQuery()
{
    const QString text = UserSettings::value(queryKey("Query")).toString();
    if (text.isEmpty())
        return;
    TclsDefectQuery remembered;
    try {
        remembered = TclsDefectQuery::FromText(text);
    } catch (const DatabaseError&) {
        return; // a remembered query this version cannot read is forgotten
    }
    QString name = UserSettings::value(queryKey("QueryName")).toString();
    try {
        reloadQueryNames();
        if (cbxQueries_.findText(name, Qt::MatchFixedString) < 0)
            name.clear(); // renamed or deleted meanwhile
    } catch (const DatabaseError&) {
        // The names cannot be read just now: the query and its name stay, the drop-down reads them when
        // it opens.
    }
    setQuery(remembered, name);
}

bool QueryController::ApplyNamedQuery(const QString& name)
{
    const std::optional<TclsDefectQuery> query = NamedQueries(*dm_.ADOCE(), dm_.UserId()).Load(name);
    if (!query)
        return false;
    ApplyQuery(*query, name);
    return true;
}

void QueryController::SortByColumn(int column)
{
    const Field* f = page_.dbgDefects->columnField(column);
    if (!f || !page_.listOpen() || !page_.reader->waitForWholeList())
        return;
    QList<TclsQueryDef::SortKey>& keys = query_.SortKeys;
    if (!keys.isEmpty() && keys.first().Column == f->fieldName()) {
        keys.first().Descending = !keys.first().Descending;
    } else {
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [f](const auto& k) { return k.Column == f->fieldName(); }),
                   keys.end());
        keys.prepend({f->fieldName(), false});
        while (keys.size() > TclsDefectQuery::kMaxSortKeys)
            keys.removeLast();
    }
    queryName_.clear();
    queryDef_->SortKeys = listSortKeys();
    // The rows are in memory: a new order reads nothing again.
    page_.dsMain->dataSet()->setSortOrder(queryDef_->SortKeys);
    showQuery();
}

void QueryController::showQuery()
{
    page_.showSortIndicator(query_.SortKeys);
    if (cbxQueries_.currentText() != queryName_ || queryName_.isEmpty()) {
        const int index = queryName_.isEmpty() ? -1 : cbxQueries_.findText(queryName_, Qt::MatchFixedString);
        cbxQueries_.setCurrentIndex(index);
    }
    if (query_.IsEmpty()) {
        page_.ShowCriteria(QStringLiteral("N/A"));
        return;
    }
    // Each list is read the first time the words need it: an order alone (a click on a column title)
    // reads none of them.
    QHash<QString, QHash<QString, QString>> codes; // by code type, then upper-cased code
    std::optional<QHash<int, QString>> userNames;
    std::optional<QHash<int, QString>> buildNumbers;
    const Dataset* list = dm_.qryHVDefectList();
    TclsDefectQuery::Names names;
    names.code = [&](const QString& type, const QString& code) {
        auto known = codes.find(type);
        if (known == codes.end()) {
            TStringList loaded;
            dm_.LoadAllCodes(loaded, type);
            known = codes.insert(type, {});
            for (int i = 0; i < loaded.Count(); ++i)
                known->insert(loaded.Objects(i)->Value.toUpper(), loaded.Strings(i));
        }
        return known->value(code.toUpper());
    };
    TdmHalvorn* dm = &dm_;
    names.user = [dm, &userNames](int id) {
        return nameById(*dm, userNames, &TdmHalvorn::LoadUsers, id);
    };
    names.build = [dm, &buildNumbers](int id) {
        return nameById(*dm, buildNumbers, &TdmHalvorn::LoadBuilds, id);
    };
    names.column = [list](const QString& column) {
        const Field* f = list->findField(column);
        return f ? f->displayLabel() : QString();
    };
    page_.ShowCriteria(query_.Describe(names));
}

QString QueryController::nameById(TdmHalvorn& dm, std::optional<QHash<int, QString>>& read,
                                  void (TdmHalvorn::*load)(TStrings&), int id)
{
    if (!read) {
        TStringList loaded;
        (dm.*load)(loaded);
        read.emplace();
        for (int i = 0; i < loaded.Count(); ++i)
            read->insert(loaded.Objects(i)->AsInteger(), loaded.Strings(i));
    }
    return read->value(id);
}

void QueryController::reloadQueryNames()
{
    const QStringList names = NamedQueries(*dm_.ADOCE(), dm_.UserId()).Names();
    QStringList shown;
    for (int i = 0; i < cbxQueries_.count(); ++i)
        shown << cbxQueries_.itemText(i);
    if (names == shown)
        return;
    const QSignalBlocker quiet(&cbxQueries_);
    cbxQueries_.clear();
    cbxQueries_.addItems(names);
    cbxQueries_.setCurrentIndex(
        queryName_.isEmpty() ? -1 : cbxQueries_.findText(queryName_, Qt::MatchFixedString));
}

void QueryController::ExecuteQueryDialog()
{
    TclsDefectQuery query = query_;
    QString name = queryName_;
    const TfrmHVQuery::Outcome outcome = TfrmHVQuery::ExecuteQuery(&window_, &dm_, query, name);
    reloadQueryNames();
    if (outcome == TfrmHVQuery::Outcome::Applied) {
        ApplyQuery(query, name);
    } else if (outcome == TfrmHVQuery::Outcome::Cleared) {
        ApplyQuery({});
    } else {
        // Renamed in the dialog, the applied query keeps its place under the new name.
        queryName_ = name;
        if (!queryName_.isEmpty() && cbxQueries_.findText(queryName_, Qt::MatchFixedString) < 0)
            queryName_.clear(); // deleted in the dialog, or by another copy
        showQuery();
    }
}

void QueryController::Refresh()
{
    Dataset* list = dm_.qryHVDefectList();
    const QVariant current =
        page_.listHasRows() ? list->fieldByName(QStringLiteral("HV_DEFECT_ID")).value() : QVariant();
    reloadQueryNames();
    page_.dsMain->setDataSet(dm_.OpenDefectList(*queryDef_));
    if (current.isValid())
        list->locate(QStringLiteral("HV_DEFECT_ID"), current);
    showQuery();
}

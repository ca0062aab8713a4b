#include "data/engine/postgres/PostgresListReader.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/ShortKeys.h"
#include "data/engine/postgres/PostgresCatalog.h"
#include "data/engine/postgres/PostgresParameters.h"

#include <QByteArray>
#include <QHash>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace postgres {

namespace {

// The distinct values of a column of references, numbered in the order first met. A column holds few
// of them (codes, users, builds) and neighbouring rows often repeat one, so the search is short.
class References
{
public:
    int slot(const char* value, int length)
    {
        // Keys of a few digits, as ids are, index a table directly.
        if (length > 0 && length <= 5) {
            int id = 0;
            bool digits = true;
            for (int i = 0; i < length && digits; ++i) {
                digits = value[i] >= '0' && value[i] <= '9' && !(i == 0 && value[i] == '0' && length > 1);
                id = id * 10 + (value[i] - '0');
            }
            if (digits) {
                if (size_t(id) >= byNumber_.size())
                    byNumber_.resize(size_t(id) + 1, -1);
                int& found = byNumber_[size_t(id)];
                if (found < 0)
                    found = add(value, length);
                return found;
            }
        }
        if (quint64 key; ShortKeys::pack(value, length, key)) {
            if (const int* found = short_.find(key))
                return *found;
            return short_.insert(key, add(value, length));
        }
        const QByteArray ref = QByteArray::fromRawData(value, length);
        if (last_ >= 0 && values_[size_t(last_)] == ref)
            return last_;
        int found = -1;
        if (values_.size() <= kLinear) {
            for (size_t i = 0; i < values_.size() && found < 0; ++i)
                if (values_[i] == ref)
                    found = int(i);
        } else {
            found = index_.value(ref, -1);
        }
        if (found < 0)
            found = add(value, length);
        last_ = found;
        return found;
    }
    const std::vector<QByteArray>& values() const { return values_; }

private:
    int add(const char* value, int length)
    {
        const int found = int(values_.size());
        values_.emplace_back(value, length);
        if (values_.size() > kLinear) {
            if (index_.isEmpty())
                for (size_t i = 0; i < values_.size(); ++i)
                    index_.insert(values_[i], int(i));
            else
                index_.insert(values_.back(), found);
        }
        return found;
    }

    static constexpr size_t kLinear = 16;
    ShortKeys::Table<int> short_;
    std::vector<QByteArray> values_;
    std::vector<int> byNumber_;
    QHash<QByteArray, int> index_;
    int last_ = -1;
};

bool isTextType(Oid type)
{
    return type == kTextOid || type == kVarcharOid || type == kBpcharOid;
}

bool isText(const QString& declaredType)
{
    return declaredType.contains(QLatin1String("char"), Qt::CaseInsensitive) ||
           declaredType.contains(QLatin1String("text"), Qt::CaseInsensitive);
}

void addCell(RowStore::Builder& b, const Result& r, int row, int i, Oid type, bool lazyBlob)
{
    if (r.isNull(row, i)) {
        b.addNull();
        return;
    }
    const char* v = r.value(row, i);
    if (lazyBlob) {
        b.addLazyBlob(std::strtoll(v, nullptr, 10));
        return;
    }
    switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        b.addInteger(std::strtoll(v, nullptr, 10));
        break;
    case kBoolOid:
        b.addInteger(v[0] == 't' ? 1 : 0);
        break;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        b.addReal(std::strtod(v, nullptr));
        break;
    case kByteaOid: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &size);
        if (!bytes)
            throw DatabaseError(QStringLiteral("Out of memory while reading a blob."));
        b.addBlob(reinterpret_cast<const char*>(bytes), int(size));
        PQfreemem(bytes);
        break;
    }
    default:
        b.addText(v, r.length(row, i));
        break;
    }
}

void addCell(RowStore::Builder& b, const Result& r, int row, int i, bool lazyBlob)
{
    addCell(b, r, row, i, PQftype(r.get(), i), lazyBlob);
}

// How one looked-up column asks for the cells of its references.
struct LookupQuery
{
    QString sql;
    QString codeType;       // for codes
    bool textValue = false; // the looked-up column is text: asked together with the others that are
};

// None when the tables are not of the shape whose look-up this reproduces; `refType` is the type of the
// rows' references.
std::optional<LookupQuery> lookupQuery(const Link& link, Catalog& catalog, const ListLookup& l, Oid refType)
{
    const bool code = !l.TypeColumn.isEmpty();
    QString primaryKey;
    QString primaryKeySql;
    QString keyType;
    bool textValue = false;
    for (const SqlEngine::TableColumn& c : catalog.tableColumns(link, l.Table)) {
        if (c.primaryKey && primaryKey.isEmpty()) {
            primaryKey = c.name;
            primaryKeySql = c.sqlName;
        }
        if (c.name.compare(l.KeyColumn, Qt::CaseInsensitive) == 0)
            keyType = c.declaredType;
        if (c.name.compare(l.ValueColumn, Qt::CaseInsensitive) == 0)
            textValue = isText(c.declaredType);
    }
    const bool integerRef = refType == kInt2Oid || refType == kInt4Oid || refType == kInt8Oid;
    if (primaryKey.isEmpty() || keyType.isEmpty() ||
        (code ? !isText(keyType) || integerRef
              : !integerRef || l.KeyColumn.compare(primaryKey, Qt::CaseInsensitive) != 0))
        return std::nullopt;
    // All references travel as one bound array; each answer comes back with its place in it.
    if (code)
        return LookupQuery{
            QStringLiteral("SELECT r.hv_place, (SELECT c.%1 FROM %2 c WHERE c.%3 = r.hv_ref AND c.%4 = $2 "
                           "ORDER BY %5 LIMIT 1) "
                           "FROM unnest($1::text[]) WITH ORDINALITY r(hv_ref, hv_place)")
                .arg(l.ValueColumn, l.Table, l.KeyColumn, l.TypeColumn,
                     codeOrder(QStringLiteral("c.") + l.ValueColumn, QStringLiteral("c.") + primaryKeySql)),
            l.CodeType, textValue};
    return LookupQuery{
        QStringLiteral("SELECT r.hv_place, t.%1 FROM unnest($1::bigint[]) WITH ORDINALITY r(hv_ref, "
                       "hv_place) LEFT JOIN %2 t ON t.%3 = r.hv_ref")
            .arg(l.ValueColumn, l.Table, l.KeyColumn),
        QString(), textValue};
}

// The references from `from` on as one array of the server's text form.
QString arrayOf(const std::vector<QByteArray>& references, size_t from)
{
    QByteArray array = "{";
    for (size_t i = from; i < references.size(); ++i) {
        if (array.size() > 1)
            array += ',';
        QByteArray element = references[i];
        element.replace('\\', "\\\\").replace('"', "\\\"");
        array += '"' + element + '"';
    }
    array += '}';
    return QString::fromUtf8(array);
}

// The answers' rows from `first` to `last` (exclusive) as cells of the references from `from` on: each row
// has the reference's place (from 1) in column `placeColumn` and its cell in the next one.
void storeAnswers(const Result& answers, int first, int last, int placeColumn, size_t from,
                  std::vector<QByteArray>& cells, std::deque<QString>& shared)
{
    const int valueColumn = placeColumn + 1;
    RowStore::Builder b;
    for (int row = first; row < last; ++row) {
        const qint64 place = std::strtoll(answers.value(row, placeColumn), nullptr, 10) - 1 + qint64(from);
        if (place < qint64(from) || place >= qint64(cells.size()))
            continue;
        b.clear();
        if (!answers.isNull(row, valueColumn) && isTextType(PQftype(answers.get(), valueColumn)) &&
            answers.length(row, valueColumn) > 4) {
            // Held once for every row that shows it.
            shared.push_back(
                QString::fromUtf8(answers.value(row, valueColumn), answers.length(row, valueColumn)));
            b.addSharedText(&shared.back());
        } else {
            addCell(b, answers, row, valueColumn, false);
        }
        cells[size_t(place)] = b.take();
    }
}

// The query's statement with its parameters numbered from `first` + 1 on.
QString renumbered(const LookupQuery& query, int first)
{
    QString sql = query.sql;
    sql.replace(QLatin1String("$2"), QStringLiteral("$%1").arg(first + 2));
    return sql.replace(QLatin1String("$1::"), QStringLiteral("$%1::").arg(first + 1));
}

// One column's look-up: the cells of the references that `cells` does not hold yet, asked of the server.
struct PendingLookUp
{
    const LookupQuery* query;
    const std::vector<QByteArray>* references;
    std::vector<QByteArray>* cells;
    size_t from;
};

// The looked-up cells of the references new to each column, in one exchange with the server for all the
// columns whose cells are text, and one for each of the others.
void lookUp(const Link& link, std::vector<PendingLookUp> pending, std::deque<QString>& shared)
{
    for (PendingLookUp& p : pending) {
        p.from = p.cells->size();
        p.cells->resize(p.references->size(), QByteArray(1, char(RowStore::Null)));
    }
    QStringList together;
    Params params;
    std::vector<const PendingLookUp*> joined;
    for (const PendingLookUp& p : pending) {
        if (p.from >= p.references->size())
            continue;
        if (!p.query->textValue) {
            Params own;
            own.add(arrayOf(*p.references, p.from));
            if (!p.query->codeType.isNull())
                own.add(p.query->codeType);
            const Result answers = run(link, p.query->sql, std::move(own));
            storeAnswers(answers, 0, answers.rows(), 0, p.from, *p.cells, shared);
            continue;
        }
        together << QStringLiteral("SELECT %1 AS hv_lookup, q.* FROM (%2) q")
                        .arg(joined.size())
                        .arg(renumbered(*p.query, params.count()));
        params.add(arrayOf(*p.references, p.from));
        if (!p.query->codeType.isNull())
            params.add(p.query->codeType);
        joined.push_back(&p);
    }
    if (joined.empty())
        return;
    const Result answers = run(link, together.join(QStringLiteral(" UNION ALL ")), std::move(params));
    // Each column's answers in a run of their own; the runs may come in any order.
    for (int row = 0; row < answers.rows();) {
        const qint64 k = std::strtoll(answers.value(row, 0), nullptr, 10);
        int end = row + 1;
        while (end < answers.rows() && std::strtoll(answers.value(end, 0), nullptr, 10) == k)
            ++end;
        if (k >= 0 && size_t(k) < joined.size())
            storeAnswers(answers, row, end, 1, joined[size_t(k)]->from, *joined[size_t(k)]->cells, shared);
        row = end;
    }
}

// The list's rows, result by result, without the looked-up columns of the statement; each looked-up
// column asks once for the references that its earlier results did not hold (the server's own
// comparison, so its collation decides what matches); the descriptions are held once and shared by
// the rows.
class LookedUpRows
{
public:
    explicit LookedUpRows(const ListPlan& list) : plan_(list.columns) {}

    // False when the tables are not of the shape that this reproduces; `described` gives the
    // statement's columns. Sets the store's columns.
    bool begin(const Link& link, Catalog& catalog, const Result& described, RowStore& out)
    {
        queries_.assign(plan_.size(), std::nullopt);
        references_.assign(plan_.size(), References());
        cells_.assign(plan_.size(), {});
        places_.assign(plan_.size(), {});
        types_.clear();
        for (size_t i = 0; i < plan_.size(); ++i) {
            const Oid type = PQftype(described.get(), plan_[i].column);
            types_.push_back(type);
            if (plan_[i].lookup && !(queries_[i] = lookupQuery(link, catalog, *plan_[i].lookup, type)))
                return false;
        }
        out.columns.clear();
        for (const ListPlan::Column& c : plan_)
            out.columns << (c.lookup ? c.lookup->ResultName : columnName(PQfname(described.get(), c.column)));
        out.lazyBlobColumns.assign(plan_.size(), false);
        out.rows.clear();
        shared_ = std::make_shared<std::deque<QString>>();
        out.sharedTexts = shared_;
        chunks_ = std::make_shared<RowStore::Chunks>();
        out.rowChunks = chunks_;
        return true;
    }

    void append(const Link& link, const Result& r, RowStore& out)
    {
        lookUp(link, r);
        build(r, 0, r.rows(), out);
    }

    // For each looked-up column, the number of each row's reference among the column's distinct
    // references (-1 for none), and the cells of the references new among them, asked of the server. One
    // pass reads them all, row by row, as the result lies in memory.
    void lookUp(const Link& link, const Result& r)
    {
        const int rows = r.rows();
        for (size_t i = 0; i < plan_.size(); ++i) {
            if (!plan_[i].lookup)
                continue;
            std::vector<int>& places = places_[i];
            places.resize(size_t(rows));
            for (int row = 0; row < rows; ++row)
                places[size_t(row)] =
                    r.isNull(row, plan_[i].column)
                        ? -1
                        : references_[i].slot(r.value(row, plan_[i].column), r.length(row, plan_[i].column));
        }
        std::vector<PendingLookUp> pending;
        for (size_t i = 0; i < plan_.size(); ++i)
            if (queries_[i] && cells_[i].size() < references_[i].values().size())
                pending.push_back({&*queries_[i], &references_[i].values(), &cells_[i], 0});
        if (!pending.empty())
            postgres::lookUp(link, std::move(pending), *shared_);
    }

    // `count` rows of `r` from `from` on; lookUp placed their references.
    void build(const Result& r, int from, int count, RowStore& out)
    {
        // Grown by half again at least, not slice by slice: a list read in slices would move all its
        // rows at each one.
        if (out.rows.capacity() < out.rows.size() + size_t(count))
            out.rows.reserve(std::max(out.rows.size() + size_t(count), out.rows.capacity() * 3 / 2));
        RowStore::Builder b;
        b.carveFrom(chunks_);
        for (int row = from; row < from + count; ++row) {
            b.clear();
            for (size_t i = 0; i < plan_.size(); ++i) {
                if (!plan_[i].lookup) {
                    addCell(b, r, row, plan_[i].column, types_[i], false);
                } else if (const int slot = places_[i][size_t(row)]; slot < 0) {
                    b.addNull();
                } else {
                    b.addCell(cells_[i][size_t(slot)]);
                }
            }
            out.rows.push_back(b.take());
        }
    }

private:
    std::vector<ListPlan::Column> plan_;
    std::vector<std::optional<LookupQuery>> queries_;
    std::vector<References> references_;
    std::vector<std::vector<QByteArray>> cells_;
    std::vector<std::vector<int>> places_;
    std::vector<Oid> types_;
    std::shared_ptr<std::deque<QString>> shared_;
    std::shared_ptr<RowStore::Chunks> chunks_;
};

void ignoreNotice(void*, const char*) {}

// A second connection to the database of `conn`, with the same settings as it was opened with (its
// login among them); null when the server does not take one.
PGconn* connectLike(PGconn* conn)
{
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfo(conn), PQconninfoFree);
    if (!options)
        return nullptr;
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (o->val && *o->val) {
            keywords.push_back(o->keyword);
            values.push_back(o->val);
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* own = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (PQstatus(own) != CONNECTION_OK) {
        PQfinish(own);
        return nullptr;
    }
    PQsetNoticeProcessor(own, ignoreNotice, nullptr);
    return own;
}

constexpr const char* kCursor = "halvorn_list";

// Reads the list through the cursor of its own connection. Once the last rows are read, or when it is
// dropped before, it ends the transaction and keeps the connection for the next list.
class ListStream final : public SqlEngine::ListCursor
{
public:
    ListStream(PGconn* own, qint64 waitMs, LookedUpRows rows, std::shared_ptr<ListLink> spare)
        : own_(own), waitMs_(waitMs), rows_(std::move(rows)), spare_(std::move(spare))
    {
    }
    // A newer read drops this one: it reads on the same connection.
    ~ListStream() override
    {
        if (own_)
            finish();
    }
    ListStream(const ListStream&) = delete;
    ListStream& operator=(const ListStream&) = delete;

    // The next slice is asked for as soon as a slice has come, so that the server reads it while this
    // one is made into rows. A slice larger than a later fetch asks for is handed out over several.
    bool fetch(RowStore& out, int rows) override
    {
        if (!own_)
            return false;
        rows = std::max(1, rows);
        const Link link{own_, waitMs_};
        if (!held_) {
            const bool wasAhead = std::exchange(ahead_, false);
            const int asked = wasAhead ? aheadRows_ : rows;
            held_.emplace(wasAhead ? collectAhead(link) : execScript(link, fetchStatement(rows)));
            heldFrom_ = 0;
            // The look-ups go on the link before the next slice is asked for: one statement at a time.
            rows_.lookUp(link, *held_);
            heldIsLast_ = held_->rows() < asked;
            if (!heldIsLast_) {
                sendAhead(link, fetchStatement(rows));
                ahead_ = true;
                aheadRows_ = rows;
            }
        }
        const int count = std::min(rows, held_->rows() - heldFrom_);
        rows_.build(*held_, heldFrom_, count, out);
        heldFrom_ += count;
        if (heldFrom_ < held_->rows())
            return true;
        held_.reset();
        if (!heldIsLast_)
            return true;
        finish();
        return false;
    }

private:
    // Ends the transaction, which closes the cursor, and keeps the connection for the next list.
    void finish() noexcept
    {
        // A slice asked for ahead is taken and dropped; the link is free again.
        if (std::exchange(ahead_, false)) {
            try {
                collectAhead({own_, waitMs_});
            } catch (...) {
            }
        }
        rollbackOpen({own_, waitMs_});
        if (PQstatus(own_) == CONNECTION_OK && PQtransactionStatus(own_) == PQTRANS_IDLE)
            spare_->keep(std::exchange(own_, nullptr));
        else
            PQfinish(std::exchange(own_, nullptr));
    }

    static QByteArray fetchStatement(int rows)
    {
        return "fetch forward " + QByteArray::number(rows) + " from " + QByteArray(kCursor);
    }

    PGconn* own_;
    qint64 waitMs_;
    // A slice asked for and not yet taken, and how many rows it asked for.
    bool ahead_ = false;
    int aheadRows_ = 0;
    // The slice being handed out, from heldFrom_ on; whether the list ends with it.
    std::optional<Result> held_;
    int heldFrom_ = 0;
    bool heldIsLast_ = false;
    LookedUpRows rows_;
    std::shared_ptr<ListLink> spare_;
};

} // namespace

QString codeOrder(const QString& descriptionSql, const QString& keySql)
{
    return QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') COLLATE "
                          "\"C\" NULLS FIRST, %2")
        .arg(descriptionSql, keySql);
}

QVariant cellValue(const Result& r, int row, int column)
{
    if (r.isNull(row, column))
        return {};
    const char* v = r.value(row, column);
    switch (PQftype(r.get(), column)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        return QVariant::fromValue(qint64(std::strtoll(v, nullptr, 10)));
    case kBoolOid:
        return QVariant::fromValue(qint64(v[0] == 't' ? 1 : 0));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return std::strtod(v, nullptr);
    default:
        return QString::fromUtf8(v, r.length(row, column));
    }
}

void readRows(const Result& r, RowStore& out)
{
    const int n = PQnfields(r.get());
    out.columns.clear();
    for (int i = 0; i < n; ++i)
        out.columns << columnName(PQfname(r.get(), i));
    if (out.lazyBlobColumns.size() != size_t(n))
        out.lazyBlobColumns.assign(size_t(n), false);
    out.rows.clear();
    const int rows = r.rows();
    out.rows.reserve(size_t(rows));
    std::vector<Oid> types;
    for (int i = 0; i < n; ++i)
        types.push_back(PQftype(r.get(), i));
    RowStore::Builder b;
    for (int row = 0; row < rows; ++row) {
        b.clear();
        for (int i = 0; i < n; ++i)
            addCell(b, r, row, i, types[size_t(i)], out.lazyBlobColumns[size_t(i)]);
        out.rows.push_back(b.take());
    }
}

// The defect list's looked-up columns are correlated subqueries as written, one plan per row and
// column on the server; even as joins they cost three times the rows alone. So the rows are read
// without them, and each looked-up column asks once for all distinct references that the rows hold
// (LookedUpRows). Where several codes share a type and code, the one shown is the one that a project
// file's index gives first: the lowest description with A to Z folded to lower case, none first, then
// the first entered.
void readList(const Link& link, Catalog& catalog, const ListPlan& list, const QVariantMap& parameters,
              RowStore& out)
{
    if (!list.split()) {
        readRows(runQuery(link, list.sql, parameters), out);
        return;
    }
    const Result r = runQuery(link, list.rowsSql, parameters);
    LookedUpRows rows(list);
    if (!rows.begin(link, catalog, r, out)) {
        readRows(runQuery(link, list.sql, parameters), out);
        return;
    }
    rows.append(link, r, out);
}

std::unique_ptr<SqlEngine::ListCursor> openList(const Link& link, Catalog& catalog, const ListPlan& list,
                                                const QVariantMap& parameters, const QByteArray& settings,
                                                const std::shared_ptr<ListLink>& spare, RowStore& out)
{
    if (!list.split() || PQtransactionStatus(link.conn) != PQTRANS_IDLE)
        return nullptr;
    const char* const begin = "begin isolation level repeatable read read only";
    std::unique_ptr<PGconn, void (*)(PGconn*)> own(spare->take(), PQfinish);
    if (own) {
        try {
            if (PQstatus(own.get()) != CONNECTION_OK || PQtransactionStatus(own.get()) != PQTRANS_IDLE)
                own.reset();
            else
                execScript({own.get(), link.waitMs}, begin);
        } catch (const DatabaseError&) {
            own.reset(); // the server ended it meanwhile: a new one is opened
        }
    }
    if (!own) {
        own.reset(connectLike(link.conn));
        if (!own)
            return nullptr;
        execScript({own.get(), link.waitMs}, settings);
        execScript({own.get(), link.waitMs}, begin);
    }
    const Link ownLink{own.get(), link.waitMs};
    runQuery(ownLink,
             QStringLiteral("declare %1 no scroll cursor for ").arg(QLatin1String(kCursor)) + list.rowsSql,
             parameters);
    const Result described(exchange(
        ownLink, [](PGconn* conn) { return PQsendDescribePortal(conn, kCursor); }, false));
    check(own.get(), described);
    LookedUpRows rows(list);
    if (!rows.begin(ownLink, catalog, described, out))
        return nullptr;
    return std::make_unique<ListStream>(own.release(), link.waitMs, std::move(rows), spare);
}

void ListLink::drop() noexcept
{
    PQfinish(std::exchange(conn_, nullptr));
}

void ListLink::keep(PGconn* conn) noexcept
{
    if (conn_)
        PQfinish(conn);
    else
        conn_ = conn;
}

} // namespace postgres

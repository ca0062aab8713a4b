// The order in which a dataset holds its rows: sorted in memory, so a new order reads nothing again and
// every engine gives the same one.
#include "data/dataset/Dataset.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// One sort key's values, one per visible row, in the form that compares as the column does.
struct KeyColumn
{
    bool descending = false;
    bool numeric = false;
    std::vector<bool> nulls;
    std::vector<double> numbers;
    // Folded to UTF-8, whose bytes compare in the order of the letters' code points: views of the
    // rows' own bytes where those need no folding (dates as stored), of `arena` or of `folded`.
    std::vector<std::string_view> texts;
    std::string arena;
    std::unordered_map<const QString*, std::string> folded;
    std::deque<std::string> others;
    // The first eight bytes of each text as one number that orders as they do, so most comparisons
    // never reach the texts themselves.
    std::vector<quint64> prefixes;

    void makePrefixes()
    {
        prefixes.resize(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            quint64 p = 0;
            for (size_t k = 0; k < 8; ++k)
                p = (p << 8) | (k < texts[i].size() ? static_cast<unsigned char>(texts[i][k]) : 0u);
            prefixes[i] = p;
        }
    }

    int compare(int a, int b) const
    {
        int c;
        if (nulls[size_t(a)] || nulls[size_t(b)])
            c = int(!nulls[size_t(a)]) - int(!nulls[size_t(b)]); // none first
        else if (numeric)
            c = numbers[size_t(a)] < numbers[size_t(b)]   ? -1
                : numbers[size_t(b)] < numbers[size_t(a)] ? 1
                                                          : 0;
        else if (prefixes[size_t(a)] != prefixes[size_t(b)])
            c = prefixes[size_t(a)] < prefixes[size_t(b)] ? -1 : 1;
        else
            c = texts[size_t(a)].compare(texts[size_t(b)]);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return descending ? -c : c;
    }
};

// The text without regard to case: A to Z in one pass where that is all there is to fold.
// The same for UTF-8 as held, without decoding it when it is all ASCII.
std::string sortText(const QString& text)
{
    std::string out(size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            const QByteArray folded = text.toCaseFolded().toUtf8();
            return std::string(folded.constData(), size_t(folded.size()));
        }
        out[size_t(i)] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return out;
}

// Appends the folded form of ASCII text to `out`; false (and nothing appended) for other text.
bool appendAsciiSortText(std::string& out, const char* utf8, qsizetype size)
{
    const size_t start = out.size();
    out.resize(start + size_t(size));
    for (qsizetype i = 0; i < size; ++i) {
        const char c = utf8[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(start);
            return false;
        }
        out[start + size_t(i)] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return true;
}

// The digits of a date in its storage form as one number.
double dateNumber(const char* storageForm)
{
    qint64 n = 0;
    for (int i = 0; i < 19; ++i)
        if (storageForm[i] >= '0' && storageForm[i] <= '9')
            n = n * 10 + (storageForm[i] - '0');
    return double(n);
}

} // namespace

void Dataset::setSortOrder(const QList<TclsQueryDef::SortKey>& keys)
{
    if (keys == sortKeys_)
        return;
    if (!active()) {
        sortKeys_ = keys;
        return;
    }
    checkBrowseMode();
    for (const auto& key : keys)
        fieldByName(key.Column); // an unknown column is refused before anything changes
    const int currentStoreRow = current_ >= 0 ? visible_[size_t(current_)] : -1;
    sortKeys_ = keys;
    rebuildVisible();
    const auto it = std::find(visible_.begin(), visible_.end(), currentStoreRow);
    current_ = it == visible_.end() ? (visible_.empty() ? -1 : 0) : int(it - visible_.begin());
    bof_ = eof_ = visible_.empty();
    touch();
    notify(DataChange::DataSetChanged);
}

void Dataset::sortVisible()
{
    // In place: the keys' views point into each column's own buffers.
    std::deque<KeyColumn> columns;
    for (const auto& key : sortKeys_) {
        const Field* f = findField(key.Column);
        if (!f)
            continue; // a column this opening lacks orders nothing
        KeyColumn& c = columns.emplace_back();
        c.descending = key.Descending;
        const FieldKind kind = f->kind();
        // Dates compare as the number their digits make (yyyymmddhhnnss), exact in a double.
        c.numeric = kind == FieldKind::AutoInc || kind == FieldKind::Integer || kind == FieldKind::Float ||
                    kind == FieldKind::DateTime;
        const size_t n = visible_.size();
        c.nulls.resize(n);
        if (c.numeric)
            c.numbers.resize(n);
        else
            c.texts.resize(n);
        const bool held = !f->isLookup() && f->column_ >= 0;
        // Where each row's text lies in the arena, made views once the arena no longer grows.
        std::vector<std::pair<size_t, size_t>> inArena(n, {std::string::npos, 0});
        for (size_t i = 0; i < n; ++i) {
            const int row = visible_[i];
            if (held && (!c.numeric || kind == FieldKind::DateTime)) {
                const RowStore::TextView view = RowStore::textView(store_.rows[size_t(row)], f->column_);
                if (view.isText && view.shared && !c.numeric) {
                    // Looked-up texts are held once for many rows, and folded once.
                    auto it = c.folded.find(view.shared);
                    if (it == c.folded.end())
                        it = c.folded.emplace(view.shared, sortText(*view.shared)).first;
                    c.texts[i] = it->second;
                    continue;
                }
                if (view.isText && !view.shared && kind == FieldKind::DateTime &&
                    Field::isStorageDate(view.utf8, view.size)) {
                    c.numbers[i] = dateNumber(view.utf8);
                    continue;
                }
                if (view.isText && !view.shared && !c.numeric) {
                    const size_t start = c.arena.size();
                    if (appendAsciiSortText(c.arena, view.utf8, view.size)) {
                        inArena[i] = {start, size_t(view.size)};
                        continue;
                    }
                }
            }
            const QVariant raw = f->isLookup() || f->column_ < 0
                                     ? storedValue(row, *f)
                                     : RowStore::cell(store_.rows[size_t(row)], f->column_);
            c.nulls[i] = !raw.isValid() || raw.isNull();
            if (c.nulls[i])
                continue;
            if (kind == FieldKind::DateTime) {
                const QByteArray date = Field::storageDateText(raw).toLatin1();
                if (Field::isStorageDate(date.constData(), date.size()))
                    c.numbers[i] = dateNumber(date.constData());
                else
                    c.nulls[i] = true;
            } else if (c.numeric) {
                c.numbers[i] = raw.toDouble();
            } else {
                c.texts[i] = c.others.emplace_back(sortText(raw.toString()));
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (inArena[i].first != std::string::npos)
                c.texts[i] = std::string_view(c.arena).substr(inArena[i].first, inArena[i].second);
        if (!c.numeric)
            c.makePrefixes();
    }
    if (columns.empty())
        return;
    std::vector<int> order(visible_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&columns](int a, int b) {
        for (const KeyColumn& c : columns)
            if (const int r = c.compare(a, b))
                return r < 0;
        return false;
    });
    std::vector<int> sorted(visible_.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = visible_[size_t(order[i])];
    visible_ = std::move(sorted);
}

void Dataset::textViewsAt(int row, const QList<const Field*>& fields,
                          std::vector<RowStore::TextView>& views) const
{
    std::vector<int> columns;
    columns.reserve(size_t(fields.size()));
    for (const Field* f : fields) {
        const bool held = !f->isLookup() && f->column_ >= 0 && f->dataSet() == this &&
                          (f->kind() == FieldKind::Text || f->kind() == FieldKind::Memo ||
                           f->kind() == FieldKind::DateTime);
        columns.push_back(held ? f->column_ : -1);
    }
    if (row < 0 || row >= recordCount()) {
        views.assign(size_t(fields.size()), {});
        return;
    }
    RowStore::textViews(store_.rows[size_t(visible_[size_t(row)])], columns, views);
}

QVariant Dataset::rawValueAt(int row, const Field& field) const
{
    if (row < 0 || row >= recordCount() || field.isLookup() || field.column_ < 0 || field.dataSet() != this)
        return {};
    return RowStore::cell(store_.rows[size_t(visible_[size_t(row)])], field.column_);
}

namespace {

// A row's value of a sort key in the form sortVisible compares: none, a number or folded text.
struct KeyValue
{
    bool null = true;
    double number = 0;
    std::string text;
};

} // namespace

int Dataset::compareStoreRows(int a, int b) const
{
    for (const auto& key : sortKeys_) {
        const Field* f = findField(key.Column);
        if (!f)
            continue;
        const FieldKind kind = f->kind();
        const bool numeric = kind == FieldKind::AutoInc || kind == FieldKind::Integer ||
                             kind == FieldKind::Float || kind == FieldKind::DateTime;
        const auto valueOf = [&](int row) {
            KeyValue v;
            const QVariant raw = f->isLookup() || f->column_ < 0
                                     ? storedValue(row, *f)
                                     : RowStore::cell(store_.rows[size_t(row)], f->column_);
            if (!raw.isValid() || raw.isNull())
                return v;
            if (kind == FieldKind::DateTime) {
                const QByteArray date = Field::storageDateText(raw).toLatin1();
                if (!Field::isStorageDate(date.constData(), date.size()))
                    return v;
                v.number = dateNumber(date.constData());
            } else if (numeric) {
                v.number = raw.toDouble();
            } else {
                v.text = sortText(raw.toString());
            }
            v.null = false;
            return v;
        };
        const KeyValue va = valueOf(a);
        const KeyValue vb = valueOf(b);
        int c;
        if (va.null || vb.null)
            c = int(!va.null) - int(!vb.null); // none first
        else if (numeric)
            c = va.number < vb.number ? -1 : (vb.number < va.number ? 1 : 0);
        else
            c = va.text.compare(vb.text);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        if (c != 0)
            return key.Descending ? -c : c;
    }
    return 0;
}

void Dataset::placeVisible(int storeRow)
{
    if (!rowVisible(storeRow))
        return;
    auto at = visible_.end();
    if (!sortKeys_.isEmpty())
        at = std::upper_bound(visible_.begin(), visible_.end(), storeRow,
                              [this](int row, int other) { return compareStoreRows(row, other) < 0; });
    visible_.insert(at, storeRow);
}

Dataset::RowChange Dataset::refreshRow(const QString& keyField, const QString& keyCondition,
                                       const QVariant& key)
{
    checkActive();
    if (!query_ || editing())
        return RowChange::None;
    const Field& keyOf = fieldByName(keyField);
    TclsQueryDef one = *query_;
    one.Conditions << keyCondition;
    one.Parameters.insert(QStringLiteral("HV_ROW_KEY"), key);
    QVariantMap parameters = effectiveParameters();
    parameters.insert(QStringLiteral("HV_ROW_KEY"), key);
    RowStore fresh;
    connection_->perform(Connection::Work::Read, [&] {
        fresh = RowStore();
        connection_->engine().selectList(*connection_, one.Plan(), parameters, fresh);
    });
    connection_->noteRead(one.GetSQL(), qsizetype(fresh.rows.size()));
    QByteArray row;
    if (!fresh.rows.empty()) {
        if (fresh.columns != store_.columns)
            throw DatabaseError(QStringLiteral("%1: the row read again has other columns").arg(objectName()));
        // Held with its texts inline: the one-row read's shared texts do not outlive it.
        QVariantList values;
        for (int i = 0; i < fresh.columns.size(); ++i)
            values << RowStore::cell(fresh.rows.front(), i);
        row = RowStore::fromValues(values);
    }

    const qint64 wanted = key.toLongLong();
    const int column = keyOf.column_;
    int held = -1;
    for (int i = 0; i < int(store_.rows.size()) && held < 0; ++i) {
        const QByteArray& r = store_.rows[size_t(i)];
        qint64 v = 0;
        if (column == 0 && !r.isEmpty() && r.at(0) == char(RowStore::Integer) && r.size() >= 9)
            std::memcpy(&v, r.constData() + 1, sizeof v); // the first cell, read in place
        else
            v = RowStore::cell(r, column).toLongLong();
        if (v == wanted)
            held = i;
    }
    if (held < 0 && row.isEmpty())
        return RowChange::None;

    int currentRow = current_ >= 0 ? visible_[size_t(current_)] : -1;
    const int shownAt = current_;
    RowChange change;
    if (held >= 0) {
        visible_.erase(std::remove(visible_.begin(), visible_.end(), held), visible_.end());
        if (row.isEmpty()) {
            store_.rows.erase(store_.rows.begin() + held);
            for (int& v : visible_)
                if (v > held)
                    --v;
            if (currentRow == held)
                currentRow = -1;
            else if (currentRow > held)
                --currentRow;
            change = RowChange::Removed;
        } else {
            store_.rows[size_t(held)] = row;
            placeVisible(held);
            change = RowChange::Updated;
        }
    } else {
        store_.rows.push_back(row);
        placeVisible(int(store_.rows.size()) - 1);
        change = RowChange::Inserted;
    }
    if (currentRow >= 0) {
        const auto it = std::find(visible_.begin(), visible_.end(), currentRow);
        current_ = it == visible_.end() ? -1 : int(it - visible_.begin());
    } else {
        // The current row left: the one that took its place is current.
        current_ = visible_.empty() ? -1 : std::clamp(shownAt, 0, int(visible_.size()) - 1);
    }
    bof_ = eof_ = visible_.empty();
    touch();
    notify(DataChange::DataSetChanged);
    return change;
}

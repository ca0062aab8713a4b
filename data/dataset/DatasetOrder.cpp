// The order in which a dataset holds its rows: sorted in memory, so a new order reads nothing again and
// every engine gives the same one.
#include "data/dataset/Dataset.h"

#include "data/dataset/ReadingOrder.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace {

// The digits of a date in its storage form as one number.
double dateNumber(const char* storageForm)
{
    // Needs 19 readable characters. Signs between the digits are skipped, so "2024-03-05 14:07:09"
    // gives 20240305140709. Fourteen digits stay below 2^53, so the double holds the number
    // exactly and later dates give greater numbers.
    qint64 n = 0;
    for (int i = 0; i < 19; ++i)
        if (storageForm[i] >= '0' && storageForm[i] <= '9')
            n = n * 10 + (storageForm[i] - '0');
    return double(n);
}

// A number as an unsigned one that orders as it does; 0 is left for none.
quint64 numberOrdinal(double v)
{
    // Without this, -0 would get an ordinal one below that of 0, and rows that are equal would no
    // longer tie.
    if (v == 0)
        v = 0; // -0 sorts with 0
    // The bits of a positive double already rise with its value, those of a negative one fall.
    // Setting the top bit of the positives and inverting the negatives puts all in one rising
    // line: -1 becomes 0x400FFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 becomes
    // 0xBFF0000000000000.
    quint64 bits = std::bit_cast<quint64>(v);
    bits = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
    // Keeps 0 free for rows without a value, even for a bit pattern that inverts to 0.
    return std::max<quint64>(bits, 1);
}

// Puts the rows in order by their ordinals, stably: a radix sort in 16-bit digits that skips the digits
// all rows share, so ranks and dates take two or three passes over the rows.
void sortByOrdinals(std::vector<int>& rows, const std::vector<quint64>& ordinals, bool descending)
{
    // `rows` holds store row numbers and `ordinals` is indexed by them, so it must reach to the
    // greatest row number even when only some rows are visible.
    const size_t n = rows.size();
    if (n < 2)
        return;
    constexpr int kBits = 16;
    constexpr size_t kBuckets = size_t(1) << kBits;
    std::vector<quint64> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const quint64 k = ordinals[size_t(rows[i])];
        // Inverting the key reverses the order but not the ties, which a reversal of the sorted
        // list would turn round. A row without a value has 0, which becomes the greatest key:
        // first when ascending, last when descending.
        keys[i] = descending ? ~k : k;
    }
    // The counts of all four digits are taken in one pass. They hold for every later pass too,
    // since moving the keys does not change how many share a digit.
    std::vector<quint32> counts(4 * kBuckets);
    for (const quint64 k : keys)
        for (int d = 0; d < 4; ++d)
            ++counts[size_t(d) * kBuckets + ((k >> (kBits * d)) & (kBuckets - 1))];
    std::vector<quint64> keysOut(n);
    std::vector<int> rowsOut(n);
    for (int d = 0; d < 4; ++d) {
        quint32* count = counts.data() + size_t(d) * kBuckets;
        // If the first key's bucket holds all n keys, every key has this digit and the pass would
        // move nothing.
        if (count[(keys[0] >> (kBits * d)) & (kBuckets - 1)] == n)
            continue;
        // Turns the counts into the place where each bucket starts: counts 2, 0, 3 become 0, 2, 2.
        quint32 sum = 0;
        for (size_t b = 0; b < kBuckets; ++b)
            sum += std::exchange(count[b], sum);
        // Going forward and advancing the bucket's place after each row keeps equal digits in
        // their earlier order. The later passes rely on that, and so does a sort by several keys.
        for (size_t i = 0; i < n; ++i) {
            const quint32 at = count[(keys[i] >> (kBits * d)) & (kBuckets - 1)]++;
            keysOut[at] = keys[i];
            rowsOut[at] = rows[i];
        }
        // After the swap `rows` holds the newest order again, so the result is in place whichever
        // passes were skipped.
        keys.swap(keysOut);
        rows.swap(rowsOut);
    }
}

} // namespace

// Changes the order while keeping the same record current. On a closed dataset the keys are only
// noted.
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
    // The whole set must be in memory before it is sorted, or rows read later would not be in
    // their places.
    readAll();
    // `current_` is a position in `visible_`, which is about to be rebuilt. The store row number
    // stays the same through a sort, so it is what finds the record again.
    const int currentStoreRow = current_ >= 0 ? visible_[size_t(current_)] : -1;
    sortKeys_ = keys;
    rebuildVisible();
    const auto it = std::find(visible_.begin(), visible_.end(), currentStoreRow);
    // A current row that is no longer shown gives way to the first one, and an empty list has the
    // position -1.
    current_ = it == visible_.end() ? (visible_.empty() ? -1 : 0) : int(it - visible_.begin());
    bof_ = eof_ = visible_.empty();
    touchOrder();
    notify(DataChange::DataSetChanged);
}

// Gives one number per store row, indexed by store row and not by visible position, such that
// comparing the numbers compares the values. Numbers and dates are mapped directly, texts by their
// rank among the distinct texts. 0 means the row has no value.
const std::vector<quint64>& Dataset::sortOrdinals(const Field& f) const
{
    // A list made before is used again only while it has an entry for each held row.
    auto found = ordinals_.find(&f);
    if (found != ordinals_.end() && found->second.size() == store_.rows.size())
        return found->second;
    const size_t n = store_.rows.size();
    std::vector<quint64> ordinals(n, 0);
    const FieldKind kind = f.kind();
    // Only a column of this dataset's own rows can be read from the store; a lookup or an unheld
    // field goes through storedValue.
    const bool held = !f.isLookup() && f.column_ >= 0 && f.dataSet() == this;
    const bool numeric = kind == FieldKind::AutoInc || kind == FieldKind::Integer || kind == FieldKind::Float;
    if (numeric || kind == FieldKind::DateTime) {
        for (size_t row = 0; row < n; ++row) {
            // A date held inline in its storage form is read straight from the row's bytes,
            // without making a QVariant or parsing.
            if (kind == FieldKind::DateTime && held) {
                const RowStore::TextView view = RowStore::textView(store_.rows[row], f.column_);
                if (view.isText && !view.shared && Field::isStorageDate(view.utf8, view.size)) {
                    ordinals[row] = numberOrdinal(dateNumber(view.utf8));
                    continue;
                }
            }
            double number = 0;
            // Numbers are read in place where the row allows it; a column marked as a lazy blob is
            // left to the general way below.
            if (numeric && held && !store_.lazyBlobColumns[size_t(f.column_)] &&
                RowStore::numberAt(store_.rows[row], f.column_, number)) {
                ordinals[row] = numberOrdinal(number);
                continue;
            }
            const QVariant raw =
                held ? RowStore::cell(store_.rows[row], f.column_) : storedValue(int(row), f);
            // The ordinal stays 0, so the row sorts with those that have no value.
            if (!raw.isValid() || raw.isNull())
                continue;
            if (kind == FieldKind::DateTime) {
                // Dates compare as the number their digits make (yyyymmddhhnnss), exact in a double.
                const QByteArray date = Field::storageDateText(raw).toLatin1();
                // A text that cannot be read as a date keeps 0 as well. compareStoreRows treats it
                // the same way, and the two must agree.
                if (Field::isStorageDate(date.constData(), date.size()))
                    ordinals[row] = numberOrdinal(dateNumber(date.constData()));
            } else {
                ordinals[row] = numberOrdinal(raw.toDouble());
            }
        }
        return ordinals_[&f] = std::move(ordinals);
    }

    // Texts: each distinct one is ranked once, the rows take its rank.
    std::vector<std::string_view> distinct;
    // The keys are views, not copies, so the bytes behind them must stay put until the ranks are
    // taken: they lie in the store's rows or in `owned`.
    std::unordered_map<std::string_view, quint32> ids;
    std::unordered_map<const QString*, quint32> sharedIds;
    // A deque leaves its elements where they are as it grows. A vector would move them, and views
    // of short strings, which are kept inside the string object, would dangle.
    std::deque<std::string> owned;     // texts not held as UTF-8 in the rows
    std::vector<quint32> rowIds(n, 0); // 0: none, else 1 + the index in `distinct`
    // Gives equal texts the same id, counted from 1: "b", "a", "b" get 1, 2, 1, and `distinct`
    // holds "b", "a".
    const auto idOf = [&](std::string_view text) {
        const auto [it, added] = ids.emplace(text, quint32(distinct.size()));
        if (added)
            distinct.push_back(text);
        return it->second + 1;
    };
    const auto idOfText = [&](const QString& text) {
        // The look-up uses a view of this temporary; only a text not met before is copied into
        // `owned`, because the temporary ends with the call.
        const QByteArray utf8 = text.toUtf8();
        const std::string_view view(utf8.constData(), size_t(utf8.size()));
        if (const auto it = ids.find(view); it != ids.end())
            return it->second + 1;
        return idOf(owned.emplace_back(view));
    };
    for (size_t row = 0; row < n; ++row) {
        if (held) {
            const RowStore::TextView view = RowStore::textView(store_.rows[row], f.column_);
            if (view.isText && !view.shared) {
                rowIds[row] = idOf(std::string_view(view.utf8, size_t(view.size)));
                continue;
            }
            if (view.isText) {
                // Looked-up texts are held once for many rows, and ranked once.
                auto it = sharedIds.find(view.shared);
                if (it == sharedIds.end())
                    it = sharedIds.emplace(view.shared, idOfText(*view.shared)).first;
                rowIds[row] = it->second;
                continue;
            }
        }
        const QVariant raw = held ? RowStore::cell(store_.rows[row], f.column_) : storedValue(int(row), f);
        if (raw.isValid() && !raw.isNull())
            rowIds[row] = idOfText(raw.toString());
    }
    // The ranks follow the places in `distinct`, which is why the id is lowered by one to find a
    // row's rank.
    const std::vector<quint32> ranks = ReadingOrder().ranks(distinct);
    for (size_t row = 0; row < n; ++row)
        if (rowIds[row])
            ordinals[row] = ranks[rowIds[row] - 1];
    return ordinals_[&f] = std::move(ordinals);
}

// Reorders `visible_` in place. Rows that tie in every key stay in the order they had before, and
// without keys nothing moves.
void Dataset::sortVisible()
{
    std::vector<const Field*> fields;
    std::vector<bool> descending;
    for (const auto& key : sortKeys_) {
        if (const Field* f = findField(key.Column)) { // a column this opening lacks orders nothing
            fields.push_back(f);
            descending.push_back(key.Descending);
        }
    }
    // The last key first: each stable pass keeps the order of the passes before it among its ties.
    for (size_t k = fields.size(); k-- > 0;)
        sortByOrdinals(visible_, sortOrdinals(*fields[k]), descending[k]);
}

// `row` is a position in the visible order, turned here into a store row. Outside the range the
// caller still gets one empty view per field, so it can index `views` by field without a check.
void Dataset::textViewsAt(int row, const QList<const Field*>& fields,
                          std::vector<RowStore::TextView>& views) const
{
    if (row < 0 || row >= recordCount()) {
        views.assign(size_t(fields.size()), {});
        return;
    }
    heldTextViews(visible_[size_t(row)], fields, views);
}

// `heldRow` is a store row, not a visible position, so rows that are filtered out can be shown
// too.
QString Dataset::heldDisplayText(int heldRow, const Field& field) const
{
    if (heldRow < 0 || heldRow >= heldRowCount())
        return {};
    // Only whether the cell is null is asked; the blob's content is not needed for this text.
    if (field.isBlob())
        return field.column_ < 0 || RowStore::cellIsNull(store_.rows[size_t(heldRow)], field.column_)
                   ? QString()
                   : QStringLiteral("(BLOB)");
    // Formats a date from its stored characters without parsing it. If the text is not in storage
    // form, or the format has a token formatStorageDate refuses, the general way at the end takes
    // over.
    if (field.kind() == FieldKind::DateTime && !field.displayFormat().isEmpty() && !field.isLookup() &&
        field.column_ >= 0) {
        const RowStore::TextView text = RowStore::textView(store_.rows[size_t(heldRow)], field.column_);
        QString shown;
        if (text.isText && !text.shared && Field::isStorageDate(text.utf8, text.size) &&
            Field::formatStorageDate(text.utf8, field.displayFormat(), shown))
            return shown;
    }
    return Field::formatWith(storedValue(heldRow, field), field.kind(), field.displayFormat());
}

void Dataset::heldTextViews(int heldRow, const QList<const Field*>& fields,
                            std::vector<RowStore::TextView>& views) const
{
    heldTextViews(heldRow, heldTextColumns(fields), views);
}

// Finds the columns once, so that a caller going through many rows need not test the fields for
// each. A field that cannot be viewed gets -1 instead of being left out, which keeps the columns
// in step with the fields.
std::vector<int> Dataset::heldTextColumns(const QList<const Field*>& fields) const
{
    std::vector<int> columns;
    columns.reserve(size_t(fields.size()));
    for (const Field* f : fields) {
        const bool held = !f->isLookup() && f->column_ >= 0 && f->dataSet() == this &&
                          (f->kind() == FieldKind::Text || f->kind() == FieldKind::Memo ||
                           f->kind() == FieldKind::DateTime);
        columns.push_back(held ? f->column_ : -1);
    }
    return columns;
}

void Dataset::heldTextViews(int heldRow, const std::vector<int>& columns,
                            std::vector<RowStore::TextView>& views) const
{
    if (heldRow < 0 || heldRow >= heldRowCount()) {
        views.assign(columns.size(), {});
        return;
    }
    RowStore::textViews(store_.rows[size_t(heldRow)], columns, views);
}

// Returns false if the row or the field cannot be read from the store, which tells such a case
// from a stored 0.
bool Dataset::heldInteger(int heldRow, const Field& field, qint64& value) const
{
    if (heldRow < 0 || heldRow >= heldRowCount() || field.isLookup() || field.column_ < 0 ||
        field.dataSet() != this)
        return false;
    return RowStore::integerAt(store_.rows[size_t(heldRow)], field.column_, value);
}

// Takes a visible position and returns the cell as the store holds it, without conversion to the
// field's kind. An invalid QVariant stands for a row out of range or a field that this dataset
// does not hold.
QVariant Dataset::rawValueAt(int row, const Field& field) const
{
    if (row < 0 || row >= recordCount() || field.isLookup() || field.column_ < 0 || field.dataSet() != this)
        return {};
    return RowStore::cell(store_.rows[size_t(visible_[size_t(row)])], field.column_);
}

namespace {

// A row's integer in the column; the first cell, where keys are, is read in place.
qint64 integerCell(const QByteArray& row, int column)
{
    qint64 v = 0;
    // An integer cell is a type byte followed by eight bytes of value, hence the nine. The value
    // starts at offset 1 and so may be unaligned, which memcpy allows and a cast pointer would
    // not.
    if (column == 0 && row.size() >= 9 && row.at(0) == char(RowStore::Integer))
        std::memcpy(&v, row.constData() + 1, sizeof v);
    else
        v = RowStore::cell(row, column).toLongLong();
    return v;
}

} // namespace

// The values come in visible order, one per visible row, and a null counts as 0. The list is empty
// for a field not held here.
QList<int> Dataset::integersOf(const Field& field) const
{
    QList<int> out;
    if (field.isLookup() || field.column_ < 0 || field.dataSet() != this)
        return out;
    out.reserve(qsizetype(visible_.size()));
    for (const int storeRow : visible_)
        out.append(int(integerCell(store_.rows[size_t(storeRow)], field.column_)));
    return out;
}

namespace {

// A row's value of a sort key in the form sortVisible compares: none, a number or a text.
struct KeyValue
{
    bool null = true;
    double number = 0;
    QString text;
};

} // namespace

// Compares two store rows key by key, for placing a single row without a new sort. It must order
// rows just as sortOrdinals and sortByOrdinals do, since placeVisible searches a list those have
// sorted.
int Dataset::compareStoreRows(int a, int b) const
{
    const ReadingOrder order;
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
                v.text = raw.toString();
            }
            v.null = false;
            return v;
        };
        const KeyValue va = valueOf(a);
        const KeyValue vb = valueOf(b);
        int c;
        // With only `a` empty this gives 0 - 1 = -1, with both empty 0, so the next key decides.
        // The negation for a descending key then puts the empty ones last, as the inverted
        // ordinals do.
        if (va.null || vb.null)
            c = int(!va.null) - int(!vb.null); // none first
        else if (numeric)
            c = va.number < vb.number ? -1 : (vb.number < va.number ? 1 : 0);
        else
            c = order.compare(va.text, vb.text);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        if (c != 0)
            return key.Descending ? -c : c;
    }
    return 0;
}

// With a sort, `visible_` must already be in order and must not still contain the row, as the
// search is binary. `unsortedAt` counts only without a sort, and a place outside the list means
// the end.
void Dataset::placeVisible(int storeRow, int unsortedAt)
{
    if (!rowVisible(storeRow))
        return;
    auto at = visible_.end();
    // upper_bound puts the row behind those it ties with.
    if (!sortKeys_.isEmpty())
        at = std::upper_bound(visible_.begin(), visible_.end(), storeRow,
                              [this](int row, int other) { return compareStoreRows(row, other) < 0; });
    else if (unsortedAt >= 0 && unsortedAt <= int(visible_.size()))
        at = visible_.begin() + unsortedAt;
    visible_.insert(at, storeRow);
}

// Reads one row again by its key and brings the held rows in line: updated, inserted, removed if
// the query no longer returns it, or nothing if it is neither held nor returned. The rest of the
// rows are not read again.
Dataset::RowChange Dataset::refreshRow(const QString& keyField, const QString& keyCondition,
                                       const QVariant& key)
{
    checkActive();
    if (!query_ || editing())
        return RowChange::None;
    // A row not read yet may still come as it was: the rest is read first.
    if (!complete() && restReader_)
        restReader_();
    readAll();
    const Field& keyOf = fieldByName(keyField);
    // The condition goes into a copy, so the dataset's own query stays as it was.
    TclsQueryDef one = *query_;
    one.Conditions << keyCondition;
    one.Parameters.insert(QStringLiteral("HV_ROW_KEY"), key);
    QVariantMap parameters = effectiveParameters();
    parameters.insert(QStringLiteral("HV_ROW_KEY"), key);
    RowStore fresh;
    connection_->perform(Connection::Work::Read, [&] {
        // Emptied inside the work, so that a repeated run would not add to the rows of the one
        // before.
        fresh = RowStore();
        connection_->engine().selectList(*connection_, one.Plan(unheldColumns_), parameters, fresh);
    });
    connection_->noteRead(one.GetSQL(), qsizetype(fresh.rows.size()));
    QByteArray row;
    if (!fresh.rows.empty()) {
        // Cells are found by column number, so a row with other columns cannot stand among the
        // held ones.
        if (fresh.columns != store_.columns)
            throw DatabaseError(QStringLiteral("%1: the row read again has other columns").arg(objectName()));
        // Held with its texts inline: the one-row read's shared texts do not outlive it.
        QVariantList values;
        for (int i = 0; i < fresh.columns.size(); ++i)
            values << RowStore::cell(fresh.rows.front(), i);
        row = RowStore::fromValues(values);
        for (const QString& name : unheldColumns_)
            if (const int c = store_.columnIndex(name); c >= 0)
                row = RowStore::withoutCell(row, c);
    }

    const qint64 wanted = key.toLongLong();
    const int column = keyOf.column_;
    const auto keyAt = [&](int storeRow) {
        return integerCell(store_.rows[size_t(storeRow)], column);
    };
    // The row saved is mostly the current one, which spares a pass over a long list.
    int held = current_ >= 0 && keyAt(visible_[size_t(current_)]) == wanted ? visible_[size_t(current_)] : -1;
    for (int i = 0; i < int(store_.rows.size()) && held < 0; ++i)
        if (keyAt(i) == wanted)
            held = i;
    // Neither held nor returned: there is nothing to change and nobody is notified.
    if (held < 0 && row.isEmpty())
        return RowChange::None;

    // Positions in `visible_` shift below, so the current record is followed by its store row,
    // while `shownAt` keeps the place it had on show.
    int currentRow = current_ >= 0 ? visible_[size_t(current_)] : -1;
    const int shownAt = current_;
    RowChange change;
    int wasAt = -1;
    if (held >= 0) {
        // Without a sort the rows keep the order they were read in, so a changed row keeps its place.
        const auto was = std::find(visible_.begin(), visible_.end(), held);
        wasAt = was == visible_.end() ? -1 : int(was - visible_.begin());
        // Taken out before the store changes: with its new values at the old place the list might
        // not be in order, and placeVisible could not search it.
        if (was != visible_.end())
            visible_.erase(was);
        if (row.isEmpty()) {
            // Store rows are numbered by place, so those behind the erased one move down by one:
            // with row 2 gone, 3 becomes 2. Both `visible_` and `currentRow` have to follow.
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
            placeVisible(held, wasAt);
            change = RowChange::Updated;
        }
    } else {
        store_.rows.push_back(row);
        placeVisible(int(store_.rows.size()) - 1);
        change = RowChange::Inserted;
    }
    const int placedRow =
        change == RowChange::Removed ? -1 : (held >= 0 ? held : int(store_.rows.size()) - 1);
    const auto placed =
        placedRow < 0 ? visible_.end() : std::find(visible_.begin(), visible_.end(), placedRow);
    if (currentRow >= 0) {
        const auto it = std::find(visible_.begin(), visible_.end(), currentRow);
        current_ = it == visible_.end() ? -1 : int(it - visible_.begin());
    } else {
        // The current row left: the one that took its place is current.
        current_ = visible_.empty() ? -1 : std::clamp(shownAt, 0, int(visible_.size()) - 1);
    }
    bof_ = eof_ = visible_.empty();
    touch();
    // Set after touch(), so that it carries the version this change leaves. The first place was
    // counted before the row was taken out, the second after it was put back, and -1 means not
    // visible.
    lastRowMove_ = {version_, wasAt, placed == visible_.end() ? -1 : int(placed - visible_.begin()), key};
    // Comes last, so that listeners find the position and the row move already settled.
    notify(DataChange::DataSetChanged);
    return change;
}

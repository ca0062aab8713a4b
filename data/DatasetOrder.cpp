// The order in which a dataset holds its rows: sorted in memory, so a new order reads nothing again and
// every engine gives the same one.
#include "data/Dataset.h"

#include "data/DatabaseError.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace {

// One sort key's values, one per visible row, in the form that compares as the column does.
struct KeyColumn
{
    bool descending = false;
    bool numeric = false;
    std::vector<bool> nulls;
    std::vector<double> numbers;
    // Folded to UTF-8, whose bytes compare in the order of the letters' code points.
    std::vector<std::string> texts;

    int compare(int a, int b) const
    {
        int c;
        if (nulls[size_t(a)] || nulls[size_t(b)])
            c = int(!nulls[size_t(a)]) - int(!nulls[size_t(b)]); // none first
        else if (numeric)
            c = numbers[size_t(a)] < numbers[size_t(b)]   ? -1
                : numbers[size_t(b)] < numbers[size_t(a)] ? 1
                                                          : 0;
        else
            c = texts[size_t(a)].compare(texts[size_t(b)]);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return descending ? -c : c;
    }
};

// The text without regard to case: A to Z in one pass where that is all there is to fold.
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
    std::vector<KeyColumn> columns;
    for (const auto& key : sortKeys_) {
        const Field* f = findField(key.Column);
        if (!f)
            continue; // a column this opening lacks orders nothing
        KeyColumn c;
        c.descending = key.Descending;
        const FieldKind kind = f->kind();
        c.numeric = kind == FieldKind::AutoInc || kind == FieldKind::Integer || kind == FieldKind::Float;
        const size_t n = visible_.size();
        c.nulls.resize(n);
        if (c.numeric)
            c.numbers.resize(n);
        else
            c.texts.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int row = visible_[i];
            const QVariant raw = f->isLookup() || f->column_ < 0
                                     ? storedValue(row, *f)
                                     : RowStore::cell(store_.rows[size_t(row)], f->column_);
            c.nulls[i] = !raw.isValid() || raw.isNull();
            if (c.nulls[i])
                continue;
            if (c.numeric)
                c.numbers[i] = raw.toDouble();
            else if (kind == FieldKind::DateTime)
                c.texts[i] = Field::storageDateText(raw).toStdString();
            else
                c.texts[i] = sortText(raw.toString());
        }
        columns.push_back(std::move(c));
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

QVariant Dataset::rawValueAt(int row, const Field& field) const
{
    if (row < 0 || row >= recordCount() || field.isLookup() || field.column_ < 0 || field.dataSet() != this)
        return {};
    return RowStore::cell(store_.rows[size_t(visible_[size_t(row)])], field.column_);
}

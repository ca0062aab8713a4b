#include "data/dataset/TextSearch.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/TextFold.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Between the texts of the fields, so no match runs from one into the next; folding never makes it.
constexpr char kSeparator = '\x1f';

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The folded UTF-8 form of a shown text, appended to `out`.
void appendFolded(QByteArray& out, const QString& text)
{
    if (isAscii(text)) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* p = out.data() + start;
        for (const QChar c : text) {
            const char a = char(c.unicode());
            *p++ = (a >= 'A' && a <= 'Z') ? char(a + ('a' - 'A')) : (a == kSeparator ? ' ' : a);
        }
        return;
    }
    out += TextSearch::fold(text).toUtf8();
}

// The same for UTF-8 as held, folded byte for byte when it is all ASCII.
void appendFolded(QByteArray& out, const char* utf8, qsizetype size)
{
    const qsizetype start = out.size();
    out.resize(start + size);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < size; ++i) {
        const char a = utf8[i];
        if (static_cast<unsigned char>(a) >= 0x80) {
            out.resize(start);
            out += TextSearch::fold(QString::fromUtf8(utf8, size)).toUtf8();
            return;
        }
        *p++ = (a >= 'A' && a <= 'Z') ? char(a + ('a' - 'A')) : (a == kSeparator ? ' ' : a);
    }
}

// True when a date shown in this format depends on its day alone.
bool showsDayOnly(const Field& f)
{
    const QString format = f.displayFormat().toLower();
    return !format.isEmpty() && !format.contains(QLatin1Char('h')) && !format.contains(QLatin1Char('n')) &&
           !format.contains(QLatin1Char('s'));
}

} // namespace

QString TextSearch::fold(const QString& text)
{
    QString folded = TextFold::fold(text);
    return folded.replace(QChar(QLatin1Char(kSeparator)), QChar(QLatin1Char(' ')));
}

void TextSearch::setFields(const QList<const Field*>& fields, const Field* keyField)
{
    if (fields == fields_ && keyField == keyField_)
        return;
    fields_ = fields;
    keyField_ = keyField;
    clear();
}

void TextSearch::clear()
{
    built_ = nullptr;
    texts_ = QByteArray();
    starts_ = {};
    keys_ = {};
    hasKey_ = {};
}

void TextSearch::build(const Dataset& ds)
{
    clear();
    const int rows = ds.recordCount();
    starts_.reserve(size_t(rows) + 1);
    keys_.resize(size_t(rows));
    hasKey_.resize(size_t(rows));
    // Dates repeat their shown text across many rows, and shaping it is the dear part.
    std::vector<QHash<QString, QByteArray>> dates(size_t(fields_.size()));
    // Looked-up texts are held once for many rows, and folded once.
    std::vector<std::unordered_map<const QString*, QByteArray>> shared(size_t(fields_.size()));
    // Keyed by the rows' own bytes, which stay put while the index is built.
    std::vector<std::unordered_map<std::string_view, QByteArray>> heldDates(size_t(fields_.size()));
    std::vector<bool> dayOnly;
    for (const Field* f : fields_)
        dayOnly.push_back(showsDayOnly(*f));
    std::vector<RowStore::TextView> views;
    for (int row = 0; row < rows; ++row) {
        starts_.push_back(texts_.size());
        ds.textViewsAt(row, fields_, views);
        for (int i = 0; i < fields_.size(); ++i) {
            const Field& f = *fields_[i];
            const RowStore::TextView& text = views[size_t(i)];
            if (f.kind() == FieldKind::DateTime && !f.isLookup() && text.isText && !text.shared &&
                Field::isStorageDate(text.utf8, text.size)) {
                // Dates repeat their shown text across many rows: shaped once per day (or second).
                const std::string_view key(text.utf8, size_t(dayOnly[size_t(i)] ? 10 : text.size));
                auto& cache = heldDates[size_t(i)];
                auto it = cache.find(key);
                if (it == cache.end()) {
                    QByteArray folded;
                    appendFolded(folded, ds.displayTextAt(row, f));
                    it = cache.emplace(key, folded).first;
                }
                texts_ += it->second;
            } else if (f.kind() != FieldKind::DateTime && text.isText) {
                if (!text.shared) {
                    appendFolded(texts_, text.utf8, text.size);
                } else {
                    auto& cache = shared[size_t(i)];
                    auto it = cache.find(text.shared);
                    if (it == cache.end()) {
                        QByteArray folded;
                        appendFolded(folded, *text.shared);
                        it = cache.emplace(text.shared, folded).first;
                    }
                    texts_ += it->second;
                }
            } else if (f.kind() == FieldKind::DateTime && !f.isLookup()) {
                const QVariant raw = ds.rawValueAt(row, f);
                if (!raw.isNull()) {
                    QString key = raw.toString();
                    if (dayOnly[size_t(i)] && Field::storageDateText(raw) == key)
                        key.truncate(10);
                    auto it = dates[size_t(i)].find(key);
                    if (it == dates[size_t(i)].end()) {
                        QByteArray folded;
                        appendFolded(folded, ds.displayTextAt(row, f));
                        it = dates[size_t(i)].insert(key, folded);
                    }
                    texts_ += *it;
                }
            } else if (!f.isBlob()) {
                appendFolded(texts_, ds.displayTextAt(row, f));
            }
            texts_ += kSeparator;
        }
        if (keyField_) {
            const QVariant key = ds.valueAt(row, *keyField_);
            bool ok = false;
            keys_[size_t(row)] = key.toLongLong(&ok);
            hasKey_[size_t(row)] = ok && !key.isNull();
        }
    }
    starts_.push_back(texts_.size());
    built_ = &ds;
    builtVersion_ = ds.version();
}

int TextSearch::find(const Dataset& ds, const QString& text, int from, Direction direction, Numbers numbers)
{
    const QString needle = text.trimmed();
    const int rows = ds.recordCount();
    if (needle.isEmpty() || rows == 0)
        return -1;
    if (built_ != &ds || builtVersion_ != ds.version() || starts_.size() != size_t(rows) + 1)
        build(ds);
    from = std::clamp(from, 0, rows - 1);
    bool number = keyField_ != nullptr;
    for (const QChar c : needle)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const qint64 key = number ? needle.toLongLong(&ok) : 0;
    if (number && ok && numbers == Numbers::KeyFirst)
        if (const int row = findKey(key, from, direction); row >= 0)
            return row;
    QByteArray folded;
    appendFolded(folded, needle);
    return findText(folded, from, direction);
}

int TextSearch::findKey(qint64 key, int from, Direction direction) const
{
    const int rows = int(keys_.size());
    for (int step = 0; step < rows; ++step) {
        const int row = direction == Direction::Forward ? (from + step) % rows : (from - step + rows) % rows;
        if (hasKey_[size_t(row)] && keys_[size_t(row)] == key)
            return row;
    }
    return -1;
}

int TextSearch::rowAt(qsizetype offset) const
{
    return int(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

// The start of the last match that lies wholly in [begin, end), or -1.
qsizetype TextSearch::lastMatch(const QByteArray& needle, qsizetype begin, qsizetype end) const
{
    qsizetype last = -1;
    while (begin < end) {
        const void* hit = memmem(texts_.constData() + begin, size_t(end - begin), needle.constData(),
                                 size_t(needle.size()));
        if (!hit)
            break;
        last = static_cast<const char*>(hit) - texts_.constData();
        // One match per row is enough: go on with the next row.
        begin = starts_[size_t(rowAt(last)) + 1];
    }
    return last;
}

int TextSearch::findText(const QByteArray& needle, int from, Direction direction) const
{
    const char* base = texts_.constData();
    const qsizetype size = texts_.size();
    const auto firstIn = [&](qsizetype begin, qsizetype end) -> int {
        if (begin >= end)
            return -1;
        const void* hit =
            memmem(base + begin, size_t(end - begin), needle.constData(), size_t(needle.size()));
        return hit ? rowAt(static_cast<const char*>(hit) - base) : -1;
    };
    const qsizetype split =
        direction == Direction::Forward ? starts_[size_t(from)] : starts_[size_t(from) + 1];
    if (direction == Direction::Forward) {
        const int row = firstIn(split, size);
        return row >= 0 ? row : firstIn(0, split);
    }
    qsizetype hit = lastMatch(needle, 0, split);
    if (hit < 0)
        hit = lastMatch(needle, split, size);
    return hit < 0 ? -1 : rowAt(hit);
}

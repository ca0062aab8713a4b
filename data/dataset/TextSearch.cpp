#include "data/dataset/TextSearch.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/TextFold.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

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

namespace {

// Cells that many rows share (a looked-up text, a short code, a day) are held once in a dictionary per
// field and each row keeps only the entry's number; every other shown text goes into one buffer.
// Keys: a shared text by its address (even), a short text by its bytes (odd), a date by its digits.
class KeyMap
{
public:
    // The entry's number, or 0 with `added` when the key is new (the caller then sets it).
    quint32& at(quint64 key, bool& added)
    {
        if ((used_ + 1) * 2 > keys_.size())
            grow();
        size_t i = slot(key);
        while (keys_[i] != 0 && keys_[i] != key)
            i = (i + 1) & (keys_.size() - 1);
        added = keys_[i] == 0;
        if (added) {
            keys_[i] = key;
            ++used_;
        }
        return values_[i];
    }

private:
    size_t slot(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void grow()
    {
        std::vector<quint64> keys = std::move(keys_);
        std::vector<quint32> values = std::move(values_);
        const size_t size = keys.empty() ? 64 : keys.size() * 2;
        keys_.assign(size, 0);
        values_.assign(size, 0);
        shift_ = 64 - std::countr_zero(size);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == 0)
                continue;
            size_t j = slot(keys[i]);
            while (keys_[j] != 0)
                j = (j + 1) & (size - 1);
            keys_[j] = keys[i];
            values_[j] = values[i];
        }
    }

    std::vector<quint64> keys_;
    std::vector<quint32> values_;
    size_t used_ = 0;
    int shift_ = 58;
};

quint64 dateKey(const char* storageForm, bool dayOnly)
{
    quint64 n = 0;
    for (int i = 0; i < (dayOnly ? 10 : 19); ++i)
        if (storageForm[i] >= '0' && storageForm[i] <= '9')
            n = n * 10 + quint64(storageForm[i] - '0');
    return n + 1;
}

bool contains(const QByteArray& text, const QByteArray& needle)
{
    return memmem(text.constData(), size_t(text.size()), needle.constData(), size_t(needle.size())) !=
           nullptr;
}

} // namespace

struct TextSearch::Index
{
    struct Column
    {
        std::vector<QByteArray> texts; // folded, entry n at n - 1
        std::vector<quint32> wide;     // while building
        std::vector<quint8> codes8;    // then as narrow as the entries allow
        std::vector<quint16> codes16;
        KeyMap keys;

        quint32 code(size_t row) const
        {
            if (texts.empty())
                return 0;
            if (!codes8.empty())
                return codes8[row];
            if (!codes16.empty())
                return codes16[row];
            return wide[row];
        }
        void narrow()
        {
            if (texts.empty())
                std::vector<quint32>().swap(wide);
            else if (texts.size() < 0x100)
                codes8.assign(wide.begin(), wide.end());
            else if (texts.size() < 0x10000)
                codes16.assign(wide.begin(), wide.end());
            if (texts.size() < 0x10000)
                std::vector<quint32>().swap(wide);
        }
    };

    int rows = 0;
    QByteArray texts;              // each held row's other texts, each followed by a separator
    std::vector<qsizetype> starts; // where each held row begins in texts, and its end
    std::vector<Column> columns;   // by field
    std::vector<qint64> keys;
    std::vector<quint8> hasKey; // bytes, not bits: the threads that build it write neighbouring rows

    QByteArray needle; // the last text looked for, and the held rows that show it
    std::vector<quint64> matched;
    bool anyMatched = false;

    qint64 bytes() const
    {
        qint64 n = texts.capacity() + qint64(starts.capacity() * sizeof(qsizetype)) +
                   qint64(keys.capacity() * sizeof(qint64)) + qint64(hasKey.capacity()) +
                   qint64(matched.capacity() * sizeof(quint64));
        for (const Column& c : columns) {
            n += qint64(c.codes8.capacity() + c.codes16.capacity() * 2 + c.wide.capacity() * 4);
            for (const QByteArray& t : c.texts)
                n += t.capacity() + qint64(sizeof(QByteArray));
        }
        return n;
    }
};

TextSearch::TextSearch() = default;
TextSearch::~TextSearch() = default;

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
    index_.reset();
}

qint64 TextSearch::indexBytes() const
{
    return index_ ? index_->bytes() : 0;
}

namespace {

// What one run of rows adds to the index: its texts with each row's start, and per field the entries
// it met first (numbered from 1 within the run) with their keys. The rows' entry numbers and keys go
// straight into the index's arrays, which the runs share without overlapping.
struct RunColumn
{
    std::vector<QByteArray> texts;
    std::vector<quint64> keys;
    KeyMap map;
};

struct Run
{
    int first = 0;
    int end = 0;
    QByteArray texts;
    std::vector<qsizetype> starts;
    std::vector<RunColumn> columns;
};

// Above this many rows the index is built by several threads, each on a run of rows.
constexpr int kRowsPerRun = 32768;

} // namespace

void TextSearch::build(const Dataset& ds)
{
    clear();
    auto index = std::make_unique<Index>();
    Index& x = *index;
    const int rows = ds.heldRowCount();
    x.rows = rows;
    x.columns.resize(size_t(fields_.size()));
    std::vector<bool> dayOnly;
    std::vector<bool> textKind;
    std::vector<bool> plainInteger; // shown as its decimal digits, as stored
    bool anyLookup = keyField_ && keyField_->isLookup();
    for (const Field* f : fields_) {
        dayOnly.push_back(showsDayOnly(*f));
        textKind.push_back(f->kind() == FieldKind::Text);
        plainInteger.push_back((f->kind() == FieldKind::Integer || f->kind() == FieldKind::AutoInc) &&
                               f->displayFormat().isEmpty() && !f->isLookup());
        anyLookup = anyLookup || f->isLookup();
    }
    if (keyField_) {
        x.keys.resize(size_t(rows));
        x.hasKey.resize(size_t(rows));
    }
    for (Index::Column& c : x.columns)
        c.wide.assign(size_t(rows), 0);
    const std::vector<int> columns = ds.heldTextColumns(fields_);

    // Reads only what the rows hold, so runs may go at once; a looked-up field reads another dataset,
    // whose caches are filled as it is read, so such a list is indexed by one thread.
    const auto indexRows = [&](Run& run) {
        run.columns.resize(fields_.size());
        run.starts.reserve(size_t(run.end - run.first));
        std::vector<RowStore::TextView> views;
        for (int row = run.first; row < run.end; ++row) {
            run.starts.push_back(run.texts.size());
            ds.heldTextViews(row, columns, views);
            for (int i = 0; i < fields_.size(); ++i) {
                const Field& f = *fields_[i];
                const RowStore::TextView& text = views[size_t(i)];
                quint64 key = 0;
                if (f.kind() == FieldKind::DateTime && text.isText && !text.shared &&
                    Field::isStorageDate(text.utf8, text.size))
                    key = dateKey(text.utf8, dayOnly[size_t(i)]);
                else if (f.kind() != FieldKind::DateTime && text.shared)
                    key = quint64(reinterpret_cast<quintptr>(text.shared));
                else if (textKind[size_t(i)] && text.isText && text.size <= 7) {
                    key = 1 | quint64(text.size) << 1;
                    for (qsizetype b = 0; b < text.size; ++b)
                        key |= quint64(static_cast<unsigned char>(text.utf8[b])) << (8 * (b + 1));
                }
                if (key != 0) {
                    RunColumn& c = run.columns[size_t(i)];
                    bool added = false;
                    quint32& code = c.map.at(key, added);
                    if (added) {
                        QByteArray folded;
                        if (text.shared)
                            appendFolded(folded, *text.shared);
                        else if (f.kind() == FieldKind::DateTime)
                            appendFolded(folded, ds.heldDisplayText(row, f));
                        else
                            appendFolded(folded, text.utf8, text.size);
                        c.texts.push_back(folded);
                        c.keys.push_back(key);
                        code = quint32(c.texts.size());
                    }
                    x.columns[size_t(i)].wide[size_t(row)] = code;
                    continue;
                }
                qint64 number = 0;
                if (f.kind() != FieldKind::DateTime && text.isText) {
                    appendFolded(run.texts, text.utf8, text.size);
                } else if (plainInteger[size_t(i)] && ds.heldInteger(row, f, number)) {
                    char digits[24];
                    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                    run.texts.append(digits, end - digits);
                } else if (!f.isBlob()) {
                    appendFolded(run.texts, ds.heldDisplayText(row, f));
                }
                run.texts += kSeparator;
            }
            if (keyField_) {
                qint64 key = 0;
                bool ok = ds.heldInteger(row, *keyField_, key);
                if (!ok) {
                    const QVariant value = ds.heldValue(row, *keyField_);
                    key = value.toLongLong(&ok);
                    ok = ok && !value.isNull();
                }
                x.keys[size_t(row)] = key;
                x.hasKey[size_t(row)] = ok;
            }
        }
    };

    const int threads = anyLookup ? 1
                                  : std::clamp(int(std::thread::hardware_concurrency()), 1,
                                               std::min(8, std::max(1, rows / kRowsPerRun)));
    std::vector<Run> runs(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        runs[size_t(t)].first = int(qint64(rows) * t / threads);
        runs[size_t(t)].end = int(qint64(rows) * (t + 1) / threads);
    }
    // A run's failure (memory) fails the find, as one thread's would; a thread that cannot be made leaves
    // its run to this one.
    std::vector<std::exception_ptr> failed(runs.size());
    {
        std::vector<std::jthread> workers;
        std::vector<size_t> here{0};
        for (size_t t = 1; t < runs.size(); ++t) {
            try {
                workers.emplace_back([&, t] {
                    try {
                        indexRows(runs[t]);
                    } catch (...) {
                        failed[t] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                here.push_back(t);
            }
        }
        for (const size_t t : here)
            indexRows(runs[t]);
    }
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);

    // The runs joined in row order, each run's entries renumbered in the order a single pass meets them.
    x.starts.reserve(size_t(rows) + 1);
    qsizetype size = 0;
    for (const Run& run : runs)
        size += run.texts.size();
    x.texts.reserve(size);
    for (Run& run : runs) {
        const qsizetype base = x.texts.size();
        x.texts += run.texts;
        QByteArray().swap(run.texts);
        for (const qsizetype start : run.starts)
            x.starts.push_back(base + start);
        for (size_t i = 0; i < x.columns.size(); ++i) {
            Index::Column& c = x.columns[i];
            RunColumn& r = run.columns[i];
            if (r.texts.empty())
                continue;
            std::vector<quint32> renumbered(r.texts.size() + 1, 0);
            for (size_t n = 0; n < r.texts.size(); ++n) {
                bool added = false;
                quint32& code = c.keys.at(r.keys[n], added);
                if (added) {
                    c.texts.push_back(std::move(r.texts[n]));
                    code = quint32(c.texts.size());
                }
                renumbered[n + 1] = code;
            }
            for (int row = run.first; row < run.end; ++row)
                c.wide[size_t(row)] = renumbered[c.wide[size_t(row)]];
        }
    }
    x.starts.push_back(x.texts.size());
    for (Index::Column& c : x.columns) {
        c.keys = KeyMap();
        c.narrow();
    }
    index_ = std::move(index);
    built_ = &ds;
    builtVersion_ = ds.rowsVersion();
}

// The held rows that show the needle, as bits; kept for the next find of the same text.
const std::vector<quint64>& TextSearch::matches(const QByteArray& needle)
{
    Index& x = *index_;
    if (needle == x.needle && !x.matched.empty())
        return x.matched;
    x.needle = needle;
    x.matched.assign(size_t(x.rows + 63) / 64 + 1, 0);
    x.anyMatched = false;
    const auto mark = [&x](size_t row) {
        x.matched[row / 64] |= quint64(1) << (row % 64);
        x.anyMatched = true;
    };
    const char* base = x.texts.constData();
    const qsizetype size = x.texts.size();
    size_t row = 0;
    for (qsizetype at = 0; at < size;) {
        const void* hit = memmem(base + at, size_t(size - at), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        const qsizetype offset = static_cast<const char*>(hit) - base;
        while (x.starts[row + 1] <= offset)
            ++row;
        mark(row);
        at = x.starts[row + 1]; // one match per row is enough
    }
    for (const Index::Column& c : x.columns) {
        std::vector<bool> codes(c.texts.size() + 1, false);
        bool any = false;
        for (size_t i = 0; i < c.texts.size(); ++i)
            if (contains(c.texts[i], needle))
                codes[i + 1] = any = true;
        if (!any)
            continue;
        for (size_t r = 0; r < size_t(x.rows); ++r)
            if (codes[c.code(r)])
                mark(r);
    }
    return x.matched;
}

int TextSearch::find(const Dataset& ds, const QString& text, int from, Direction direction, Numbers numbers)
{
    const QString needle = text.trimmed();
    const int rows = ds.recordCount();
    if (needle.isEmpty() || rows == 0)
        return -1;
    if (!index_ || built_ != &ds || builtVersion_ != ds.rowsVersion() || index_->rows != ds.heldRowCount())
        build(ds);
    from = std::clamp(from, 0, rows - 1);
    const auto rowAt = [&](int step) {
        return direction == Direction::Forward ? (from + step) % rows : (from - step + rows) % rows;
    };
    bool number = keyField_ != nullptr;
    for (const QChar c : needle)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const qint64 key = number ? needle.toLongLong(&ok) : 0;
    if (number && ok && numbers == Numbers::KeyFirst) {
        for (int step = 0; step < rows; ++step) {
            const size_t held = size_t(ds.heldRowAt(rowAt(step)));
            if (index_->hasKey[held] && index_->keys[held] == key)
                return rowAt(step);
        }
    }
    QByteArray folded;
    appendFolded(folded, needle);
    const std::vector<quint64>& bits = matches(folded);
    if (!index_->anyMatched)
        return -1;
    for (int step = 0; step < rows; ++step) {
        const size_t held = size_t(ds.heldRowAt(rowAt(step)));
        if (bits[held / 64] & (quint64(1) << (held % 64)))
            return rowAt(step);
    }
    return -1;
}

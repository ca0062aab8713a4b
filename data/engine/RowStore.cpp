/*
 * Packs rows into byte strings of tagged cells and reads them back. No cell's position is stored,
 * so a reader walks from the row's start, adding up cell sizes, until it reaches its column; a
 * column beyond the row's end reads as null or as not found. Builder appends cells to a buffer of
 * its own or to a block of the store's Chunks, and moves the unfinished row when space runs out.
 * The sizes in cellSize must agree with what Builder writes, or all later cells shift.
 */
#include "data/engine/RowStore.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// Copies the bytes out because a cell's value may start at any offset, where reading through a
// cast pointer could be misaligned.
template <typename T> T readRaw(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

static_assert(sizeof(const QString*) == 8, "a shared text's cell holds its address in 8 bytes");

// The bytes of the cell that starts at `cell`, its tag included.
qsizetype cellSize(const char* cell)
{
    switch (static_cast<uint8_t>(*cell)) {
    case RowStore::Null:
        return 1;
    case RowStore::Integer:
    case RowStore::Real:
    case RowStore::LazyBlob:
    case RowStore::SharedText:
        return 9;
    default:
        // Text and Blob: the tag, a 4-byte length, then the bytes, so "abc" takes 5 + 3 = 8.
        return 5 + readRaw<uint32_t>(cell + 1);
    }
}

// Returns the offset of the given cell's tag.
qsizetype cellOffset(const QByteArray& row, int column)
{
    const char* p = row.constData();
    qsizetype offset = 0;
    // After a Null and an Integer, column 2 starts at 1 + 9 = 10. The walk stops at the row's end,
    // so a column too far gives row.size(), which callers test before reading a tag.
    for (int i = 0; i < column && offset < row.size(); ++i)
        offset += cellSize(p + offset);
    return offset;
}

} // namespace

void RowStore::Chunks::add(size_t bytes)
{
    const size_t size = std::max(bytes, next_);
    // Larger blocks as the list grows, up to a size whose unused end is nothing beside the rows.
    next_ = std::min<size_t>(next_ * 2, 1024 * 1024);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    char* block = blocks_.back().get();
#ifdef MADV_POPULATE_WRITE
    // Its pages made at once rather than a fault each as the rows reach them.
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so the range shrinks to the whole pages inside the
    // block. With 4096-byte pages, a block at 0x1010 of 0x3000 bytes gives 0x2000 to 0x4000. The
    // call's result is ignored: pages it did not make are made on first touch.
    const uintptr_t from = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(block) + size) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    // Earlier blocks stay in blocks_, since finished rows still point into them.
    free_ = block;
    limit_ = block + size;
}

void RowStore::Builder::carveFrom(std::shared_ptr<Chunks> chunks)
{
    chunks_ = std::move(chunks);
    own_.reset();
    // Before the first block these are null, which leaves no room, so the first cell calls grow.
    begin_ = end_ = chunks_->free_;
    limit_ = chunks_->limit_;
}

void RowStore::Builder::grow(size_t bytes)
{
    const size_t used = size_t(end_ - begin_);
    char* block;
    size_t size;
    // Keeps the former buffer alive until the row has been copied out of it below.
    std::unique_ptr<char[]> old;
    if (chunks_) {
        // The row so far moves to a new block; the old one's end stays unused.
        chunks_->add(used + bytes);
        block = chunks_->free_;
        size = size_t(chunks_->limit_ - block);
    } else {
        size = std::max<size_t>(2 * (used + bytes), 256);
        old = std::exchange(own_, std::make_unique_for_overwrite<char[]>(size));
        block = own_.get();
    }
    // On the first call begin_ may be null, which memcpy must not be given even for no bytes.
    if (used)
        std::memcpy(block, begin_, used);
    begin_ = block;
    end_ = block + used;
    limit_ = block + size;
}

void RowStore::Builder::addVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        addNull();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        addInteger(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        addReal(v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        addBlob(b.constData(), static_cast<int>(b.size()));
        break;
    }
    // Other types, dates among them, are held as their text and come back from cell as a QString.
    default: {
        const QByteArray t = v.toString().toUtf8();
        addText(t.constData(), static_cast<int>(t.size()));
        break;
    }
    }
}

QByteArray RowStore::withoutCell(const QByteArray& row, int column)
{
    const qsizetype offset = cellOffset(row, column);
    if (offset >= row.size() || row.at(offset) == char(Null))
        return row;
    const qsizetype size = cellSize(row.constData() + offset);
    QByteArray out;
    // Null takes one byte, so a 20-byte row losing a 9-byte cell becomes 12 bytes; later columns
    // keep their numbers.
    out.reserve(row.size() - size + 1);
    out.append(row.constData(), offset);
    out.append(char(Null));
    out.append(row.constData() + offset + size, row.size() - offset - size);
    return out;
}

QVariant RowStore::cell(const QByteArray& row, int column)
{
    const qsizetype offset = cellOffset(row, column);
    if (offset >= row.size())
        return {};
    const char* p = row.constData() + offset;
    switch (static_cast<uint8_t>(*p)) {
    case Integer:
        return QVariant::fromValue(readRaw<qint64>(p + 1));
    case Real:
        return QVariant::fromValue(readRaw<double>(p + 1));
    case Text:
        return QString::fromUtf8(p + 5, readRaw<uint32_t>(p + 1));
    case Blob:
        return QByteArray(p + 5, readRaw<uint32_t>(p + 1));
    case LazyBlob:
        // The blob's size, not its bytes; the result looks just like an Integer cell's.
        return QVariant::fromValue(readRaw<qint64>(p + 1));
    case SharedText:
        return *readRaw<const QString*>(p + 1);
    default:
        return {};
    }
}

namespace {

RowStore::TextView textViewAtOffset(const QByteArray& row, qsizetype offset)
{
    RowStore::TextView view;
    if (offset < 0 || offset >= row.size())
        return view;
    const char* p = row.constData() + offset;
    if (static_cast<uint8_t>(*p) == RowStore::Text) {
        view.isText = true;
        // Borrowed from the row: the view must not outlive the row's bytes.
        view.utf8 = p + 5;
        view.size = readRaw<uint32_t>(p + 1);
    } else if (static_cast<uint8_t>(*p) == RowStore::SharedText) {
        view.isText = true;
        view.shared = readRaw<const QString*>(p + 1);
    }
    return view;
}

} // namespace

void RowStore::textViews(const QByteArray& row, const std::vector<int>& columns, std::vector<TextView>& views)
{
    int last = -1;
    for (const int c : columns)
        last = std::max(last, c);
    // Every cell's start up to the last column asked for, in one walk.
    qsizetype starts[64];
    std::vector<qsizetype> more;
    qsizetype* offsets = starts;
    if (last >= 64) {
        more.resize(size_t(last) + 1);
        offsets = more.data();
    }
    const char* p = row.constData();
    qsizetype offset = 0;
    for (int i = 0; i <= last; ++i) {
        // A short row leaves -1 for the columns it lacks, which gives an empty view.
        offsets[i] = offset < row.size() ? offset : -1;
        if (offset < row.size())
            offset += cellSize(p + offset);
    }
    views.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        views[i] = columns[i] < 0 ? TextView() : textViewAtOffset(row, offsets[columns[i]]);
}

RowStore::TextView RowStore::textView(const QByteArray& row, int column)
{
    return textViewAtOffset(row, cellOffset(row, column));
}

bool RowStore::cellIsNull(const QByteArray& row, int column)
{
    const qsizetype offset = cellOffset(row, column);
    return offset >= row.size() || static_cast<uint8_t>(row.at(offset)) == Null;
}

bool RowStore::numberAt(const QByteArray& row, int column, double& value)
{
    const qsizetype offset = cellOffset(row, column);
    if (offset >= row.size())
        return false;
    const char* p = row.constData() + offset;
    // value is left as it was when the cell is no number.
    if (static_cast<uint8_t>(*p) == Integer)
        value = double(readRaw<qint64>(p + 1));
    else if (static_cast<uint8_t>(*p) == Real)
        value = readRaw<double>(p + 1);
    else
        return false;
    return true;
}

bool RowStore::integerAt(const QByteArray& row, int column, qint64& value)
{
    const qsizetype offset = cellOffset(row, column);
    if (offset >= row.size() || static_cast<uint8_t>(row.at(offset)) != Integer)
        return false;
    value = readRaw<qint64>(row.constData() + offset + 1);
    return true;
}

QByteArray RowStore::nullRow(int columnCount)
{
    // A null cell is its tag alone, so the row has one byte per column.
    return QByteArray(columnCount, char(Null));
}

QByteArray RowStore::fromValues(const QVariantList& values)
{
    Builder b;
    for (const QVariant& v : values)
        b.addVariant(v);
    return b.take();
}

int RowStore::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

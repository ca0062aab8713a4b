#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The rows of an open dataset, each held as one compact byte string instead of a QVariant per cell,
// so a list of a hundred thousand defects stays small and loads quickly.
//
// A row is a sequence of cells: a one-byte tag, then for integers and reals 8 bytes, for text and
// blobs a 4-byte length and the bytes (text as UTF-8), for a blob left in the database its 8-byte size,
// and for a text that many rows share (a looked-up description) the address of that one text in the
// store's `sharedTexts`, which the rows of the store keep alive.
class RowStore
{
public:
    enum Tag : uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4, LazyBlob = 5, SharedText = 6 };

    class Builder;
    // Large blocks that a list's rows are carved out of, each row a view into one (a raw-data
    // QByteArray), instead of an allocation and a copy per row. Held, as sharedTexts is, by every copy
    // of the store whose rows may point there; a row that is edited becomes an owned one again.
    class Chunks
    {
    private:
        friend class Builder;
        // A new block of at least `bytes`, the one rows are carved out of from now on.
        void add(size_t bytes);

        std::vector<std::unique_ptr<char[]>> blocks_;
        size_t next_ = 64 * 1024;
        char* free_ = nullptr; // where the next row goes in the last block
        char* limit_ = nullptr;
    };

    // Builds one row cell by cell; the engines call these while stepping through a result.
    class Builder
    {
    public:
        Builder() = default;
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        // The rows taken from now on are carved out of `chunks`, which must outlive them: the store's
        // own rowChunks. A builder carving from them after another goes on where that one ended.
        void carveFrom(std::shared_ptr<Chunks> chunks);
        void clear() { end_ = begin_; } // keeps the buffer for the next row
        void addNull()
        {
            room(1);
            *end_++ = char(Null);
        }
        void addInteger(qint64 v) { addFixed(Integer, v); }
        void addReal(double v) { addFixed(Real, v); }
        void addText(const char* utf8, int size) { addSized(Text, utf8, size); }
        void addBlob(const char* data, int size) { addSized(Blob, data, size); }
        void addLazyBlob(qint64 size) { addFixed(LazyBlob, size); }
        // `text` must outlive the row: one of the store's sharedTexts.
        void addSharedText(const QString* text) { addFixed(SharedText, text); }
        void addCell(const QByteArray& cell)
        {
            const auto size = size_t(cell.size());
            room(size);
            if (size)
                std::memcpy(end_, cell.constData(), size);
            end_ += size;
        }
        void addVariant(const QVariant& v);
        // The row built: a view into the chunks when carving, else a copy of exactly its size.
        QByteArray take()
        {
            const auto size = qsizetype(end_ - begin_);
            if (!chunks_)
                return QByteArray(begin_ ? begin_ : "", size);
            const QByteArray row = QByteArray::fromRawData(begin_, size);
            begin_ = chunks_->free_ = end_;
            return row;
        }

    private:
        // Inline appends into a buffer grown out of line: a list of a million rows makes some ten
        // million cells.
        void room(size_t bytes)
        {
            if (size_t(limit_ - end_) < bytes)
                grow(bytes);
        }
        void grow(size_t bytes);
        template <typename T> void addFixed(Tag tag, T value)
        {
            room(1 + sizeof value);
            *end_ = char(tag);
            std::memcpy(end_ + 1, &value, sizeof value);
            end_ += 1 + sizeof value;
        }
        void addSized(Tag tag, const char* bytes, int size)
        {
            const auto length = static_cast<uint32_t>(size);
            room(5 + size_t(length));
            *end_ = char(tag);
            std::memcpy(end_ + 1, &length, sizeof length);
            if (length)
                std::memcpy(end_ + 5, bytes, length);
            end_ += 5 + size_t(length);
        }

        char* begin_ = nullptr; // the row being built
        char* end_ = nullptr;
        char* limit_ = nullptr;
        std::unique_ptr<char[]> own_; // the buffer when not carving
        std::shared_ptr<Chunks> chunks_;
    };

    QStringList columns;
    std::vector<bool> lazyBlobColumns;
    std::vector<QByteArray> rows;
    // Texts that shared cells point to; held by every copy of the store whose rows may point there.
    std::shared_ptr<std::deque<QString>> sharedTexts;
    // What the rows are carved out of, when they are (a list read by an engine's list reader).
    std::shared_ptr<Chunks> rowChunks;

    static QVariant cell(const QByteArray& row, int column);
    // A text cell as it is held, without decoding it: its UTF-8 bytes, or the shared text it points to.
    // `isText` is false for any other cell (a null among them).
    struct TextView
    {
        bool isText = false;
        const char* utf8 = nullptr;
        qsizetype size = 0;
        const QString* shared = nullptr;
    };
    static TextView textView(const QByteArray& row, int column);
    // The same for several columns of a row, found in one pass over it: views[i] for columns[i].
    static void textViews(const QByteArray& row, const std::vector<int>& columns,
                          std::vector<TextView>& views);
    static bool cellIsNull(const QByteArray& row, int column);
    // The row with the cell made a null: what it held is not kept.
    static QByteArray withoutCell(const QByteArray& row, int column);
    // An integer or real cell as a number, without making a variant of it; false for any other cell.
    static bool numberAt(const QByteArray& row, int column, double& value);
    // An integer cell's value; false for any other cell.
    static bool integerAt(const QByteArray& row, int column, qint64& value);
    static QByteArray nullRow(int columnCount);
    static QByteArray fromValues(const QVariantList& values);
    int columnIndex(const QString& name) const; // -1 when absent; names compared without case
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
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

    // Builds one row cell by cell; the engines call these while stepping through a result.
    class Builder
    {
    public:
        void clear() { bytes_.clear(); } // keeps the buffer for the next row
        void addNull() { bytes_.push_back(char(Null)); }
        void addInteger(qint64 v)
        {
            bytes_.push_back(char(Integer));
            bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        void addReal(double v);
        void addText(const char* utf8, int size)
        {
            const auto length = static_cast<uint32_t>(size);
            bytes_.push_back(char(Text));
            bytes_.append(reinterpret_cast<const char*>(&length), sizeof length);
            bytes_.append(utf8, size_t(size));
        }
        void addBlob(const char* data, int size);
        void addLazyBlob(qint64 size);
        // `text` must outlive the row: one of the store's sharedTexts.
        void addSharedText(const QString* text);
        void addCell(const QByteArray& cell) { bytes_.append(cell.constData(), size_t(cell.size())); }
        void addVariant(const QVariant& v);
        QByteArray take() { return QByteArray(bytes_.data(), qsizetype(bytes_.size())); }

    private:
        // Grown by inline appends: a list of a million rows makes some ten million cells.
        std::string bytes_;
    };

    QStringList columns;
    std::vector<bool> lazyBlobColumns;
    std::vector<QByteArray> rows;
    // Texts that shared cells point to; held by every copy of the store whose rows may point there.
    std::shared_ptr<std::deque<QString>> sharedTexts;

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

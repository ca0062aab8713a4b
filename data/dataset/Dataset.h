#pragma once

#include "data/dataset/DataSource.h"
#include "data/dataset/Field.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/query/cls_QueryDef.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class Connection;
class ErrorReporter;

// A query dataset holding all rows of its result once opened, so RecordCount and RecNo are exact.
//
// A dataset given a writable table, whose SQL then reads all of that table's columns, writes it
// through the engine: Post inserts or updates the pending row inside an immediate write transaction,
// then re-reads it so database defaults show; updates are optimistic and fail when another copy changed
// the row since it was read. Without a writable table a dataset is read-only.
class Dataset : public QObject
{
    Q_OBJECT
public:
    enum State { Inactive = 0, Browse = 1, Edit = 2, Insert = 3 };

    explicit Dataset(Connection* connection = nullptr, QObject* parent = nullptr);
    ~Dataset() override;

    void setConnection(Connection* connection);
    Connection* connection() const;
    // Only while closed.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }
    // The table whose rows the SQL reads (all its columns) and that Post and Delete write. Only while
    // closed.
    void setWritableTable(const QString& table);
    const QString& writableTable() const { return writableTable_; }
    // A list composed by a query definition: its SQL text is the definition's, its parameters are added
    // to the dataset's own, and the engine reads it from the definition. Only while closed.
    void setQuery(const TclsQueryDef& query);
    const TclsQueryDef* query() const { return query_.get(); }
    void setParameter(const QString& name, const QVariant& value);
    // A detail dataset takes each named parameter from the master's field of that name and re-opens
    // whenever the master's current row changes.
    void setMasterSource(DataSource* master);
    DataSource* masterSource() const { return master_; }
    // Where the errors go that no caller can be handed: re-opening as the master moves, re-reading a row
    // while an edit is left. Without one they are written to the debug output.
    void setErrorReporter(ErrorReporter* reporter) { errorReporter_ = reporter; }
    ErrorReporter* errorReporter() const { return errorReporter_; }

    Field& addField(const QString& name, FieldKind kind, int size = 0);
    Field& addLookupField(const QString& name, int size, Dataset* lookupDataSet, const QString& keyFields,
                          const QString& lookupKeyFields, const QString& lookupResultField);
    int fieldCount() const { return int(fields_.size()); }
    Field* field(int index) const { return fields_[size_t(index)].get(); }
    Field* findField(const QString& name) const;
    Field& fieldByName(const QString& name) const; // DatabaseError when missing

    void open();
    void close();
    // A list composed by a query definition and held in the order read is read a slice at a time
    // where the engine can read it apart from the connection's other work: open() reads the first
    // slice, readMore() the next ones, and whatever needs every row (an order, a move to the last row, a
    // row read again by key) reads the rest first. Only while closed.
    void setStreamed(bool streamed) { streamed_ = streamed; }
    // Columns whose values the rows do not keep (a long text no list tool reads): their cells read as
    // null, and a list composed by a query definition does not even read them where the engine reads
    // its rows apart from its look-ups. Only while closed.
    void setUnheldColumns(const QStringList& columns) { unheldColumns_ = columns; }
    // False while rows are still to be read.
    bool complete() const { return !cursor_; }
    // Reads up to `rows` more rows (RowsAppended); the number read. An error closes the dataset.
    int readMore(int rows);
    void readAll();
    // Where a change needs every row of a list still being read (a row read again by key), this reads
    // the rest first, showing how far it got (the windows install one); without one, or as far as it
    // leaves the list, the rest is read as it is.
    void setRestReader(std::function<void()> reader) { restReader_ = std::move(reader); }
    // How many rows the open list has, read or not (a count in the database).
    qint64 countRows() const;
    bool active() const { return state_ != Inactive; }
    State state() const { return state_; }
    bool editing() const { return state_ == Edit || state_ == Insert; }

    bool isEmpty() const { return recordCount() == 0; }
    // What the open rows take in memory; blob content stays in the database and is read on demand.
    qint64 rowBytes() const;
    int recordCount() const { return int(visible_.size()); }
    int recNo() const { return current_ + 1; } // 0 when there is no current row
    void setRecNo(int recNo);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    bool locate(const QString& fieldName, const QVariant& value);

    void append();
    void edit();
    void post();
    // A row as a post wrote it, handed to the post hook.
    struct PostedRow
    {
        Connection& connection;
        const QString& table;
        const QStringList& columns;
        const QVariant& key;
        const QByteArray& before;         // as read; all nulls for an insert
        const QByteArray& after;          // as stored, read back; empty when it could not be read
        const std::vector<bool>& written; // by column
        bool inserted;
    };
    // Runs inside each post's write transaction once the row is written and read back, so what it
    // writes is stored exactly when the row is; an error it throws refuses the post.
    void setPostHook(std::function<void(const PostedRow&)> hook) { postHook_ = std::move(hook); }
    const std::function<void(const PostedRow&)>& postHook() const { return postHook_; }
    // A row that Delete is about to remove, handed to the delete hook.
    struct DeletingRow
    {
        Connection& connection;
        const QString& table;
        const QStringList& columns;
        const QVariant& key;
        const QByteArray& row; // as read
    };
    // Runs inside each delete's write transaction before the row goes; an error it throws refuses the
    // delete.
    void setDeleteHook(std::function<void(const DeletingRow&)> hook) { deleteHook_ = std::move(hook); }
    // Leaves Edit or Insert without writing. After a save that another copy's change refused, the row is
    // read again, so it shows what is stored now and the next edit can be saved.
    void cancel();
    void deleteRecord();
    bool modified() const { return modified_; }

    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }

    // Hides the rows whose field differs from the value (compared without regard to case).
    void setFilter(const QString& fieldName, const QString& value);
    QString filterField() const { return filterField_; }
    QString filterValue() const { return filterValue_; }
    void setFiltered(bool filtered);
    bool filtered() const { return filtered_; }

    // Rows by visible position (0-based), for grids that show rows other than the current one.
    QVariant valueAt(int row, const Field& field) const;
    QString displayTextAt(int row, const Field& field) const;

    // ---- order (DatasetOrder.cpp) ----
    // Holds the rows sorted by these fields, stably, texts in reading order (ReadingOrder), numbers and
    // dates as numbers, nulls first; kept across re-opening. Empty: the order the database returned. A list
    // composed by a query definition takes the definition's sort keys when it is set. The current row stays
    // the current row.
    void setSortOrder(const QList<TclsQueryDef::SortKey>& keys);
    const QList<TclsQueryDef::SortKey>& sortOrder() const { return sortKeys_; }
    // The value of a row (0-based) as the database gave it, before it is turned into the field's kind:
    // a date as its stored text. Invalid for lookup fields and rows out of range.
    QVariant rawValueAt(int row, const Field& field) const;
    // The field's integer value of every row in their order (0 for none), read in place: a whole list's
    // keys without a value made per row.
    QList<int> integersOf(const Field& field) const;
    // The cells of several fields of one row as held, read in one pass over it (for tools that go
    // through every row): views[i] for fields[i]; not a text for fields other than text and date
    // fields, nor for a date held in another form than text.
    void textViewsAt(int row, const QList<const Field*>& fields,
                     std::vector<RowStore::TextView>& views) const;
    // Reads again the one row whose key field has this value, with the list's own conditions and
    // `keyCondition` (the key's condition, its value bound as :HV_ROW_KEY): a row that still meets them is
    // updated, or inserted where the order puts it; one that no longer does leaves. The current row stays
    // current (when it leaves, the row that takes its place is); nothing else is read. Only for a list
    // composed by a query definition, and not while a row is pending.
    enum class RowChange { None, Updated, Inserted, Removed };
    RowChange refreshRow(const QString& keyField, const QString& keyCondition, const QVariant& key);
    // What the last refreshRow did to the rows in their order, so a copy of them made at the version
    // before can follow: the row with that key left place `from` and took place `to` (-1: none).
    struct RowMove
    {
        quint64 version = 0; // the dataset's version once moved
        int from = -1;
        int to = -1;
        QVariant key;
    };
    const RowMove& lastRowMove() const { return lastRowMove_; }
    // Changes whenever the rows, their order or their values change, so caches built from them can tell.
    quint64 version() const { return version_; }
    // Changes only when the rows or their values change, not with their order or filter.
    quint64 rowsVersion() const { return rowsVersion_; }

    // The rows as held, whatever their order and filter, for indexes that a new order leaves valid: how
    // many, which held row a shown row (0-based) is, and a held row's cells as the grid shows them (its
    // stored values, a pending edit aside).
    int heldRowCount() const { return int(store_.rows.size()); }
    int heldRowAt(int row) const { return visible_[size_t(row)]; }
    void heldTextViews(int heldRow, const QList<const Field*>& fields,
                       std::vector<RowStore::TextView>& views) const;
    // The same for many rows: the fields' columns found once, then each row's views from them.
    std::vector<int> heldTextColumns(const QList<const Field*>& fields) const;
    void heldTextViews(int heldRow, const std::vector<int>& columns,
                       std::vector<RowStore::TextView>& views) const;
    // A held row's integer cell of the field as stored, without a variant; false for any other cell.
    bool heldInteger(int heldRow, const Field& field, qint64& value) const;
    QString heldDisplayText(int heldRow, const Field& field) const;
    QVariant heldValue(int heldRow, const Field& field) const { return storedValue(heldRow, field); }

    // Shows blob transfers to the user; set by the user interface.
    static void setBlobProgress(SqlEngine::Progress progress);
    static const SqlEngine::Progress& blobProgress();

signals:
    void dataChange(DataChange reason, Field* field);
    void stateChange();

private:
    friend class Field;

    QVariant currentValue(const Field& field) const;
    bool currentIsNull(const Field& field) const;
    QVariant storedValue(int storeRow, const Field& field) const;
    QVariant lookupValue(int storeRow, const Field& field) const;
    QVariant lookupResult(const Field& field, const QVariant& key) const;
    int findStoreRow(const Field& keyField, const QString& key) const;
    void setCurrentValue(const Field& field, const QVariant& value);
    qint64 currentBlobSize(const Field& field) const;
    QByteArray readStoredBlob(const Field& field) const;
    void saveCurrentBlob(const Field& field, QIODevice& target) const;
    void setCurrentBlobSource(const Field& field, std::shared_ptr<QFile> source, qint64 size);
    qint64 currentKey() const;

    void checkActive() const;
    void checkBrowseMode();
    void checkBound(const Field& field) const;
    void moveTo(int index);
    void rebuildVisible();
    void sortVisible();
    // How two held rows compare by the sort keys (negative: a first), as sortVisible orders them.
    int compareStoreRows(int a, int b) const;
    // Puts a held row among the visible ones where the order places it; without an order at
    // `unsortedAt`, or last when that is -1.
    void placeVisible(int storeRow, int unsortedAt = -1);
    const std::vector<quint64>& sortOrdinals(const Field& field) const;
    void refilter();
    bool rowVisible(int storeRow) const;
    void bindFields();
    void watchConnection();
    void retireFields();
    QVariantMap effectiveParameters() const;
    QByteArray readRow(const QVariant& key);
    void masterChanged(DataChange reason);
    void followMaster(DataChange reason);
    void discardPending(bool rereadRefused);
    void rereadCurrentRow();
    void removeCurrentRow();
    void reportError(const std::exception& error) const;
    void notify(DataChange reason, Field* field = nullptr);
    void setState(State state);
    // The rows or their values changed; touchOrder: only which rows show, or their order.
    void touch()
    {
        ++version_;
        ++rowsVersion_;
        ordinals_.clear();
    }
    void touchOrder() { ++version_; }

    // Closing the connection closes the dataset; a freed connection leaves it without one.
    QPointer<Connection> connection_;
    QMetaObject::Connection closeWatch_;
    QString sql_;
    std::unique_ptr<TclsQueryDef> query_;
    QVariantMap parameters_;
    QPointer<DataSource> master_;
    QVariantMap lastMasterParameters_;

    std::vector<std::unique_ptr<Field>> fields_;
    int persistentCount_ = 0;
    // Fields made from the columns of an earlier opening, kept so pointers to them stay valid and
    // given back when a column of the same name returns.
    std::vector<std::unique_ptr<Field>> retiredFields_;

    QString writableTable_;
    // While open: the table written (empty when read-only) and its key.
    QString table_;
    QString keyColumn_;
    int keyIndex_ = -1;

    RowStore store_;
    std::vector<int> visible_;
    int current_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    State state_ = Inactive;

    // The pending row of Edit and Insert.
    std::vector<QVariant> buffer_;
    std::vector<bool> changed_;
    std::map<int, std::pair<std::shared_ptr<QFile>, qint64>> blobSources_;
    int beforeInsert_ = -1;
    bool modified_ = false;
    // The pending row's update found the stored row changed or gone.
    bool refused_ = false;
    ErrorReporter* errorReporter_ = nullptr;
    std::function<void(const PostedRow&)> postHook_;
    std::function<void(const DeletingRow&)> deleteHook_;

    bool streamed_ = false;
    QStringList unheldColumns_;
    std::function<void()> restReader_;
    void dropUnheld(size_t fromRow);
    std::unique_ptr<SqlEngine::ListCursor> cursor_;

    QList<TclsQueryDef::SortKey> sortKeys_;
    // Each sort key's values by stored row as numbers that order as the values do, made once for the
    // rows as read (a rank per distinct text), so a sort compares numbers only.
    mutable std::unordered_map<const Field*, std::vector<quint64>> ordinals_;

    QString filterField_;
    QString filterValue_;
    bool filtered_ = false;

    int disableCount_ = 0;
    bool heldData_ = false;
    bool heldState_ = false;

    quint64 version_ = 0;
    quint64 rowsVersion_ = 0;
    RowMove lastRowMove_;
    mutable QHash<QString, QHash<QString, int>> lookupIndex_;
    mutable quint64 lookupVersion_ = ~0ULL;
};

// Disables a dataset's controls for a scope, enabling them again also when an error escapes.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(Dataset* ds) : ds_(ds) { ds_->disableControls(); }
    ~ControlsDisabled() { ds_->enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Dataset* ds_;
};

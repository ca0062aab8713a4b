/*
 * Holds the rows of a query in memory, moves through them, and writes edits back to one table.
 * Rows lie packed in store_, and visible_ lists the store indexes that pass the filter, in shown
 * order; current_ is a position in visible_, not in store_. An edit gathers in buffer_, changed_
 * and blobSources_ while the stored row stays as read, until post writes it in a transaction or
 * discardPending drops it. A streamed list keeps cursor_ until its last row is read, and
 * navigation fetches more through readMore. Changes are announced through notify and setState,
 * which disableControls can hold back.
 */
#include "data/dataset/Dataset.h"

#include "data/dataset/ErrorReporter.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/query/cls_QueryDef.h"
#include "data/unt_CommonFunctions.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// One handler serves all datasets. Being local to the function, it is constructed on first use and
// does not depend on the order in which other statics are set up.
SqlEngine::Progress& progressHandler()
{
    static SqlEngine::Progress handler;
    return handler;
}

// Rows read when a list opens, enough for its first screen; and after that at once.
constexpr int kFirstSlice = 1000;
// Moving past the first 1000 rows therefore asks for up to 5000 more in one step.
constexpr int kSlice = 5000;

// Null equals null and nothing else, so an empty text does not match a null. Other values are
// compared by their key text, which leaves the types of the two variants out of it.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn;
    return Field::keyText(a) == Field::keyText(b);
}

} // namespace

Dataset::Dataset(Connection* connection, QObject* parent) : QObject(parent), connection_(connection)
{
    watchConnection();
}

Dataset::~Dataset() = default;

Connection* Dataset::connection() const
{
    return connection_;
}

// Refused while open, because the rows and the cursor belong to the connection they were read
// from.
void Dataset::setConnection(Connection* connection)
{
    if (active())
        throw DatabaseError(QStringLiteral("Cannot change the connection of an open dataset."));
    connection_ = connection;
    watchConnection();
}

// The old watch goes first, or a connection no longer used could still close this dataset. With
// the watch in place the dataset drops its cursor before its connection goes down.
void Dataset::watchConnection()
{
    disconnect(closeWatch_);
    if (connection_)
        closeWatch_ = connect(connection_, &Connection::aboutToClose, this, &Dataset::close);
}

// Plain SQL has no query definition behind it, so an earlier one is dropped; open would otherwise
// read by that definition instead of by this text.
void Dataset::setSql(const QString& sql)
{
    if (active())
        throw DatabaseError(QStringLiteral("Cannot change the SQL text of an open dataset."));
    sql_ = sql;
    query_.reset();
}

void Dataset::setWritableTable(const QString& table)
{
    if (active())
        throw DatabaseError(QStringLiteral("Cannot change the table of an open dataset."));
    writableTable_ = table;
}

// The order matters: setSql clears query_, so the copy is stored after it. It also throws on an
// open dataset before anything has changed.
void Dataset::setQuery(const TclsQueryDef& query)
{
    setSql(query.GetSQL());
    query_ = std::make_unique<TclsQueryDef>(query);
    sortKeys_ = query.SortKeys;
}

// Kept until the next read. A parameter of the same name in the query definition, or one taken
// from the master, replaces it in effectiveParameters.
void Dataset::setParameter(const QString& name, const QVariant& value)
{
    parameters_.insert(name, value);
}

void Dataset::setMasterSource(DataSource* master)
{
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    if (master) {
        connect(master, &DataSource::dataChange, this,
                [this](DataChange reason, Field*) { followMaster(reason); });
        // A master that closes, or a source that loses its dataset, is announced as a state change
        // alone, so this handler covers what the data notices do not. While the master is open its
        // state changes, such as entering an edit, are ignored here.
        connect(master, &DataSource::stateChange, this, [this] {
            if (master_ && (!master_->dataSet() || !master_->dataSet()->active()))
                followMaster(DataChange::DataSetChanged);
        });
    }
}

Field& Dataset::addField(const QString& name, FieldKind kind, int size)
{
    if (active())
        throw DatabaseError(QStringLiteral("Cannot add fields to an open dataset."));
    // Declared fields stand at the front of fields_ and persistentCount_ marks where they end.
    // Close retires the fields made from a result, so on a closed dataset the whole list is
    // declared fields.
    fields_.push_back(std::unique_ptr<Field>(new Field(this, name, kind, size)));
    persistentCount_ = int(fields_.size());
    return *fields_.back();
}

// A look-up field has no column in the result. Its text is worked out on each read, from the value
// of keyFields in the same row.
Field& Dataset::addLookupField(const QString& name, int size, Dataset* lookupDataSet,
                               const QString& keyFields, const QString& lookupKeyFields,
                               const QString& lookupResultField)
{
    return addField(name, FieldKind::Text, size)
        .setLookup(lookupDataSet, keyFields, lookupKeyFields, lookupResultField);
}

// Names are compared without regard to case and the first match wins. Retired fields are not
// searched, so a name from an earlier result gives null.
Field* Dataset::findField(const QString& name) const
{
    for (const auto& f : fields_)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& Dataset::fieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return *f;
}

// ---- opening and closing ----

void Dataset::open()
{
    if (active())
        return;
    if (!connection_ || !connection_->connected())
        throw DatabaseError(QStringLiteral("%1: the database connection is not open.").arg(objectName()));

    // Rows and cursor are gathered in locals and moved into the members only after the read has
    // succeeded.
    RowStore store;
    std::unique_ptr<SqlEngine::ListCursor> cursor;
    // The work may be run a second time on a new link, so it starts by clearing all it fills:
    // table, key column, store and cursor. Otherwise a retry would add to the leftovers of the
    // first try.
    connection_->perform(Connection::Work::Read, [&] {
        table_.clear();
        keyColumn_.clear();
        if (!writableTable_.isEmpty()) {
            // A table that is not there leaves the dataset read-only; its SQL says what is wrong.
            const QList<SqlEngine::TableColumn> columns =
                connection_->engine().tableColumns(*connection_, writableTable_);
            // With a key of several columns only the first is taken, as rows are found again by a
            // single value.
            for (const auto& c : columns)
                if (c.primaryKey && keyColumn_.isEmpty())
                    keyColumn_ = c.name;
            if (!columns.isEmpty())
                table_ = writableTable_;
        }

        store = RowStore();
        cursor.reset();
        // Only a read-only list from a query definition is streamed. Sort keys rule it out because
        // sorting needs the rows complete, and a detail list is read whole for its master's row.
        if (streamed_ && table_.isEmpty() && query_ && sortKeys_.isEmpty() && !master_) {
            cursor = connection_->engine().openList(*connection_, query_->Plan(unheldColumns_),
                                                    effectiveParameters(), store);
            // A false return means that no rows are left, so without a cursor the list counts as
            // complete.
            if (cursor && !cursor->fetch(store, kFirstSlice))
                cursor.reset();
            // The columns tell two cases without a cursor apart. If they are filled, the list was
            // short and is already read; if they are empty, the engine did not stream it and the
            // full read below takes over.
            if (cursor || !store.columns.isEmpty())
                return;
        }
        // A writable table is read by its own call, a query definition by its plan, and anything
        // else by its bare SQL text.
        if (!table_.isEmpty())
            connection_->engine().selectRows(*connection_, table_, sql_, effectiveParameters(), store);
        else if (query_)
            connection_->engine().selectList(*connection_, query_->Plan(unheldColumns_),
                                             effectiveParameters(), store);
        else
            connection_->engine().select(*connection_, sql_, effectiveParameters(), store);
    });
    connection_->noteRead(sql_, qsizetype(store.rows.size()));
    store_ = std::move(store);
    cursor_ = std::move(cursor);
    dropUnheld(0);
    // Later code indexes these flags by column without a check, so there must be one for each
    // column, even where the engine set none.
    if (store_.lazyBlobColumns.size() != size_t(store_.columns.size()))
        store_.lazyBlobColumns.assign(size_t(store_.columns.size()), false);

    // A declared field without a result column throws here. The state is still Inactive, so
    // dropping the rows and the cursor is enough to leave the dataset closed.
    try {
        bindFields();
    } catch (...) {
        store_ = RowStore();
        cursor_.reset();
        throw;
    }
    // An index of -1 makes append, edit and deleteRecord refuse, since a row could not be
    // addressed in the database.
    keyIndex_ = keyColumn_.isEmpty() ? -1 : store_.columnIndex(keyColumn_);
    // Kept so that masterChanged can tell whether an edit in the master's row touched a parameter
    // of this query.
    lastMasterParameters_ = effectiveParameters();
    rebuildVisible();
    current_ = visible_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = visible_.empty();
    touch();
    // The state changes before the data notice, so listeners that ask for values find the dataset
    // open.
    setState(Browse);
    notify(DataChange::Opened);
}

// The fields are set aside rather than destroyed, so pointers to them stay valid after closing.
// Their column of -1 makes checkBound refuse them until bindFields takes them into use again.
void Dataset::retireFields()
{
    for (size_t i = size_t(persistentCount_); i < fields_.size(); ++i) {
        fields_[i]->column_ = -1;
        retiredFields_.push_back(std::move(fields_[i]));
    }
    fields_.resize(size_t(persistentCount_));
}

// Ties the fields to the columns of the new result. Declared fields must each find their column,
// look-ups excepted; without declared fields the list is made from the result itself.
void Dataset::bindFields()
{
    retireFields();
    if (persistentCount_ == 0) {
        // Without declared fields every result column becomes a field of a kind guessed from its data.
        QList<SqlEngine::TableColumn> declared;
        if (!table_.isEmpty())
            declared = connection_->engine().tableColumns(*connection_, table_);
        for (int i = 0; i < store_.columns.size(); ++i) {
            FieldKind kind = FieldKind::Text;
            QString type;
            for (const auto& d : declared)
                if (d.name.compare(store_.columns[i], Qt::CaseInsensitive) == 0)
                    type = d.declaredType.toUpper();
            // The first match decides, by parts of the declared type: BIGINT contains INT and
            // becomes Integer, TIMESTAMP contains TIME and becomes DateTime, while VARCHAR(20)
            // matches nothing and stays Text.
            if (type.contains(QLatin1String("INT")))
                kind = FieldKind::Integer;
            else if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
                kind = FieldKind::DateTime;
            else if (type.contains(QLatin1String("BLOB")) || store_.lazyBlobColumns[size_t(i)])
                kind = FieldKind::Blob;
            else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
                     type.contains(QLatin1String("DOUB")))
                kind = FieldKind::Float;
            else if (type.isEmpty()) {
                // Without a declared type the first value that is not null decides: null, null, 7
                // gives Integer. A column of nulls alone stays Text.
                for (const QByteArray& row : store_.rows) {
                    const QVariant v = RowStore::cell(row, i);
                    if (v.isNull())
                        continue;
                    if (v.typeId() == QMetaType::LongLong)
                        kind = FieldKind::Integer;
                    else if (v.typeId() == QMetaType::Double)
                        kind = FieldKind::Float;
                    else if (v.typeId() == QMetaType::QByteArray)
                        kind = FieldKind::Blob;
                    break;
                }
            }
            std::unique_ptr<Field> f;
            // A retired field of the same name is used again, so a pointer taken before a
            // reopening works for the new rows as well.
            for (auto it = retiredFields_.begin(); it != retiredFields_.end(); ++it) {
                if ((*it)->fieldName().compare(store_.columns[i], Qt::CaseInsensitive) == 0) {
                    f = std::move(*it);
                    retiredFields_.erase(it);
                    break;
                }
            }
            if (!f)
                f = std::unique_ptr<Field>(new Field(this, store_.columns[i], kind, 0));
            // The new result may spell the name in another case, give another kind or put the
            // column elsewhere, so all three are set anew.
            f->name_ = store_.columns[i];
            f->kind_ = kind;
            f->column_ = i;
            fields_.push_back(std::move(f));
        }
        return;
    }
    // A look-up field is passed over, as it reads its key field instead. Any other declared field
    // without a column stops the opening.
    for (auto& f : fields_) {
        if (f->isLookup())
            continue;
        f->column_ = store_.columnIndex(f->fieldName());
        if (f->column_ < 0)
            throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), f->fieldName()));
    }
}

// Later sources replace earlier ones: first the values set by setParameter, then those of the
// query definition, then the master's.
QVariantMap Dataset::effectiveParameters() const
{
    QVariantMap result = parameters_;
    if (query_)
        result.insert(query_->Parameters);
    if (master_) {
        static const QRegularExpression names(QStringLiteral(R"(:([A-Za-z_][A-Za-z0-9_]*))"));
        Dataset* master = master_->dataSet();
        // Each :NAME in the SQL text is looked for among the master's fields: "where ID_REF = :ID"
        // takes the value of the master's field ID. Where the master is closed, empty or has no
        // such field, an invalid value is passed.
        for (auto it = names.globalMatch(sql_); it.hasNext();) {
            const QString name = it.next().captured(1);
            QVariant value;
            if (master && master->active() && !master->isEmpty()) {
                if (Field* f = master->findField(name))
                    value = f->value();
            }
            result.insert(name, value);
        }
    }
    return result;
}

void Dataset::close()
{
    if (!active())
        return;
    // Pending changes go first, because dropping them works on the row lists that are cleared
    // below. Nothing is reread, as the rows are going anyway.
    discardPending(false);
    cursor_.reset();
    store_ = RowStore();
    visible_.clear();
    current_ = -1;
    bof_ = eof_ = true;
    if (persistentCount_ == 0)
        retireFields();
    touch();
    setState(Inactive);
}

// Rereads the detail rows for the master's present row by closing and opening again. An unsaved
// edit in the detail is dropped, not posted.
void Dataset::masterChanged(DataChange reason)
{
    if (!active())
        return;
    // A change within the master's row matters only when it changes a parameter.
    const bool sameRow = reason == DataChange::FieldChanged || reason == DataChange::EditBegun;
    if (sameRow && effectiveParameters() == lastMasterParameters_)
        return;
    // Until this guard ends, the notices of the close and the reopening are held and then sent
    // once, so bound controls need not draw the empty list in between.
    ControlsDisabled held(this);
    discardPending(false);
    close();
    open();
}

// Called by the master's notices: what goes wrong here has no caller to go to, and must not travel
// back through the notice.
void Dataset::followMaster(DataChange reason)
{
    try {
        masterChanged(reason);
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        reportError(std::runtime_error("Unknown error."));
    }
}

// Without a reporter the error goes to the log, with the database's own text where there is one.
void Dataset::reportError(const std::exception& error) const
{
    if (errorReporter_) {
        errorReporter_->report(error);
        return;
    }
    const auto* db = dynamic_cast<const DatabaseError*>(&error);
    qWarning("%s: %s", qPrintable(objectName()), db ? qPrintable(db->text()) : error.what());
}

// ---- navigation ----

void Dataset::checkActive() const
{
    if (!active())
        throw DatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

// A field of an earlier opening whose column is not in the current result.
void Dataset::checkBound(const Field& field) const
{
    if (field.column_ < 0 || field.dataSet() != this)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), field.fieldName()));
}

// Leaves the editing state before the position changes: a changed row is saved, an untouched one
// is given up. If the save throws, the caller stops and the edit stays open on its row.
void Dataset::checkBrowseMode()
{
    checkActive();
    if (editing()) {
        if (modified_)
            post();
        else
            cancel();
    }
}

// Takes a position that may lie outside the list, and this is how the end flags get set. With 3
// rows and current_ at 2, next asks for 3: eof_ becomes true, the position is clamped back to 2,
// and no notice is sent because the row is the same.
void Dataset::moveTo(int index)
{
    checkBrowseMode();
    const int count = recordCount();
    if (count == 0) {
        bof_ = eof_ = true;
        return;
    }
    bof_ = index < 0;
    eof_ = index >= count;
    index = std::clamp(index, 0, count - 1);
    if (index != current_) {
        current_ = index;
        notify(DataChange::Moved);
    }
}

// Each move leaves the editing state before it picks its target: dropping an untouched new row puts the
// dataset back on the row it came from, and the move counts from there.
void Dataset::setRecNo(int recNo)
{
    checkBrowseMode();
    // Record numbers count from 1 and positions from 0, so record 1 is position 0.
    moveTo(recNo - 1);
}

void Dataset::first()
{
    checkBrowseMode();
    moveTo(0);
    // Set after the move, because moveTo sets bof_ only for a position before the first row. The
    // same holds for eof_ in last.
    bof_ = true;
}

// Returns the number of rows read into the store, which can be more than the number that became
// visible under a filter. It gives 0 when the list is already whole.
int Dataset::readMore(int rows)
{
    if (!cursor_ || !active() || rows <= 0)
        return 0;
    const size_t before = store_.rows.size();
    try {
        if (!cursor_->fetch(store_, rows))
            cursor_.reset();
    } catch (...) {
        // A failed fetch leaves the list incomplete with no way to go on, so the dataset closes
        // before the error goes to the caller.
        close();
        throw;
    }
    dropUnheld(before);
    const size_t shownBefore = visible_.size();
    // Only the new rows are tested against the filter; those already listed keep their positions,
    // and with them current_.
    for (size_t i = before; i < store_.rows.size(); ++i)
        if (rowVisible(int(i)))
            visible_.push_back(int(i));
    touch();
    if (visible_.size() != shownBefore) {
        // If the filter had hidden all rows read so far there was no current row, so the first one
        // to appear becomes current.
        if (current_ < 0) {
            current_ = 0;
            bof_ = true;
        }
        eof_ = false;
        notify(DataChange::RowsAppended);
    } else if (!cursor_) {
        emit DataEvents::instance().changed(); // the list is whole now
    }
    return int(store_.rows.size() - before);
}

// Empties the cells of the columns that are not to be held in memory. Starting at fromRow spares
// the rows that an earlier call has already handled.
void Dataset::dropUnheld(size_t fromRow)
{
    for (const QString& name : unheldColumns_) {
        const int column = store_.columnIndex(name);
        if (column < 0)
            continue;
        for (size_t row = fromRow; row < store_.rows.size(); ++row)
            if (!RowStore::cellIsNull(store_.rows[row], column)) // most engines leave it out already
                store_.rows[row] = RowStore::withoutCell(store_.rows[row], column);
    }
}

// Ends because readMore clears the cursor after the last row, and on an error closes the dataset
// and throws.
void Dataset::readAll()
{
    while (cursor_)
        readMore(kSlice);
}

// Gives the size of the whole list without fetching it. The filter plays no part, as stored rows
// are counted, not visible ones.
qint64 Dataset::countRows() const
{
    checkActive();
    if (!cursor_)
        return store_.rows.size();
    qint64 count = 0;
    connection_->perform(Connection::Work::Read, [&] {
        count = connection_->engine().countList(*connection_, query_->Plan(), effectiveParameters());
    });
    // The database is asked later than the rows were read, and rows may have been deleted since,
    // so the result is kept from falling below the number already held.
    return std::max<qint64>(count, qint64(store_.rows.size()));
}

void Dataset::last()
{
    checkBrowseMode();
    readAll();
    moveTo(recordCount() - 1);
    eof_ = true;
}

void Dataset::next()
{
    checkBrowseMode();
    // On the last row held, the next slice is fetched first, so that moveTo does not report the
    // end while more rows wait.
    if (current_ + 1 >= recordCount())
        readMore(kSlice);
    moveTo(current_ + 1);
}

void Dataset::prior()
{
    checkBrowseMode();
    moveTo(current_ - 1);
}

// Searches the visible rows from the first one and reads on only as far as needed. With 1000 rows
// held and the match at position 3200, one slice of 5000 is read. Without a match the position
// stays where it was.
bool Dataset::locate(const QString& fieldName, const QVariant& value)
{
    checkBrowseMode();
    const Field& f = fieldByName(fieldName);
    for (int i = 0;; ++i) {
        // A loop and not a single read, because a slice may hold no row that passes the filter.
        while (i >= recordCount()) {
            if (complete())
                return false;
            readMore(kSlice);
        }
        if (sameValue(storedValue(visible_[size_t(i)], f), value)) {
            moveTo(i);
            return true;
        }
    }
}

// ---- filter ----

void Dataset::setFilter(const QString& fieldName, const QString& value)
{
    const bool applies = filtered_ && active();
    // The pending row is settled first: refiltering may hide it, and its buffer would land on another row.
    if (applies)
        checkBrowseMode();
    filterField_ = fieldName;
    filterValue_ = value;
    if (applies)
        refilter();
}

void Dataset::setFiltered(bool filtered)
{
    if (filtered == filtered_)
        return;
    // A pending row is settled under the old filter, while current_ still points to it in
    // visible_.
    if (active())
        checkBrowseMode();
    filtered_ = filtered;
    if (active())
        refilter();
}

// The position in the old list means nothing in the new one, so the first row becomes current.
void Dataset::refilter()
{
    rebuildVisible();
    current_ = visible_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = visible_.empty();
    touchOrder();
    notify(DataChange::DataSetChanged);
}

// The whole text must match, case aside, so "Ab" passes for "AB" but "ABC" does not. A null reads
// as an empty text and passes for an empty filter value, and a filter on an unknown field hides
// all rows.
bool Dataset::rowVisible(int storeRow) const
{
    if (!filtered_ || filterField_.isEmpty())
        return true;
    const Field* f = findField(filterField_);
    if (!f)
        return false;
    const QVariant v = storedValue(storeRow, *f);
    return v.toString().compare(filterValue_, Qt::CaseInsensitive) == 0;
}

// Filters in store order first and sorts what is left, so visible_ holds store indexes and the
// rows themselves are not moved.
void Dataset::rebuildVisible()
{
    visible_.clear();
    visible_.reserve(store_.rows.size());
    for (int i = 0; i < int(store_.rows.size()); ++i)
        if (rowVisible(i))
            visible_.push_back(i);
    if (!sortKeys_.isEmpty())
        sortVisible();
}

// ---- values ----

QVariant Dataset::storedValue(int storeRow, const Field& field) const
{
    if (field.isLookup())
        return lookupValue(storeRow, field);
    if (storeRow < 0 || storeRow >= int(store_.rows.size()) || field.column_ < 0)
        return {};
    const QVariant raw = RowStore::cell(store_.rows[size_t(storeRow)], field.column_);
    if (store_.lazyBlobColumns[size_t(field.column_)])
        return raw; // the size; the content stays in the database
    return Field::fromStorage(field.kind(), raw);
}

QVariant Dataset::currentValue(const Field& field) const
{
    if (current_ < 0 || !active())
        return {};
    if (field.isLookup()) {
        // A key that is itself a look-up is refused, which keeps the call below from going more
        // than one level deep.
        const Field* key = findField(field.keyFields());
        if (!key || key->isLookup())
            return {};
        // Follows the key as it is being edited.
        return lookupResult(field, currentValue(*key));
    }
    if (field.column_ < 0)
        return {};
    if (editing()) {
        // A file loaded into the field is read when the row is posted, or here when asked for before.
        if (auto it = blobSources_.find(field.column_); it != blobSources_.end()) {
            QFile& source = *it->second.first;
            if (!source.seek(0))
                throw DatabaseError(source.errorString());
            return source.read(it->second.second);
        }
        const QVariant v = buffer_[size_t(field.column_)];
        // For a blob left in the database, edit copied only its size into the buffer. So an
        // unchanged one is read from the database, and in a new row there is nothing to read yet.
        if (field.isBlob() && !changed_[size_t(field.column_)] &&
            store_.lazyBlobColumns[size_t(field.column_)]) {
            if (state_ == Insert)
                return {};
            return readStoredBlob(field);
        }
        return Field::fromStorage(field.kind(), v);
    }
    const int storeRow = visible_[size_t(current_)];
    if (field.isBlob() && store_.lazyBlobColumns[size_t(field.column_)]) {
        // The null check on the stored cell saves a query for an empty blob.
        if (RowStore::cellIsNull(store_.rows[size_t(storeRow)], field.column_))
            return {};
        return readStoredBlob(field);
    }
    return storedValue(storeRow, field);
}

// Finds the row by currentKey, so it can serve the current row only.
QByteArray Dataset::readStoredBlob(const Field& field) const
{
    QByteArray bytes;
    connection_->perform(Connection::Work::Read, [&] {
        bytes = connection_->engine().readBlob(*connection_, table_, field.fieldName(), currentKey());
    });
    return bytes;
}

bool Dataset::currentIsNull(const Field& field) const
{
    // A blob's nullness is known without reading its content.
    if (field.isBlob() && field.column_ >= 0 && active() && current_ >= 0) {
        const size_t c = size_t(field.column_);
        // A file waiting to be stored counts as content, even one of size 0.
        if (editing() && blobSources_.count(field.column_))
            return false;
        if (editing() && changed_[c])
            return !buffer_[c].isValid() || buffer_[c].isNull();
        if (store_.lazyBlobColumns[c])
            return RowStore::cellIsNull(store_.rows[size_t(visible_[size_t(current_)])], field.column_);
    }
    const QVariant v = currentValue(field);
    return !v.isValid() || v.isNull();
}

qint64 Dataset::rowBytes() const
{
    qint64 total = 0;
    for (const QByteArray& row : store_.rows)
        total += row.size();
    return total;
}

// Uses the stored key, where currentValue passes the key being edited, so other rows are not
// affected by the edit.
QVariant Dataset::lookupValue(int storeRow, const Field& field) const
{
    const Field* key = findField(field.keyFields());
    if (!key || key->isLookup())
        return {};
    return lookupResult(field, storedValue(storeRow, *key));
}

// A look-up function takes precedence over a look-up dataset. A null key gives an invalid value in
// both cases, as does a dataset that is closed or lacks one of the fields.
QVariant Dataset::lookupResult(const Field& field, const QVariant& key) const
{
    if (field.lookupFunction()) {
        if (!key.isValid() || key.isNull())
            return {};
        return field.lookupFunction()(key);
    }
    Dataset* ld = field.lookupDataSet();
    if (!ld || !ld->active() || !key.isValid() || key.isNull())
        return {};
    const Field* lk = ld->findField(field.lookupKeyFields());
    const Field* lr = ld->findField(field.lookupResultField());
    if (!lk || !lr || lk->isLookup())
        return {};
    const int row = ld->findStoreRow(*lk, Field::keyText(key));
    if (row < 0)
        return {};
    const QString text = lr->textOf(ld->storedValue(row, *lr));
    // A size above 0 limits the text: size 10 keeps the first 10 characters of a longer one, and
    // size 0 keeps it whole.
    return field.size() > 0 ? LeftCharacters(text, field.size()) : text;
}

// Gives an index into store_, or -1 when the key is not found. An index is built for each key
// field on first use and thrown away when version_ has moved on, so repeated look-ups don't search
// the rows again.
int Dataset::findStoreRow(const Field& keyField, const QString& key) const
{
    if (lookupVersion_ != version_) {
        lookupIndex_.clear();
        lookupVersion_ = version_;
    }
    auto it = lookupIndex_.find(keyField.fieldName());
    if (it == lookupIndex_.end()) {
        QHash<QString, int> index;
        // Running backwards makes a later insert replace an earlier one: with the same key at
        // positions 7 and 2, position 2 is inserted last and stays.
        for (int i = int(visible_.size()) - 1; i >= 0; --i) { // first row wins
            // A row without a key matches nothing: a null key and an empty text are both "" here.
            const QVariant v = storedValue(visible_[size_t(i)], keyField);
            if (v.isValid() && !v.isNull())
                index.insert(Field::keyText(v), visible_[size_t(i)]);
        }
        it = lookupIndex_.insert(keyField.fieldName(), index);
    }
    return it->value(key, -1);
}

// The row is a position in the visible list. Only the current row can differ from the store, and
// only during an edit.
QVariant Dataset::valueAt(int row, const Field& field) const
{
    if (row < 0 || row >= recordCount())
        return {};
    if (row == current_ && editing())
        return currentValue(field);
    return storedValue(visible_[size_t(row)], field);
}

QString Dataset::displayTextAt(int row, const Field& field) const
{
    if (field.isBlob()) {
        // Only whether there is content matters here; it is never read for a grid.
        if (row < 0 || row >= recordCount() || field.column_ < 0)
            return {};
        const bool isNull =
            row == current_ && editing()
                ? currentIsNull(field)
                : RowStore::cellIsNull(store_.rows[size_t(visible_[size_t(row)])], field.column_);
        return isNull ? QString() : QStringLiteral("(BLOB)");
    }
    if (field.kind() == FieldKind::DateTime && !field.displayFormat().isEmpty() && !field.isLookup() &&
        field.column_ >= 0 && row >= 0 && row < recordCount() && !(row == current_ && editing())) {
        // Shaping a date through a date and time object costs a time-zone look-up; a stored date in its
        // storage form is read off its digits.
        const RowStore::TextView text =
            RowStore::textView(store_.rows[size_t(visible_[size_t(row)])], field.column_);
        // If the value is not in storage form, or the format cannot be filled from its digits, the
        // general path below shapes the text.
        QString shown;
        if (text.isText && !text.shared && Field::isStorageDate(text.utf8, text.size) &&
            Field::formatStorageDate(text.utf8, field.displayFormat(), shown))
            return shown;
    }
    return Field::formatWith(valueAt(row, field), field.kind(), field.displayFormat());
}

// Changes the buffer only; the stored row keeps the values as read, which post needs for its
// comparison. The field counts as changed even when the new value equals the old one.
void Dataset::setCurrentValue(const Field& field, const QVariant& value)
{
    if (!editing())
        throw DatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field.readOnly())
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.fieldName()));
    checkBound(field);
    const size_t c = size_t(field.column_);
    buffer_[c] = Field::toStorage(field.kind(), value);
    changed_[c] = true;
    // A file set earlier for this field is dropped, or it would win over the new value when the
    // row is posted.
    blobSources_.erase(field.column_);
    modified_ = true;
    notify(DataChange::FieldChanged, const_cast<Field*>(&field));
}

// Read from the stored row and not from the buffer, so a key changed in an edit still addresses
// the row as the database has it. Gives 0 without a key column or a current row.
qint64 Dataset::currentKey() const
{
    if (keyIndex_ < 0 || current_ < 0)
        return 0;
    return RowStore::cell(store_.rows[size_t(visible_[size_t(current_)])], keyIndex_).toLongLong();
}

// Finds the size without loading content left in the database: a waiting file brings its size, and
// such a blob's cell holds the size in place of the bytes.
qint64 Dataset::currentBlobSize(const Field& field) const
{
    if (current_ < 0 || !active() || field.column_ < 0)
        return 0;
    const size_t c = size_t(field.column_);
    if (editing()) {
        if (auto it = blobSources_.find(field.column_); it != blobSources_.end())
            return it->second.second;
        if (changed_[c])
            return buffer_[c].toByteArray().size();
    }
    const QVariant raw = RowStore::cell(store_.rows[size_t(visible_[size_t(current_)])], field.column_);
    if (store_.lazyBlobColumns[c])
        return raw.toLongLong();
    return raw.toByteArray().size();
}

// Copies the content from where it lies at the moment: straight from the database into the target,
// from a file not yet posted, or from memory.
void Dataset::saveCurrentBlob(const Field& field, QIODevice& target) const
{
    checkActive();
    checkBound(field);
    const size_t c = size_t(field.column_);
    const bool pending = editing() && (changed_[c] || blobSources_.count(field.column_));
    if (!pending && store_.lazyBlobColumns[c] && current_ >= 0) {
        // Read again from the start after a reconnect: the second read writes over the first one's part.
        const qint64 start = target.pos();
        connection_->perform(Connection::Work::Read, [&] {
            if (!target.isSequential() && !target.seek(start))
                throw DatabaseError(target.errorString());
            connection_->engine().readBlobToFile(*connection_, table_, field.fieldName(), currentKey(),
                                                 target, progressHandler());
        });
        return;
    }
    if (auto it = blobSources_.find(field.column_); editing() && it != blobSources_.end()) {
        QFile& source = *it->second.first;
        source.seek(0);
        while (!source.atEnd()) {
            // Pieces of 1 MiB keep a large file out of memory.
            const QByteArray chunk = source.read(1 << 20);
            if (chunk.isEmpty() || target.write(chunk) != chunk.size())
                throw DatabaseError(target.errorString());
        }
        return;
    }
    const QByteArray bytes = currentValue(field).toByteArray();
    if (target.write(bytes) != bytes.size())
        throw DatabaseError(target.errorString());
}

// Only notes the file; its content is read when the row is posted, so the shared pointer keeps it
// until then. A table and a key are required because the content is written to the finished row,
// found by its key.
void Dataset::setCurrentBlobSource(const Field& field, std::shared_ptr<QFile> source, qint64 size)
{
    if (!editing())
        throw DatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (table_.isEmpty() || keyIndex_ < 0)
        throw DatabaseError(QStringLiteral("%1: the dataset cannot store files").arg(objectName()));
    checkBound(field);
    const qint64 limit = connection_->engine().maxBlobSize(*connection_);
    // A file of exactly the limit is accepted. The check comes before any change, so a refusal
    // leaves the edit as it was.
    if (size > limit)
        throw DatabaseError(
            QStringLiteral("The file is too large to be stored (the limit is %1 bytes).").arg(limit));
    const size_t c = size_t(field.column_);
    buffer_[c] = QVariant();
    changed_[c] = true;
    blobSources_[field.column_] = {std::move(source), size};
    modified_ = true;
    notify(DataChange::FieldChanged, const_cast<Field*>(&field));
}

// ---- editing ----

void Dataset::append()
{
    checkBrowseMode();
    // Without a key the new row could not be read back, nor edited or deleted afterwards.
    if (table_.isEmpty() || keyIndex_ < 0)
        throw DatabaseError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    // Where a cancel returns to; it is -1 if there was no row.
    beforeInsert_ = current_;
    // A row of nulls stands in for the new one until it is posted, so the position and the row
    // count already include it. The entered values are in the buffer.
    store_.rows.push_back(RowStore::nullRow(int(store_.columns.size())));
    visible_.push_back(int(store_.rows.size()) - 1);
    current_ = int(visible_.size()) - 1;
    buffer_.assign(size_t(store_.columns.size()), QVariant());
    changed_.assign(size_t(store_.columns.size()), false);
    blobSources_.clear();
    modified_ = false;
    bof_ = eof_ = false;
    touch();
    setState(Insert);
    notify(DataChange::Appended);
}

void Dataset::edit()
{
    checkActive();
    if (editing())
        return;
    if (table_.isEmpty() || keyIndex_ < 0)
        throw DatabaseError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    // With no row to edit, editing starts a new one.
    if (isEmpty()) {
        append();
        return;
    }
    const QByteArray& row = store_.rows[size_t(visible_[size_t(current_)])];
    buffer_.resize(size_t(store_.columns.size()));
    // All columns are copied, but only those marked in changed_ are written later. For a blob left
    // in the database this copies its size, so code must look at changed_ before it uses such a
    // buffer value.
    for (int i = 0; i < store_.columns.size(); ++i)
        buffer_[size_t(i)] = RowStore::cell(row, i);
    changed_.assign(size_t(store_.columns.size()), false);
    blobSources_.clear();
    modified_ = false;
    setState(Edit);
    notify(DataChange::EditBegun);
}

// Gives an empty array if the key finds no row. It does not call perform itself, so callers run it
// inside theirs.
QByteArray Dataset::readRow(const QVariant& key)
{
    RowStore one;
    connection_->engine().readRow(*connection_, table_, keyColumn_, key, one);
    connection_->noteRead(table_, qsizetype(one.rows.size()));
    return one.rows.empty() ? QByteArray() : one.rows.front();
}

// Writes the pending row and then takes over what the database holds for it. The editing state
// ends only after perform has returned, so a failure leaves the entered values in place for
// another try or a cancel.
void Dataset::post()
{
    checkActive();
    if (!editing())
        return;
    const int storeRow = visible_[size_t(current_)];
    SqlEngine& engine = connection_->engine();
    QStringList columns;
    QVariantList values;
    QStringList zeroBlobs;
    for (int i = 0; i < store_.columns.size(); ++i) {
        if (!changed_[size_t(i)])
            continue;
        columns << store_.columns[i];
        // A file is stored in two steps: the row is written with a blob reserved at the file's
        // size, and the content follows once the key is known.
        if (auto it = blobSources_.find(i); it != blobSources_.end()) {
            zeroBlobs << store_.columns[i];
            values << QVariant::fromValue(it->second.second);
        } else {
            values << buffer_[size_t(i)];
        }
    }

    QByteArray stored;
    // Once more on a new link after the old one broke, unless the commit may have gone through.
    connection_->perform(Connection::Work::Write, [&] {
        WriteTransaction tx(*connection_);
        QVariant key;
        if (state_ == Insert) {
            key = engine.insert(*connection_, table_, columns, values, keyColumn_, zeroBlobs);
        } else {
            SqlEngine::RowUpdate change;
            change.table = table_;
            change.keyColumn = keyColumn_;
            // The row is found by the key as it was read, even if the edit changes the key.
            change.key = key = RowStore::cell(store_.rows[size_t(storeRow)], keyIndex_);
            change.columns = columns;
            change.values = values;
            change.reservedBlobColumns = zeroBlobs;
            const QByteArray& original = store_.rows[size_t(storeRow)];
            // Guards against overwriting another user's change. For a column read as 5 and set to
            // 7, the 5 goes along as the value read, and an update that touches no row counts as
            // refused. Blobs left in the database are passed over, as only their size is at hand
            // to compare.
            for (int i = 0; i < store_.columns.size(); ++i) {
                if (!changed_[size_t(i)] || store_.lazyBlobColumns[size_t(i)])
                    continue;
                change.checkedColumns << store_.columns[i];
                change.readValues << RowStore::cell(original, i);
            }
            if (engine.update(*connection_, change) == 0) {
                // Tells a later cancel that the stored row is out of date and must be read again.
                refused_ = true;
                throw DatabaseError(QString::fromLatin1(kRowNotLocatedForUpdate));
            }
            // A key given a new value is found under that value from now on.
            if (changed_[size_t(keyIndex_)])
                key = buffer_[size_t(keyIndex_)];
        }
        for (auto& [column, source] : blobSources_) {
            // Back to the start each time, since a first try may have read part of the file.
            source.first->seek(0);
            engine.writeBlobFromFile(*connection_, table_, store_.columns[column], key.toLongLong(),
                                     *source.first, source.second, progressHandler());
        }
        // Read back inside the transaction, so that values the database filled in itself, the new
        // key among them, reach the list and the hook.
        stored = readRow(key);
        if (postHook_)
            postHook_({*connection_, table_, store_.columns, key, store_.rows[size_t(storeRow)], stored,
                       changed_, state_ == Insert});
        // The commit comes after the file contents, the read-back and the hook, so an error in any
        // of them is thrown before the row is committed.
        tx.commit();
    });
    // If the row could not be read back, the entered values stand in for it.
    if (stored.isEmpty()) {
        QVariantList v(buffer_.begin(), buffer_.end());
        stored = RowStore::fromValues(v);
    }
    store_.rows[size_t(storeRow)] = stored;
    buffer_.clear();
    changed_.clear();
    blobSources_.clear();
    modified_ = false;
    refused_ = false;
    touch();
    setState(Browse);
    notify(DataChange::Posted);
}

void Dataset::cancel()
{
    discardPending(true);
}

// Ends an edit without saving. The flag is false where the row is about to be deleted or the
// dataset closed, as rereading it would be wasted.
void Dataset::discardPending(bool rereadRefused)
{
    if (!editing())
        return;
    // Worked out before refused_ and the state are reset below, since it depends on both.
    const bool reread = rereadRefused && refused_ && state_ == Edit;
    refused_ = false;
    if (state_ == Insert) {
        removeCurrentRow();
        // After an append from position 4 in a list of 10, current_ is 10; dropping the new row
        // brings it back to 4. The clamp covers the -1 kept when there was no row before.
        current_ = visible_.empty() ? -1 : std::clamp(beforeInsert_, 0, int(visible_.size()) - 1);
    }
    buffer_.clear();
    changed_.clear();
    blobSources_.clear();
    modified_ = false;
    if (reread)
        rereadCurrentRow();
    // Both flags are true for an empty list and false otherwise.
    eof_ = bof_ = visible_.empty();
    touch();
    setState(Browse);
    notify(DataChange::Cancelled);
}

void Dataset::rereadCurrentRow()
{
    try {
        const int storeRow = visible_[size_t(current_)];
        QByteArray stored;
        connection_->perform(Connection::Work::Read, [&] {
            stored = readRow(RowStore::cell(store_.rows[size_t(storeRow)], keyIndex_));
        });
        if (!stored.isEmpty()) {
            store_.rows[size_t(storeRow)] = stored;
            return;
        }
        // Another copy removed it.
        removeCurrentRow();
        // If the removed row was the last of 10, position 9 becomes 8; if it was the only one, the
        // result is -1, which stands for no row.
        current_ = std::min(current_, int(visible_.size()) - 1);
    } catch (const std::exception& e) {
        // The edit is left all the same; the row shows as it was read, and its next save is refused again.
        reportError(e);
    }
}

// Later store indexes move down by one: with visible_ {0, 2, 5} and current_ at 1, store row 2
// goes and {0, 4} remains. Setting current_ to a valid position is left to the caller.
void Dataset::removeCurrentRow()
{
    const int storeRow = visible_[size_t(current_)];
    store_.rows.erase(store_.rows.begin() + storeRow);
    visible_.erase(visible_.begin() + current_);
    for (int& v : visible_)
        if (v > storeRow)
            --v;
}

// Deleting a row not yet saved just cancels it, with no call to the database. Changes pending in
// an existing row are dropped before it is deleted.
void Dataset::deleteRecord()
{
    checkActive();
    if (state_ == Insert) {
        cancel();
        return;
    }
    if (state_ == Edit)
        discardPending(false);
    if (isEmpty())
        throw DatabaseError(
            QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(objectName()));
    if (table_.isEmpty() || keyIndex_ < 0)
        throw DatabaseError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    const int storeRow = visible_[size_t(current_)];
    connection_->perform(Connection::Work::Write, [&] {
        WriteTransaction tx(*connection_);
        const QVariant key = RowStore::cell(store_.rows[size_t(storeRow)], keyIndex_);
        // The hook runs before the deletion and in the same transaction, so it can still find the
        // row, and an exception from it prevents the deletion.
        if (deleteHook_)
            deleteHook_({*connection_, table_, store_.columns, key, store_.rows[size_t(storeRow)]});
        connection_->engine().deleteRow(*connection_, table_, keyColumn_, key);
        tx.commit();
    });
    // The row leaves memory only after the commit, so a failed deletion leaves the list as it was.
    // The next row then takes its position, or the one before if it was the last.
    removeCurrentRow();
    if (current_ >= int(visible_.size()))
        current_ = int(visible_.size()) - 1;
    eof_ = bof_ = visible_.empty();
    touch();
    notify(DataChange::Deleted);
}

// ---- notifications ----

void Dataset::disableControls()
{
    ++disableCount_;
}

void Dataset::enableControls()
{
    if (disableCount_ == 0)
        return;
    if (--disableCount_ > 0)
        return;
    // The flags are copied and cleared before the signals go out, so a listener that disables the
    // controls again starts a fresh hold and the same notice is not sent twice.
    const bool data = heldData_;
    const bool state = heldState_;
    heldData_ = heldState_ = false;
    if (state)
        emit stateChange();
    if (data)
        emit dataChange(DataChange::DataSetChanged, nullptr);
    if (data || state)
        emit DataEvents::instance().changed();
}

// A held notice loses its reason and its field. However many were held, enableControls sends a
// single DataSetChanged for them.
void Dataset::notify(DataChange reason, Field* field)
{
    if (disableCount_ > 0) {
        heldData_ = true;
        return;
    }
    emit dataChange(reason, field);
    emit DataEvents::instance().changed();
}

void Dataset::setState(State state)
{
    if (state_ == state)
        return;
    // The state itself changes at once even while notices are held; only the signal waits.
    state_ = state;
    if (disableCount_ > 0) {
        heldState_ = true;
        return;
    }
    emit stateChange();
    emit DataEvents::instance().changed();
}

// Replaces the handler for all datasets, as there is only one.
void Dataset::setBlobProgress(SqlEngine::Progress progress)
{
    progressHandler() = std::move(progress);
}

const SqlEngine::Progress& Dataset::blobProgress()
{
    return progressHandler();
}

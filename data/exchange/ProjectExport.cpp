/*
 * Streams a project's tables as one JSON object into a replacement file, and the attachments'
 * bytes into files of their own if a folder is given. write sets up the replacement and an
 * Exporter; the Exporter turns each table into a Shape, selects its rows and passes them through
 * rowObject and blobObject into a buffer that put and flush empty into the file. Defects go out in
 * batches with their child rows nested in them, and child rows without a defect follow in a
 * closing section. The replacement is committed only after the last byte is flushed, and only then
 * are the new attachment files kept.
 */
#include "data/exchange/ProjectExport.h"

#include "data/Version.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/ExportFormat.h"
#include "data/files/FileReplacement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <optional>

namespace {

// Defects are read this many at a time, with the rows that belong to them.
constexpr int kBatch = 500;

// Hashes what passes through on its way to another device, or to nowhere.
class HashingSink : public QIODevice
{
public:
    // The device is opened here because QIODevice refuses writes until it is open. The forward
    // device is not owned and may be null; the bytes are then hashed and counted only.
    explicit HashingSink(QIODevice* forward) : forward_(forward) { open(QIODevice::WriteOnly); }
    QByteArray hex() const { return hash_.result().toHex(); }
    qint64 written() const { return written_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        hash_.addData(QByteArrayView(data, size));
        // A short write to the target counts as a failure, and its error text is passed on so that
        // the caller sees the real cause.
        if (forward_ && forward_->write(data, size) != size) {
            setErrorString(forward_->errorString());
            return -1;
        }
        written_ += size;
        return size;
    }

private:
    QIODevice* forward_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 written_ = 0;
};

// A table as it is exported: its columns but the secret ones, named as statements name them.
struct Shape
{
    QString table;
    QList<SqlEngine::TableColumn> columns;
    // Both indexes count within columns, which is also the order of the select list, so they
    // address cells of a selected row directly; -1 stands for no such column.
    int keyIndex = -1;
    int defectIndex = -1;
    QString keySql;
    QString defectSql;
    QString items; // the select list, blobs by their size
};

int indexOf(const QList<SqlEngine::TableColumn>& columns, const QString& name)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Nothing when the project lacks the table (one made before it was added).
std::optional<Shape> shapeOf(Connection& connection, const QString& table, const QString& keyColumn,
                             const QString& defectColumn)
{
    SqlEngine& engine = connection.engine();
    Shape s;
    s.table = table;
    // Secret columns are left out before the select list is built, so their values are not even
    // read from the project.
    for (const SqlEngine::TableColumn& c : engine.tableColumns(connection, table))
        if (!ExportFormat::isSecretColumn(table, c.name))
            s.columns << c;
    if (s.columns.isEmpty())
        return std::nullopt;
    QStringList items;
    for (const SqlEngine::TableColumn& c : s.columns)
        items << (c.blob ? engine.blobSizeExpression(c.sqlName) : c.sqlName);
    s.items = items.join(QStringLiteral(", "));
    s.keyIndex = keyColumn.isEmpty() ? -1 : indexOf(s.columns, keyColumn);
    s.defectIndex = defectColumn.isEmpty() ? -1 : indexOf(s.columns, defectColumn);
    // A key or defect column that was asked for has to exist, since paging, order and nesting are
    // built on it. An empty name means that the table has none.
    if ((!keyColumn.isEmpty() && s.keyIndex < 0) || (!defectColumn.isEmpty() && s.defectIndex < 0))
        throw DatabaseError(QStringLiteral("The table %1 lacks the column %2.")
                                .arg(table, s.keyIndex < 0 ? keyColumn : defectColumn));
    if (s.keyIndex >= 0)
        s.keySql = s.columns[s.keyIndex].sqlName;
    if (s.defectIndex >= 0)
        s.defectSql = s.columns[s.defectIndex].sqlName;
    return s;
}

// Lives for one export. It keeps references to the options, the progress handler and the target
// file, all of which must outlive it.
class Exporter
{
public:
    Exporter(Connection& connection, QFile& file, const ProjectExport::Options& options,
             const ProjectExport::ProgressHandler& progress)
        : connection_(connection), engine_(connection.engine()), file_(file), options_(options),
          progress_(progress)
    {
    }
    ~Exporter()
    {
        // A failed or cancelled export takes back the attachment files it added.
        if (!done_)
            for (const QString& f : std::as_const(created_))
                QFile::remove(f);
    }

    ProjectExport::Summary run(const QString& attachmentFolderEntry);
    // Once the export's file is in place, the attachment files it wrote stay.
    void keep() { done_ = true; }

private:
    // Text gathers up to 1 MiB (1 << 20 bytes) before it is written, which spares a file write for
    // each small piece. What remains at the end reaches the file only through the flush that ends
    // run.
    void put(const QByteArray& bytes)
    {
        buffer_ += bytes;
        if (buffer_.size() >= (1 << 20))
            flush();
    }
    void flush()
    {
        if (file_.write(buffer_) != buffer_.size())
            throw DatabaseError(
                QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
        buffer_.clear();
    }
    void report()
    {
        // Throwing unwinds through the destructor, so a cancel cleans up the same way as an error.
        if (progress_ && !progress_(state_))
            throw ExchangeCancelled();
    }
    void select(const Shape& shape, const QString& where, const QVariantMap& parameters, const QString& order,
                RowStore& out)
    {
        // The store is emptied first, then gets one flag for each selected column, in the order of
        // the select list, telling which cells stand for blobs.
        out = RowStore();
        for (const SqlEngine::TableColumn& c : shape.columns)
            out.lazyBlobColumns.push_back(c.blob);
        engine_.select(connection_,
                       QStringLiteral("select %1 from %2%3%4")
                           .arg(shape.items, shape.table,
                                where.isEmpty() ? QString() : QStringLiteral(" where ") + where,
                                order.isEmpty() ? QString() : QStringLiteral(" order by ") + order),
                       parameters, out);
    }
    QByteArray rowObject(const Shape& shape, const QByteArray& row, const QByteArray& nested = {});
    QByteArray blobObject(const Shape& shape, int column, const QByteArray& row);
    void writeTable(const Shape& shape, const QString& member, bool last);
    void writeDefects();
    void writeUnattached();

    Connection& connection_;
    SqlEngine& engine_;
    QFile& file_;
    const ProjectExport::Options& options_;
    const ProjectExport::ProgressHandler& progress_;
    QByteArray buffer_;
    ProjectExport::Progress state_;
    ProjectExport::Summary summary_;
    QStringList created_;
    bool done_ = false;
    std::optional<Shape> defects_;
    // Filled once by run and used by both writeDefects and writeUnattached, so the two sections
    // cover the same tables.
    QList<std::pair<QString, Shape>> children_; // member, shape
};

// Gives a blob cell's JSON: null, or an object with size, SHA-256 and, when the bytes are written
// out, the file's name. The blob is streamed by the row's key, so the shape must have a key
// column.
QByteArray Exporter::blobObject(const Shape& shape, int column, const QByteArray& row)
{
    if (RowStore::cellIsNull(row, column))
        return QByteArrayLiteral("null");
    const qint64 size = RowStore::cell(row, column).toLongLong();
    const qint64 id = RowStore::cell(row, shape.keyIndex).toLongLong();
    std::unique_ptr<FileReplacement> target;
    QString name;
    if (!options_.attachmentsFolder.isEmpty()) {
        QString storedPath;
        // The stored file name only helps to form the name on disk; a table without that column
        // gets a name made from the key and an empty path.
        const int fileColumn = indexOf(shape.columns, QStringLiteral("ATTACHMENT_FILE_NAME"));
        if (fileColumn >= 0)
            storedPath = RowStore::cell(row, fileColumn).toString();
        name = ExportFormat::attachmentFileName(id, storedPath);
        target = std::make_unique<FileReplacement>(QDir(options_.attachmentsFolder).filePath(name));
    }
    HashingSink sink(target ? &target->file() : nullptr);
    // The engine reports bytes of the current blob, while progress counts those of the whole
    // export. With 1000 bytes done before and 200 of this blob read, the handler sees 1200.
    const qint64 base = state_.attachmentBytes;
    engine_.readBlobToFile(connection_, shape.table, shape.columns[column].name, id, sink,
                           [&](qint64 done, qint64) {
                               state_.attachmentBytes = base + done;
                               return !progress_ || progress_(state_);
                           });
    // Checked before the commit, so a blob that was cut short does not take its place in the
    // folder.
    if (sink.written() != size)
        throw DatabaseError(QStringLiteral("Attachment %1 could not be read completely.").arg(id));
    state_.attachmentBytes = base + size;
    if (target) {
        // Asked before the commit, since afterwards the file exists in either case. Only names
        // that were new are listed for removal if the export fails later.
        const bool existed = QFileInfo::exists(target->target());
        target->commit();
        if (!existed)
            created_ << target->target();
    }
    ++summary_.attachments;
    summary_.attachmentBytes += size;
    QByteArray out = "{\"size\":" + QByteArray::number(size) + ",\"sha256\":\"" + sink.hex() + '"';
    if (!name.isEmpty())
        out += ",\"file\":" + ExportFormat::jsonString(name);
    return out + '}';
}

// Makes the JSON object of one row. Text in nested goes in just before the closing brace, so it
// has to start with a comma if it is not empty. Every row written passes through here, which makes
// this the one place to count rows.
QByteArray Exporter::rowObject(const Shape& shape, const QByteArray& row, const QByteArray& nested)
{
    QByteArray out = "{";
    for (int i = 0; i < shape.columns.size(); ++i) {
        if (i)
            out += ',';
        out += ExportFormat::jsonString(shape.columns[i].name) + ':';
        out += shape.columns[i].blob ? blobObject(shape, i, row)
                                     : ExportFormat::jsonValue(RowStore::cell(row, i));
    }
    ++summary_.rows;
    return out + nested + '}';
}

// Writes a table as one array member. All of its rows are held in memory at once, unlike the
// defects. The last flag leaves out the comma after the array.
void Exporter::writeTable(const Shape& shape, const QString& member, bool last)
{
    put(ExportFormat::jsonString(member) + ":[");
    RowStore rows;
    // Sorting by the key gives the rows a fixed order; a table without a key comes in whatever
    // order the engine gives.
    select(shape, {}, {}, shape.keyIndex >= 0 ? shape.keySql : QString(), rows);
    bool first = true;
    for (const QByteArray& row : rows.rows) {
        put((first ? "\n" : ",\n") + rowObject(shape, row));
        first = false;
    }
    put(last ? "\n]\n" : "\n],\n");
}

void Exporter::writeDefects()
{
    const Shape& d = *defects_;
    {
        // The total is read up front so that the first report already has something to measure
        // against.
        RowStore count;
        engine_.select(connection_, QStringLiteral("select count(*) from HV_DEFECT"), {}, count);
        state_.totalDefects = count.rows.empty() ? 0 : RowStore::cell(count.rows.front(), 0).toLongLong();
    }
    report();
    put(ExportFormat::jsonString(QString::fromLatin1(ExportFormat::kDefects)) + ":[");
    bool firstDefect = true;
    QVariant last;
    // Pages by key, not by offset: each batch starts above the last key of the one before. For
    // 1200 defects the batches hold 500, 500 and 200, and the short one ends the loop. For 1000 a
    // third, empty batch ends it.
    for (bool more = true; more;) {
        RowStore defects;
        select(d, last.isValid() ? QStringLiteral("%1 > :LAST").arg(d.keySql) : QString(),
               {{QStringLiteral("LAST"), last}}, d.keySql + QStringLiteral(" limit %1").arg(kBatch), defects);
        more = defects.rows.size() == size_t(kBatch);
        if (defects.rows.empty())
            break;
        // The batch is sorted by key, so its first and last rows bound the keys that the child
        // rows are looked up by.
        const QVariant from = RowStore::cell(defects.rows.front(), d.keyIndex);
        last = RowStore::cell(defects.rows.back(), d.keyIndex);
        // The rows of each child table that belong to this batch, in defect and key order.
        std::vector<RowStore> children(size_t(children_.size()));
        // One cursor for each child table, moving forward only. Defects and child rows are both
        // sorted by defect key, so a single pass over each list is enough. For defects 3 and 5 and
        // child rows of 3, 3, 4 and 5, defect 3 takes two rows, defect 5 passes over the row of 4
        // and takes the last.
        std::vector<size_t> next(size_t(children_.size()), 0);
        for (qsizetype c = 0; c < children_.size(); ++c) {
            const Shape& s = children_[c].second;
            select(s, QStringLiteral("%1 >= :FROM and %1 <= :TO").arg(s.defectSql),
                   {{QStringLiteral("FROM"), from}, {QStringLiteral("TO"), last}},
                   QStringLiteral("%1, %2").arg(s.defectSql, s.keySql), children[size_t(c)]);
        }
        for (const QByteArray& row : defects.rows) {
            const qint64 id = RowStore::cell(row, d.keyIndex).toLongLong();
            QByteArray nested;
            for (qsizetype c = 0; c < children_.size(); ++c) {
                const Shape& s = children_[c].second;
                const std::vector<QByteArray>& rows = children[size_t(c)].rows;
                size_t& at = next[size_t(c)];
                nested += ',' + ExportFormat::jsonString(children_[c].first) + ":[";
                bool first = true;
                // Rows of keys between two defects (a defect that is gone) are the unattached ones.
                while (at < rows.size() && RowStore::cell(rows[at], s.defectIndex).toLongLong() < id)
                    ++at;
                while (at < rows.size() && RowStore::cell(rows[at], s.defectIndex).toLongLong() == id) {
                    nested += (first ? "" : ",") + rowObject(s, rows[at]);
                    first = false;
                    ++at;
                }
                nested += ']';
            }
            // The child rows were turned to text first and now go inside the defect's own object,
            // which is what the restore expects.
            put((firstDefect ? "\n" : ",\n") + rowObject(d, row, nested));
            firstDefect = false;
            ++summary_.defects;
            ++state_.defects;
            report();
        }
    }
    put("\n],\n");
}

// Writes the child rows that writeDefects could not place, so that no row is lost. This is the
// last member of the file, hence no comma after its brace.
void Exporter::writeUnattached()
{
    put(ExportFormat::jsonString(QString::fromLatin1(ExportFormat::kUnattached)) + ":{");
    bool firstTable = true;
    for (const auto& [member, s] : std::as_const(children_)) {
        RowStore rows;
        select(s,
               QStringLiteral("not exists (select 1 from HV_DEFECT hv_d where hv_d.HV_DEFECT_ID = %1.%2)")
                   .arg(s.table, s.defectSql),
               {}, s.keySql, rows);
        put((firstTable ? "\n" : ",\n") + ExportFormat::jsonString(member) + ":[");
        firstTable = false;
        bool first = true;
        for (const QByteArray& row : rows.rows) {
            put((first ? "\n" : ",\n") + rowObject(s, row));
            first = false;
        }
        put("]");
    }
    put("\n}\n");
}

// The order of members matters to a reader that streams: the format comes before all rows, the
// attachments folder before the defects that need it, and users, codes and the like before the
// defects that refer to them.
ProjectExport::Summary Exporter::run(const QString& attachmentFolderEntry)
{
    defects_ = shapeOf(connection_, QStringLiteral("HV_DEFECT"), QStringLiteral("HV_DEFECT_ID"), {});
    if (!defects_)
        throw DatabaseError(QStringLiteral("The project has no table HV_DEFECT."));
    // Tables this project lacks are passed over here, so they get no member in the file.
    for (const ExportFormat::Table& t : ExportFormat::defectTables())
        if (auto s = shapeOf(connection_, t.table, t.keyColumn, t.defectColumn))
            children_.append({t.member, *s});

    put("{\n");
    put("\"format\":" + ExportFormat::jsonString(QString::fromLatin1(ExportFormat::kFormatName)) + ",\n");
    put("\"version\":" + QByteArray::number(ExportFormat::kVersion) + ",\n");
    put("\"program\":" + ExportFormat::jsonString(QStringLiteral("Halvorn %1").arg(halvornVersion())) +
        ",\n");
    put("\"exported\":" +
        ExportFormat::jsonString(QDateTime::currentDateTime().toString(SqlEngine::kStoredDateTimeFormat)) +
        ",\n");
    if (!attachmentFolderEntry.isEmpty())
        put(ExportFormat::jsonString(QString::fromLatin1(ExportFormat::kAttachmentFolder)) + ':' +
            ExportFormat::jsonString(attachmentFolderEntry) + ",\n");

    // The counters say which keys were given out already, rows since removed included.
    QList<ExportFormat::Table> keyed = ExportFormat::projectTables();
    // Defects have a writer of their own, so their table is put into the list of counters by hand.
    keyed << ExportFormat::Table{QStringLiteral("HV_DEFECT"), QString(), QStringLiteral("HV_DEFECT_ID")};
    keyed << ExportFormat::defectTables();
    put(ExportFormat::jsonString(QString::fromLatin1(ExportFormat::kKeyCounters)) + ":{");
    bool first = true;
    for (const ExportFormat::Table& t : std::as_const(keyed)) {
        // A table without a key column has no counter to give, and a missing table cannot be
        // asked.
        if (t.keyColumn.isEmpty() || engine_.tableColumns(connection_, t.table).isEmpty())
            continue;
        put((first ? "" : ",") + ExportFormat::jsonString(t.table) + ':' +
            QByteArray::number(engine_.keyCounter(connection_, t.table)));
        first = false;
    }
    put("},\n");

    for (const ExportFormat::Table& t : ExportFormat::projectTables())
        if (auto s = shapeOf(connection_, t.table, t.keyColumn, {}))
            writeTable(*s, t.member, false);
    writeDefects();
    writeUnattached();
    put("}\n");
    flush();
    return summary_;
}

} // namespace

namespace ProjectExport {

// Returns only after the file has taken its place. If the commit throws, keep is not reached and
// the exporter's destructor removes the attachment files it added.
Summary write(Connection& connection, const QString& fileName, const Options& options,
              const ProgressHandler& progress)
{
    QString folderEntry;
    if (!options.attachmentsFolder.isEmpty()) {
        if (!QDir().mkpath(options.attachmentsFolder))
            throw DatabaseError(QStringLiteral("Cannot make the folder %1.").arg(options.attachmentsFolder));
        // Named from the export's own folder when it lies inside it, so the two move together.
        const QString base = QFileInfo(fileName).absolutePath();
        const QString folder = QFileInfo(options.attachmentsFolder).absoluteFilePath();
        // For an export in /a/b, the folder /a/b/files is entered as files, while /a/c would be
        // ../c and is entered by its full path.
        const QString relative = QDir(base).relativeFilePath(folder);
        folderEntry = relative.startsWith(QLatin1String("..")) ? folder : relative;
    }
    FileReplacement replacement(fileName);
    Summary summary;
    {
        Exporter exporter(connection, replacement.file(), options, progress);
        summary = exporter.run(folderEntry);
        replacement.commit();
        exporter.keep();
    }
    return summary;
}

} // namespace ProjectExport

/*
 * Reads a Halvorn export as a stream and writes its rows into the project with their own keys. run
 * walks the file's top-level members: rows of project tables are settled one by one in projectRow,
 * while a defect is first checked whole together with its child rows and only then written step by
 * step. Each table's record of keys, filled on first use, tells rows that were there from rows the
 * import added and from repeats in the file. A refusal stops further writing unless bad rows are
 * skipped, but reading goes on so that the report is complete. Key counters are set last, just
 * before the commit.
 */
#include "data/exchange/ProjectRestore.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/ExportFormat.h"
#include "data/exchange/JsonStream.h"
#include "data/project/PasswordHash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <memory>

namespace {

// A table of the project as the restore writes it.
struct Table
{
    QString name;
    QString keyColumn; // empty for none
    QList<SqlEngine::TableColumn> columns;
    // Holds -1 for a table keyed by text, where keys cannot be compared with a maximum.
    qint64 maxKeyAtStart = 0; // keys above it were not there when the import began
    // Filled in a dry run as well, so repeats in the file are found without anything being
    // written.
    QSet<QString> keysAdded;  // by this import
    // Kept apart from keysAdded because it also holds keys that matched a row of the project;
    // dropUnexportedSeed needs both kinds.
    QSet<QString> keysSeen;   // in the file
    QString singular;         // how messages name a row: "comment"
};

// Gives -1 for a column the table lacks. Case is ignored, as column names may come back from the
// engine in another case than the file's.
int columnIndex(const Table& t, const QString& name)
{
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The form in which keys are kept in the sets: the number 7 and the text "7" both become 7. A
// missing or null key gives an empty text, which callers treat as having no key.
QString keyText(const QJsonValue& v)
{
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

// A value of the file as it is bound.
QVariant bound(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isBool())
        return qint64(v.toBool() ? 1 : 0);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are bound as integers. For 1.5 toInteger falls back to 0, the two differ,
        // and the value stays a double.
        if (d == double(v.toInteger()))
            return qint64(v.toInteger());
        return d;
    }
    return v.toString();
}

// Whether the project's cell holds what the file does.
bool same(const QVariant& stored, const QJsonValue& file)
{
    const QVariant f = bound(file);
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool fileNull = !f.isValid() || f.isNull();
    // A null equals only another null; it does not match a zero.
    if (storedNull || fileNull)
        return storedNull == fileNull;
    const auto numeric = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double;
    };
    // An integer and a double of equal value are the same, so the column type the engine reports
    // does not make a difference by itself.
    if (numeric(stored) && numeric(f))
        return stored.toDouble() == f.toDouble();
    // Everything else is compared as text, so a stored "5" equals the number 5 in the file.
    return stored.toString() == f.toString();
}

QString singularOf(const QString& table)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("HV_CODE_TYPE"), QStringLiteral("code type")},
        {QStringLiteral("HV_CODE"), QStringLiteral("code")},
        {QStringLiteral("HV_USER"), QStringLiteral("user")},
        {QStringLiteral("HV_USER_ROLE"), QStringLiteral("user's role")},
        {QStringLiteral("HV_BUILD"), QStringLiteral("build")},
        {QStringLiteral("HV_RELEASE_NOTE"), QStringLiteral("release note")},
        {QStringLiteral("HV_QUERY"), QStringLiteral("named query")},
        {QStringLiteral("HV_DEFECT"), QStringLiteral("defect")},
        {QStringLiteral("HV_COMMENT"), QStringLiteral("comment")},
        {QStringLiteral("HV_ATTACHMENT"), QStringLiteral("attachment")},
        {QStringLiteral("HV_HISTORY"), QStringLiteral("history entry")},
        {QStringLiteral("HV_IMPORT_SOURCE"), QStringLiteral("source record")},
        {QStringLiteral("HV_COMMIT"), QStringLiteral("commit record")},
    };
    // A table without an entry is named in messages by its own table name.
    return names.value(table, table);
}

// Carries out one restore and is used once. It holds references to the options, the handler and
// the report, which must outlive it.
class Restore
{
public:
    Restore(Connection& connection, const QString& fileName, const Import::Options& options,
            const Import::ProgressHandler& progress, ImportReport& report)
        : connection_(connection), engine_(connection.engine()), fileName_(fileName), options_(options),
          progress_(progress), report_(report), writing_(!options.dryRun), file_(fileName)
    {
    }

    void run();

private:
    // One row the import would write, checked before any of its defect's rows is.
    struct Step
    {
        // The pointer stays valid while tables_ grows, since the map holds each Table behind its
        // own pointer.
        Table* table;
        QJsonObject row;
        // Insert adds the row under the file's key; Adopt overwrites a seed row that already has
        // that key.
        enum Kind { Insert, Adopt } kind;
        QString attachmentFile; // checked already
    };

    Table& table(const QString& name, const QString& keyColumn);
    void header(const QString& member);
    void checkColumns(const Table& t, const QJsonObject& row, const QStringList& nested = {});
    std::optional<QByteArray> stored(Table& t, const QString& key);
    bool equal(const Table& t, const QByteArray& storedRow, const QJsonObject& row) const;
    QString checkAttachment(const Table& t, const QJsonObject& row, QString& file) const;
    void projectRow(Table& t, const QJsonObject& row);
    bool userHasRole(Table& t, const QJsonObject& row, const QString& where);
    void defect(const QJsonObject& row);
    void childRows(Table& t, const QJsonArray& rows, QList<Step>& steps, QStringList& problems);
    void write(const Step& step);
    void setCounters();
    void dropUnexportedSeed();
    void refuse(const QString& where, const QString& reason);
    bool fresh();
    void tick();

    Connection& connection_;
    SqlEngine& engine_;
    QString fileName_;
    const Import::Options& options_;
    const Import::ProgressHandler& progress_;
    ImportReport& report_;
    // Off in a dry run, and turned off for good by the first refusal unless bad rows are skipped.
    // The checks run the same either way.
    bool writing_;
    QFile file_;
    std::unique_ptr<JsonStream> stream_;
    std::map<QString, std::unique_ptr<Table>> tables_;
    QString attachmentsFolder_;
    // Read early in the file but applied after all rows, when the highest keys are known.
    QJsonObject counters_;
    QString unusablePassword_;
    bool headerSeen_ = false;
    // Settled once before the first row is handled, because the import's own rows would change the
    // answer.
    bool fresh_ = false;
};

// Every refusal passes through here. Writing stops, as the import can no longer be committed, but
// run reads on so that the report names the other bad rows as well.
void Restore::refuse(const QString& where, const QString& reason)
{
    report_.refused << ImportReport::Refusal{where, reason};
    if (!options_.skipBad)
        writing_ = false;
}

// Must be called after the stream is made. Progress is measured in bytes of the file, since the
// number of defects is not known in advance.
void Restore::tick()
{
    if (progress_ && !progress_(Import::Progress{stream_->position(), file_.size(),
                                                 report_.defectsAdded + report_.defectsKnown}))
        throw ExchangeCancelled();
}

// Gives the record of a table, made at its first use. Callers come here before they write to the
// table, so the highest key is the one from before the import.
Table& Restore::table(const QString& name, const QString& keyColumn)
{
    auto& slot = tables_[name];
    if (!slot) {
        slot = std::make_unique<Table>();
        slot->name = name;
        // A table listed without a key column is looked up by its HV_CODE_TYPE column instead.
        slot->keyColumn = keyColumn.isEmpty() ? QStringLiteral("HV_CODE_TYPE") : keyColumn;
        slot->columns = engine_.tableColumns(connection_, name);
        slot->singular = singularOf(name);
        if (slot->columns.isEmpty())
            throw DatabaseError(
                QStringLiteral(
                    "The file holds rows of %1, a table this project lacks; open it once with this "
                    "version of the program, which adds it.")
                    .arg(name));
        if (!keyColumn.isEmpty()) {
            RowStore max;
            engine_.select(connection_,
                           QStringLiteral("select max(%1) from %2")
                               .arg(engine_.columnSql(connection_, name, keyColumn), name),
                           {}, max);
            // An empty table gives a null maximum, which reads as 0, so every positive key counts
            // as new.
            slot->maxKeyAtStart = max.rows.empty() ? 0 : RowStore::cell(max.rows.front(), 0).toLongLong();
        } else {
            slot->maxKeyAtStart = -1; // keyed by text: always looked up
        }
    }
    return *slot;
}

// Tells whether seed rows may be overwritten and unexported ones removed. It has to run before the
// first write, as one imported user or code would make a new project look used.
bool Restore::fresh()
{
    // What `init` leaves: no defect, code, release note or named query, and the seed user and build alone.
    auto count = [&](const QString& sql) {
        RowStore r;
        engine_.select(connection_, sql, {}, r);
        return r.rows.empty() ? 0 : RowStore::cell(r.rows.front(), 0).toLongLong();
    };
    return count(QStringLiteral("select count(*) from HV_DEFECT")) == 0 &&
           count(QStringLiteral("select count(*) from HV_CODE")) == 0 &&
           count(QStringLiteral("select count(*) from HV_RELEASE_NOTE")) == 0 &&
           count(QStringLiteral("select count(*) from HV_USER where HV_USER_ID <> 1")) == 0 &&
           count(QStringLiteral("select count(*) from HV_BUILD where HV_BUILD_ID <> 1")) == 0;
}

// Throws instead of refusing the row: a column the project lacks concerns the whole table, and
// dropping its values quietly would lose data. Skipping bad rows does not get past this.
void Restore::checkColumns(const Table& t, const QJsonObject& row, const QStringList& nested)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (nested.contains(it.key()))
            continue;
        if (columnIndex(t, it.key()) < 0)
            throw DatabaseError(QStringLiteral("The file's %1 has a column %2, which this project lacks.")
                                    .arg(t.name, it.key()));
        if (ExportFormat::isSecretColumn(t.name, it.key()))
            throw DatabaseError(QStringLiteral("The file holds passwords, which no export holds."));
    }
}

// Finds a row of the project by key: nothing when it is not there, otherwise its cells. Callers
// look in keysAdded first, because the empty row given for an added key cannot be compared by
// equal.
std::optional<QByteArray> Restore::stored(Table& t, const QString& key)
{
    if (t.keysAdded.contains(key))
        return QByteArray(); // added by this import: there, but no row to compare
    bool numeric = false;
    const qint64 k = key.toLongLong(&numeric);
    // A key above the highest one at the start cannot have been there, which saves a query for
    // each new row. With a maximum of 40, key 41 is new at once while key 12 is looked up.
    if (t.maxKeyAtStart >= 0 && numeric && k > t.maxKeyAtStart)
        return std::nullopt;
    RowStore out;
    // The key is bound as a number for numeric tables and as text for the others, even when a text
    // key looks like a number.
    engine_.readRow(connection_, t.name, t.keyColumn,
                    numeric && t.maxKeyAtStart >= 0 ? QVariant(k) : QVariant(key), out);
    if (out.rows.empty())
        return std::nullopt;
    return out.rows.front();
}

// Compares only the columns that the file's row names. Others, such as the password that no export
// holds, do not count as a difference.
bool Restore::equal(const Table& t, const QByteArray& storedRow, const QJsonObject& row) const
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        const int i = columnIndex(t, it.key());
        if (i < 0)
            continue;
        if (t.columns[i].blob) {
            // An attachment is the same when it has as many bytes.
            const bool storedNull = RowStore::cellIsNull(storedRow, i);
            if (storedNull != it.value().isNull())
                return false;
            if (!storedNull && RowStore::cell(storedRow, i).toLongLong() !=
                                   it.value().toObject().value(QLatin1String("size")).toInteger())
                return false;
            continue;
        }
        if (!same(RowStore::cell(storedRow, i), it.value()))
            return false;
    }
    return true;
}

// Returns the reason why a row's blob cannot be taken, or an empty text when all is well, and
// gives the path of its file. It runs before anything of the defect is written, so a missing file
// does not leave half a defect.
QString Restore::checkAttachment(const Table& t, const QJsonObject& row, QString& file) const
{
    for (const SqlEngine::TableColumn& c : t.columns) {
        // A row without a blob needs no file and passes.
        if (!c.blob || !row.contains(c.name) || row.value(c.name).isNull())
            continue;
        const QJsonObject blob = row.value(c.name).toObject();
        const QString name = blob.value(QLatin1String("file")).toString();
        // A missing size becomes -1, which no file can have, so the comparison below fails.
        const qint64 size = blob.value(QLatin1String("size")).toInteger(-1);
        if (name.isEmpty())
            return QStringLiteral("its bytes are not in the export (export with an attachments folder)");
        // The name is joined to the attachments folder, so it must be a plain name for the file to
        // be looked for inside that folder.
        if (!ExportFormat::isPlainFileName(name))
            return QStringLiteral("its file %1 names a path, not a file of the attachments folder").arg(name);
        file = QDir(attachmentsFolder_).filePath(name);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("its file %1 cannot be read: %2").arg(file, f.errorString());
        // The size is compared first because it is cheap; the hash has to read the whole file.
        if (f.size() != size)
            return QStringLiteral("its file %1 has %2 bytes, not %3").arg(file).arg(f.size()).arg(size);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // toHex gives lower case letters, so the hash in the file is put into lower case before
        // the two are compared.
        if (!hash.addData(&f) ||
            hash.result().toHex() != blob.value(QLatin1String("sha256")).toString().toLatin1().toLower())
            return QStringLiteral("its file %1 is not the one exported (its SHA-256 differs)").arg(file);
    }
    return {};
}

// Writes one step that has passed its checks. An Adopt updates the columns the file names; an
// Insert adds the row with the key from the file and then fills its blob.
void Restore::write(const Step& s)
{
    const Table& t = *s.table;
    QStringList columns;
    QVariantList values;
    QStringList reserved;
    QString blobColumn;
    for (auto it = s.row.begin(); it != s.row.end(); ++it) {
        const int i = columnIndex(t, it.key());
        if (i < 0)
            continue;
        const SqlEngine::TableColumn& c = t.columns[i];
        if (c.blob) {
            // An adopted row keeps the blob it has, while an inserted row whose blob is null gets
            // an explicit null.
            if (s.kind == Step::Adopt || it.value().isNull()) {
                if (s.kind == Step::Insert) {
                    columns << c.name;
                    values << QVariant();
                }
                continue;
            }
            columns << c.name;
            // The insert is given the blob's byte count and has the column listed as reserved; the
            // bytes follow once the row exists.
            values << it.value().toObject().value(QLatin1String("size")).toInteger();
            reserved << c.name;
            blobColumn = c.name;
            continue;
        }
        // The key picks the row to update and is the same on both sides, so it is not among the
        // changed columns.
        if (s.kind == Step::Adopt && c.name.compare(t.keyColumn, Qt::CaseInsensitive) == 0)
            continue;
        columns << c.name;
        values << bound(it.value());
    }
    const QJsonValue keyValue = s.row.value(t.keyColumn);
    if (s.kind == Step::Adopt) {
        SqlEngine::RowUpdate change;
        change.table = t.name;
        change.keyColumn = t.keyColumn;
        change.key = bound(keyValue);
        change.columns = columns;
        change.values = values;
        engine_.update(connection_, change);
        return;
    }
    if (t.name == QLatin1String("HV_USER")) {
        // The export holds no password: a restored account logs in once an administrator gives it one.
        if (unusablePassword_.isEmpty())
            unusablePassword_ = PasswordHash::unusable();
        // The column cannot already be in the list, since checkColumns stops a file that holds it.
        columns << QStringLiteral("USER_PASSWORD");
        values << unusablePassword_;
    }
    engine_.insert(connection_, t.name, columns, values, QString(), reserved);
    // The blob is written by table and key, so its row has to be inserted before. The file is
    // opened again here, as the earlier check closed it.
    if (!blobColumn.isEmpty()) {
        QFile f(s.attachmentFile);
        if (!f.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(s.attachmentFile, f.errorString()));
        engine_.writeBlobFromFile(connection_, t.name, blobColumn, keyValue.toInteger(), f, f.size(), {});
        report_.attachmentBytes += f.size();
    }
}

// Settles one row of a project table: new rows are inserted, equal ones counted as matched, and
// differing ones adopted in a new project or kept as they are with a note in any other.
void Restore::projectRow(Table& t, const QJsonObject& row)
{
    checkColumns(t, row);
    const QString key = keyText(row.value(t.keyColumn));
    const QString where = QStringLiteral("%1 %2").arg(t.singular, key);
    if (key.isEmpty()) {
        refuse(where, QStringLiteral("it has no %1").arg(t.keyColumn));
        return;
    }
    // Noted before the row is judged, so a build that the file does hold is not removed later as
    // an unexported seed row.
    t.keysSeen.insert(key);
    if (t.keysAdded.contains(key)) {
        refuse(where, QStringLiteral("the file holds it twice"));
        return;
    }
    const std::optional<QByteArray> existing = stored(t, key);
    // The role's key is unknown to the project, but its user may hold a role under another key. If
    // so, that one is settled instead and nothing is inserted.
    if (!existing && t.name == QLatin1String("HV_USER_ROLE") && userHasRole(t, row, where))
        return;
    if (!existing) {
        // Recorded even when nothing is written, so that a second row with this key is refused in
        // a dry run too.
        t.keysAdded.insert(key);
        ++report_.rowsAdded;
        if (writing_)
            write(Step{&t, row, Step::Insert, {}});
        return;
    }
    if (equal(t, *existing, row)) {
        ++report_.rowsMatched;
        return;
    }
    if (fresh_) {
        // A seed row of a new project becomes the exported project's own.
        ++report_.rowsMatched;
        if (writing_)
            write(Step{&t, row, Step::Adopt, {}});
        return;
    }
    ++report_.rowsMatched;
    report_.notes
        << QStringLiteral("The project's %1 differs from the file's and is kept as it is.").arg(where);
}

// Returns true when the project already has a role for the row's user, which settles the row, and
// false when it is still to be inserted.
bool Restore::userHasRole(Table& t, const QJsonObject& row, const QString& where)
{
    // A user has one role, whatever the key of its row: the project's, when it has one for the user, is
    // matched with the file's as a row of the same key would be.
    RowStore held;
    engine_.select(
        connection_,
        QStringLiteral("select HV_USER_ROLE_ID, ROLE_TXT from HV_USER_ROLE where HV_USER_ID = :USER"),
        {{QStringLiteral("USER"), bound(row.value(QLatin1String("HV_USER_ID")))}}, held);
    if (held.rows.empty())
        return false;
    ++report_.rowsMatched;
    const QVariant heldKey = RowStore::cell(held.rows.front(), 0);
    if (same(RowStore::cell(held.rows.front(), 1), row.value(QLatin1String("ROLE_TXT"))))
        return true;
    if (fresh_) {
        // A new project's seed role becomes the exported project's own.
        if (writing_) {
            SqlEngine::RowUpdate change;
            change.table = t.name;
            change.keyColumn = t.keyColumn;
            // The role found keeps its own key and only its text changes; the key in the file is
            // not used.
            change.key = heldKey;
            change.columns = {QStringLiteral("ROLE_TXT")};
            change.values = {bound(row.value(QLatin1String("ROLE_TXT")))};
            engine_.update(connection_, change);
        }
        return true;
    }
    report_.notes
        << QStringLiteral("The project's %1 differs from the file's and is kept as it is.").arg(where);
    return true;
}

// Sorts child rows into steps to write and problems to report, and writes nothing itself. The
// caller decides what a problem means: the whole defect is refused, or the single unattached row.
void Restore::childRows(Table& t, const QJsonArray& rows, QList<Step>& steps, QStringList& problems)
{
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        checkColumns(t, row);
        const QString key = keyText(row.value(t.keyColumn));
        if (key.isEmpty()) {
            problems << QStringLiteral("a %1 has no %2").arg(t.singular, t.keyColumn);
            continue;
        }
        if (t.keysAdded.contains(key)) {
            problems << QStringLiteral("the file holds its %1 %2 twice").arg(t.singular, key);
            continue;
        }
        const std::optional<QByteArray> existing = stored(t, key);
        if (existing) {
            if (equal(t, *existing, row))
                ++report_.rowsMatched;
            else
                problems << QStringLiteral("its %1 %2 is another %1 in the project").arg(t.singular, key);
            continue;
        }
        QString file;
        if (const QString problem = checkAttachment(t, row, file); !problem.isEmpty()) {
            problems << QStringLiteral("its %1 %2 cannot be taken: %3").arg(t.singular, key, problem);
            continue;
        }
        // The path that was just checked travels with the step, so write does not have to work it
        // out again.
        steps << Step{&t, row, Step::Insert, file};
    }
}

// Takes a defect and its child rows together or not at all. Everything is checked and gathered
// into steps first, and the project is touched only when there are no problems. A defect the
// project already has is left as it is and only gains the child rows it lacks.
void Restore::defect(const QJsonObject& whole)
{
    Table& d = table(QStringLiteral("HV_DEFECT"), QStringLiteral("HV_DEFECT_ID"));
    QStringList nested;
    for (const ExportFormat::Table& c : ExportFormat::defectTables())
        nested << c.member;
    QJsonObject row = whole;
    for (const QString& member : nested)
        row.remove(member);
    // With the known child members removed, an array that is left, or an object that is no column,
    // belongs to something this project has no table for. The import stops, as otherwise those
    // rows would be lost without a word.
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.value().isArray() || (it.value().isObject() && columnIndex(d, it.key()) < 0))
            throw DatabaseError(
                QStringLiteral("The file's defects hold %1, which this project cannot keep.").arg(it.key()));
    checkColumns(d, row);
    const QString key = keyText(row.value(QStringLiteral("HV_DEFECT_ID")));
    const QString where = QStringLiteral("defect %1").arg(key);
    QList<Step> steps;
    QStringList problems;
    bool known = false;
    if (key.isEmpty()) {
        refuse(QStringLiteral("a defect"), QStringLiteral("it has no HV_DEFECT_ID"));
        return;
    }
    if (d.keysAdded.contains(key)) {
        refuse(where, QStringLiteral("the file holds it twice"));
        return;
    }
    if (const std::optional<QByteArray> existing = stored(d, key)) {
        // The same defect when the same user reported it at the same time.
        const int createdAt = columnIndex(d, QStringLiteral("CREATE_DATETIME"));
        const int createdBy = columnIndex(d, QStringLiteral("CREATE_USER_ID"));
        if (!same(RowStore::cell(*existing, createdAt), row.value(QStringLiteral("CREATE_DATETIME"))) ||
            !same(RowStore::cell(*existing, createdBy), row.value(QStringLiteral("CREATE_USER_ID")))) {
            refuse(where,
                   QStringLiteral("the project's defect %1 is another defect (reported at another time or "
                                  "by another user)")
                       .arg(key));
            return;
        }
        known = true;
    } else {
        // The defect's own row is the first step, so it is written before the child rows that
        // refer to it.
        steps << Step{&d, row, Step::Insert, {}};
    }
    for (const ExportFormat::Table& c : ExportFormat::defectTables()) {
        const QJsonArray rows = whole.value(c.member).toArray();
        if (rows.isEmpty())
            continue; // also where the project lacks the table
        childRows(table(c.table, c.keyColumn), rows, steps, problems);
    }
    // One bad child is enough: if one of three comments clashes with a row of the project, the
    // defect and the other two comments are left out as well.
    if (!problems.isEmpty()) {
        refuse(where, problems.join(QStringLiteral("; ")));
        return;
    }
    known ? ++report_.defectsKnown : ++report_.defectsAdded;
    if (known)
        ++report_.rowsMatched;
    for (const Step& s : std::as_const(steps)) {
        // Keys are recorded only once the defect is accepted, so the rows of a refused defect do
        // not count as added.
        s.table->keysAdded.insert(keyText(s.row.value(s.table->keyColumn)));
        ++report_.rowsAdded;
        if (s.table->name == QLatin1String("HV_COMMENT"))
            ++report_.commentsAdded;
        else if (s.table->name == QLatin1String("HV_ATTACHMENT"))
            ++report_.attachmentsAdded;
        if (writing_)
            write(s);
    }
}

// Raises the key counters so that rows made later do not reuse a key. It covers the tables that
// the import has used and has to run after their rows are written.
void Restore::setCounters()
{
    for (auto& [name, t] : tables_) {
        // A table whose counter gave out nothing in the file's project has none to carry (HV_HISTORY_SHOWN
        // takes its entry's key).
        const qint64 fileCounter = counters_.value(name).toInteger();
        if (t->maxKeyAtStart < 0 || fileCounter <= 0)
            continue;
        RowStore max;
        engine_.select(connection_,
                       QStringLiteral("select max(%1) from %2")
                           .arg(engine_.columnSql(connection_, name, t->keyColumn), name),
                       {}, max);
        const qint64 highest = max.rows.empty() ? 0 : RowStore::cell(max.rows.front(), 0).toLongLong();
        const qint64 counter = engine_.keyCounter(connection_, name);
        // The next key is one above every key given out, in the file's project and in this one.
        const qint64 wanted = std::max({counter, highest, fileCounter});
        if (wanted != counter)
            engine_.setKeyCounter(connection_, name, wanted);
    }
}

// Meant for a new project only; run checks that before it calls. In a project with a history of
// its own, it would delete builds that the file simply does not know.
void Restore::dropUnexportedSeed()
{
    // A new project's first build that the exported project had removed is removed here too, so the two
    // hold the same builds. The admin account stays: no project is without it.
    const auto it = tables_.find(QStringLiteral("HV_BUILD"));
    // A file without a member for builds says nothing about them, so nothing is removed.
    if (it == tables_.end())
        return;
    // The limit is the highest key from before the import, so the builds just restored above it
    // are not looked at.
    RowStore seed;
    engine_.select(connection_, QStringLiteral("select HV_BUILD_ID from HV_BUILD where HV_BUILD_ID <= :MAX"),
                   {{QStringLiteral("MAX"), it->second->maxKeyAtStart}}, seed);
    for (const QByteArray& r : seed.rows) {
        const QVariant key = RowStore::cell(r, 0);
        if (!it->second->keysSeen.contains(key.toString()))
            engine_.deleteRow(connection_, QStringLiteral("HV_BUILD"), QStringLiteral("HV_BUILD_ID"), key);
    }
}

// Called before rows are taken from a member. The format must come first, so that another
// program's JSON with a member of the same name is not read as an export.
void Restore::header(const QString& member)
{
    if (!headerSeen_)
        throw DatabaseError(
            QStringLiteral("The file names no format before its %1; it is no Halvorn export.").arg(member));
}

void Restore::run()
{
    if (!file_.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(fileName_, file_.errorString()));
    stream_ = std::make_unique<JsonStream>(file_);
    if (stream_->begin() != JsonStream::Top::Object)
        throw DatabaseError(QStringLiteral("%1 is no Halvorn export.").arg(fileName_));
    report_.source = QFileInfo(fileName_).fileName();
    attachmentsFolder_ = options_.attachmentsFolder;
    // Stays null in a dry run. Otherwise it is opened before the first look at the project, and an
    // exception thrown before the commit leaves it uncommitted, so nothing of the import is kept.
    std::unique_ptr<WriteTransaction> tx;
    if (!options_.dryRun)
        tx = std::make_unique<WriteTransaction>(connection_);
    fresh_ = fresh();
    // The tables of the project, by the member that holds their rows.
    QHash<QString, ExportFormat::Table> projectMembers;
    for (const ExportFormat::Table& t : ExportFormat::projectTables())
        projectMembers.insert(t.member, t);
    QString member;
    // Members are handled in the order of the file, as the stream cannot go back. Each branch must
    // use up its member's value before the next name is read.
    while (stream_->nextMember(member)) {
        if (member == QLatin1String("format")) {
            if (stream_->readValue().toString() != QLatin1String(ExportFormat::kFormatName))
                throw DatabaseError(QStringLiteral("%1 is no Halvorn export.").arg(fileName_));
            headerSeen_ = true;
        } else if (member == QLatin1String("version")) {
            const qint64 version = stream_->readValue().toInteger();
            // Earlier versions are accepted; a later one may hold things that this code would
            // misread.
            if (version > ExportFormat::kVersion)
                throw DatabaseError(
                    QStringLiteral(
                        "%1 was written by a later version of Halvorn (format %2); this one reads format %3.")
                        .arg(fileName_)
                        .arg(version)
                        .arg(ExportFormat::kVersion));
        } else if (member == QLatin1String(ExportFormat::kAttachmentFolder)) {
            const QString folder = stream_->readValue().toString();
            // A folder given in the options wins over the one in the file. A relative entry is
            // taken from the export's own folder, while filePath leaves an absolute one unchanged.
            if (options_.attachmentsFolder.isEmpty())
                attachmentsFolder_ = QDir(QFileInfo(fileName_).absolutePath()).filePath(folder);
        } else if (member == QLatin1String(ExportFormat::kKeyCounters)) {
            counters_ = stream_->readValue().toObject();
        } else if (projectMembers.contains(member)) {
            header(member);
            const ExportFormat::Table& memberTable = projectMembers.value(member);
            Table& t = table(memberTable.table, memberTable.keyColumn);
            stream_->enterArray();
            QJsonValue row;
            while (stream_->nextElement(row))
                projectRow(t, row.toObject());
            // Progress is reported once for each project table but after every defect, so a cancel
            // takes effect at these points.
            tick();
        } else if (member == QLatin1String(ExportFormat::kDefects)) {
            header(member);
            stream_->enterArray();
            QJsonValue row;
            while (stream_->nextElement(row)) {
                defect(row.toObject());
                tick();
            }
        } else if (member == QLatin1String(ExportFormat::kUnattached)) {
            header(member);
            // Rows whose defect the exported project lacked: each is taken on its own.
            const QJsonObject unattached = stream_->readValue().toObject();
            for (const ExportFormat::Table& c : ExportFormat::defectTables()) {
                const QJsonArray rows = unattached.value(c.member).toArray();
                if (rows.isEmpty())
                    continue;
                Table& t = table(c.table, c.keyColumn);
                for (const QJsonValue& v : rows) {
                    QList<Step> steps;
                    QStringList problems;
                    // Rows go in singly, so a problem refuses that row alone and not the others of
                    // its table.
                    childRows(t, QJsonArray{v}, steps, problems);
                    const QString where =
                        QStringLiteral("%1 %2").arg(t.singular, keyText(v.toObject().value(t.keyColumn)));
                    if (!problems.isEmpty()) {
                        refuse(where, problems.join(QStringLiteral("; ")));
                        continue;
                    }
                    for (const Step& s : std::as_const(steps)) {
                        t.keysAdded.insert(keyText(s.row.value(t.keyColumn)));
                        ++report_.rowsAdded;
                        if (writing_)
                            write(s);
                    }
                }
            }
        } else {
            // Members without a use here, such as the program's name and the time of the export,
            // are passed over.
            stream_->skipValue();
        }
    }
    // Catches a file that has neither a format nor any member with rows, for which header was not
    // called.
    if (!headerSeen_)
        throw DatabaseError(QStringLiteral("%1 is no Halvorn export.").arg(fileName_));
    // A dry run lists what it would refuse; a real one refuses it all.
    if (!report_.refused.isEmpty() && !options_.skipBad && !options_.dryRun)
        throw ImportRefused(report_);
    report_.skipped = options_.skipBad && !report_.refused.isEmpty();
    if (tx) {
        // Seed builds go first and counters follow, both inside the transaction, so the project is
        // seen either as it was or fully restored.
        if (fresh_)
            dropUnexportedSeed();
        setCounters();
        tx->commit();
        // Set after the commit has returned, so a commit that throws is not reported as done.
        report_.committed = true;
    }
}

} // namespace

namespace ProjectRestore {

void run(Connection& connection, const QString& fileName, const Import::Options& options,
         const Import::ProgressHandler& progress, ImportReport& report)
{
    // The object lives for this one call; the results stay in the report, which belongs to the
    // caller.
    Restore(connection, fileName, options, progress, report).run();
}

} // namespace ProjectRestore

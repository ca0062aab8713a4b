/*
 * Makes throwaway projects for the exchange tests and turns a project's contents into values that
 * can be compared. FreshProject settles on a location first and creates the project there, and its
 * SQL helpers then work on that location. The comparing functions take only a location and open a
 * connection of their own, so they also work on a project made elsewhere. A test usually calls
 * tables() before and after a step and hands both results to difference().
 */
#include "ExchangeSupport.h"

#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/project/ProjectAdmin.h"

#include <QCryptographicHash>
#include <QDir>

namespace ExchangeSupport {

FreshProject::FreshProject(const QString& engine)
{
    // Every other engine name gives a file in the temporary folder. The location must be set
    // before createProject, which is told only where to work.
    if (engine == QLatin1String("postgres")) {
        server_ = std::make_unique<TestSupport::ServerDatabase>();
        location_ = server_->url();
    } else {
        location_ = path(QStringLiteral("project.mdb"));
    }
    ProjectAdmin::createProject(location_, QStringLiteral("secret"), ProjectAdmin::ServerSecurity::Plain);
}

QString FreshProject::path(const QString& name) const
{
    return QDir(dir_.path()).filePath(name);
}

int FreshProject::exec(const QString& sql, const QVariantList& values) const
{
    return TestSupport::execAt(location_, sql, values);
}

QVariant FreshProject::scalar(const QString& sql, const QVariantList& values) const
{
    return TestSupport::scalarAt(location_, sql, values);
}

QMap<QString, QList<QVariantMap>> tables(const QString& location)
{
    Connection c;
    c.open(location);
    SqlEngine& e = c.engine();
    QMap<QString, QList<QVariantMap>> result;
    for (const QString& table : ProjectAdmin::projectTables()) {
        const QList<SqlEngine::TableColumn> columns = e.tableColumns(c, table);
        // Rows are compared by position, so they need a fixed order. Each table therefore needs a
        // primary key column; with several, the last one listed is used.
        QString order;
        for (const SqlEngine::TableColumn& col : columns)
            if (col.primaryKey)
                order = col.sqlName;
        RowStore rows;
        e.select(c, QStringLiteral("select * from %1 order by %2").arg(table, order), {}, rows);
        QList<QVariantMap>& list = result[table];
        for (const QByteArray& row : rows.rows) {
            QVariantMap cells;
            for (int i = 0; i < columns.size(); ++i) {
                // Upper case gives both engines the same keys, whichever case they report column
                // names in.
                const QString name = columns[i].name.toUpper();
                if (name == QLatin1String("USER_PASSWORD"))
                    continue;
                QVariant v = RowStore::cell(row, i);
                // A null blob stays null instead of becoming the hash of no bytes, so difference()
                // can tell it from an empty one.
                if (columns[i].blob && !RowStore::cellIsNull(row, i))
                    v = QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha256).toHex();
                cells.insert(name, v);
            }
            list << cells;
        }
    }
    return result;
}

QMap<QString, qint64> keyCounters(const QString& location)
{
    Connection c;
    c.open(location);
    QMap<QString, qint64> result;
    for (const QString& table : ProjectAdmin::projectTables())
        result.insert(table, c.engine().keyCounter(c, table));
    return result;
}

QString difference(const QMap<QString, QList<QVariantMap>>& a, const QMap<QString, QList<QVariantMap>>& b)
{
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        // A table that b lacks comes back as an empty list, so it is reported by its row count
        // unless a's is empty too.
        const QList<QVariantMap>& other = b.value(it.key());
        // Equal sizes are also what makes the index into other valid below.
        if (it->size() != other.size())
            return QStringLiteral("%1 has %2 rows against %3")
                .arg(it.key())
                .arg(it->size())
                .arg(other.size());
        for (qsizetype r = 0; r < it->size(); ++r)
            for (auto cell = it->at(r).cbegin(); cell != it->at(r).cend(); ++cell) {
                const QVariant o = other[r].value(cell.key());
                // Text comparison lets a number match the same number read as text. Null and empty
                // both read as "", hence the separate null check.
                if (cell->toString() != o.toString() || cell->isNull() != o.isNull())
                    return QStringLiteral("%1 row %2, %3: %4 against %5")
                        .arg(it.key())
                        .arg(r)
                        .arg(cell.key(), cell->toString(), o.toString());
            }
    }
    return {};
}

} // namespace ExchangeSupport

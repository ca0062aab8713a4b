/*
 * Turns values into the text that COPY reads, and streams a query's rows through a server-side
 * cursor. The two parts share no state. appendCopyValue only appends to the caller's buffer and
 * leaves the tabs and line ends between values to the caller. readInBatches declares a cursor,
 * fetches and hands on batches until the rows run out, then commits if the transaction is its own.
 */
#include "data/engine/postgres/PostgresCopy.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresListReader.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace postgres {

namespace {

void appendEscaped(QByteArray& out, const char* text, qsizetype size)
{
    qsizetype plain = 0; // the start of the bytes that go as they are
    for (qsizetype i = 0; i < size; ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
        case '\\':
            escape = "\\\\";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        default:
            continue;
        }
        // For the text a, tab, b this appends a, then a backslash and t, and moves plain to 2; the
        // append after the loop adds b.
        out.append(text + plain, i - plain);
        out += escape;
        plain = i + 1;
    }
    out.append(text + plain, size - plain);
}

} // namespace

void appendCopyValue(QByteArray& out, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        out += "\\N";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? '1' : '0';
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out += QByteArray::number(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring a finite double back exactly: 0.1 goes as
        // 0.10000000000000001.
        out += QByteArray::number(value.toDouble(), 'g', 17);
        break;
    case QMetaType::QByteArray:
        // bytea's hex form, its backslash escaped for the text format.
        out += "\\\\x";
        out += value.toByteArray().toHex();
        break;
    default: {
        const QByteArray text = SqlEngine::storable(value).toString().toUtf8();
        appendEscaped(out, text.constData(), text.size());
        break;
    }
    }
}

void readInBatches(const Link& link, const QString& sql, int batchRows, RowStore& out,
                   const std::function<void(RowStore&)>& batch)
{
    // A name of its own, so that a read within another's batch opens a cursor beside it.
    static std::atomic<int> cursors{0};
    const QByteArray cursor = "halvorn_rows_" + QByteArray::number(++cursors);
    // The cursor lives only within a transaction. Inside the caller's own this begin is not sent,
    // and the caller's isolation level holds.
    Transaction snapshot(link, "begin isolation level repeatable read read only");
    execScript(link, "declare " + cursor + " no scroll cursor for " + sql.toUtf8());
    // Closed also when a batch fails within a transaction that goes on (one the caller opened).
    struct Closer
    {
        const Link& link;
        const QByteArray& cursor;
        ~Closer()
        {
            // After this function's own commit the cursor is gone, and in a failed transaction the
            // server would refuse the close.
            if (PQtransactionStatus(link.conn) != PQTRANS_INTRANS)
                return;
            try {
                execScript(link, "close " + cursor);
            } catch (...) {
            }
        }
    } closer{link, cursor};
    const QByteArray fetch =
        "fetch forward " + QByteArray::number(std::max(1, batchRows)) + " from " + cursor;
    for (;;) {
        readRows(execScript(link, fetch), out);
        if (out.rows.empty())
            break;
        // Taken before batch runs, as that may change the rows. With batchRows 100, 250 rows end
        // at the batch of 50 without a fourth fetch; 200 rows need a third, empty one.
        const bool last = out.rows.size() < size_t(std::max(1, batchRows));
        batch(out);
        if (last)
            break;
    }
    out.rows.clear();
    snapshot.commit();
}

} // namespace postgres

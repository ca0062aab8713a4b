/*
 * Starts a driver process, turns the lines it prints into a table of acknowledged saves, and
 * checks a database against such a table and against the rules of its history. Output passes
 * through collect(), which holds back an unfinished line, appends whole lines to the output and
 * records the ACK lines. The methods that wait for or stop the process call it too, so output()
 * and acks() are current when they return. Both check functions return the first problem as text,
 * or an empty string.
 */
#include "ReliabilitySupport.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"

#include <QElapsedTimer>
#include <QTest>

#ifndef HV_DRIVER_PATH
// Without a path from the build, the bare name is searched for in PATH.
#define HV_DRIVER_PATH "hv-driver"
#endif

// Standard error is merged into the output, so messages the driver writes there can be found by
// waitForOutput as well. The constructor does not wait for the process to start.
DriverRun::DriverRun(const QString& programDir, const QStringList& arguments)
    : process_(std::make_unique<QProcess>())
{
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral(HV_DRIVER_PATH), QStringList{programDir} + arguments);
}

DriverRun::~DriverRun()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// A read can end in the middle of a line, so the rest waits in pending_. After "ACK HV_DEFECT 7
// t-0\nACK HV_C", the hash maps "HV_DEFECT 7" to "t-0" and "ACK HV_C" stays pending. A line cut
// off by a kill thus does not count as an acknowledgement. A tag must not contain a space, since
// four parts are required.
void DriverRun::collect()
{
    pending_ += QString::fromUtf8(process_->readAll());
    qsizetype nl;
    while ((nl = pending_.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = pending_.left(nl);
        pending_.remove(0, nl + 1);
        output_ += line + QLatin1Char('\n');
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 4 && parts[0] == QLatin1String("ACK"))
            acks_.insert(parts[1] + QLatin1Char(' ') + parts[2], parts[3]);
    }
}

// Returns once 200 ms pass without new output.
void DriverRun::drain()
{
    while (process_->waitForReadyRead(200))
        collect();
    collect();
}

// Searches all the output so far, so a text printed before the call counts at once. The end of the
// process is checked after collect(), so its last lines are still considered.
bool DriverRun::waitForOutput(const QString& text, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!output_.contains(text) && t.elapsed() < timeoutMs) {
        process_->waitForReadyRead(50);
        collect();
        if (process_->state() == QProcess::NotRunning)
            break;
    }
    return output_.contains(text);
}

bool DriverRun::waitForAck(int timeoutMs)
{
    return waitForOutput(QStringLiteral("ACK "), timeoutMs);
}

void DriverRun::kill()
{
    process_->kill();
    process_->waitForFinished(5000);
    // What the driver printed before it died is still in the pipe, and those acknowledgements
    // count.
    collect();
}

// The driver returns 1 after an exception and 2 for wrong arguments, so both give false, as does a
// crash or a timeout.
bool DriverRun::finish(int timeoutMs)
{
    const bool done = process_->waitForFinished(timeoutMs);
    collect();
    return done && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}

QString firstMissingAck(const QString& databaseFile, const QHash<QString, QString>& acks)
{
    Connection c;
    c.open(databaseFile);
    for (auto it = acks.cbegin(); it != acks.cend(); ++it) {
        const QString table = it.key().section(QLatin1Char(' '), 0, 0);
        const QString id = it.key().section(QLatin1Char(' '), 1, 1);
        // The column in which the driver stored the tag of the save.
        const QString column = table == QLatin1String("HV_DEFECT") ? QStringLiteral("DEFECT_SUMMARY_TXT")
                               : table == QLatin1String("HV_COMMENT")
                                   ? QStringLiteral("COMMENT_SUMMARY_TXT")
                                   : QStringLiteral("ATTACHMENT_SHORT_TXT");
        Dataset q(&c);
        q.setSql(QStringLiteral("select %1 from %2 where %2_ID = :ID").arg(column, table));
        q.setParameter(QStringLiteral("ID"), id.toLongLong());
        q.open();
        // The row must also hold the acknowledged tag, so another row under the same key does not
        // pass.
        if (q.isEmpty() || q.field(0)->asString() != it.value())
            return it.key() + QLatin1Char(' ') + it.value();
    }
    return {};
}

QString firstHistoryMismatch(const QString& location)
{
    // Each query counts the rows that break one rule.
    const std::pair<const char*, const char*> rules[] = {
        {"a defect without exactly one creation",
         "select count(*) from HV_DEFECT d where (select count(*) from HV_HISTORY h where h.HV_DEFECT_ID = "
         "d.HV_DEFECT_ID and h.CHANGE_KIND_TXT = 'CREATED') <> 1"},
        {"a defect whose change of status is missing or written twice",
         "select count(*) from HV_DEFECT d where (select count(*) from HV_HISTORY h where h.HV_DEFECT_ID = "
         "d.HV_DEFECT_ID and h.CHANGE_KIND_TXT = 'CHANGED' and h.FIELD_NAME_TXT = 'DEFECT_STATUS_CODE' and "
         "h.OLD_VALUE_TXT is null and h.NEW_VALUE_TXT = d.DEFECT_STATUS_CODE) <> case when "
         "d.DEFECT_STATUS_CODE "
         "is null then 0 else 1 end"},
        {"a comment without exactly one entry",
         "select count(*) from HV_COMMENT c where (select count(*) from HV_HISTORY h where h.CHANGE_KIND_TXT "
         "= "
         "'COMMENT' and h.REFERRED_ID = c.HV_COMMENT_ID and h.HV_DEFECT_ID = c.HV_DEFECT_ID and "
         "h.NEW_VALUE_TXT = c.COMMENT_SUMMARY_TXT) <> 1"},
        {"an attachment without exactly one entry",
         "select count(*) from HV_ATTACHMENT a where (select count(*) from HV_HISTORY h where "
         "h.CHANGE_KIND_TXT = 'ATTACHMENT' and h.REFERRED_ID = a.HV_ATTACHMENT_ID and h.HV_DEFECT_ID = "
         "a.HV_DEFECT_ID and h.NEW_VALUE_TXT = a.ATTACHMENT_SHORT_TXT) <> 1"},
        {"an entry by another user", "select count(*) from HV_HISTORY where CHANGE_USER_ID <> 1"},
        {"entries beyond those of the stored rows",
         "select (select count(*) from HV_HISTORY) - (select count(*) from HV_DEFECT) - (select count(*) "
         "from "
         "HV_DEFECT where DEFECT_STATUS_CODE is not null) - (select count(*) from HV_COMMENT) - (select "
         "count(*) from HV_ATTACHMENT)"},
    };
    // The last query is a difference and may be negative, hence the test for anything but 0. Three
    // saves by the driver give 3 creations, 3 status changes, 3 comments and 1 attachment: 10
    // entries, less 3, 3, 3 and 1, is 0.
    for (const auto& [rule, sql] : rules) {
        const int broken = TestSupport::scalarAt(location, QString::fromLatin1(sql)).toInt();
        if (broken != 0)
            return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(rule)).arg(broken);
    }
    return {};
}

#include "ReliabilitySupport.h"

#include "data/Connection.h"
#include "data/Dataset.h"

#include <QElapsedTimer>
#include <QTest>

#ifndef HV_DRIVER_PATH
#define HV_DRIVER_PATH "hv-driver"
#endif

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

void DriverRun::drain()
{
    while (process_->waitForReadyRead(200))
        collect();
    collect();
}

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
    collect();
}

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
        const QString column = table == QLatin1String("HV_DEFECT") ? QStringLiteral("DEFECT_SUMMARY_TXT")
                               : table == QLatin1String("HV_COMMENT")
                                   ? QStringLiteral("COMMENT_SUMMARY_TXT")
                                   : QStringLiteral("ATTACHMENT_SHORT_TXT");
        Dataset q(&c);
        q.setSql(QStringLiteral("select %1 from %2 where %2_ID = :ID").arg(column, table));
        q.setParameter(QStringLiteral("ID"), id.toLongLong());
        q.open();
        if (q.isEmpty() || q.field(0)->asString() != it.value())
            return it.key() + QLatin1Char(' ') + it.value();
    }
    return {};
}

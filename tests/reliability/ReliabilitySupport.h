#pragma once

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Runs copies of hv-driver and collects what they acknowledged.
class DriverRun
{
public:
    DriverRun(const QString& programDir, const QStringList& arguments);
    ~DriverRun();
    QProcess& process() { return *process_; }
    // Reads what the driver printed so far.
    void collect();
    // Reads everything the driver has printed by now, including what still waits in the pipe.
    void drain();
    // Until the driver has printed the text (or has ended, or the time is up).
    bool waitForOutput(const QString& text, int timeoutMs);
    bool waitForAck(int timeoutMs);
    void kill();
    bool finish(int timeoutMs);
    // "TABLE id" -> tag of every acknowledged save
    const QHash<QString, QString>& acks() const { return acks_; }
    const QString& output() const { return output_; }

private:
    std::unique_ptr<QProcess> process_;
    QString pending_;
    QString output_;
    QHash<QString, QString> acks_;
};

// Checks that every acknowledged save is in the file; returns the first one missing, or empty.
QString firstMissingAck(const QString& databaseFile, const QHash<QString, QString>& acks);

// Checks that the history holds exactly the entries of the saves that were stored: one "created" for
// each defect, one change of status for each defect saved again with one, one entry for each comment
// and each attachment, all by the admin, and nothing else. Returns the first mismatch, or empty.
QString firstHistoryMismatch(const QString& location);

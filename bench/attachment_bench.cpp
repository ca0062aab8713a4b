// A large attachment through the attachment dialog: stored into the project database, then written
// out again as the working copy and compared byte for byte, with the time and the process's peak
// memory of each step. The content streams in chunks, so the peak should not follow the file size.
//
//   attachment-bench [--megabytes N] [--no-progress]
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVAttachment.h"
#include "ui/Action.h"
#include "ui/DesktopOpener.h"
#include "ui/EditBox.h"
#include "ui/FileChoosers.h"
#include "ui/FileNameEdit.h"
#include "ui/Form.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// 4,194,304 bytes. The size is a multiple of eight, so writeSource can fill a whole chunk with
// 64-bit words.
constexpr qint64 kChunk = 4 << 20;

struct Options
{
    qint64 megabytes = 100;
    bool progress = true;
};

// A last --megabytes with no value after it falls through to the usage error. A value that is not
// a number becomes 0 in toLongLong and is refused by the check for a positive size.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--megabytes" && i + 1 < argc)
            o.megabytes = QByteArray(argv[++i]).toLongLong();
        else if (a == "--no-progress")
            o.progress = false;
        else
            throw std::runtime_error("usage: attachment-bench [--megabytes N] [--no-progress]");
    }
    if (o.megabytes <= 0)
        throw std::runtime_error("--megabytes must be positive");
    return o;
}

// The process's peak resident memory so far, as getrusage reports it.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Linux lets a process reset its resident high-water mark, which getrusage reports, so each step
// gets a peak of its own. False where that is not available: the peaks then accumulate.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// What the process holds now (VmRSS), which a reset peak starts from.
double residentMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The line "VmRSS:   20480 kB" loses its first six characters and its padding, and the first
    // word, 20480, gives 20.0 MB. A result of -1 means that the figure could not be read.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Writes the same bytes on every run, because the generator starts from a fixed seed. Only one
// chunk is held in memory, so making the source adds little to the baseline peak.
void writeSource(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the source file");
    std::mt19937_64 random(20260105);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        auto* words = reinterpret_cast<quint64*>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / qsizetype(sizeof(quint64)); ++i)
            words[i] = random();
        // The last chunk may be cut short: 10 MB is written as 4, 4 and 2 MB.
        const qint64 n = std::min<qint64>(chunk.size(), size - done);
        if (f.write(chunk.constData(), n) != n)
            throw std::runtime_error("cannot write the source file");
    }
}

// Holds one chunk of each file at a time. Equal sizes are checked first, so both files reach their
// end together and testing fa alone is enough.
bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(kChunk) != fb.read(kChunk))
            return false;
    return true;
}

// Makes a project and a source file in a temporary folder, stores the file through the add dialog,
// opens it again through the view dialog and compares the working copy with the source. The seams
// are installed first, because the dialogs run without a user.
int run(const Options& o)
{
    MessageDlgSeam::install();
    FileChooserSeam::install();
    DesktopOpenerSeam::install();
    ModalHooks::setStrict(true);
    // No file size exceeds the largest qint64, so the progress dialog stays away.
    if (!o.progress)
        TfrmHVAttachment::setProgressThreshold(std::numeric_limits<qint64>::max());

    QTemporaryDir dir;
    AppPaths::setProgramPath(QDir(dir.path()).filePath(QStringLiteral("Halvorn")));
    // The windows open as on a first run, whatever this machine's user left remembered.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("config"))));
    const QString database = QDir(dir.path()).filePath(QStringLiteral("Halvorn.mdb"));
    if (!TdmHalvorn::WriteProjectDatabase(database))
        throw std::runtime_error("cannot write the project database");
    const QString source = QDir(dir.path()).filePath(QStringLiteral("big.bin"));
    // Shifting by 20 multiplies by 1,048,576: 100 megabytes are 104,857,600 bytes.
    const qint64 size = o.megabytes << 20;
    writeSource(source, size);

    Connection connection;
    connection.open(database);
    Dataset attachments(&connection);
    attachments.setObjectName(QStringLiteral("qryHVAttachment"));
    attachments.setWritableTable("HV_ATTACHMENT");
    attachments.setSql(QStringLiteral("select * from HV_ATTACHMENT"));
    attachments.open();
    // Read before the peak is reset, so it covers the setup, including the writing of the source
    // file.
    const double baseline = peakMegabytes();
    const double storeStart = residentMegabytes();
    bool separatePeaks = resetPeak();

    QElapsedTimer timer;
    timer.start();
    // Pushed before ExecuteAdd, since that call does not return until its dialog is done. The
    // chooser's answer is queued before the button is triggered, because the chooser asks for it
    // at that moment. The actions are updated by hand, so that actAction is judged on the fields
    // just filled before it is executed.
    ModalHooks::push([&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        d.txtDescription->setText(QStringLiteral("Large file"));
        d.memDetails->setText(QStringLiteral("Benchmark"));
        FileChooserSeam::queueAnswer(source);
        d.txtFileName->buttonAction()->trigger();
        ActionUpdater::updateAll();
        d.alMain->action(QStringLiteral("actAction"))->execute();
    });
    TfrmHVAttachment::ExecuteAdd(nullptr, &attachments, 1, 1);
    const qint64 storeMs = timer.elapsed();
    const double storePeak = peakMegabytes();
    // Any message dialog counts as a failure, and so does a row count other than one. value(0)
    // gives an empty entry when no message was shown, so the error text can be built in both
    // cases.
    if (!MessageDlgSeam::shown().isEmpty() || attachments.recordCount() != 1)
        throw std::runtime_error("storing failed: " + MessageDlgSeam::shown().value(0).text.toStdString());

    // Reopened so that the view step works from rows read anew, not from those left by the add.
    attachments.close();
    attachments.open();
    const double openStart = residentMegabytes();
    // resetPeak() stands on the left so that it runs even if the first reset failed. The peaks
    // count as separate only when both resets worked.
    separatePeaks = resetPeak() && separatePeaks;
    timer.restart();
    ModalHooks::push([](Form& f) {
        static_cast<TfrmHVAttachment&>(f).alMain->action(QStringLiteral("actAction"))->execute();
    });
    TfrmHVAttachment::ExecuteView(nullptr, &attachments);
    const qint64 openMs = timer.elapsed();
    const double openPeak = peakMegabytes();
    const QString copy = QDir(AppPaths::workingFolder()).filePath(QStringLiteral("big.bin"));
    // Exactly one file must have been opened, the working copy under the source's name.
    if (DesktopOpenerSeam::opened() != QStringList{copy})
        throw std::runtime_error("the working copy was not opened");
    const bool same = sameContent(source, copy);

    const double mb = double(o.megabytes);
    std::printf("attachment of %lld MB, progress dialog %s\n", static_cast<long long>(o.megabytes),
                o.progress ? "on" : "off");
    // A time below one millisecond is counted as one, which avoids a division by zero. 100 MB in
    // 250 ms gives 400.0 MB/s.
    std::printf("  store (Save):         %6lld ms  %7.1f MB/s\n", static_cast<long long>(storeMs),
                mb * 1000.0 / double(std::max<qint64>(storeMs, 1)));
    std::printf("  working copy (Open):  %6lld ms  %7.1f MB/s\n", static_cast<long long>(openMs),
                mb * 1000.0 / double(std::max<qint64>(openMs, 1)));
    std::printf("  peak memory (ru_maxrss) before: %.1f MB\n", baseline);
    std::printf("  peak memory (ru_maxrss) of Save: %.1f MB, starting from %.1f MB resident\n", storePeak,
                storeStart);
    std::printf("  peak memory (ru_maxrss) of Open: %.1f MB, starting from %.1f MB resident%s\n", openPeak,
                openStart, separatePeaks ? "" : " (peaks not reset: cumulative)");
    std::printf("  round trip byte for byte: %s\n", same ? "identical" : "DIFFERENT");

    attachments.close();
    connection.close();
    AppPaths::setProgramPath(QString());
    // A copy that differs still has its figures printed, but the program then exits with 1.
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks its platform then. A platform
    // chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attachment-bench: %s\n", e.what());
        return 1;
    }
}

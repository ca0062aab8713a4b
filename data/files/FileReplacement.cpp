#include "data/files/FileReplacement.h"

#include "data/engine/DatabaseError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The journals that SQLite keeps beside a database file while it writes it.
const char* const kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

const QRegularExpression& temporaryName()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\.halvorn-(\d+)@(.+)\.[0-9a-f]{8}\.tmp(-wal|-shm|-journal)?$)"));
    return re;
}

// The machine part of the name: the host name, kept to characters that every file system takes.
QString machineName()
{
    static const QString name = [] {
        QString host = QSysInfo::machineHostName().left(64);
        for (QChar& c : host)
            if (!(c.unicode() < 128 &&
                  (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))))
                c = QLatin1Char('_');
        return host.isEmpty() ? QStringLiteral("localhost") : host;
    }();
    return name;
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A writer of another machine cannot be asked whether it still lives, so only this machine's dead
// writers lose their files.
void removeStaleTemporaries(const QDir& folder)
{
    const QStringList names = folder.entryList(
        {QStringLiteral(".halvorn-*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = temporaryName().match(name);
        if (!m.hasMatch() || m.captured(2) != machineName() || processAlive(m.captured(1).toLongLong()))
            continue;
        QFile::remove(folder.filePath(name));
    }
}

QString systemReason()
{
    return qt_error_string(errno);
}

DatabaseError writeError(const QString& target, const QString& reason)
{
    return DatabaseError(QStringLiteral("Cannot write %1: %2").arg(target, reason));
}

} // namespace

FileReplacement::FileReplacement(const QString& target) : target_(QFileInfo(target).absoluteFilePath())
{
    const QDir folder = QFileInfo(target_).absoluteDir();
    if (!folder.exists())
        throw DatabaseError(QStringLiteral("The folder %1 does not exist.").arg(folder.path()));
    removeStaleTemporaries(folder);

    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        path_ = folder.filePath(QStringLiteral(".halvorn-%1@%2.%3.tmp")
                                    .arg(::getpid())
                                    .arg(machineName())
                                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // 0666 less the umask, as for any new file.
        fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw writeError(target_, systemReason());
    }
    if (fd < 0)
        throw writeError(target_, QStringLiteral("no temporary file could be made beside it"));
    // While it is written, the new file is open to no more readers than the file it replaces.
    struct stat old;
    if (::stat(QFile::encodeName(target_).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, (old.st_mode & 07777) | S_IRUSR | S_IWUSR);
    if (!file_.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(path_).constData());
        throw writeError(target_, file_.errorString());
    }
}

FileReplacement::~FileReplacement()
{
    if (!committed_)
        discard();
}

void FileReplacement::discard()
{
    file_.close();
    QFile::remove(path_);
    for (const char* suffix : kJournalSuffixes)
        QFile::remove(path_ + QLatin1String(suffix));
}

void FileReplacement::commit()
{
    if (!file_.flush() || ::fsync(file_.handle()) != 0)
        throw writeError(target_,
                         file_.error() != QFileDevice::NoError ? file_.errorString() : systemReason());
    struct stat old;
    if (::stat(QFile::encodeName(target_).constData(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(file_.handle(), old.st_mode & 07777) != 0)
        throw writeError(target_, systemReason());
    file_.close();
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target_).constData()) != 0)
        throw writeError(target_, systemReason());
    committed_ = true;
    // The rename itself survives a crash only once the folder is on the disk too.
    const int dir = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool FileReplacement::isTemporaryName(const QString& fileName)
{
    return temporaryName().match(QFileInfo(fileName).fileName()).hasMatch();
}

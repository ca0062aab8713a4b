#include "data/dataset/FieldFiles.h"

#include "data/dataset/Field.h"
#include "data/files/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

bool lockExclusively(QFile& file)
{
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

// The files that pending rows hold locked until they are posted, by identity. A file that this program
// holds already is taken again through the same handle: locking it anew would conflict with its own lock.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<QFile>>& heldFiles()
{
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<QFile>> files;
    return files;
}

std::shared_ptr<QFile> heldFile(const struct stat& st)
{
    auto& files = heldFiles();
    for (auto it = files.begin(); it != files.end();)
        it = it->second.expired() ? files.erase(it) : std::next(it);
    const auto it = files.find({st.st_dev, st.st_ino});
    return it == files.end() ? nullptr : it->second.lock();
}

} // namespace
bool LoadFieldFromFile(Field& field, const QString& fileName)
{
    const QFileInfo info(fileName);
    struct stat st;
    if (!info.exists() || !info.isFile() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    std::shared_ptr<QFile> file = heldFile(st);
    if (!file) {
        file = std::make_shared<QFile>(fileName);
        if (!file->open(QIODevice::ReadOnly) || !lockExclusively(*file))
            return false;
        struct stat opened;
        if (::fstat(file->handle(), &opened) == 0)
            heldFiles()[{opened.st_dev, opened.st_ino}] = file;
    }
    try {
        // The content is streamed into the database when the row is posted; the lock is held until then.
        field.loadFromFile(file, file->size());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SaveFieldToFile(const Field& field, const QString& fileName)
{
    const bool existed = QFileInfo::exists(fileName);
    // The file is opened and locked first, so a file in use or read-only is refused before anything
    // is written; it is not truncated here.
    QFile current(fileName);
    if (!current.open(QIODevice::ReadWrite) || !lockExclusively(current))
        return false;
    bool written = false;
    // The content goes to a new file that takes the old one's place once complete, so a failure midway
    // leaves the old file as it was. Where no file can be made beside it, it is overwritten in place.
    std::unique_ptr<FileReplacement> replacement;
    try {
        replacement = std::make_unique<FileReplacement>(fileName);
    } catch (const std::exception&) {
    }
    try {
        if (replacement) {
            field.saveToFile(replacement->file());
            replacement->commit();
            written = true;
        } else {
            written = current.resize(0);
            if (written)
                field.saveToFile(current);
            written = written && current.flush();
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (!written && !existed)
        current.remove();
    return written;
}

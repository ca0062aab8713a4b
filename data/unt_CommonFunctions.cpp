#include "data/unt_CommonFunctions.h"

#include "data/Field.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/file.h>

namespace {

bool lockExclusively(QFile& file)
{
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

// A new file in the same folder, with a short name so that it fits wherever the target's name fits.
std::unique_ptr<QFile> createSibling(const QString& fileName)
{
    const QDir dir = QFileInfo(fileName).absoluteDir();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            QStringLiteral(".hv%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        auto file = std::make_unique<QFile>(dir.filePath(name));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        if (!file->exists())
            break; // the folder takes no new files
    }
    return nullptr;
}

} // namespace

bool IsBlank(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString ChooseText(bool condition, const QString& whenTrue, const QString& whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

bool LoadFieldFromFile(Field& field, const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile())
        return false;
    auto file = std::make_shared<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly) || !lockExclusively(*file))
        return false;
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
    // The content goes to a new file beside it that takes its place once complete, so a failure midway
    // leaves the old file as it was. Where no file can be made beside it, it is overwritten in place.
    if (std::unique_ptr<QFile> part = createSibling(fileName)) {
        try {
            field.saveToFile(*part);
            written = part->flush() && (!existed || part->setPermissions(current.permissions())) &&
                      ::rename(QFile::encodeName(part->fileName()).constData(),
                               QFile::encodeName(fileName).constData()) == 0;
        } catch (const std::exception&) {
        }
        if (!written)
            part->remove();
    } else {
        try {
            written = current.resize(0);
            if (written)
                field.saveToFile(current);
            written = written && current.flush();
        } catch (const std::exception&) {
            written = false;
        }
    }
    if (!written && !existed)
        current.remove();
    return written;
}

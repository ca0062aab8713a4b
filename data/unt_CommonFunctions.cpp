#include "data/unt_CommonFunctions.h"

#include "data/Field.h"

#include <QFile>
#include <QFileInfo>
#include <exception>
#include <sys/file.h>

namespace {

bool lockExclusively(QFile& file)
{
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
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
    QFile file(fileName);
    // Opened without truncating, so a file held by someone else is never emptied before the lock is ours.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (!lockExclusively(file))
        return false;
    try {
        if (!file.resize(0))
            return false;
        field.saveToFile(file);
        return file.flush();
    } catch (const std::exception&) {
        return false;
    }
}

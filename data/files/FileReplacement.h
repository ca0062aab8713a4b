#pragma once

#include <QFile>
#include <QString>

// Writes a file in one step: the content goes to a temporary file beside the target, which takes the
// target's place only when it is complete, so a reader finds the old file or the new one, never half.
//
// The file gets the mode that the umask gives an ordinary new file or, when it replaces one, the mode of
// that file, so that other accounts may share it as they shared the old one.
//
// The temporary file's name marks it as this program's and names its writer:
// ".halvorn-<process>@<machine>.<random>.tmp" (a database engine adds its journals beside it). Every write
// first removes from its folder what writers of this machine that have died left there; the files of a
// live writer, and of other machines, are left alone.
class FileReplacement
{
public:
    // Throws DatabaseError with the system's reason when no temporary file can be made.
    explicit FileReplacement(const QString& target);
    // Removes the temporary file and its journals unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const QString& target() const { return target_; }
    // Where a database engine writes the new file itself; it must have closed the file before commit().
    const QString& temporaryPath() const { return path_; }
    // The temporary file, open for writing.
    QFile& file() { return file_; }

    // Writes the temporary file through to the disk and renames it over the target. Throws DatabaseError
    // and leaves the target as it was when that fails.
    void commit();

    static bool isTemporaryName(const QString& fileName);

private:
    void discard();

    QString target_;
    QString path_;
    QFile file_;
    bool committed_ = false;
};

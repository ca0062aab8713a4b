#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The project registry's file format: sections in square brackets, key=value lines below them.
// Section and key names compare without regard to case; lines that are neither are skipped when read
// and kept as they are when the file is written, so a write changes only its own section.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);

    // A missing or unreadable file reads as empty.
    QStringList sections() const;
    bool sectionExists(const QString& section) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;

    // Writes the whole file through a FileReplacement; throws DatabaseError.
    void writeString(const QString& section, const QString& key, const QString& value);
    // The same for several keys of one section, in one write: a reader finds all of them or none.
    void writeStrings(const QString& section, const QList<std::pair<QString, QString>>& keysAndValues);

private:
    struct Line
    {
        QByteArray raw;
        QString section; // set on a section header
        QString key;     // set on a key line
        QString value;
    };
    void load();
    void set(const QString& section, const QString& key, const QString& value);
    void save() const;
    static Line parse(const QByteArray& raw);

    QString fileName_;
    QList<Line> lines_;
    bool endsWithNewline_ = true;
};

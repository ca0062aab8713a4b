#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Where each column of a source goes and what each of its values becomes: the one thing an import
// decides from a file and a user may change. Saved as an editable JSON file (`--write-mapping`) and read
// back (`--mapping`):
//
//   {"format": "csv", "source": "csv:bugs",
//    "columns": {"Title": "summary", "State": "status", "Owner": "assigned", "Tags": "note", ...},
//    "values": {"status": {"Open": "OPEN", "Closed": "CLOS"}, "users": {"bob": "bob"}, ...}}
//
// A column's target is one of targets(); a value of a code column maps to a code of its type (an
// existing one, or a new active code with the value as its description), a user to a login name (an
// existing user, or a new inactive and locked one without a password), a build to a build number.
class ImportMapping
{
public:
    // What a source column can become.
    static const QStringList& targets();
    // The targets whose values are codes, with their code types.
    static QString codeTypeOf(const QString& target);
    static const QStringList& codeTargets();
    // The kinds of values the "values" part maps: the code targets, "users" and "builds".
    static const QStringList& valueKinds();

    QString format;
    QString source; // names where the rows come from; an import run again matches rows by it
    // Source column → target, in the source's order.
    QList<std::pair<QString, QString>> columns;
    // Kind → (source value → code, login or build number), in the order first met.
    QMap<QString, QList<std::pair<QString, QString>>> values;

    // The target of a column; empty when the mapping does not name it.
    QString targetOf(const QString& column) const;
    void setTarget(const QString& column, const QString& target);
    // The columns that go to the target, in the source's order.
    QStringList columnsFor(const QString& target) const;
    // The mapped value, compared without regard to case; nothing when the mapping does not name it.
    std::optional<QString> valueOf(const QString& kind, const QString& sourceValue) const;
    void setValue(const QString& kind, const QString& sourceValue, const QString& mapped);

    QByteArray toJson() const;
    // Throws DatabaseError naming what is wrong: no JSON, an unknown target or kind, a code longer than
    // the four characters a code has.
    static ImportMapping fromJson(const QByteArray& json);
    static ImportMapping readFile(const QString& fileName);
    // Through a replacement of the file, so a failed write leaves the old one.
    void writeFile(const QString& fileName) const;
};

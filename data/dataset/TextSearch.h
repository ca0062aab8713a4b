#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class Dataset;
class Field;

// Finds the rows of a dataset by what a grid shows of them: a number finds the row whose key field has
// that value, any other text the rows that show it in one of the fields, without regard to case or
// accents. The first search builds an index of the shown texts, used again until the rows change (a new
// order or filter keeps it).
class TextSearch
{
public:
    enum class Direction { Forward, Backward };

    TextSearch();
    ~TextSearch();
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;

    // The form in which texts are compared: TextFold's, with the index's separator made a blank.
    static QString fold(const QString& text);

    // The fields searched and the key field that a number is matched with (none: numbers are text too).
    void setFields(const QList<const Field*>& fields, const Field* keyField);
    // What a number finds: the row with that key, or the rows that show it where no row has that key;
    // or only the rows that show it (going on from the row with the key).
    enum class Numbers { KeyFirst, AsText };
    // The row (0-based) from `from` on in the direction that matches, wrapping around once; -1 when no
    // row does or the text is blank.
    int find(const Dataset& dataSet, const QString& text, int from, Direction direction,
             Numbers numbers = Numbers::KeyFirst);
    // Frees the index.
    void clear();
    // What the index holds in memory.
    qint64 indexBytes() const;

private:
    struct Index;
    void build(const Dataset& dataSet);
    const std::vector<quint64>& matches(const QByteArray& needle);

    QList<const Field*> fields_;
    const Field* keyField_ = nullptr;
    QPointer<const Dataset> built_;
    quint64 builtVersion_ = 0;
    std::unique_ptr<Index> index_;
};

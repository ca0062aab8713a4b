#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Dataset;
class QFile;
class QIODevice;

enum class FieldKind { AutoInc, Integer, Float, Text, Memo, DateTime, Blob };

// A column of a dataset, read and written through the dataset's current row. Persistent fields are
// declared once (Dataset::addField) and carry how grids show them; lookup fields show a column of
// another dataset's row whose key matches this row's key field.
class Field
{
public:
    // Definition; chainable, used while declaring a dataset's fields.
    Field& setDisplayLabel(const QString& label);
    Field& setDisplayWidth(int characters);
    Field& setVisible(bool visible);
    Field& setDisplayFormat(const QString& format);
    Field& setSize(int size);
    Field& setLookup(Dataset* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                     const QString& lookupResultField);
    // A lookup field whose text for a key the function gives (a null QVariant for none), for values
    // that are no column of any dataset.
    Field& setLookup(const QString& keyFields, std::function<QVariant(const QVariant& key)> resolve);

    const QString& fieldName() const { return name_; }
    FieldKind kind() const { return kind_; }
    int size() const { return size_; }
    QString displayLabel() const { return label_.isEmpty() ? name_ : label_; }
    int displayWidth() const;
    bool visible() const { return visible_; }
    const QString& displayFormat() const { return displayFormat_; }
    bool isLookup() const { return lookup_; }
    bool isBlob() const { return kind_ == FieldKind::Blob; }
    bool readOnly() const { return kind_ == FieldKind::AutoInc || isLookup(); }
    Dataset* dataSet() const { return dataSet_; }
    // Null once the lookup dataset is gone; the field then shows nothing.
    Dataset* lookupDataSet() const;
    const QString& keyFields() const { return keyFields_; }
    const QString& lookupKeyFields() const { return lookupKeyFields_; }
    const QString& lookupResultField() const { return lookupResultField_; }
    const std::function<QVariant(const QVariant&)>& lookupFunction() const { return resolve_; }

    // Values of the current row. Reading a null gives "" / 0 / an invalid date time; asInteger gives 0 for
    // what is no number or lies beyond 32 bits.
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    int asInteger() const;
    qint64 asLargeInt() const;
    double asFloat() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;
    QString displayText() const;

    // Writing requires the dataset to be in edit or insert state (DatabaseError otherwise).
    void setValue(const QVariant& value);
    void setAsString(const QString& value);
    void setAsInteger(qint64 value);
    void setAsDateTime(const QDateTime& value);
    void clear();

    // Blob content: its size without reading it, streaming it to an open file, or taking it from an
    // open file when the row is posted (the file stays open, and so locked, until then).
    qint64 blobSize() const;
    void saveToFile(QIODevice& target) const;
    void loadFromFile(std::shared_ptr<QFile> source, qint64 size);

    // Conversions shared with the grid, which reads rows other than the current one.
    static QVariant fromStorage(FieldKind kind, const QVariant& stored);
    static QVariant toStorage(FieldKind kind, const QVariant& value);
    static QString dateTimeToString(const QDateTime& value);
    // True for a date held as text in its storage form ("yyyy-MM-dd hh:mm:ss"), which sorts as it stands.
    static bool isStorageDate(const char* utf8, qsizetype size);
    // A date in its storage form shown in a display format, read off its digits; false when the format
    // asks for more than digits (a month's name), which only a date and time object can give.
    static bool formatStorageDate(const char* storageForm, const QString& displayFormat, QString& out);
    // A stored date and time in the storage form yyyy-MM-dd HH:mm:ss, which sorts as the dates do and
    // which spreadsheets read; empty for none. Stored texts already in that form are taken as they are.
    static QString storageDateText(const QVariant& stored);
    static QString formatWith(const QVariant& value, FieldKind kind, const QString& displayFormat);
    // A stored value as text, with a whole number held as a real written as an integer, so a key
    // compares alike whichever way the engine handed it over; empty for null.
    static QString keyText(const QVariant& stored);
    QString textOf(const QVariant& value) const;

private:
    friend class Dataset;
    Field(Dataset* dataSet, const QString& name, FieldKind kind, int size);

    Dataset* dataSet_;
    QString name_;
    FieldKind kind_;
    int size_;
    QString label_;
    int width_ = 0;
    bool visible_ = true;
    QString displayFormat_;
    QPointer<Dataset> lookupDataSet_;
    bool lookup_ = false;
    QString keyFields_;
    QString lookupKeyFields_;
    QString lookupResultField_;
    std::function<QVariant(const QVariant&)> resolve_;
    int column_ = -1; // column of the dataset's rows, -1 for lookup fields
};

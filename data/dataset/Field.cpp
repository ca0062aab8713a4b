/*
 * Converts column values between their stored form, typed values and display text, and gives
 * access to the current record's value of a column. A Field holds only the column's description;
 * the values stay with its dataset, which must exist for each read or write. The typed readers
 * build on value(), and the typed setters all end in setValue(). The static functions need no
 * record: fromStorage and toStorage are the two directions of conversion, and dates share one
 * stored text form. For that form there are quick functions working on its characters, beside the
 * slower ones that go through QDateTime.
 */
#include "data/dataset/Field.h"

#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>

namespace {

const QString kStorageFormat = QString::fromLatin1(SqlEngine::kStoredDateTimeFormat);

QDateTime parseStored(const QString& text)
{
    // The storage form is tried first, then ISO with and without milliseconds, and last a bare
    // date, which becomes midnight. If none fits, the result is an invalid QDateTime and the
    // caller decides what that means.
    QDateTime dt = QDateTime::fromString(text, kStorageFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

// Turns a display format written with the tokens yyyy, mm, dd, hh, nn, ss into Qt's notation;
// "mm" right after an hour means minutes, as it always has in these formats.
QString toQtFormat(const QString& format)
{
    QString out;
    // Set by an hour and cleared by the next "m" run, so separators in between do not matter:
    // "dd.mm.yyyy hh:mm" becomes "dd.MM.yyyy HH:mm".
    bool afterHour = false;
    for (int i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        int n = 1;
        // Letters are compared in lower case, so "MM" and "mm" mean the same here, although Qt
        // tells them apart.
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        const QString run = format.mid(i, n);
        if (c == QLatin1Char('y')) {
            out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
        } else if (c == QLatin1Char('m')) {
            out += afterHour ? QString(n, QLatin1Char('m')) : QString(n, QLatin1Char('M'));
            afterHour = false;
        } else if (c == QLatin1Char('d')) {
            out += QString(n, QLatin1Char('d'));
        } else if (c == QLatin1Char('h')) {
            out += QString(n, QLatin1Char('H'));
            afterHour = true;
        } else if (c == QLatin1Char('n')) {
            out += QString(n, QLatin1Char('m'));
        } else if (c == QLatin1Char('s')) {
            out += QString(n, QLatin1Char('s'));
        } else if (c.isLetter()) {
            // Quoted, because Qt would otherwise read some letters as tokens of its own.
            out += QLatin1Char('\'') + run + QLatin1Char('\'');
        } else {
            out += run;
        }
        i += n;
    }
    return out;
}

QString longTimeFormat()
{
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // A time of day carries no zone.
    f.remove(QLatin1Char('t'));
    // Taking out the zone can leave a space at the end.
    return f.trimmed();
}

} // namespace

Field::Field(Dataset* dataSet, const QString& name, FieldKind kind, int size)
    : dataSet_(dataSet), name_(name), kind_(kind), size_(size)
{
}

// Like the other setters of the description it returns the field itself, so that calls can be
// chained.
Field& Field::setDisplayLabel(const QString& label)
{
    label_ = label;
    return *this;
}

Field& Field::setDisplayWidth(int characters)
{
    width_ = characters;
    return *this;
}

Field& Field::setVisible(bool visible)
{
    visible_ = visible;
    return *this;
}

Field& Field::setDisplayFormat(const QString& format)
{
    displayFormat_ = format;
    return *this;
}

Field& Field::setSize(int size)
{
    size_ = size;
    return *this;
}

// The value comes from another dataset: `keyFields` names the fields here, `lookupKeyFields` their
// counterparts there, and `lookupResultField` the one that supplies the value.
Field& Field::setLookup(Dataset* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                        const QString& lookupResultField)
{
    lookupDataSet_ = lookupDataSet;
    lookup_ = true;
    keyFields_ = keyFields;
    lookupKeyFields_ = lookupKeyFields;
    lookupResultField_ = lookupResultField;
    return *this;
}

// The same kind of field, with a function giving the value for a key instead of a second dataset.
Field& Field::setLookup(const QString& keyFields, std::function<QVariant(const QVariant& key)> resolve)
{
    lookup_ = true;
    keyFields_ = keyFields;
    resolve_ = std::move(resolve);
    return *this;
}

Dataset* Field::lookupDataSet() const
{
    return lookupDataSet_;
}

// A width set by hand wins. Otherwise a text takes its size up to 64 characters, so a size of 200
// gives 64, and 20 if no size is known.
int Field::displayWidth() const
{
    if (width_ > 0)
        return width_;
    switch (kind_) {
    case FieldKind::Text:
        return size_ > 0 ? std::min(size_, 64) : 20;
    case FieldKind::DateTime:
        return 18;
    case FieldKind::Memo:
    case FieldKind::Blob:
        return 10;
    default:
        return 10;
    }
}

// Does not throw: a null or an unreadable date comes back as an invalid QVariant. toStorage is the
// strict direction and refuses what it cannot convert.
QVariant Field::fromStorage(FieldKind kind, const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Integer:
        return QVariant::fromValue(stored.toLongLong());
    case FieldKind::Float:
        return stored.toDouble();
    case FieldKind::DateTime: {
        if (stored.typeId() == QMetaType::QDateTime)
            return stored;
        const QDateTime dt = parseStored(stored.toString());
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldKind::Blob:
        return stored;
    default:
        return stored.typeId() == QMetaType::QString ? stored : QVariant(stored.toString());
    }
}

QVariant Field::toStorage(FieldKind kind, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // An empty text clears a number or a date: an emptied edit box means "none".
    const bool emptyText = value.typeId() == QMetaType::QString && value.toString().isEmpty();
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Integer: {
        if (emptyText)
            return {};
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("'%1' is not a valid integer value.").arg(value.toString()));
        return QVariant::fromValue(v);
    }
    case FieldKind::Float: {
        if (emptyText)
            return {};
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            throw DatabaseError(
                QStringLiteral("'%1' is not a valid floating point value.").arg(value.toString()));
        return v;
    }
    case FieldKind::DateTime: {
        if (emptyText)
            return {};
        QDateTime dt;
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else
            dt = parseStored(value.toString());
        if (!dt.isValid())
            throw DatabaseError(QStringLiteral("'%1' is not a valid date and time.").arg(value.toString()));
        // Whatever form the date came in, it is stored in one form, which the quick checks and the
        // sort can read by position.
        return dt.toString(kStorageFormat);
    }
    case FieldKind::Blob:
        return value.toByteArray();
    default:
        return value.toString();
    }
}

// Needs a text that has passed isStorageDate, since it reads at fixed places without checking.
// "2024-03-05 14:07:09" with "d.m.yyyy hh:nn" gives "5.3.2024 14:07". On false `out` may be partly
// filled and must not be used.
bool Field::formatStorageDate(const char* storageForm, const QString& displayFormat, QString& out)
{
    // The digits of yyyy-MM-dd hh:mm:ss by token; a token Qt would spell as a name is not handled here.
    const auto digits = [storageForm](int at, int count) {
        return QString::fromLatin1(storageForm + at, count);
    };
    const auto number = [storageForm](int at) {
        return (storageForm[at] - '0') * 10 + (storageForm[at + 1] - '0');
    };
    out.clear();
    bool afterHour = false;
    for (int i = 0; i < displayFormat.size();) {
        const QChar c = displayFormat[i].toLower();
        int n = 1;
        while (i + n < displayFormat.size() && displayFormat[i + n].toLower() == c)
            ++n;
        // Settled before the place is chosen, because "m" alone can mean either the month or the
        // minutes; the rule is the one toQtFormat follows.
        const bool minute = c == QLatin1Char('n') || (c == QLatin1Char('m') && afterHour);
        if (c == QLatin1Char('y')) {
            out += n >= 3 ? digits(0, 4) : digits(2, 2);
        } else if (minute || c == QLatin1Char('m') || c == QLatin1Char('d') || c == QLatin1Char('h') ||
                   c == QLatin1Char('s')) {
            // The places count from the start of the storage form: month 5, day 8, hour 11, minute
            // 14, second 17.
            const int at = minute                  ? 14
                           : c == QLatin1Char('m') ? 5
                           : c == QLatin1Char('d') ? 8
                           : c == QLatin1Char('h') ? 11
                                                   : 17;
            // Three or more, as in "mmm", ask for a name, which the digits cannot give; the caller
            // then formats through QDateTime.
            if (n > 2)
                return false;
            out += n == 2 ? digits(at, 2) : QString::number(number(at));
            if (c == QLatin1Char('h'))
                afterHour = true;
            else if (c == QLatin1Char('m'))
                afterHour = false;
        } else {
            out += displayFormat.mid(i, n); // other letters and signs stand for themselves
        }
        i += n;
    }
    return true;
}

// Checks the form alone, not whether there is such a day. The pattern's closing zero is not
// counted, so the length must be 19, which also keeps the loop inside the text.
bool Field::isStorageDate(const char* utf8, qsizetype size)
{
    static const char pattern[] = "0000-00-00 00:00:00";
    if (size != qsizetype(sizeof pattern - 1))
        return false;
    for (qsizetype i = 0; i < size; ++i)
        if (pattern[i] == '0' ? !(utf8[i] >= '0' && utf8[i] <= '9') : utf8[i] != pattern[i])
            return false;
    return true;
}

QString Field::storageDateText(const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    if (stored.typeId() == QMetaType::QString) {
        // Checking the form is far cheaper than parsing it, and nearly every stored date has it.
        const QString text = stored.toString();
        static const QString pattern = QStringLiteral("0000-00-00 00:00:00");
        bool canonical = text.size() == pattern.size();
        // QChar::isDigit accepts digits of other scripts too, hence the limit to ASCII: callers
        // turn the text into single bytes and read those by place.
        for (qsizetype i = 0; canonical && i < text.size(); ++i)
            canonical = pattern[i] == QLatin1Char('0') ? text[i].isDigit() && text[i].unicode() < 128
                                                       : text[i] == pattern[i];
        if (canonical)
            return text;
    }
    // Any other form is parsed and written anew; what cannot be read as a date gives an empty
    // text.
    const QVariant value = fromStorage(FieldKind::DateTime, stored);
    return value.isNull() ? QString() : value.toDateTime().toString(kStorageFormat);
}

QString Field::dateTimeToString(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    const QLocale locale = QLocale::system();
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // Midnight counts as a date without a time, so only the date is shown.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), longTimeFormat());
    return text;
}

QString Field::formatWith(const QVariant& value, FieldKind kind, const QString& displayFormat)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (kind == FieldKind::DateTime) {
        const QDateTime dt = value.toDateTime();
        return displayFormat.isEmpty() ? dateTimeToString(dt) : dt.toString(toQtFormat(displayFormat));
    }
    if (kind == FieldKind::Blob)
        return QStringLiteral("(BLOB)");
    if (kind == FieldKind::Memo && !displayFormat.isEmpty())
        return value.toString();
    return value.toString();
}

QString Field::keyText(const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    if (stored.typeId() == QMetaType::Double) {
        // Only a whole number within 64 bits converts; converting any other (NaN included) is undefined.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        const double d = stored.toDouble();
        // The upper limit is excluded because 2^63 itself does not fit into a qint64, while -2^63
        // does.
        if (d >= -kTwoTo63 && d < kTwoTo63 && d == std::trunc(d))
            return QString::number(qint64(d));
    }
    return stored.toString();
}

QString Field::textOf(const QVariant& value) const
{
    if (kind_ == FieldKind::DateTime)
        return dateTimeToString(value.toDateTime());
    if (kind_ == FieldKind::Blob)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QVariant Field::value() const
{
    return dataSet_->currentValue(*this);
}

bool Field::isNull() const
{
    return dataSet_->currentIsNull(*this);
}

QString Field::asString() const
{
    // asString and asBytes call each other, each for the kind the other reads itself. The test for
    // a blob in both is what ends the exchange.
    if (isBlob())
        return QString::fromUtf8(asBytes());
    return textOf(value());
}

int Field::asInteger() const
{
    // A value beyond 32 bits is no id of ours; wrapping it would name another, real row.
    const qint64 n = asLargeInt();
    // 4294967297 would wrap to 1; it gives 0 instead.
    return n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ? 0 : int(n);
}

// A null and a value that is no number both give 0, so isNull() is needed to tell them from a
// stored 0.
qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

double Field::asFloat() const
{
    return value().toDouble();
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // A value that is not a QDateTime is parsed from its text; a null gives an invalid QDateTime.
    return v.isNull() ? QDateTime() : parseStored(v.toString());
}

QByteArray Field::asBytes() const
{
    if (!isBlob())
        return asString().toUtf8();
    return value().toByteArray();
}

QString Field::displayText() const
{
    return formatWith(value(), kind_, displayFormat_);
}

void Field::setValue(const QVariant& value)
{
    dataSet_->setCurrentValue(*this, value);
}

void Field::setAsString(const QString& value)
{
    setValue(value);
}

void Field::setAsInteger(qint64 value)
{
    setValue(QVariant::fromValue(value));
}

void Field::setAsDateTime(const QDateTime& value)
{
    // An invalid date is written as no value instead of being passed on as a date.
    setValue(value.isValid() ? QVariant(value) : QVariant());
}

void Field::clear()
{
    setValue(QVariant());
}

qint64 Field::blobSize() const
{
    return dataSet_->currentBlobSize(*this);
}

void Field::saveToFile(QIODevice& target) const
{
    dataSet_->saveCurrentBlob(*this, target);
}

void Field::loadFromFile(std::shared_ptr<QFile> source, qint64 size)
{
    // The file is handed over: the shared pointer moves on to the dataset and the field keeps no
    // hold on it.
    dataSet_->setCurrentBlobSource(*this, std::move(source), size);
}

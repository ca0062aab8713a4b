#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

class QIODevice;

// Reads a large JSON document a piece at a time, so that no file is held whole: the members of its
// top-level object, or the elements of its top-level array, and the elements of an array member one by
// one, each piece parsed by Qt. Throws DatabaseError for text that is no JSON, naming the byte where.
class JsonStream
{
public:
    explicit JsonStream(QIODevice& device);

    enum class Top { Object, Array };
    // Reads up to the first '{' or '['.
    Top begin();

    // The next member of the top-level object; false after the last. Its value must then be read,
    // skipped or entered before the next member.
    bool nextMember(QString& name);
    QJsonValue readValue();
    void skipValue();
    // Whether the value that comes next is an array.
    bool valueIsArray();
    // Enters the array that comes next (the top-level one after begin() gave Array); nextElement then
    // gives its elements, false after the last.
    void enterArray();
    bool nextElement(QJsonValue& element);

    // Bytes read so far, for progress.
    qint64 position() const { return consumed_ + pos_; }

private:
    bool fill();
    char peek(); // the next character that is not white space; 0 at the end
    char take();
    void expect(char c);
    QByteArray rawValue();
    QJsonValue parse(const QByteArray& raw) const;
    [[noreturn]] void fail(const QString& what) const;

    QIODevice& device_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qint64 consumed_ = 0; // bytes dropped from the buffer's front
    bool firstMember_ = true;
    bool firstElement_ = true;
};

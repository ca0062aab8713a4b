/*
 * Pulls JSON text from a device in chunks and hands it on one value at a time. Single characters
 * go through peek and take, which skip white space; whole values are cut out as raw bytes by
 * rawValue and only then given to Qt by parse. The buffer, the read position in it and two
 * first-item flags are shared by all methods, so calls must follow the document's order: begin,
 * then nextMember and one read, skip or enter for each member.
 */
#include "data/exchange/JsonStream.h"

#include "data/engine/DatabaseError.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

constexpr qint64 kChunk = 1 << 16;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

JsonStream::JsonStream(QIODevice& device) : device_(device) {}

bool JsonStream::fill()
{
    // The read part is dropped only once it is half of the buffer, so the bytes left are not moved
    // on each fill. Adding it to consumed_ keeps position() counting from the start of the file.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        consumed_ += pos_;
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    const QByteArray more = device_.read(kChunk);
    if (more.isEmpty())
        return false;
    buffer_ += more;
    return true;
}

char JsonStream::peek()
{
    for (;;) {
        while (pos_ < buffer_.size() && isSpace(buffer_[pos_]))
            ++pos_;
        if (pos_ < buffer_.size())
            return buffer_[pos_];
        if (!fill())
            return 0;
    }
}

char JsonStream::take()
{
    const char c = peek();
    if (c)
        ++pos_;
    return c;
}

void JsonStream::fail(const QString& what) const
{
    throw DatabaseError(
        QStringLiteral("The file is no valid JSON at byte %1: %2.").arg(position()).arg(what));
}

void JsonStream::expect(char c)
{
    const char got = take();
    if (got != c)
        fail(got ? QStringLiteral("'%1' where '%2' belongs")
                       .arg(QChar::fromLatin1(got))
                       .arg(QChar::fromLatin1(c))
                 : QStringLiteral("it ends where '%1' belongs").arg(QChar::fromLatin1(c)));
}

JsonStream::Top JsonStream::begin()
{
    // A byte order mark is no JSON but some writers put one.
    if (peek() == '\xEF') {
        // The mark is three bytes and a device may give fewer at first, so the buffer is filled
        // until they are there or the input ends.
        while (buffer_.size() - pos_ < 3 && fill()) {
        }
        if (buffer_.mid(pos_, 3) == "\xEF\xBB\xBF")
            pos_ += 3;
    }
    const char c = take();
    if (c == '{')
        return Top::Object;
    if (c == '[') {
        firstElement_ = true;
        return Top::Array;
    }
    fail(QStringLiteral("it does not start with an object or an array"));
}

bool JsonStream::nextMember(QString& name)
{
    char c = peek();
    if (c == '}') {
        take();
        return false;
    }
    // The comma is taken before the name, so in {"a":1,} the brace that follows the comma fails as
    // a member without a name.
    if (!firstMember_) {
        expect(',');
        c = peek();
    }
    firstMember_ = false;
    if (c != '"')
        fail(QStringLiteral("a member has no name"));
    const QJsonValue key = parse(rawValue());
    name = key.toString();
    expect(':');
    return true;
}

QJsonValue JsonStream::readValue()
{
    return parse(rawValue());
}

void JsonStream::skipValue()
{
    // Finding the end of the value is enough to move past it; nothing is parsed.
    rawValue();
}

bool JsonStream::valueIsArray()
{
    return peek() == '[';
}

void JsonStream::enterArray()
{
    expect('[');
    firstElement_ = true;
}

bool JsonStream::nextElement(QJsonValue& element)
{
    if (peek() == ']') {
        take();
        return false;
    }
    // In [1,] the comma is taken, rawValue then stops at once on the bracket, and parse refuses
    // the empty text.
    if (!firstElement_)
        expect(',');
    firstElement_ = false;
    element = parse(rawValue());
    return true;
}

QByteArray JsonStream::rawValue()
{
    const char first = peek();
    if (!first)
        fail(QStringLiteral("it ends where a value belongs"));
    // Offsets into the buffer stay valid during the scan because byteAt appends and, unlike fill,
    // drops nothing.
    const qsizetype start = pos_;
    qsizetype at = pos_;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // The value stays in the buffer while it is scanned: it grows, and drops nothing of it.
    auto byteAt = [&](qsizetype i) -> int {
        while (i >= buffer_.size()) {
            const QByteArray more = device_.read(kChunk);
            if (more.isEmpty())
                return -1;
            buffer_ += more;
        }
        return static_cast<unsigned char>(buffer_[i]);
    };
    // Brackets are counted outside strings only. With 12, the scan stops at the comma and gives
    // 12; with {"a":"}"} the quoted brace is passed over and the last one ends the value.
    for (;; ++at) {
        const int b = byteAt(at);
        if (b < 0) {
            if (depth == 0 && !inString && at > start)
                break; // a number or word that ends the file
            fail(QStringLiteral("it ends inside a value"));
        }
        const char c = char(b);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 0) {
                    ++at;
                    break;
                }
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                break;
            if (--depth == 0) {
                ++at;
                break;
            }
        } else if (depth == 0 && (c == ',' || c == ':' || isSpace(c))) {
            break;
        }
    }
    pos_ = at;
    return buffer_.mid(start, at - start);
}

QJsonValue JsonStream::parse(const QByteArray& raw) const
{
    QJsonParseError error;
    // The brackets around the text let QJsonDocument, which wants an array or object outermost,
    // read a bare number, string or word as well. Exactly one element must come out.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + raw + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        fail(error.error != QJsonParseError::NoError ? error.errorString()
                                                     : QStringLiteral("a value is malformed"));
    return doc.array().first();
}

/*
 * Folds text for comparison one code point at a time: ASCII letters are lowered directly, while
 * other characters go through foldedChar, which works out their UTF-16 and UTF-8 forms on first
 * use. fold walks UTF-16 and foldUtf8 walks UTF-8 bytes; the latter hands its input to fold when
 * it meets a malformed sequence. makeTables draws mark ranges and letter pairs from the same Qt
 * character data and the same isMark test, for an engine that has to fold on its own, and tables
 * keeps the result.
 */
#include "data/engine/TextFold.h"

#include <cstring>
#include <unordered_map>

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

TextFold::Tables makeTables()
{
    TextFold::Tables t;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Code points come in ascending order, so a mark directly after the last range extends it
        // and any other mark opens a range of its own; the ranges end up sorted and disjoint.
        if (isMark(c)) {
            if (!t.marks.isEmpty() && t.marks.last().second == c - 1)
                t.marks.last().second = c;
            else
                t.marks.append({c, c});
            continue;
        }
        // Only what a decomposition leaves can reach the lower-casing step.
        const QString one = QString::fromUcs4(&c, 1);
        if (one.size() == 0 || one.normalized(QString::NormalizationForm_KD) != one)
            continue;
        const QList<uint> lower = one.toLower().toUcs4();
        const QList<uint> folded = one.toCaseFolded().toUcs4();
        // A pair is needed only where the two mappings differ: final sigma U+03C2 lowers to itself
        // but folds to U+03C3. Both cases of a letter can lead to the same pair, as Cherokee
        // U+13A0 and U+AB70 do, so the search keeps each lower-case letter from being entered
        // twice.
        if (lower.size() == 1 && folded.size() == 1 && lower[0] != folded[0] &&
            std::none_of(t.lowerToFolded.cbegin(), t.lowerToFolded.cend(),
                         [&](const auto& p) { return p.first == lower[0]; }))
            t.lowerToFolded.append({char32_t(lower[0]), char32_t(folded[0])});
    }
    return t;
}

// A character's folded form. Folding goes character by character (a decomposition reorders only marks,
// which it drops, and case folding maps each character alone), so each one is worked out once per
// thread and kept.
struct Folded
{
    QString utf16;
    QByteArray utf8;
};

// The returned reference outlives later insertions, because an unordered_map does not move its
// elements when it grows, but it belongs to the calling thread's map. An é decomposes into e and
// U+0301, loses the mark and gives "e"; a mark on its own gives an empty string.
const Folded& foldedChar(char32_t c)
{
    thread_local std::unordered_map<char32_t, Folded> known;
    const auto found = known.find(c);
    if (found != known.end())
        return found->second;
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    QString kept;
    for (const char32_t d : decomposed.toUcs4())
        if (!isMark(d))
            kept += QString::fromUcs4(&d, 1);
    const QString folded = kept.toCaseFolded();
    return known.emplace(c, Folded{folded, folded.toUtf8()}).first->second;
}

char lowerAscii(char a)
{
    return (a >= 'A' && a <= 'Z') ? char(a + ('a' - 'A')) : a;
}

} // namespace

QString TextFold::fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // ASCII has neither marks nor decompositions, so lowering A to Z is its whole fold and the
        // map lookup can be skipped.
        if (c.unicode() < 0x80) {
            out += QChar(lowerAscii(char(c.unicode())));
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += foldedChar(QChar::surrogateToUcs4(c, text[i + 1])).utf16;
            ++i;
        } else if (c.isSurrogate()) {
            out += c; // half of a pair: nothing to fold
        } else {
            out += foldedChar(c.unicode()).utf16;
        }
    }
    return out;
}

QByteArray TextFold::foldUtf8(const char* utf8, qsizetype size)
{
    QByteArray out;
    foldUtf8(utf8, size, out);
    return out;
}

// The input must not lie inside `out`, which is resized and overwritten while the input is still
// being read.
void TextFold::foldUtf8(const char* utf8, qsizetype size, QByteArray& out)
{
    out.resize(size); // folding ASCII keeps the length; other characters grow it as they come
    char* o = out.data();
    qsizetype n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    // At the top of each round `out` has room for the n bytes written plus one for each byte not
    // yet read, which is why the ASCII branch stores without a check.
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            o[n++] = lowerAscii(char(b));
            ++i;
            continue;
        }
        // One well-formed sequence; anything else is read as Qt reads it.
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        char32_t c = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
        bool wellFormed = length > 0 && i + length <= size && b <= 0xF4;
        for (int k = 1; wellFormed && k < length; ++k) {
            wellFormed = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and encoded surrogates: E0 80 80 has the
        // right bit pattern but yields 0, below the 0x800 where three-byte sequences start.
        wellFormed = wellFormed && !(length == 3 && c < 0x800) &&
                     !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c <= 0xDFFF);
        if (!wellFormed) {
            // Starts again from the first byte and replaces what was written so far, so the result
            // comes from a single decoder.
            out = fold(QString::fromUtf8(utf8, size)).toUtf8();
            return;
        }
        const QByteArray& f = foldedChar(c).utf8;
        i += length;
        // Restores the room for the unread rest, i being already past this character. A lone ½
        // takes 2 bytes but folds to "1⁄2" with 5, so `out` grows from 2 to 5; resizing may move
        // the buffer, hence the new pointer.
        if (n + f.size() + (size - i) > out.size()) {
            out.resize(n + f.size() + (size - i));
            o = out.data();
        }
        std::memcpy(o + n, f.constData(), size_t(f.size()));
        n += f.size();
    }
    out.resize(n);
}

const TextFold::Tables& TextFold::tables()
{
    // The first call scans the whole Unicode range; later calls return the same tables, and the
    // static's initialization is thread-safe.
    static const Tables t = makeTables();
    return t;
}

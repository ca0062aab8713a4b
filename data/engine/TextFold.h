#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// The one form in which every text tool of the program compares texts (the find bar, the query's text
// condition on a file and on a server): letters case-folded, accents and other marks dropped,
// compatibility forms (ligatures, full-width letters) unified, for any script.
namespace TextFold {

QString fold(const QString& text);
// fold() of UTF-8 text, as UTF-8; ASCII is folded byte for byte.
QByteArray foldUtf8(const char* utf8, qsizetype size);
// The same into `out`, whose room is used again.
void foldUtf8(const char* utf8, qsizetype size, QByteArray& out);

// What an engine needs to fold on its own as fold() does, taken from the same character tables:
// after compatibility decomposition (NFKD), drop the code points in `marks`, lower-case, then
// replace each first of `lowerToFolded` by its second (the letters whose case fold is not their
// lower case, as Cherokee's and the final sigma).
struct Tables
{
    QList<std::pair<char32_t, char32_t>> marks; // first and last of each range
    QList<std::pair<char32_t, char32_t>> lowerToFolded;
};
const Tables& tables();

} // namespace TextFold

#include "data/dataset/ReadingOrder.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <array>
#include <mutex>
#include <numeric>
#include <string>

// A weight per ASCII character (0: ignored) such that comparing two ASCII texts weight by weight gives
// the collation's order; `valid` only where the locale's collation has been seen to do exactly that.
struct ReadingOrder::AsciiWeights
{
    std::array<quint8, 128> weight{};
    bool valid = false;

    // The text's weights, or false when it holds other than ASCII (a NUL included).
    bool key(std::string_view text, std::string& out) const
    {
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u == 0 || u >= 0x80)
                return false;
            if (weight[u])
                out.push_back(char(weight[u]));
        }
        return true;
    }
};

namespace {

QLocale readingLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

std::shared_ptr<const ReadingOrder::AsciiWeights> makeWeights(const QCollator& collator)
{
    auto w = std::make_shared<ReadingOrder::AsciiWeights>();
    std::vector<char16_t> chars;
    for (char16_t c = 1; c < 128; ++c)
        if (collator.compare(QString(QChar(c)), QString()) != 0)
            chars.push_back(c);
    std::stable_sort(chars.begin(), chars.end(), [&](char16_t a, char16_t b) {
        return collator.compare(QString(QChar(a)), QString(QChar(b))) < 0;
    });
    quint8 next = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || collator.compare(QString(QChar(chars[i - 1])), QString(QChar(chars[i]))) != 0)
            ++next;
        w->weight[chars[i]] = next;
    }
    // Letter by letter holds only where no two letters collate as one (Czech "ch", Danish "aa") and none
    // moves another: every text of one and two characters must come out in the collation's order.
    std::vector<QString> samples;
    for (char16_t a = 1; a < 128; ++a) {
        samples.emplace_back(QChar(a));
        for (char16_t b = 1; b < 128; ++b)
            samples.push_back(QString(QChar(a)) + QChar(b));
    }
    std::vector<std::string> keys(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        w->key(samples[i].toLatin1().toStdString(), keys[i]);
    std::vector<size_t> order(samples.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    for (size_t i = 1; i < order.size(); ++i) {
        const bool tableEqual = keys[order[i - 1]] == keys[order[i]];
        const int c = collator.compare(samples[order[i - 1]], samples[order[i]]);
        if (tableEqual ? c != 0 : c >= 0)
            return w;
    }
    w->valid = true;
    return w;
}

std::shared_ptr<const ReadingOrder::AsciiWeights> weightsFor(const QCollator& collator)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ReadingOrder::AsciiWeights>> known;
    const QString name = collator.locale().bcp47Name();
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(name);
    if (it == known.end())
        it = known.insert(name, makeWeights(collator));
    return *it;
}

QString decoded(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Ranks from 1 along an order, a new rank wherever `same` says two neighbours differ.
template <typename Same>
std::vector<quint32> ranksAlong(const std::vector<quint32>& order, size_t count, Same same)
{
    std::vector<quint32> ranks(count);
    quint32 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || !same(order[i - 1], order[i]))
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

} // namespace

ReadingOrder::ReadingOrder() : collator_(readingLocale())
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(false);
    collator_.setIgnorePunctuation(false);
    ascii_ = weightsFor(collator_);
}

int ReadingOrder::compare(const QString& a, const QString& b) const
{
    return collator_.compare(a, b);
}

std::vector<quint32> ReadingOrder::ranksByCollator(const std::vector<std::string_view>& texts) const
{
    const size_t n = texts.size();
    std::vector<QString> strings(n);
    for (size_t i = 0; i < n; ++i)
        strings[i] = decoded(texts[i]);
    std::vector<quint32> order(n);
    std::iota(order.begin(), order.end(), quint32(0));
    if (n <= 4096) {
        std::stable_sort(order.begin(), order.end(),
                         [&](quint32 a, quint32 b) { return collator_.compare(strings[a], strings[b]) < 0; });
        return ranksAlong(
            order, n, [&](quint32 a, quint32 b) { return collator_.compare(strings[a], strings[b]) == 0; });
    }
    // Many texts: the collator's sort keys compare as bytes, much faster than the texts.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const QString& s : strings)
        keys.push_back(collator_.sortKey(s));
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; });
    return ranksAlong(order, n, [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) == 0; });
}

std::vector<quint32> ReadingOrder::ranks(const std::vector<std::string_view>& texts) const
{
    const size_t n = texts.size();
    if (!ascii_->valid)
        return ranksByCollator(texts);
    std::string arena;
    std::vector<std::pair<quint32, quint32>> spans(n);
    std::vector<quint32> ascii;
    std::vector<quint32> others;
    ascii.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t start = arena.size();
        if (ascii_->key(texts[i], arena)) {
            spans[i] = {quint32(start), quint32(arena.size() - start)};
            ascii.push_back(quint32(i));
        } else {
            arena.resize(start);
            others.push_back(quint32(i));
        }
    }
    // Many other texts: each would be placed among the ASCII ones by the collator; sorting all by it costs
    // no more.
    if (others.size() > 64 && others.size() * 8 > n)
        return ranksByCollator(texts);

    const auto keyOf = [&](quint32 i) {
        return std::string_view(arena).substr(spans[i].first, spans[i].second);
    };
    // The first eight weights as one number that orders as they do, so most comparisons end there.
    std::vector<quint64> prefixes(n);
    for (const quint32 i : ascii) {
        const std::string_view k = keyOf(i);
        quint64 p = 0;
        for (size_t b = 0; b < 8; ++b)
            p = (p << 8) | (b < k.size() ? static_cast<unsigned char>(k[b]) : 0u);
        prefixes[i] = p;
    }
    std::sort(ascii.begin(), ascii.end(), [&](quint32 a, quint32 b) {
        if (prefixes[a] != prefixes[b])
            return prefixes[a] < prefixes[b];
        const int c = keyOf(a).compare(keyOf(b));
        return c != 0 ? c < 0 : a < b;
    });
    if (others.empty())
        return ranksAlong(ascii, n, [&](quint32 a, quint32 b) { return keyOf(a) == keyOf(b); });

    std::vector<QString> strings(n);
    for (const quint32 i : others)
        strings[i] = decoded(texts[i]);
    std::stable_sort(others.begin(), others.end(),
                     [&](quint32 a, quint32 b) { return collator_.compare(strings[a], strings[b]) < 0; });
    // Each other text goes before the first ASCII text that does not read before it.
    std::vector<quint32> order;
    order.reserve(n);
    auto from = ascii.begin();
    for (const quint32 o : others) {
        const auto at = std::partition_point(from, ascii.end(), [&](quint32 a) {
            return collator_.compare(decoded(texts[a]), strings[o]) < 0;
        });
        order.insert(order.end(), from, at);
        order.push_back(o);
        from = at;
    }
    order.insert(order.end(), from, ascii.end());
    std::vector<bool> other(n, false);
    for (const quint32 o : others)
        other[o] = true;
    return ranksAlong(order, n, [&](quint32 a, quint32 b) {
        if (!other[a] && !other[b])
            return keyOf(a) == keyOf(b);
        return collator_.compare(other[a] ? strings[a] : decoded(texts[a]),
                                 other[b] ? strings[b] : decoded(texts[b])) == 0;
    });
}

#pragma once

#include <QCollator>
#include <QString>
#include <memory>
#include <string_view>
#include <vector>

// The order in which people read texts: the collation of the user's locale, letters compared without
// regard to case, accents only where the letters alike leave a tie (so "Émile" comes with "Eve", not
// after "Z"). A locale that names none (C, POSIX) reads as English does rather than by code points.
class ReadingOrder
{
public:
    ReadingOrder();

    int compare(const QString& a, const QString& b) const;
    // A rank from 1 for each of the texts (UTF-8), in reading order; texts that read alike share one.
    // Ranking many texts compares each ASCII text by a weight per letter where the locale's collation
    // orders ASCII letter by letter, so only the others go through the collator.
    std::vector<quint32> ranks(const std::vector<std::string_view>& texts) const;

    struct AsciiWeights;

private:
    std::vector<quint32> ranksByCollator(const std::vector<std::string_view>& texts) const;

    QCollator collator_;
    std::shared_ptr<const AsciiWeights> ascii_;
};

#pragma once

#include <QString>

// The server folds a text as TextFold does with its own functions: the compatibility decomposition,
// without marks, lower-cased by the project's ICU collation, then the few letters whose case fold is not
// their lower case. Of those, the ones that lower-case back to what they fold from (Cherokee's) are met
// on the other side: the text looked for is given in the lower-case form, so the server need not map
// them in every row.

// An expression that gives the text of `expression` in that form, in the byte-wise "C" collation, so
// substring searches work on it. Texts of ASCII alone take a short way.
QString postgresFolded(const QString& expression);
// A folded text looked for (TextFold::fold) in the form that postgresFolded gives.
QString postgresFoldedValue(const QString& folded);

/*
 * Parses an item's text as a decimal int; overflow gives 0.
 */
#include "data/unt_CommonTypes.h"

int TString::AsInteger() const
{
    bool ok = false;
    const int v = Value.toInt(&ok, 10);
    return ok ? v : 0;
}

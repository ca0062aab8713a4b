#pragma once

#include "data/engine/DatabaseError.h"

// An export, import or scan that its user cancelled: nothing of it was kept.
class ExchangeCancelled : public DatabaseError
{
public:
    ExchangeCancelled() : DatabaseError(QStringLiteral("Cancelled; nothing was changed.")) {}
};

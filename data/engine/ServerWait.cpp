/*
 * Keeps the program's one current ServerWait pointer, without owning it.
 */
#include "data/engine/ServerWait.h"

namespace {

ServerWait* shown = nullptr;

} // namespace

ServerWait* ServerWait::current()
{
    return shown;
}

void ServerWait::setCurrent(ServerWait* wait)
{
    shown = wait;
}

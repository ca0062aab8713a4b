#pragma once

#include <functional>

// Runs f and shows any error in the default error box: exceptions must not cross the event loop.
void runGuarded(const std::function<void()>& f);

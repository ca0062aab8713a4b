#pragma once

#include <functional>

class ErrorReporter;

// Runs f and shows any error in the default error box: exceptions must not cross the event loop.
void runGuarded(const std::function<void()>& f);

// Shows what the data layer reports in the default error box.
ErrorReporter& errorBoxReporter();

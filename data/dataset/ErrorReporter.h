#pragma once

#include <exception>

// How the data layer tells of an error that it cannot hand back to a caller: one raised while a
// dataset follows a notice (a detail re-opening as its master moves) must not cross the toolkit's
// delivery of that notice. The windows pass one that shows the error box; the tools and the tests pass
// their own.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const std::exception& error) = 0;
};

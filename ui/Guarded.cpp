/*
 * Catches exceptions at the edge of the event loop and turns them into error boxes, both for
 * callbacks and for errors the data layer reports.
 */
#include "ui/Guarded.h"

#include "data/dataset/ErrorReporter.h"
#include "ui/MessageDlg.h"

#include <exception>
#include <stdexcept>

void runGuarded(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        showException(std::runtime_error("Unknown error."));
    }
}

ErrorReporter& errorBoxReporter()
{
    class ErrorBox final : public ErrorReporter
    {
    public:
        void report(const std::exception& error) override { showException(error); }
    };
    // One reporter lives for the whole run, so callers may keep the reference.
    static ErrorBox box;
    return box;
}

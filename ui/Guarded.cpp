#include "ui/Guarded.h"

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

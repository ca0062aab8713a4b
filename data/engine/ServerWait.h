#pragma once

#include <QtGlobal>

// Whoever shows the user that the program waits on a database server. The windows install one that
// shows a busy dialog with Cancel and keeps them painted; without one (a program without windows) a
// wait is simply waited out, within the link's bound.
class ServerWait
{
public:
    // A wait is shown once it has lasted this long.
    static constexpr qint64 kShowAfterMs = 500;

    virtual ~ServerWait() = default;
    // The wait has lasted kShowAfterMs.
    virtual void begin() = 0;
    // Called every few hundredths of a second once the wait is shown: lets the windows repaint and
    // tells whether the user asked to cancel.
    virtual bool cancelRequested() = 0;
    // The wait is over, however it ended.
    virtual void end() noexcept = 0;

    // The one that shows every wait; null for none.
    static ServerWait* current();
    static void setCurrent(ServerWait* wait);
};

// What the user who cancelled a wait is told. A cancelled save stored nothing.
inline const char* const kServerWaitCancelled =
    "The work on the database server was cancelled.  Nothing you entered is lost.";

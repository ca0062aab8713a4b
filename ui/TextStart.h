#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLineEdit;

// Keeps a line edit showing the start of a text that the program puts into it, where a reader begins:
// QLineEdit leaves the cursor at the end, which shows the end of a text wider than the box. While the
// user types, the cursor stays where the typing leaves it; a text that a window sets in answer to the
// typing counts as part of it.
class TextStart : public QObject
{
public:
    explicit TextStart(QLineEdit* box);

    // After the program set the box's text, also the same text again (which Qt does without a signal).
    void textSet();
    // After the box took the focus. When Qt selected all of its text (a Tab into it, or the first box of
    // a window that opens), the selection stays whole but the cursor goes to its start; otherwise a
    // cursor that was only put at the start for show goes to the end, where typing adds to the text.
    void focusTaken();

private:
    void showStart();

    QLineEdit* box_;
    std::optional<QString> editing_; // the text of a user's edit whose signals are under way
    bool shownAtStart_ = false;      // the cursor is at the start for show, not put there by the user
    bool moving_ = false;
};

/*
 * Shows modal message boxes and turns the button pressed into a modal result. While the test seam
 * is installed, a box is built the same way but never run: the call is recorded and answered from
 * a queue. One table ties button flags, Qt buttons and results together, and both building the box
 * and reading its click go through it.
 */
#include "ui/MessageDlg.h"

#include "data/engine/DatabaseError.h"
#include "ui/ModalResult.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <deque>

namespace {

struct Seam
{
    bool installed = false;
    std::deque<int> answers;
    QList<MessageDlgSeam::Shown> shown;
};

Seam& seam()
{
    static Seam s;
    return s;
}

// No comes before Cancel here, unlike the Esc choice in prepare(): Yes, No and Cancel together (1
// + 2 + 8 = 11) give mrNo.
int unansweredResult(int buttons)
{
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbCancel)
        return mrCancel;
    return mrOk;
}

} // namespace

namespace {

struct Choice
{
    int flag;
    QMessageBox::StandardButton button;
    int result;
};
// The order matters: prepare() makes the first entry present the default button, so Yes with
// Cancel defaults to Yes.
constexpr Choice kChoices[] = {{mbYes, QMessageBox::Yes, mrYes},
                               {mbNo, QMessageBox::No, mrNo},
                               {mbOK, QMessageBox::Ok, mrOk},
                               {mbCancel, QMessageBox::Cancel, mrCancel}};

// The box as it is shown. Messages carry names and texts from the project and the server, so the box
// shows them as plain text.
void prepare(QMessageBox& box, const QString& text, TMsgDlgType type, int buttons)
{
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (type) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QPushButton* first = nullptr;
    for (const Choice& choice : kChoices) {
        if (!(buttons & choice.flag))
            continue;
        QPushButton* b = box.addButton(choice.button);
        if (!first)
            first = b;
    }
    box.setDefaultButton(first);
    // Esc and the title bar answer Cancel, else No, else OK.
    const QMessageBox::StandardButton escape = (buttons & mbCancel) ? QMessageBox::Cancel
                                               : (buttons & mbNo)   ? QMessageBox::No
                                                                    : QMessageBox::Ok;
    // With mbYes alone, escape falls to Ok, which the box does not have; button() then gives null
    // and the first button, Yes, is used.
    box.setEscapeButton(box.button(escape) ? box.button(escape) : first);
}

} // namespace

int MessageDlg(const QString& text, TMsgDlgType type, int buttons)
{
    // Without a known flag prepare() would add no button and have no default to set.
    if (!(buttons & (mbYes | mbNo | mbOK | mbCancel)))
        buttons = mbOK;
    if (seam().installed) {
        // Laid out as if shown, so that a test sees what showing the text would do.
        QMessageBox box;
        prepare(box, text, type, buttons);
        box.adjustSize();
        // Recorded before the queue is looked at, so unanswered boxes appear in the list as well.
        seam().shown.append({text, type, buttons});
        if (seam().answers.empty())
            return unansweredResult(buttons);
        const int answer = seam().answers.front();
        seam().answers.pop_front();
        return answer;
    }

    QMessageBox box(QApplication::activeWindow());
    prepare(box, text, type, buttons);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& choice : kChoices)
        if (choice.button == clicked)
            return choice.result;
    return unansweredResult(buttons);
}

void showException(const std::exception& error)
{
    // The pointer cast gives null for other exceptions, whose what() is read as UTF-8.
    const auto* db = dynamic_cast<const DatabaseError*>(&error);
    MessageDlg(db ? db->text() : QString::fromUtf8(error.what()), mtError, mbOK);
}

void MessageDlgSeam::install()
{
    // Answers queued before this call are dropped, so queue them afterwards.
    seam().installed = true;
    seam().answers.clear();
    seam().shown.clear();
}

void MessageDlgSeam::uninstall()
{
    // Also empties the recorded messages, so read shown() first.
    seam() = Seam();
}

bool MessageDlgSeam::installed()
{
    return seam().installed;
}

void MessageDlgSeam::queueAnswer(int modalResult)
{
    seam().answers.push_back(modalResult);
}

QList<MessageDlgSeam::Shown> MessageDlgSeam::shown()
{
    return seam().shown;
}

void MessageDlgSeam::clearShown()
{
    seam().shown.clear();
}

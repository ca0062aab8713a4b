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

int unansweredResult(int buttons)
{
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbCancel)
        return mrCancel;
    return mrOk;
}

} // namespace

int MessageDlg(const QString& text, TMsgDlgType type, int buttons)
{
    if (!(buttons & (mbYes | mbNo | mbOK | mbCancel)))
        buttons = mbOK;
    if (seam().installed) {
        seam().shown.append({text, type, buttons});
        if (seam().answers.empty())
            return unansweredResult(buttons);
        const int answer = seam().answers.front();
        seam().answers.pop_front();
        return answer;
    }

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QCoreApplication::applicationName());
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
    struct Choice
    {
        int flag;
        QMessageBox::StandardButton button;
        int result;
    };
    static const Choice choices[] = {{mbYes, QMessageBox::Yes, mrYes},
                                     {mbNo, QMessageBox::No, mrNo},
                                     {mbOK, QMessageBox::Ok, mrOk},
                                     {mbCancel, QMessageBox::Cancel, mrCancel}};
    QPushButton* first = nullptr;
    for (const Choice& choice : choices) {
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
    box.setEscapeButton(box.button(escape) ? box.button(escape) : first);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& choice : choices)
        if (choice.button == clicked)
            return choice.result;
    return unansweredResult(buttons);
}

void showException(const std::exception& error)
{
    const auto* db = dynamic_cast<const DatabaseError*>(&error);
    MessageDlg(db ? db->text() : QString::fromUtf8(error.what()), mtError, mbOK);
}

void MessageDlgSeam::install()
{
    seam().installed = true;
    seam().answers.clear();
    seam().shown.clear();
}

void MessageDlgSeam::uninstall()
{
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

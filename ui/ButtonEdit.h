#pragma once

#include <QLineEdit>

class TextStart;

// A line edit with a trailing button, the common part of the file name, directory and combo edits.
// The button does nothing while the box is read-only; Alt+Down presses it from the keyboard.
class ButtonEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ButtonEdit(const QIcon& icon, QWidget* parent = nullptr);

    // Shows the text from its start, as EditBox::setText does.
    void setText(const QString& text);

    QAction* buttonAction() const { return button_; }
    void setShowButton(bool show);
    bool showButton() const;

    // When false the user cannot change the text (selecting and copying still work); the program can.
    void setDirectInput(bool direct);
    bool directInput() const { return directInput_; }

protected:
    // The button was clicked on a box that is not read-only.
    virtual void buttonClick() = 0;

    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* button_;
    bool directInput_ = true;
    TextStart* start_;
};

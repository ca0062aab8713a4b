#pragma once

#include <QString>

class Action;
class EditBox;
class QLabel;
class QToolButton;
class QWidget;

// Builds the controls of the windows laid out at fixed places: each one named as designed and put
// where the design puts it, with the sizes those windows share.

// Gives the widget its name and hands it back, so that it is made and named in one statement.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A flat 25 x 25 picture button bound to the action; like a speed button it never takes the focus.
QToolButton* speedButton(QWidget* parent, const char* name, Action* action, int x, int y);

// A caption one edit box high.
QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int width = 74);

// An edit box for a column of maxLength characters.
EditBox* editBox(QWidget* parent, const char* name, int maxLength, int x, int y, int width = 200);

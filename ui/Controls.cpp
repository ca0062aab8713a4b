/*
 * Creates named controls at fixed pixel positions for windows without layouts. Each helper makes
 * its widget a child of the given parent, which then owns it.
 */
#include "ui/Controls.h"

#include "ui/Action.h"
#include "ui/EditBox.h"

#include <QLabel>
#include <QToolButton>

namespace {
constexpr int kBoxHeight = 22;
constexpr int kSpeedButtonSize = 25;
} // namespace

QToolButton* speedButton(QWidget* parent, const char* name, Action* action, int x, int y)
{
    auto* b = named(new QToolButton(parent), name);
    b->setAutoRaise(true);
    // A click leaves the focus, and so any edit in progress, where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setGeometry(x, y, kSpeedButtonSize, kSpeedButtonSize);
    bindButton(b, action);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int width)
{
    auto* l = named(new QLabel(QString::fromLatin1(text), parent), name);
    l->setGeometry(x, y, width, kBoxHeight);
    return l;
}

EditBox* editBox(QWidget* parent, const char* name, int maxLength, int x, int y, int width)
{
    auto* e = named(new EditBox(parent), name);
    e->setMaxLength(maxLength);
    e->setGeometry(x, y, width, kBoxHeight);
    return e;
}

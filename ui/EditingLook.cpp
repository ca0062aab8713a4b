/*
 * Switches a text box between editable and read-only by changing its read-only flag, focus policy
 * and background together. The state is read back from the flag and the policy, never from the
 * colour.
 */
#include "ui/EditingLook.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

void setBase(QWidget* box, QPalette::ColorRole from)
{
    QPalette p = box->palette();
    // The colours come from the application's palette, because the box's own Base may already be
    // the read-only one.
    const QPalette standard = QApplication::palette(box);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Base, standard.color(group, from));
    box->setPalette(p);
}

} // namespace

void setEditingLook(QWidget* box, bool editable)
{
    if (auto* edit = qobject_cast<QLineEdit*>(box))
        edit->setReadOnly(!editable);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->setReadOnly(!editable);
    else if (auto* rich = qobject_cast<QTextEdit*>(box))
        rich->setReadOnly(!editable);
    else
        return;
    // Read-only boxes stay selectable by mouse but Tab passes them by.
    box->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
    setBase(box, editable ? QPalette::Base : QPalette::ToolTipBase);
}

bool hasEditingLook(const QWidget* box)
{
    // A widget of another kind keeps this value and so counts as not editable.
    bool readOnly = true;
    if (const auto* edit = qobject_cast<const QLineEdit*>(box))
        readOnly = edit->isReadOnly();
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(box))
        readOnly = plain->isReadOnly();
    else if (const auto* rich = qobject_cast<const QTextEdit*>(box))
        readOnly = rich->isReadOnly();
    // Qt::StrongFocus contains the TabFocus bit and Qt::ClickFocus does not.
    return !readOnly && (box->focusPolicy() & Qt::TabFocus);
}

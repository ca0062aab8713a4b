/*
 * Supplies the ellipsis picture and passes the base class's buttonClick() on as a signal.
 */
#include "ui/ComboEdit.h"

#include "ui/Glyphs.h"

#include <QAction>

ComboEdit::ComboEdit(QWidget* parent) : ButtonEdit(glyphIcon(Glyph::Ellipsis), parent)
{
    buttonAction()->setObjectName(QStringLiteral("actEllipsis"));
}

void ComboEdit::buttonClick()
{
    emit buttonClicked();
}

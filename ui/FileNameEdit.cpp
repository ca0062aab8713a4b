/*
 * Lets a button fill the box with a chosen file; cancelling leaves the text alone.
 */
#include "ui/FileNameEdit.h"

#include "ui/FileChoosers.h"
#include "ui/Glyphs.h"

#include <QFileInfo>

FileNameEdit::FileNameEdit(QWidget* parent)
    : ButtonEdit(themedIcon(QStringLiteral("document-open"), Glyph::Open), parent)
{
    buttonAction()->setObjectName(QStringLiteral("actBrowse"));
}

void FileNameEdit::buttonClick()
{
    const QString current = text().trimmed();
    // For "/a/b.txt" the chooser starts in "/a", whether or not the file exists.
    const QString start = current.isEmpty() ? initialDir_ : QFileInfo(current).absolutePath();
    const QString chosen = chooseOpenFile(this, dialogTitle_, start);
    if (!chosen.isEmpty())
        setText(chosen);
}

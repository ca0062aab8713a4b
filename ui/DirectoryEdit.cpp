/*
 * Lets a button fill the box with a chosen folder, written with the platform's separators.
 */
#include "ui/DirectoryEdit.h"

#include "ui/FileChoosers.h"
#include "ui/Glyphs.h"

#include <QDir>
#include <QFileInfo>

DirectoryEdit::DirectoryEdit(QWidget* parent)
    : ButtonEdit(themedIcon(QStringLiteral("folder"), Glyph::Folder), parent)
{
    buttonAction()->setObjectName(QStringLiteral("actBrowse"));
}

void DirectoryEdit::buttonClick()
{
    const QString current = text().trimmed();
    // Text that names no existing folder is passed over for the initial one.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : initialDir_;
    const QString chosen = chooseDirectory(this, dialogTitle_, start);
    if (!chosen.isEmpty())
        setText(QDir::toNativeSeparators(chosen));
}

/*
 * Supplies the pictures for buttons and actions as lists addressed by position. Each shared list
 * is made once, from theme icons with a painted glyph behind each, and callers then look pictures
 * up by index. The order of the entries is therefore a contract with every caller that passes a
 * number.
 */
#include "ui/ImageList.h"

#include "ui/Glyphs.h"

QIcon ImageList::icon(int index) const
{
    // An index of -1 or one equal to the count gives a null icon rather than reading outside the
    // list.
    return index >= 0 && index < icons_.size() ? icons_[index] : QIcon();
}

// The shared lists are built on first use (icons need the application) and kept for the whole run.
const ImageList& ImageList::mainTools()
{
    // Append new entries at the end: inserting one shifts every later index. The list is never
    // deleted, so no icon is destroyed after the application object is gone.
    static const ImageList* list = new ImageList({
        themedIcon(QStringLiteral("application-exit"), Glyph::Exit),
        themedIcon(QStringLiteral("document-new"), Glyph::NewDocument),
        themedIcon(QStringLiteral("document-open"), Glyph::Open),
        themedIcon(QStringLiteral("edit-find"), Glyph::Find),
        themedIcon(QStringLiteral("system-search"), Glyph::Query),
        themedIcon(QStringLiteral("document-print"), Glyph::Print),
        themedIcon(QStringLiteral("document-save-as"), Glyph::SaveAs),
        themedIcon(QStringLiteral("x-office-spreadsheet"), Glyph::Reports),
        themedIcon(QStringLiteral("package-x-generic"), Glyph::Builds),
        themedIcon(QStringLiteral("system-users"), Glyph::Users),
        themedIcon(QStringLiteral("accessories-dictionary"), Glyph::Codes),
        themedIcon(QStringLiteral("help-contents"), Glyph::Help),
        themedIcon(QStringLiteral("document-import"), Glyph::Open),
        themedIcon(QStringLiteral("document-edit"), Glyph::ChangeSelected),
    });
    return *list;
}

const ImageList& ImageList::listEdit()
{
    static const ImageList* list = new ImageList({
        themedIcon(QStringLiteral("list-add"), Glyph::Add),
        themedIcon(QStringLiteral("document-properties"), Glyph::Edit),
        themedIcon(QStringLiteral("edit-delete"), Glyph::Delete),
        themedIcon(QStringLiteral("document-save"), Glyph::Save),
        themedIcon(QStringLiteral("edit-undo"), Glyph::Cancel),
    });
    return *list;
}

const ImageList& ImageList::addView()
{
    static const ImageList* list = new ImageList({
        themedIcon(QStringLiteral("list-add"), Glyph::Add),
        themedIcon(QStringLiteral("document-preview"), Glyph::View),
        themedIcon(QStringLiteral("list-remove"), Glyph::Delete),
        themedIcon(QStringLiteral("go-jump"), Glyph::Open),
    });
    return *list;
}

// Registers the compiled-in resource file, which a linker may otherwise drop when it sits in a
// static library. It has to run before the first ":/" path is opened.
static void initIconResource()
{
    Q_INIT_RESOURCE(icons);
}

QIcon applicationIcon()
{
    initIconResource();
    return QIcon(QStringLiteral(":/halvorn/halvorn.svg"));
}

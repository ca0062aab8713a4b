#pragma once

#include <QIcon>
#include <QList>

// Pictures by index, as buttons and actions refer to them. The shared lists use the desktop theme's
// icons where it has them and painted pictures otherwise, so no button is ever blank.
class ImageList
{
public:
    ImageList() = default;
    explicit ImageList(QList<QIcon> icons) : icons_(std::move(icons)) {}

    void add(const QIcon& icon) { icons_.append(icon); }
    // A null icon when the index is out of range.
    QIcon icon(int index) const;
    int count() const { return int(icons_.size()); }

    // 0 exit, 1 new, 2 open, 3 find, 4 query, 5 print, 6 export, 7 reports, 8 builds, 9 users,
    // 10 codes, 11 help, 12 import, 13 change selected.
    static const ImageList& mainTools();
    // 0 new, 1 edit, 2 delete, 3 save, 4 cancel.
    static const ImageList& listEdit();
    // 0 add, 1 view, 2 remove, 3 go to.
    static const ImageList& addView();

private:
    QList<QIcon> icons_;
};

// The program's own icon, drawn for the desktop entry; empty where Qt has no SVG support.
QIcon applicationIcon();

#pragma once

#include <QIcon>

// Simple pictures painted at any size, used where the desktop theme has no icon.
enum class Glyph {
    Exit,
    NewDocument,
    Open,
    Find,
    Query,
    Print,
    SaveAs,
    Blank,
    Reports,
    Builds,
    Users,
    Codes,
    Help,
    Add,
    Edit,
    Delete,
    Save,
    Cancel,
    View,
    Ellipsis,
    Folder,
    ChangeSelected,
};

QIcon glyphIcon(Glyph glyph);
// The theme's icon of that freedesktop name, else the glyph.
QIcon themedIcon(const QString& themeName, Glyph fallback);

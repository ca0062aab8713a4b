#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from a project file, a server or a user is shown as it is written. Labels, message boxes and
// tool tips otherwise guess rich text, and rich text reads every file that an <img> tag names.

// A label that shows its text as plain text.
QLabel* plainLabel(QWidget* parent);

// The tool tip that shows the text as it is written, line breaks included.
QString plainToolTip(const QString& text);

#pragma once

class QWidget;

// For line edits and plain-text edits: editable (writable, in the tab order, the text-window colour)
// or read-only (read-only, skipped by Tab but selectable by mouse, the pale tool-tip colour).
// Check boxes use setEnabled instead.
void setEditingLook(QWidget* box, bool editable);
bool hasEditingLook(const QWidget* box);

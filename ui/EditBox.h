#pragma once

#include <QLineEdit>

// An edit box without QLineEdit's silent 32767-character cut; setMaxLength(n) for text(n) columns.
class EditBox : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int NoLimit = 1 << 30;

    explicit EditBox(QWidget* parent = nullptr);

    // Letters are shown and stored in upper case as they are typed or set.
    void setCharCaseUpper(bool upper);
    bool charCaseUpper() const { return upper_; }

    // What the box says when typed or pasted text does not fit: nothing is cut off silently.
    QString refusalNotice() const;

private:
    bool upper_ = false;
};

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

private:
    bool upper_ = false;
};

#pragma once

#include <QLineEdit>

class TextStart;

// An edit box for a text column. Its limit counts characters as the database does (code points, so a
// surrogate pair is one) and holds only for what is typed or pasted: a text that the program sets is
// shown whole, however long, and from its start.
class EditBox : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int NoLimit = 1 << 30;

    explicit EditBox(QWidget* parent = nullptr);

    // Shows the text from its start (TextStart). Hides QLineEdit's, as the limits below hide its limits:
    // through a QLineEdit pointer, setting the same text again shows its end.
    void setText(const QString& text);

    // These hide QLineEdit's own limit, which counts UTF-16 units and cuts what the program sets.
    void setMaxLength(int characters) { maxLength_ = characters; }
    int maxLength() const { return maxLength_; }

    // Letters are shown and stored in upper case as they are typed or set, one character for one, so
    // that the text keeps its length and the cursor its place.
    void setCharCaseUpper(bool upper);
    bool charCaseUpper() const { return upper_; }

    // What the box says when typed or pasted text does not fit: nothing is cut off silently.
    QString refusalNotice() const;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class EditBoxValidator;

    int maxLength_ = NoLimit;
    bool upper_ = false;
    QString accepted_; // the text before the edit that is being checked, unless it is a password
    qsizetype acceptedLength_ = 0;
    TextStart* start_;
};

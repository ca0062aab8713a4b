#pragma once

#include <QPlainTextEdit>

// A multi-line edit whose text is one string with "\r\n" line breaks. Tab moves the focus.
class Memo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    // The lines separated by "\r\n".
    QString text() const;
    // Each line followed by "\r\n"; "" for an empty memo.
    QString linesText() const;
    // Accepts "\r\n", "\n" or "\r" line breaks.
    void setText(const QString& text);

    // Typed or pasted input beyond this many characters of text() is refused; 0 = no limit.
    void setMaxLength(int length);
    int maxLength() const { return maxLength_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    int room() const;

    int maxLength_ = 0;
};

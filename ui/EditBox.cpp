#include "ui/EditBox.h"

#include <QToolTip>
#include <QValidator>

namespace {

// Also applies to text set by the program: QLineEdit validates setText as well.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

EditBox::EditBox(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(NoLimit);
    connect(this, &QLineEdit::inputRejected, this, [this] {
        if (maxLength() < NoLimit && text().size() >= maxLength())
            QToolTip::showText(mapToGlobal(rect().bottomLeft()), refusalNotice(), this);
    });
}

QString EditBox::refusalNotice() const
{
    return QStringLiteral("This box holds at most %1 characters; the rest was not taken.").arg(maxLength());
}

void EditBox::setCharCaseUpper(bool upper)
{
    if (upper == upper_)
        return;
    upper_ = upper;
    if (upper) {
        setValidator(new UpperCaseValidator(this));
        setText(text());
    } else {
        delete validator();
        setValidator(nullptr);
    }
}

#include "ui/EditBox.h"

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

#pragma once

#include "ui/ButtonEdit.h"

// An edit box with an ellipsis button that reports its clicks.
class ComboEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit ComboEdit(QWidget* parent = nullptr);

signals:
    // Not while the box is read-only.
    void buttonClicked();

protected:
    void buttonClick() override;
};

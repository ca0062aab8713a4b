#pragma once

#include "ui/ButtonEdit.h"

// A file name box whose button opens the file chooser; the chosen file replaces the text.
class FileNameEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit FileNameEdit(QWidget* parent = nullptr);

    void setDialogTitle(const QString& title) { dialogTitle_ = title; }
    // Where the chooser starts when the box holds no file name.
    void setInitialDir(const QString& dir) { initialDir_ = dir; }

protected:
    void buttonClick() override;

private:
    QString dialogTitle_;
    QString initialDir_;
};

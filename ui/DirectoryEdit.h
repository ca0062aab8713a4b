#pragma once

#include "ui/ButtonEdit.h"

// A folder box whose button opens the folder chooser; the chosen folder replaces the text.
class DirectoryEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit DirectoryEdit(QWidget* parent = nullptr);

    void setDialogTitle(const QString& title) { dialogTitle_ = title; }
    // Where the chooser starts when the box holds no existing folder.
    void setInitialDir(const QString& dir) { initialDir_ = dir; }
    const QString& initialDir() const { return initialDir_; }

protected:
    void buttonClick() override;

private:
    QString dialogTitle_;
    QString initialDir_;
};

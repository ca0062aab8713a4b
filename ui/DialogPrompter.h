#pragma once

#include "data/project/Prompter.h"

// Asks through the "Database Login" dialog and tells through error message boxes (both answerable by
// the tests' seams).
class DialogPrompter final : public Prompter
{
public:
    void setConnectionWarning(const QString& text) override { warning_ = text; }
    bool askLogin(const QString& databaseName, QString& userName, QString& password) override;
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;

private:
    QString warning_;
};

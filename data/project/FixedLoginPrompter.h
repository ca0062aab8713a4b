#pragma once

#include "data/project/Prompter.h"

#include <QStringList>

// Logs in once with the given name and password and cancels any further prompt; keeps the errors it
// was told. For programs without windows.
class FixedLoginPrompter final : public Prompter
{
public:
    FixedLoginPrompter(const QString& userName, const QString& password)
        : userName_(userName), password_(password)
    {
    }

    bool askLogin(const QString&, QString& userName, QString& password) override
    {
        if (asked_)
            return false;
        asked_ = true;
        userName = userName_;
        password = password_;
        return true;
    }
    void showError(const QString& text) override { errors_ << text; }

    const QStringList& errors() const { return errors_; }

private:
    QString userName_;
    QString password_;
    bool asked_ = false;
    QStringList errors_;
};

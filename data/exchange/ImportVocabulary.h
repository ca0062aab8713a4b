#pragma once

#include <QHash>
#include <QList>
#include <QString>

class Connection;
class ImportMapping;
struct ImportReport;

// The codes, users and builds an import refers to: those of the project, found by code, description,
// login name, full name or build number without regard to case, and those it makes for values the
// project has none for (an active code, an inactive and locked user without a password, a build), each
// made once, listed in the report and recorded in the mapping. While `writing` is false (a dry run, or
// after a refusal) nothing is written and what would be made gets a key below zero.
class ImportVocabulary
{
public:
    ImportVocabulary(Connection& connection, const bool& writing, int userId, ImportMapping& mapping,
                     ImportReport& report);

    void load();

    // The code of the target ("status", "module", ...) that the source value maps to; empty for a value
    // the mapping sends to no code.
    QString code(const QString& target, const QString& value);
    // The user that the source's user name (and full name, where known) maps to.
    int user(const QString& login, const QString& fullName);
    int build(const QString& number);

private:
    struct Code
    {
        QString type;
        QString code;
        QString description;
    };
    struct User
    {
        int id;
        QString login;
        QString fullName;
    };
    struct Build
    {
        int id;
        QString number;
    };
    const Code* findCode(const QString& type, const QString& text, bool byDescription) const;
    QString newCode(const QString& type, const QString& value, const QString& wanted);
    int addUser(const QString& login, const QString& fullName);
    int addBuild(const QString& number);

    Connection& connection_;
    const bool& writing_;
    int userId_;
    ImportMapping& mapping_;
    ImportReport& report_;
    QList<Code> codes_;
    QList<User> users_;
    QHash<QString, int> usersByLogin_; // folded login → index
    QHash<QString, int> usersByName_;  // folded full name → index
    QList<Build> builds_;
    QHash<QString, int> buildsByNumber_;
    int placeholder_ = 0;
};

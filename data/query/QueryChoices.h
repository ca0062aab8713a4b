#pragma once

#include <QList>
#include <QString>

class Connection;

// What the Query dialog offers for each condition, in the order people look for them: every code of a
// type by its description, every user by full name (texts without regard to case or accents, as the
// list sorts them), every build in the order in which the builds were made. Inactive codes and users
// are offered too, marked, since old defects still carry them.
namespace QueryChoices {

struct Choice
{
    QString value; // the code, or the id as text
    QString text;  // the description, the full name or the build number
    bool active = true;
};

QList<Choice> codes(Connection& connection, const QString& codeType);
QList<Choice> users(Connection& connection);
QList<Choice> builds(Connection& connection);

} // namespace QueryChoices

#pragma once

#include <QString>
#include <stdexcept>

// An error raised by the dataset layer; its text is what the user sees in the error box,
// usually the database engine's own message.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()), text_(message)
    {
    }
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A project location that is refused as it stands (a server address holding a password): the user
// must be told, unlike a project that is merely missing.
class LocationRefused : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// The message of an optimistic update whose row was changed or removed by someone else.
inline const char* const kRowNotLocatedForUpdate =
    "Row cannot be located for updating. Some values may have been changed since it was last read.";

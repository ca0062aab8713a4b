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

// SQLite's words for a write that the disk refused, which a full disk under a server gives too.
inline const char* const kDiskFull = "database or disk is full";

// The message of an optimistic update whose row was changed or removed by someone else.
inline const char* const kRowNotLocatedForUpdate =
    "Row cannot be located for updating. Some values may have been changed since it was last read.";

// The link to a database server is gone: the server restarted or ended the session, the network
// went, or the server stopped answering (`noAnswer`), in which case the link was given up. Nothing of
// an open transaction was stored, unless the link went while a commit was under way
// (`mayHaveCommitted`): then whether it took effect is unknown.
class ConnectionLost : public DatabaseError
{
public:
    ConnectionLost(const QString& message, bool mayHaveCommitted, bool noAnswer = false)
        : DatabaseError(message), mayHaveCommitted_(mayHaveCommitted), noAnswer_(noAnswer)
    {
    }
    bool mayHaveCommitted() const { return mayHaveCommitted_; }
    bool noAnswer() const { return noAnswer_; }

private:
    bool mayHaveCommitted_;
    bool noAnswer_;
};

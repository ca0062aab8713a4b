#pragma once

#include <QString>

// Passwords are stored as salted Argon2id hashes, never as typed.
namespace PasswordHash {

QString hash(const QString& password);
bool isHash(const QString& stored);
// A stored value that is no hash (a database from elsewhere) is compared as plain text;
// a null or empty stored value is the empty password. Case-sensitive either way.
bool verify(const QString& stored, const QString& typed);

} // namespace PasswordHash

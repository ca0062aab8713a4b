#pragma once

#include <QString>

// Passwords are stored as salted Argon2id hashes, never as typed.
namespace PasswordHash {

// The longest password, in characters: what the Users window stores, and so what the login box and every
// other place that sets a password take.
constexpr int kMaxLength = 50;

QString hash(const QString& password);
bool isHash(const QString& stored);
// A stored value that is no hash (a database from elsewhere) is compared as plain text;
// a null or empty stored value is the empty password. Case-sensitive either way.
bool verify(const QString& stored, const QString& typed);

// The hash of a random password that nobody knows, for an account that must not log in until an
// administrator gives it a password (one restored from an export, which holds none).
QString unusable();

// Overwrites the characters where they lie, in every copy that shares them, and empties the text: a
// typed password leaves nothing behind in memory once it has served.
void forget(QString& text);

} // namespace PasswordHash

/*
 * Hashes and checks passwords with libsodium. The text that hash returns carries its own salt and
 * cost settings, so verify needs nothing but that text and the typed password; isHash knows it by
 * its prefix. Whatever calls into the library goes through ensureSodium first.
 */
#include "data/project/PasswordHash.h"

#include <sodium.h>
#include <stdexcept>

namespace {

void ensureSodium()
{
    // Runs once, at the first call. sodium_init gives 1 when the library was ready already, so
    // only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("The password library could not be initialised.");
}

} // namespace

namespace PasswordHash {

QString hash(const QString& password)
{
    ensureSodium();
    QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The salt is random: hashing one password twice gives two texts, which only verify can match.
    const int rc = crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is tested, so that a failure clears the UTF-8 copy too.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (rc != 0)
        throw std::runtime_error("The password could not be hashed.");
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX));
}

bool verify(const QString& stored, const QString& typed)
{
    if (!isHash(stored))
        return stored == typed;
    ensureSodium();
    const QByteArray s = stored.toLatin1();
    QByteArray t = typed.toUtf8();
    const bool ok = crypto_pwhash_str_verify(s.constData(), t.constData(), quint64(t.size())) == 0;
    sodium_memzero(t.data(), size_t(t.size()));
    return ok;
}

QString unusable()
{
    ensureSodium();
    unsigned char secret[32];
    // 32 random bytes make 44 Base64 characters, within kMaxLength.
    randombytes_buf(secret, sizeof secret);
    QString password =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret), sizeof secret).toBase64());
    sodium_memzero(secret, sizeof secret);
    const QString stored = hash(password);
    forget(password);
    return stored;
}

void forget(QString& text)
{
    // A text the program was built with lies in read-only memory, and was never typed. The room
    // beyond the end may still hold characters that were deleted.
    if (text.data_ptr().isMutable())
        sodium_memzero(const_cast<QChar*>(text.constData()), size_t(text.capacity()) * sizeof(QChar));
    text = QString();
}

} // namespace PasswordHash

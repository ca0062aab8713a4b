/*
 * Turns a libpq URL into semicolon-separated connect options, and judges whether the sslmode it
 * names deserves a warning. Both jobs lower the scheme's case, let libpq parse the URL and walk
 * the option list it returns, which must be freed before any exit. The options path refuses
 * passwords and values that the separator would split, quotes what remains and then adds defaults
 * for keywords still unset. The warning path reads the same text by the same host rules, but
 * answers an unreadable location with an empty string instead of an exception.
 */
#include "data/engine/postgres/PostgresLocation.h"

#include "data/engine/DatabaseError.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <libpq-fe.h>

namespace postgres {

namespace {

const char* const kConnectTimeoutSeconds = "10";
// An idle link that died is noticed within about a minute and a half, so the next statement fails at
// once instead of waiting out the bound.
const char* const kKeepAlives[][2] = {
    {"keepalives", "1"}, {"keepalives_idle", "60"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"}};

// Backslashes are doubled before quotes are escaped; in the other order the backslash put before a
// quote would be doubled too, and the quote would end the value. So it's becomes 'it\'s', and a\b
// becomes 'a\\b'.
QString quotedOption(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString passwordRefused()
{
    return QStringLiteral("The server location holds a password.  Server passwords belong in ~/.pgpass or "
                          "the connection service file, never in the project registry.");
}

// A host of a location, as libpq reads it: a unix socket folder, a name or an address.
bool isSocket(const QString& host)
{
    return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
}

// Trimmed and lowered first, so " LocalHost" and "app.localhost" both count.
bool isThisMachine(const QString& host)
{
    const QString h = host.trimmed().toLower();
    return isSocket(h) || h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") ||
           h == QLatin1String("::1") || h.endsWith(QLatin1String(".localhost"));
}

// The hosts that libpq connects to for the options (several, separated by commas); from the
// environment when the location names none.
QStringList hostsOf(const QString& host, const QString& hostaddr)
{
    QString hosts = host.isEmpty() ? hostaddr : host;
    if (hosts.isEmpty() && hostaddr.isEmpty())
        hosts = qEnvironmentVariable("PGHOST");
    // An empty text gives an empty list, which both callers take as no remote host.
    return hosts.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

QString connectOptions(const QString& location, const QString& user)
{
    static const QRegularExpression userPassword(QStringLiteral(R"(^[A-Za-z]+://[^/?#@]*:[^/?#@]*@)"));
    QString url = location.trimmed();
    if (userPassword.match(url).hasMatch())
        throw LocationRefused(passwordRefused());
    // libpq knows its schemes in lower case only.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    url = url.left(scheme).toLower() + url.mid(scheme);

    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw DatabaseError(QStringLiteral("The server location is not valid: %1").arg(reason));
    }
    QStringList out;
    QStringList given;
    QString refused;
    QString host;
    QString hostaddr;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // libpq lists every keyword it knows, with a null value for those not given. An empty
        // value is skipped as well, so it does not count as given and the default still applies.
        if (!o->val || !*o->val)
            continue;
        const QString keyword = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        // The replaced user is left out here and added after the loop, so its value is not checked
        // either.
        if (!user.isEmpty() && keyword == QLatin1String("user"))
            continue;
        // A refusal is only noted here and thrown after PQconninfoFree, since a throw inside the
        // loop would leak the list. The last one noted is the one reported. A ";" is refused
        // because it separates the options in the returned text.
        if (keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword"))
            refused = passwordRefused();
        else if (value.contains(QLatin1Char(';')))
            refused = QStringLiteral("The server location's %1 holds a \";\", which cannot be passed on.")
                          .arg(keyword);
        if (keyword == QLatin1String("host"))
            host = value;
        else if (keyword == QLatin1String("hostaddr"))
            hostaddr = value;
        given << keyword;
        out << keyword + QLatin1Char('=') + quotedOption(value);
    }
    PQconninfoFree(options);
    if (!user.isEmpty()) {
        if (user.contains(QLatin1Char(';')))
            refused = QStringLiteral("A login name with a \";\" cannot log in to a server.");
        given << QStringLiteral("user");
        out << QStringLiteral("user=") + quotedOption(user);
    }
    if (!refused.isEmpty())
        throw LocationRefused(refused);
    const QStringList hosts = hostsOf(host, hostaddr);
    // One TCP host among several is enough: "/run/pg,db1" gets the sslmode default, "/run/pg"
    // alone does not.
    const bool overTcp = !hostaddr.isEmpty() || std::any_of(hosts.cbegin(), hosts.cend(),
                                                            [](const QString& h) { return !isSocket(h); });
    // Adds a default unless the location gave the keyword, so connect_timeout=3 in the URL stays
    // 3. The value goes in as it stands, without quotedOption, so one that needs quotes must bring
    // its own, as the application name does.
    auto byDefault = [&](const char* keyword, const char* value) {
        if (!given.contains(QLatin1String(keyword)))
            out << QStringLiteral("%1=%2").arg(QLatin1String(keyword), QLatin1String(value));
    };
    // The password goes only to a server that proves its name with a certificate the machine trusts.
    if (overTcp)
        byDefault("sslmode", "verify-full");
    // An unreachable server is given up on like a missing file, not waited for.
    byDefault("connect_timeout", kConnectTimeoutSeconds);
    byDefault("application_name", "'Halvorn'");
    for (const auto& [keyword, value] : kKeepAlives)
        byDefault(keyword, value);
    return out.join(QLatin1Char(';'));
}

QString connectionWarning(const QString& location)
{
    QString url = location.trimmed();
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return {};
    url = url.left(scheme).toLower() + url.mid(scheme);
    // An unreadable location gets no warning here; connectOptions is what reports the parse error.
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), nullptr);
    if (!options)
        return {};
    QString host;
    QString hostaddr;
    QString mode;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString keyword = QString::fromUtf8(o->keyword);
        if (keyword == QLatin1String("host"))
            host = QString::fromUtf8(o->val);
        else if (keyword == QLatin1String("hostaddr"))
            hostaddr = QString::fromUtf8(o->val);
        else if (keyword == QLatin1String("sslmode"))
            mode = QString::fromUtf8(o->val).trimmed().toLower();
    }
    PQconninfoFree(options);
    static const QStringList weak{QStringLiteral("disable"), QStringLiteral("allow"),
                                  QStringLiteral("prefer"), QStringLiteral("require")};
    // A location without an sslmode gives an empty mode and passes, because connectOptions sets
    // verify-full for it over TCP.
    if (!weak.contains(mode))
        return {};
    // The first host elsewhere is named: with sslmode=require, "localhost,db1" warns about db1.
    for (const QString& h : hostsOf(host, hostaddr))
        if (!isThisMachine(h))
            return QStringLiteral(
                       "The connection to %1 is not verified; a server pretending to be %1 could read "
                       "your password.")
                .arg(h.trimmed());
    return {};
}

} // namespace postgres

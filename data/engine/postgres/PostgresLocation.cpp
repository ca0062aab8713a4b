#include "data/engine/postgres/PostgresLocation.h"

#include "data/engine/DatabaseError.h"

#include <QRegularExpression>
#include <QStringList>
#include <libpq-fe.h>

namespace postgres {

namespace {

const char* const kConnectTimeoutSeconds = "10";
// An idle link that died is noticed within about a minute and a half, so the next statement fails at
// once instead of waiting out the bound.
const char* const kKeepAlives[][2] = {
    {"keepalives", "1"}, {"keepalives_idle", "60"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"}};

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

} // namespace

QString connectOptions(const QString& location)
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
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QString keyword = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword"))
            refused = passwordRefused();
        else if (value.contains(QLatin1Char(';')))
            refused = QStringLiteral("The server location's %1 holds a \";\", which cannot be passed on.")
                          .arg(keyword);
        given << keyword;
        out << keyword + QLatin1Char('=') + quotedOption(value);
    }
    PQconninfoFree(options);
    if (!refused.isEmpty())
        throw LocationRefused(refused);
    auto byDefault = [&](const char* keyword, const char* value) {
        if (!given.contains(QLatin1String(keyword)))
            out << QStringLiteral("%1=%2").arg(QLatin1String(keyword), QLatin1String(value));
    };
    // An unreachable server is given up on like a missing file, not waited for.
    byDefault("connect_timeout", kConnectTimeoutSeconds);
    byDefault("application_name", "'Halvorn'");
    for (const auto& [keyword, value] : kKeepAlives)
        byDefault(keyword, value);
    return out.join(QLatin1Char(';'));
}

} // namespace postgres

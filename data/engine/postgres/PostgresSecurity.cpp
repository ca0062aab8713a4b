/*
 * Maps the project's roles and logins onto server roles and recognises the server's refusals to
 * log in. Each database has three group roles that hold the table rights, and each login is a role
 * of its own placed in one of those groups. secure must have run before logins can be kept or
 * dropped, because it creates the groups and the server functions that do that work. Those
 * functions run with their owner's rights, so an Administrator can manage logins without the right
 * to create roles. The database's name is part of every role name, since roles are shared by all
 * databases of a server.
 */
#include "data/engine/postgres/PostgresSecurity.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresParameters.h"

#include <QStringList>
#include <array>
#include <libpq-fe.h>

namespace postgres {

namespace {

// The server cuts longer names short, which could make two logins one.
constexpr qsizetype kMaxNameBytes = 63;

// These words also stand in the SQL of kFunctions, in its checks and its group names, so a change
// here has to be made there too.
QString suffix(ProjectRoles::Role role)
{
    switch (role) {
    case ProjectRoles::Role::Administrator:
        return QStringLiteral("admin");
    case ProjectRoles::Role::Member:
        return QStringLiteral("member");
    case ProjectRoles::Role::Viewer:
        break;
    }
    return QStringLiteral("viewer");
}

QString q(const QString& identifier)
{
    return SqlEngine::quoted(identifier);
}

// Asks the connection itself, so the name is the one that current_database() gives inside the
// server functions.
QString currentDatabase(const Link& link)
{
    const Result r = run(link, QStringLiteral("select current_database()"));
    return QString::fromUtf8(r.value(0, 0));
}

// One SQL word for each bit that is set: Read and Insert give SELECT and INSERT. No bits give an
// empty list, for which secure writes no GRANT.
QStringList privilegeNames(unsigned privileges)
{
    QStringList names;
    if (privileges & ProjectRoles::Read)
        names << QStringLiteral("SELECT");
    if (privileges & ProjectRoles::Insert)
        names << QStringLiteral("INSERT");
    if (privileges & ProjectRoles::Update)
        names << QStringLiteral("UPDATE");
    if (privileges & ProjectRoles::Delete)
        names << QStringLiteral("DELETE");
    return names;
}

// The functions through which Administrators keep the logins. They run with the owner's rights, so
// each checks that the role it touches is one of this project's logins (or a new one), never the
// owner, a superuser or another project's role, and takes a password only as a SCRAM verifier.
const char* const kFunctions = R"SQL(
CREATE OR REPLACE FUNCTION halvorn_is_project_login(name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
    SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r
                   WHERE r.rolname = name AND NOT r.rolsuper AND NOT r.rolcreaterole
                     AND r.rolname LIKE '%@' || current_database()
                     AND EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m
                                 JOIN pg_catalog.pg_roles g ON g.oid = m.roleid
                                 WHERE m.member = r.oid
                                   AND g.rolname IN (current_database() || '/admin', current_database() || '/member',
                                                     current_database() || '/viewer')))
$f$;
CREATE OR REPLACE FUNCTION halvorn_keep_login(old_name text, new_name text, new_group text, may_log_in boolean,
                                              verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
    g text;
BEGIN
    IF new_group NOT IN ('admin', 'member', 'viewer') THEN
        RAISE EXCEPTION 'There is no role %.', new_group;
    END IF;
    IF right(new_name, length(current_database()) + 1) <> '@' || current_database() THEN
        RAISE EXCEPTION 'The server login % is not one of this project.', new_name;
    END IF;
    IF verifier IS NOT NULL AND verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
        RAISE EXCEPTION 'A password reaches the server only as a SCRAM verifier.';
    END IF;
    IF old_name IS NOT NULL AND old_name <> new_name
       AND EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = old_name) THEN
        IF NOT public.halvorn_is_project_login(old_name) THEN
            RAISE EXCEPTION 'The server login % is not one of this project.', old_name;
        END IF;
        EXECUTE format('ALTER ROLE %I RENAME TO %I', old_name, new_name);
    ELSIF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = new_name) THEN
        IF NOT public.halvorn_is_project_login(new_name) THEN
            RAISE EXCEPTION 'The server already has a role named %, which is not a login of this project.',
                new_name;
        END IF;
    ELSE
        EXECUTE format('CREATE ROLE %I NOLOGIN', new_name);
    END IF;
    EXECUTE format('ALTER ROLE %I %s', new_name, CASE WHEN may_log_in THEN 'LOGIN' ELSE 'NOLOGIN' END);
    IF verifier IS NOT NULL THEN
        EXECUTE format('ALTER ROLE %I PASSWORD %L', new_name, verifier);
    END IF;
    FOREACH g IN ARRAY ARRAY['admin', 'member', 'viewer'] LOOP
        IF g = new_group THEN
            EXECUTE format('GRANT %I TO %I', current_database() || '/' || g, new_name);
        ELSIF pg_catalog.pg_has_role(new_name, current_database() || '/' || g, 'MEMBER') THEN
            EXECUTE format('REVOKE %I FROM %I', current_database() || '/' || g, new_name);
        END IF;
    END LOOP;
END
$f$;
CREATE OR REPLACE FUNCTION halvorn_drop_login(name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
    IF public.halvorn_is_project_login(name) THEN
        EXECUTE format('DROP ROLE %I', name);
    END IF;
END
$f$;
)SQL";

} // namespace

// Login "Anna" on database "plant" becomes anna@plant, so logins that differ only in case share
// one role. The "@" and database at the end are what the server functions check for. The length is
// counted in UTF-8 bytes, as the server does, so a letter such as ö counts as two.
QString loginRoleName(const QString& database, const QString& login)
{
    const QString name = login.toLower() + QLatin1Char('@') + database;
    if (name.toUtf8().size() > kMaxNameBytes)
        throw DatabaseError(
            QStringLiteral("The login name \"%1\" is too long for a login on this server.").arg(login));
    return name;
}

QString groupRoleName(const QString& database, ProjectRoles::Role role)
{
    return database + QLatin1Char('/') + suffix(role);
}

// Empty when libpq cannot read the location or it names no database; the parse does not fill in a
// default from the environment.
QString databaseOf(const QString& location)
{
    QString url = location.trimmed();
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        url = url.left(scheme).toLower() + url.mid(scheme);
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), nullptr);
    if (!options)
        return {};
    QString database;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && qstrcmp(o->keyword, "dbname") == 0)
            database = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return database;
}

// Can be run again on a secured database: groups that exist are not created twice, the functions
// are replaced, and each group's table rights are revoked before they are granted anew. Table
// names go into the statements unquoted, so they must be valid there as given.
void secure(const Link& link, const QStringList& tables)
{
    const QString database = currentDatabase(link);
    QStringList script;
    for (const ProjectRoles::Role role : ProjectRoles::all()) {
        const QString group = groupRoleName(database, role);
        // Checked before any statement that changes the server. "/member" and "/viewer" take 7
        // bytes, so a database name may have up to 56.
        if (group.toUtf8().size() > kMaxNameBytes)
            throw DatabaseError(
                QStringLiteral("The database name %1 is too long for the project's roles.").arg(database));
        Params p;
        p.add(group);
        // CREATE ROLE has no form that passes over an existing role, so the server is asked first.
        if (run(link, QStringLiteral("select 1 from pg_catalog.pg_roles where rolname = $1"), std::move(p))
                .rows() == 0)
            script << QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(q(group));
    }
    // Only the project's groups reach the database, and nobody but its owner makes objects in it.
    script << QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(q(database))
           << QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    for (const QString& table : tables)
        script << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(table);
    for (const ProjectRoles::Role role : ProjectRoles::all()) {
        const QString group = q(groupRoleName(database, role));
        script << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(q(database), group)
               << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(group)
               << QStringLiteral("GRANT SELECT ON HV_DEFECT_VIEW TO %1").arg(group);
        for (const QString& table : tables) {
            // Clears what an earlier run granted, so a right that ProjectRoles no longer gives to
            // the role is gone afterwards.
            script << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(table, group);
            const QStringList granted = privilegeNames(ProjectRoles::privileges(role, table));
            if (!granted.isEmpty())
                script << QStringLiteral("GRANT %1 ON %2 TO %3")
                              .arg(granted.join(QStringLiteral(", ")), table, group);
        }
    }
    // The functions have to exist before the script below, which names them in its REVOKE and
    // GRANT statements.
    execScript(link, QByteArray(kFunctions));
    // The server lets everyone execute a new function by default, and these act with the owner's
    // rights. halvorn_is_project_login gets no grant afterwards, because the other two call it as
    // the owner. The argument types must match kFunctions exactly.
    for (const char* function : {"halvorn_is_project_login(text)", "halvorn_drop_login(text)",
                                 "halvorn_keep_login(text, text, text, boolean, text)"})
        script << QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(QLatin1String(function));
    const QString admins = q(groupRoleName(database, ProjectRoles::Role::Administrator));
    script << QStringLiteral(
                  "GRANT EXECUTE ON FUNCTION halvorn_keep_login(text, text, text, boolean, text) TO %1")
                  .arg(admins)
           << QStringLiteral("GRANT EXECUTE ON FUNCTION halvorn_drop_login(text) TO %1").arg(admins);
    execScript(link, script.join(QStringLiteral(";\n")).toUtf8());
}

// Needs both the group and the function: roles outlive a dropped database, so one created again
// under the same name can find its old groups but lacks the functions. to_regprocedure gives null
// for a missing function instead of failing.
bool isSecured(const Link& link)
{
    const Result r = run(
        link, QStringLiteral("select count(*) from pg_catalog.pg_roles where rolname = current_database() "
                             "|| '/member'"));
    const Result f = run(link, QStringLiteral("select to_regprocedure('halvorn_keep_login(text, text, text, "
                                              "boolean, text)') is not null"));
    return qstrcmp(r.value(0, 0), "1") == 0 && qstrcmp(f.value(0, 0), "t") == 0;
}

// The first match in the order of ProjectRoles::all() wins, which matters for a superuser, whom
// the server counts as a member of every role. A group that does not exist gives no row and is
// passed over.
std::optional<ProjectRoles::Role> grantedRole(const Link& link)
{
    const QString database = currentDatabase(link);
    for (const ProjectRoles::Role role : ProjectRoles::all()) {
        Params p;
        p.add(groupRoleName(database, role));
        const Result r = run(link,
                             QStringLiteral("select pg_catalog.pg_has_role(current_user, r.oid, 'MEMBER') "
                                            "from pg_catalog.pg_roles r where r.rolname = $1"),
                             std::move(p));
        if (r.rows() == 1 && qstrcmp(r.value(0, 0), "t") == 0)
            return role;
    }
    return std::nullopt;
}

// The server function renames the old role if it exists under another name, otherwise uses the
// role that has the new name or creates it. It then sets whether the role may log in, and moves it
// into the one group for `role`, out of the other two. Without a password the present one stays,
// also through a rename, as a SCRAM verifier does not depend on the name.
void keepLogin(const Link& link, const QString& oldLogin, const QString& login, ProjectRoles::Role role,
               bool mayLogIn, const std::optional<QString>& password)
{
    const QString database = currentDatabase(link);
    const QString name = loginRoleName(database, login);
    QVariant verifier;
    if (password) {
        const QByteArray typed = password->toUtf8();
        // The verifier is computed on this side, so the typed password is not part of the
        // statement. The server function refuses anything that does not start with SCRAM-SHA-256$.
        char* encrypted =
            PQencryptPasswordConn(link.conn, typed.constData(), name.toUtf8().constData(), "scram-sha-256");
        if (!encrypted)
            throw DatabaseError(QString::fromUtf8(PQerrorMessage(link.conn)).trimmed());
        verifier = QString::fromUtf8(encrypted);
        PQfreemem(encrypted);
    }
    Params p;
    // Null tells the function that there is nothing to rename. A change from "anna" to "Anna"
    // renames nothing either, since both give the same role name.
    p.add(oldLogin.isEmpty() ? QVariant() : QVariant(loginRoleName(database, oldLogin)));
    p.add(name);
    p.add(suffix(role));
    p.add(mayLogIn);
    p.add(verifier);
    run(link, QStringLiteral("select halvorn_keep_login($1, $2, $3, $4::boolean, $5)"), std::move(p));
}

// A name that is not one of this project's logins is passed over by the server function without an
// error.
void dropLogin(const Link& link, const QString& login)
{
    Params p;
    p.add(loginRoleName(currentDatabase(link), login));
    run(link, QStringLiteral("select halvorn_drop_login($1)"), std::move(p));
}

bool isCredentialsRefusal(const QString& errorText)
{
    static const std::array kRefusals{"password authentication failed", "no password supplied",
                                      "SCRAM authentication", "authentication failed for user",
                                      "is not permitted to log in"};
    for (const char* refusal : kRefusals)
        if (errorText.contains(QLatin1String(refusal), Qt::CaseInsensitive))
            return true;
    // Both parts are needed, because a missing database is also reported as "does not exist" and
    // is no fault of the login.
    return errorText.contains(QLatin1String("role \"")) &&
           errorText.contains(QLatin1String("does not exist"));
}

// isCredentialsRefusal is true for this text as well, so a caller that tells the two apart has to
// ask here first. It is the server's answer to a role that keepLogin set to NOLOGIN.
bool isDisabledLoginRefusal(const QString& errorText)
{
    return errorText.contains(QLatin1String("is not permitted to log in"), Qt::CaseInsensitive);
}

} // namespace postgres

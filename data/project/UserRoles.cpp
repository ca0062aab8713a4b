/*
 * Works out the role of each user and keeps the stored roles, the users' server logins and the
 * rule of the last Administrator in step with changes to HV_USER. A role and password set aside in
 * pending_ and pendingPassword_ are taken up by userPosted; userDeleting does the matching work
 * for a user who goes. Neither opens a transaction, though both write and userPosted can throw
 * after writing, so undoing a refused change rests with the caller. A project without the role
 * table is still readable: its users then get the roles that roleGiven falls back on.
 */
#include "data/project/UserRoles.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/unt_CommonFunctions.h"

#include <QMap>
#include <utility>

namespace {

using ProjectRoles::Role;

const QString kRoleTable = QStringLiteral("HV_USER_ROLE");

// One user as the rules here see them. An empty `stored` means that no role is on record, which
// differs from Member on record: storeFirstRolesWithin and userPosted look at what is stored, the
// other rules at what roleGiven makes of it.
struct UserState
{
    int id = 0;
    QString login;
    QString active;
    QString locked;
    std::optional<Role> stored;
};

// A table without columns is one that does not exist. Asked afresh at each call, since the table
// may be added while the program runs.
bool hasRoleTable(Connection& c)
{
    return !c.engine().tableColumns(c, kRoleTable).isEmpty();
}

// The login name outranks the table: ADMIN is an Administrator even with Viewer stored. Another
// user without a stored role counts as a Member.
Role roleGiven(const UserState& u)
{
    if (UserRoles::isAdminLogin(u.login))
        return Role::Administrator;
    return u.stored.value_or(Role::Member);
}

// Able to log in: the flags hold exactly "Y" and something else, as the login reads them.
bool canLogIn(const QString& active, const QString& locked)
{
    return active == QLatin1String("Y") && locked != QLatin1String("Y");
}

QList<UserState> users(Connection& c)
{
    const bool roles = hasRoleTable(c);
    Dataset q(&c);
    // The left join keeps users who have no role row. Without the table the join would fail, so
    // the shorter query leaves out the fifth column, and field 4 may be read only when `roles` is
    // true.
    q.setSql(roles
                 ? QStringLiteral("select u.HV_USER_ID, u.USER_LOGIN_NAME, u.ACTIVE_FLAG, u.LOCKED_FLAG, "
                                  "r.ROLE_TXT from HV_USER u left join HV_USER_ROLE r "
                                  "on r.HV_USER_ID = u.HV_USER_ID order by u.HV_USER_ID")
                 : QStringLiteral("select HV_USER_ID, USER_LOGIN_NAME, ACTIVE_FLAG, LOCKED_FLAG from HV_USER "
                                  "order by HV_USER_ID"));
    q.open();
    QList<UserState> out;
    for (; !q.eof(); q.next()) {
        UserState u;
        u.id = q.field(0)->asInteger();
        u.login = q.field(1)->asString();
        u.active = q.field(2)->asString();
        u.locked = q.field(3)->asString();
        if (roles && !q.field(4)->isNull())
            u.stored = ProjectRoles::fromName(q.field(4)->asString());
        out << u;
    }
    return out;
}

// Empty both when the table is missing and when the user has no row; the callers treat the two
// alike.
std::optional<Role> storedRole(Connection& c, int userId)
{
    if (!hasRoleTable(c))
        return std::nullopt;
    Dataset q(&c);
    q.setSql(QStringLiteral("select ROLE_TXT from HV_USER_ROLE where HV_USER_ID = :ID"));
    q.setParameter(QStringLiteral("ID"), userId);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    return ProjectRoles::fromName(q.field(0)->asString());
}

// Updates first and inserts only when no row was changed, so a user keeps a single role row. The
// two statements take their values in opposite order. The table must exist.
void storeRole(Connection& c, int userId, Role role)
{
    const QString name = ProjectRoles::name(role);
    if (c.execute(QStringLiteral("update HV_USER_ROLE set ROLE_TXT = ? where HV_USER_ID = ?"),
                  {name, userId}) == 0)
        c.execute(QStringLiteral("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) values (?, ?)"),
                  {userId, name});
}

// The users of a project with users besides ADMIN but no roles stored yet; none otherwise.
QList<UserState> firstRolesNeeded(Connection& c)
{
    Dataset q(&c);
    q.setSql(QStringLiteral("select count(*) from HV_USER_ROLE"));
    q.open();
    // A single stored role means that the first roles were given already, so they are not handed
    // out again over an Administrator's later choices.
    if (q.field(0)->asInteger() > 0)
        return {};
    const QList<UserState> all = users(c);
    // One user besides ADMIN is enough to return the whole list, ADMIN included. With ADMIN alone
    // nothing needs storing, as roleGiven answers Administrator anyway.
    for (const UserState& u : all)
        if (!UserRoles::isAdminLogin(u.login))
            return all;
    return {};
}

// The Administrators who can log in, but the user with that id.
int otherAdministrators(Connection& c, int userId)
{
    // Leaving out the user in question gives the same count whether or not that user's own change
    // has been written yet. A locked or inactive Administrator does not count, as nobody could use
    // that account to repair the project.
    int count = 0;
    for (const UserState& u : users(c))
        if (u.id != userId && roleGiven(u) == Role::Administrator && canLogIn(u.active, u.locked))
            ++count;
    return count;
}

QString lastAdministrator(const QString& login)
{
    return QStringLiteral("%1 is the last Administrator who can log in to the project; make another user an "
                          "Administrator first.")
        .arg(login);
}

// A cell of a row of HV_USER by its column's name; empty for a null or a row not read.
QString text(const QStringList& columns, const QByteArray& row, const char* column)
{
    // An unknown column gives the same empty text as a null, so a misspelt name here would go
    // unnoticed.
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return row.isEmpty() || RowStore::cellIsNull(row, c) ? QString()
                                                                 : RowStore::cell(row, c).toString();
    return {};
}

} // namespace

// The admin account is known by its login name alone, not by its id or its stored role. The rules
// that protect it in userPosted and userDeleting depend on this test.
bool UserRoles::isAdminLogin(const QString& loginName)
{
    return AppPaths::upperAscii(loginName) == QLatin1String("ADMIN");
}

ProjectRoles::Role UserRoles::roleOf(Connection& connection, int userId, const QString& loginName)
{
    UserState u;
    u.login = loginName;
    u.stored = storedRole(connection, userId);
    return roleGiven(u);
}

QString UserRoles::storeFirstRoles(Connection& connection)
{
    // Tested before any transaction starts, so that a project with its roles in place is opened
    // without a write. The table comes first, because firstRolesNeeded queries it.
    if (!hasRoleTable(connection) || firstRolesNeeded(connection).isEmpty())
        return {};
    WriteTransaction tx(connection);
    // Another copy may have stored them while this one waited.
    const QString told = storeFirstRolesWithin(connection);
    tx.commit();
    return told;
}

// For a caller that already holds a write transaction, as copyProject does. The role table must
// exist. Returns the text to show the user, or an empty one when nothing was stored.
QString UserRoles::storeFirstRolesWithin(Connection& connection)
{
    const QList<UserState> all = firstRolesNeeded(connection);
    if (all.isEmpty())
        return {};
    QStringList admins;
    for (const UserState& u : all) {
        // Viewer unless something better applies. Only ACTIVE_FLAG decides between Member and
        // Viewer: a locked but active user becomes a Member, and has that role once unlocked.
        Role role = Role::Viewer;
        if (isAdminLogin(u.login)) {
            role = Role::Administrator;
            admins << u.login;
        } else if (u.active == QLatin1String("Y")) {
            role = Role::Member;
        }
        storeRole(connection, u.id, role);
    }
    return QStringLiteral(
               "Each user of this project now has a role: %1 is its Administrator, every other active "
               "user a Member and every inactive user a Viewer.  Administrators change the roles in "
               "the Users window.")
        .arg(admins.join(QStringLiteral(" and ")));
}

QList<QStringList> UserRoles::duplicateLogins(Connection& connection)
{
    // Compared as the login compares them: by the column's own rule.
    Dataset q(&connection);
    // The smaller id comes first, so a user is not paired with itself and each pair appears once.
    // The grouping below relies on this order.
    q.setSql(QStringLiteral("select a.HV_USER_ID, a.USER_LOGIN_NAME, b.HV_USER_ID, b.USER_LOGIN_NAME "
                            "from HV_USER a, HV_USER b where a.USER_LOGIN_NAME = b.USER_LOGIN_NAME "
                            "and a.HV_USER_ID < b.HV_USER_ID order by a.HV_USER_ID, b.HV_USER_ID"));
    q.open();
    // Each group under its first user's id.
    QMap<int, int> groupOf;
    QMap<int, QMap<int, QString>> groups;
    for (; !q.eof(); q.next()) {
        const int first = q.field(0)->asInteger();
        const int second = q.field(2)->asInteger();
        // Three users 1, 2 and 3 with one name arrive as the pairs 1-2, 1-3 and 2-3. The first two
        // put 2 and 3 in group 1; at the third, 2 is looked up as belonging to group 1, so no
        // second group starts. The inner map drops the repeats and sorts the names by id.
        const int group = groupOf.value(first, first);
        groupOf[first] = group;
        groupOf[second] = group;
        groups[group][first] = q.field(1)->asString();
        groups[group][second] = q.field(3)->asString();
    }
    QList<QStringList> out;
    for (const auto& names : std::as_const(groups))
        out << names.values();
    return out;
}

void UserRoles::userPosted(const Dataset::PostedRow& row)
{
    // Both are taken out before any check can throw, so a refused post does not leave its role or
    // password to the next user posted.
    const std::optional<Role> pending = std::exchange(pending_, std::nullopt);
    std::optional<QString> password = std::exchange(pendingPassword_, std::nullopt);
    // Blanks the password on each way out of the method, a throw included. It is declared after
    // `password`, so it is destroyed while that still exists.
    struct Forget
    {
        std::optional<QString>& password;
        ~Forget()
        {
            if (password)
                password->fill(QChar(0));
        }
    } forget{password};
    Connection& c = row.connection;
    const int id = row.key.toInt();
    const QString login = text(row.columns, row.after, "USER_LOGIN_NAME");
    const QString oldLogin = text(row.columns, row.before, "USER_LOGIN_NAME");

    if (!row.inserted && isAdminLogin(oldLogin) && !isAdminLogin(login))
        throw DatabaseError(QStringLiteral("The admin account keeps its login name."));
    // The comparison is case-sensitive, so a change of letter case alone is checked too; the query
    // leaves out the user's own row, which would otherwise match.
    if (row.inserted || login != oldLogin) {
        Dataset q(&c);
        q.setSql(QStringLiteral(
            "select USER_LOGIN_NAME from HV_USER where USER_LOGIN_NAME = :LOGIN and HV_USER_ID <> :ID"));
        q.setParameter(QStringLiteral("LOGIN"), login);
        q.setParameter(QStringLiteral("ID"), id);
        q.open();
        if (!q.isEmpty())
            throw DatabaseError(
                QStringLiteral("The login name \"%1\" is taken by the user \"%2\"; login names "
                               "must differ in more than letter case.")
                    .arg(login, q.field(0)->asString()));
    }

    const bool admin = isAdminLogin(login);
    if (admin && pending && *pending != Role::Administrator)
        throw DatabaseError(QStringLiteral("The admin account is always an Administrator."));
    if (!hasRoleTable(c)) {
        // Member passes because it is what roleGiven answers without a table, so nothing is lost
        // by not storing it.
        if (pending && *pending != Role::Member && !admin)
            throw DatabaseError(
                QStringLiteral("This copy of the project has no roles yet; open it again to give "
                               "roles."));
        return;
    }
    UserState before;
    before.login = oldLogin;
    before.stored = row.inserted ? std::nullopt : storedRole(c, id);
    const Role oldRole = roleGiven(before);
    // A new user without a chosen role starts as a Member; an existing one keeps the old role, so
    // editing another field of a Viewer leaves a Viewer.
    const Role newRole =
        admin ? Role::Administrator : pending.value_or(row.inserted ? Role::Member : oldRole);
    // roleGiven answers Administrator for ADMIN whatever is stored, so old and new role agree even
    // when the row is missing or wrong; the last test writes it then.
    if (row.inserted || newRole != oldRole || (admin && before.stored != Role::Administrator))
        storeRole(c, id, newRole);

    const bool was =
        !row.inserted && oldRole == Role::Administrator &&
        canLogIn(text(row.columns, row.before, "ACTIVE_FLAG"), text(row.columns, row.before, "LOCKED_FLAG"));
    const bool is = newRole == Role::Administrator && canLogIn(text(row.columns, row.after, "ACTIVE_FLAG"),
                                                               text(row.columns, row.after, "LOCKED_FLAG"));
    // Only a step from usable Administrator to anything less is refused. Locking the sole
    // Administrator gives was true, is false and no others, and throws; demoting one who was
    // locked already passes, as was is false.
    if (was && !is && otherAdministrators(c, id) == 0)
        throw DatabaseError(lastAdministrator(oldLogin));

    // On a secured server the user's own login carries the role and the password.
    if (c.engine().secured(c)) {
        // No pending password is fine, and is handed on as such; only one that was set and is
        // blank is refused.
        if (password && IsBlank(*password))
            throw DatabaseError(QStringLiteral("A login on the server needs a password that is not blank."));
        c.engine().keepLogin(c, row.inserted ? QString() : oldLogin, login, newRole,
                             canLogIn(text(row.columns, row.after, "ACTIVE_FLAG"),
                                      text(row.columns, row.after, "LOCKED_FLAG")),
                             password);
    }
}

void UserRoles::userDeleting(Connection& connection, const QVariant& key, const QStringList& columns,
                             const QByteArray& row)
{
    const int id = key.toInt();
    const QString login = text(columns, row, "USER_LOGIN_NAME");
    if (isAdminLogin(login))
        throw DatabaseError(QStringLiteral("The admin account cannot be deleted."));
    // The role must be read before its row is deleted below, or an Administrator would be taken
    // for a Member. One who cannot log in may go, since the project loses no working
    // Administrator.
    if (roleOf(connection, id, login) == Role::Administrator &&
        canLogIn(text(columns, row, "ACTIVE_FLAG"), text(columns, row, "LOCKED_FLAG")) &&
        otherAdministrators(connection, id) == 0)
        throw DatabaseError(lastAdministrator(login));
    if (hasRoleTable(connection))
        connection.execute(QStringLiteral("delete from HV_USER_ROLE where HV_USER_ID = ?"), {id});
    // The login is dropped last, after the checks have passed and the role row is gone.
    if (connection.engine().secured(connection))
        connection.engine().dropLogin(connection, login);
}

#include "data/engine/ProjectRoles.h"

#include <array>

namespace ProjectRoles {

namespace {

struct TableRights
{
    const char* table;
    const char* noun; // as a refusal names its rows
    unsigned member;  // a Viewer only reads
    unsigned administrator;
};

constexpr unsigned kWrite = Insert | Update | Delete;

// Members keep the defects with their comments, attachments, links and history, and the named queries;
// Administrators the users and their roles, the codes, the builds and their release notes as well.
// The code types are fixed, and the history only ever grows.
constexpr std::array kTables{
    TableRights{"HV_CODE_TYPE", "code types", Read, Read},
    TableRights{"HV_CODE", "codes", Read, Read | kWrite},
    TableRights{"HV_USER", "users", Read, Read | kWrite},
    TableRights{"HV_BUILD", "builds", Read, Read | kWrite},
    TableRights{"HV_DEFECT", "defects", Read | Insert | Update, Read | Insert | Update},
    TableRights{"HV_COMMENT", "comments", Read | Insert, Read | Insert},
    // A stored file is written after its row on a server.
    TableRights{"HV_ATTACHMENT", "attachments", Read | Insert | Update, Read | Insert | Update},
    TableRights{"HV_RELEASE_NOTE", "release notes", Read, Read | kWrite},
    TableRights{"HV_QUERY", "named queries", Read | kWrite, Read | kWrite},
    TableRights{"HV_HISTORY", "the history", Read | Insert, Read | Insert},
    TableRights{"HV_HISTORY_SHOWN", "the history", Read | Insert, Read | Insert},
    TableRights{"HV_USER_ROLE", "roles", Read, Read | kWrite},
    // What an import or a scan of commits added, so that doing it again adds nothing twice.
    TableRights{"HV_IMPORT_SOURCE", "imported rows", Read | Insert | Update, Read | kWrite},
    TableRights{"HV_COMMIT", "commits", Read | Insert, Read | kWrite},
    // Links are added and removed, never changed.
    TableRights{"HV_LINK", "links", Read | Insert | Delete, Read | Insert | Delete},
};

const TableRights* find(const QString& table)
{
    for (const TableRights& t : kTables)
        if (table.compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QString withArticle(Role role)
{
    return (role == Role::Administrator ? QStringLiteral("An ") : QStringLiteral("A ")) + name(role);
}

} // namespace

QString name(Role role)
{
    switch (role) {
    case Role::Administrator:
        return QStringLiteral("Administrator");
    case Role::Member:
        return QStringLiteral("Member");
    case Role::Viewer:
        break;
    }
    return QStringLiteral("Viewer");
}

std::optional<Role> fromName(const QString& text)
{
    for (const Role role : all())
        if (text.compare(name(role), Qt::CaseInsensitive) == 0)
            return role;
    return std::nullopt;
}

QList<Role> all()
{
    return {Role::Administrator, Role::Member, Role::Viewer};
}

unsigned privileges(Role role, const QString& table)
{
    const TableRights* t = find(table);
    switch (role) {
    case Role::Administrator:
        return t ? t->administrator : Read | kWrite;
    case Role::Member:
        return t ? t->member : Read;
    case Role::Viewer:
        break;
    }
    return Read;
}

bool may(Role role, const QString& table, Privilege privilege)
{
    return (privileges(role, table) & privilege) != 0;
}

QString refusal(Role role, const QString& table, Privilege privilege)
{
    const TableRights* t = find(table);
    const QString rows = t ? QString::fromLatin1(t->noun) : QStringLiteral("the table %1").arg(table);
    QString verb;
    switch (privilege) {
    case Insert:
        verb = QStringLiteral("add");
        break;
    case Delete:
        verb = QStringLiteral("remove");
        break;
    case Read:
        verb = QStringLiteral("read");
        break;
    case Update:
        verb = QStringLiteral("change");
        break;
    }
    // Only ever added to, whatever the role.
    if (t && QLatin1String(t->noun) == QLatin1String("the history") && privilege != Insert)
        return QStringLiteral("Nobody may %1 the history: its lines are only ever added.").arg(verb);
    if (t && QLatin1String(t->table) == QLatin1String("HV_CODE_TYPE") && privilege != Read)
        return QStringLiteral("Nobody may %1 the code types.").arg(verb);
    return QStringLiteral("%1 may not %2 %3.").arg(withArticle(role), verb, rows);
}

QString schemaRefusal(Role role)
{
    return QStringLiteral("%1 may not change the project's tables.").arg(withArticle(role));
}

QStringList knownTables()
{
    QStringList names;
    for (const TableRights& t : kTables)
        names << QString::fromLatin1(t.table);
    return names;
}

} // namespace ProjectRoles

/*
 * Resolves the codes, users and builds named by a source to those of the project, and makes the
 * ones that are lacking. load() has to run first, as it fills the lists that the lookups search.
 * After that code(), user() and build() ask the mapping first, then the loaded lists, and add an
 * entry as the last resort. Entries made are put in the same lists whether or not they are
 * written, so a dry run resolves later values against them too. The mapping and the report belong
 * to the caller and are changed in place.
 */
#include "data/exchange/ImportVocabulary.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/ImportMapping.h"
#include "data/exchange/ImportReport.h"
#include "data/query/DefectListQuery.h"
#include "data/unt_CommonFunctions.h"

#include <QDateTime>

namespace {

// The lengths of HV_CODE_DESC, USER_FULL_NAME and BUILD_NUMBER_TXT.
constexpr int kDescriptionLength = 50;
// ImportMapping.cpp has a constant of its own for the same limit, so the two have to change
// together.
constexpr int kCodeLength = 4;

// Makes the form in which codes, names and build numbers are compared: " Bob " and "BOB" both
// become "bob". Hash keys must go through it on insertion as well as on lookup, or they will not
// meet.
QString folded(const QString& text)
{
    return text.trimmed().toCaseFolded();
}

// The code type as the list's column of its codes names it.
QString typeName(const QString& type)
{
    const DefectListQuery::Lookup* lookup = DefectListQuery::codeLookup(type);
    return lookup ? DefectListQuery::columnLabel(QLatin1String(lookup->column)) : type;
}

// The letters and digits of a value in upper case, accents dropped, for a code made from it.
QString codeLetters(const QString& value)
{
    // The decomposition splits "é" into "e" and a combining accent, which falls outside ASCII and
    // is dropped, so "Réglé" gives "REGLE". A value without ASCII letters or digits gives an empty
    // string, which newCode provides for.
    QString out;
    for (const QChar c : value.normalized(QString::NormalizationForm_KD))
        if (c.unicode() < 128 && c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

} // namespace

// writing is kept as a reference, so a change the caller makes to its flag takes effect at the
// next insertion. The flag, connection, mapping and report must therefore outlive this object.
ImportVocabulary::ImportVocabulary(Connection& connection, const bool& writing, int userId,
                                   ImportMapping& mapping, ImportReport& report)
    : connection_(connection), writing_(writing), userId_(userId), mapping_(mapping), report_(report)
{
}

// Appends without clearing, so it is meant to be called once. Code types are put in upper case
// because findCode compares them exactly with those of codeTypeOf.
void ImportVocabulary::load()
{
    SqlEngine& engine = connection_.engine();
    RowStore rows;
    engine.select(
        connection_,
        QStringLiteral("select HV_CODE_TYPE, HV_CODE, HV_CODE_DESC from HV_CODE order by HV_CODE_ID"), {},
        rows);
    for (const QByteArray& r : rows.rows)
        codes_ << Code{RowStore::cell(r, 0).toString().toUpper(), RowStore::cell(r, 1).toString(),
                       RowStore::cell(r, 2).toString()};
    rows = RowStore();
    engine.select(
        connection_,
        QStringLiteral("select HV_USER_ID, USER_LOGIN_NAME, USER_FULL_NAME from HV_USER order by HV_USER_ID"),
        {}, rows);
    for (const QByteArray& r : rows.rows) {
        users_ << User{RowStore::cell(r, 0).toInt(), RowStore::cell(r, 1).toString(),
                       RowStore::cell(r, 2).toString()};
        // The hashes hold positions in users_, not pointers, because appending to the list may
        // move its elements. Where two users share a full name, the later insertion wins, which is
        // the higher HV_USER_ID.
        usersByLogin_.insert(folded(users_.last().login), int(users_.size() - 1));
        usersByName_.insert(folded(users_.last().fullName), int(users_.size() - 1));
    }
    rows = RowStore();
    engine.select(connection_,
                  QStringLiteral("select HV_BUILD_ID, BUILD_NUMBER_TXT from HV_BUILD order by HV_BUILD_ID"),
                  {}, rows);
    for (const QByteArray& r : rows.rows) {
        builds_ << Build{RowStore::cell(r, 0).toInt(), RowStore::cell(r, 1).toString()};
        buildsByNumber_.insert(folded(builds_.last().number), int(builds_.size() - 1));
    }
}

// Returns the first match, so among loaded codes with equal descriptions the lowest HV_CODE_ID
// wins. The pointer goes into codes_ and holds only until newCode appends to it; callers copy the
// code out at once.
const ImportVocabulary::Code* ImportVocabulary::findCode(const QString& type, const QString& text,
                                                         bool byDescription) const
{
    const QString key = folded(text);
    for (const Code& c : codes_)
        if (c.type == type && folded(byDescription ? c.description : c.code) == key)
            return &c;
    return nullptr;
}

QString ImportVocabulary::code(const QString& target, const QString& value)
{
    const QString type = ImportMapping::codeTypeOf(target);
    if (IsBlank(value))
        return {};
    // A mapped code is looked up by code alone. One that exists is returned in the project's own
    // spelling; one that does not is made in upper case, with the source value as its description.
    if (const auto mapped = mapping_.valueOf(target, value)) {
        if (mapped->isEmpty())
            return {};
        if (const Code* c = findCode(type, *mapped, false))
            return c->code;
        return newCode(type, value.trimmed(), mapped->toUpper());
    }
    // Codes go before descriptions, so a value that is the code of one entry and the description
    // of another means the first.
    const Code* c = findCode(type, value, false);
    if (!c)
        c = findCode(type, value, true);
    const QString result = c ? c->code : newCode(type, value.trimmed(), {});
    // Recording the result lets the mapping show what was chosen, whether the code was found or
    // made.
    mapping_.setValue(target, value.trimmed(), result);
    return result;
}

// A wanted code is taken as it is, since the caller has just found that the type lacks it; an
// empty one asks for a code made from the value.
QString ImportVocabulary::newCode(const QString& type, const QString& value, const QString& wanted)
{
    QString code = wanted;
    if (code.isEmpty()) {
        // The value's first letters, made unique among the type's codes with a number at the end.
        const QString letters = codeLetters(value);
        const QString base = letters.isEmpty() ? QStringLiteral("C") : letters.left(kCodeLength);
        code = base;
        // The number takes the place of the last letters when the code is full: with "CLOS" taken,
        // "CLO2" is tried next, and the tenth candidate is "CL10". A shorter base keeps its
        // letters while they fit, as "NEW" and "NEW2" do.
        for (int n = 2; findCode(type, code, false); ++n) {
            const QString suffix = QString::number(n);
            code = base.left(kCodeLength - int(suffix.size())) + suffix;
        }
    }
    QString description = LeftCharacters(value, kDescriptionLength);
    if (description != value)
        report_.notes << QStringLiteral("The description of the new %1 code %2 keeps the first %3 characters "
                                        "of \"%4\".")
                             .arg(typeName(type).toLower(), code)
                             .arg(kDescriptionLength)
                             .arg(value);
    // Added in a dry run too, so that the loop above sees the code as taken when the next one is
    // made.
    codes_ << Code{type, code, description};
    report_.newCodes << QStringLiteral("%1 %2 (%3)").arg(typeName(type), code, description);
    if (writing_)
        connection_.engine().insert(connection_, QStringLiteral("HV_CODE"),
                                    {QStringLiteral("HV_CODE_TYPE"), QStringLiteral("HV_CODE"),
                                     QStringLiteral("HV_CODE_DESC"), QStringLiteral("HV_CODE_ACTIVE_FLAG")},
                                    {type, code, description, QStringLiteral("Y")}, QString(), {});
    return code;
}

// Returns 0 for nobody: a blank name, or one the mapping sends to an empty login. fullName does
// not take part in the search; it only names a user who has to be made, with the login in its
// place when blank.
int ImportVocabulary::user(const QString& login, const QString& fullName)
{
    const QString name = login.trimmed();
    if (name.isEmpty())
        return 0;
    QString wanted;
    if (const auto mapped = mapping_.valueOf(QStringLiteral("users"), name)) {
        if (mapped->isEmpty())
            return 0;
        wanted = *mapped;
        // A mapped name is taken as a login and not tried as a full name.
        if (const auto it = usersByLogin_.constFind(folded(wanted)); it != usersByLogin_.constEnd())
            return users_[*it].id;
        return addUser(wanted, fullName.trimmed().isEmpty() ? wanted : fullName.trimmed());
    }
    int id;
    if (const auto it = usersByLogin_.constFind(folded(name)); it != usersByLogin_.constEnd()) {
        id = users_[*it].id;
        // The login is what gets recorded, also for a match by full name: "Bob Builder" is mapped
        // to "bob", which the login lookup above finds the next time.
        wanted = users_[*it].login;
    } else if (const auto byName = usersByName_.constFind(folded(name)); byName != usersByName_.constEnd()) {
        id = users_[*byName].id;
        wanted = users_[*byName].login;
    } else {
        wanted = name;
        id = addUser(name, fullName.trimmed().isEmpty() ? name : fullName.trimmed());
    }
    mapping_.setValue(QStringLiteral("users"), name, wanted);
    return id;
}

int ImportVocabulary::addUser(const QString& login, const QString& fullName)
{
    const QString full = LeftCharacters(fullName, kDescriptionLength);
    if (full != fullName)
        report_.notes << QStringLiteral(
                             "The full name of the new user %1 keeps the first %2 characters of \"%3\".")
                             .arg(login)
                             .arg(kDescriptionLength)
                             .arg(fullName);
    // Counts down from -1 and is shared with addBuild, so no two placeholders are equal and none
    // is the 0 that means nobody. When writing, the database's key replaces it before the user is
    // listed.
    int id = --placeholder_;
    // Nobody logs in as them until an administrator gives them a password and makes them active.
    if (writing_)
        id = connection_.engine()
                 .insert(connection_, QStringLiteral("HV_USER"),
                         {QStringLiteral("USER_LOGIN_NAME"), QStringLiteral("USER_FULL_NAME"),
                          QStringLiteral("USER_PASSWORD"), QStringLiteral("LOCKED_FLAG"),
                          QStringLiteral("ACTIVE_FLAG")},
                         {login, full, QVariant(), QStringLiteral("Y"), QStringLiteral("N")},
                         QStringLiteral("HV_USER_ID"), {})
                 .toInt();
    users_ << User{id, login, full};
    usersByLogin_.insert(folded(login), int(users_.size() - 1));
    usersByName_.insert(folded(full), int(users_.size() - 1));
    report_.newUsers << (full == login ? login : QStringLiteral("%1 (%2)").arg(login, full));
    return id;
}

// Returns 0 for a blank number or one mapped to nothing. A number new to the mapping is recorded
// as itself before the search, so the mapping names it whether the build exists or is made.
int ImportVocabulary::build(const QString& number)
{
    QString wanted = number.trimmed();
    if (wanted.isEmpty())
        return 0;
    if (const auto mapped = mapping_.valueOf(QStringLiteral("builds"), wanted)) {
        if (mapped->isEmpty())
            return 0;
        wanted = *mapped;
    } else {
        mapping_.setValue(QStringLiteral("builds"), wanted, wanted);
    }
    if (const auto it = buildsByNumber_.constFind(folded(wanted)); it != buildsByNumber_.constEnd())
        return builds_[*it].id;
    return addBuild(wanted);
}

// The build is entered under userId_ with the current time, as the source gives only its number
// here. It joins the list after the insertion, once its final key is known, so later lookups
// return that key.
int ImportVocabulary::addBuild(const QString& number)
{
    int id = --placeholder_;
    if (writing_)
        id = connection_.engine()
                 .insert(connection_, QStringLiteral("HV_BUILD"),
                         {QStringLiteral("BUILD_NUMBER_TXT"), QStringLiteral("BUILD_USER_ID"),
                          QStringLiteral("BUILD_DATETIME")},
                         {number, userId_, SqlEngine::storable(QDateTime::currentDateTime())},
                         QStringLiteral("HV_BUILD_ID"), {})
                 .toInt();
    builds_ << Build{id, number};
    buildsByNumber_.insert(folded(number), int(builds_.size() - 1));
    report_.newBuilds << number;
    return id;
}

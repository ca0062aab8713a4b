#pragma once

#include "data/engine/DatabaseError.h"
#include "data/project/DefectHistory.h"

#include <QHash>
#include <QList>
#include <QString>

class Connection;

// A link that the rules refuse; its text says why, for the user.
class LinkRefused : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// Links between defects, the table HV_LINK: "duplicate of", "blocks" and "related to", each stored
// once and seen from the other end under its inverse name ("has duplicate", "depends on", "related
// to"). Adding and removing a link are saves of their own, each with a history entry on both defects.
// Works on a connection alone, so that programs without windows add links by the same rules.
class DefectLinks
{
public:
    // A link's kind as seen from one of its defects.
    enum class Kind { DuplicateOf, HasDuplicate, Blocks, DependsOn, RelatedTo };
    // In the order in which a defect's links are offered and listed.
    static const QList<Kind>& kinds();
    static QString name(Kind kind);      // "duplicate of"
    static QString shortName(Kind kind); // "dup of", as the list's Links column writes it
    static Kind inverse(Kind kind);
    // The kind of a name as name() gives it; false for any other text.
    static bool fromName(const QString& text, Kind* kind);

    // One link as seen from a defect: its kind from there and the defect at its other end.
    struct Link
    {
        int id = 0;
        Kind kind = Kind::RelatedTo;
        int other = 0;
        bool operator==(const Link&) const = default;
    };

    // Whether the project has the table; one made by an older version lacks it until a copy that can
    // write opens it.
    bool available(Connection& connection);

    // Adds "defectId <kind> otherId" for the user and returns the link's id. Refused with LinkRefused,
    // nothing stored: a link to the defect itself or to a defect that does not exist, a second link of
    // the kind between the two defects (from either end), a "blocks" link that closes a cycle of
    // blocking defects (followed through the stored links), a second "duplicate of" of one defect.
    // Runs in a write transaction of its own, or inside the caller's when one is open.
    int add(Connection& connection, int defectId, Kind kind, int otherId, int userId);
    // Removes the link with its history entries; LinkRefused when another copy removed it meanwhile.
    void remove(Connection& connection, int linkId, int userId);

    // The defect's links from both ends, in the order of kinds(), then by the other defect's id.
    QList<Link> linksOf(Connection& connection, int defectId);
    // The defects that the defect depends on whose status is not FIXD, by id.
    QList<int> unfixedDependencies(Connection& connection, int defectId);
    // What the list's Links column shows for each defect that has links, such as
    // "dup of 12; blocks 40, 41"; empty on a project without the table.
    QHash<int, QString> summaries(Connection& connection);
    static QString summary(const QList<Link>& links);

    // The defect's links, from both ends, as the editor's Links page lists them: HV_LINK_ID,
    // LINK_KIND (the kind as seen from the defect bound as :HV_DEFECT_ID), OTHER_DEFECT_ID and the other
    // defect's DEFECT_SUMMARY_TXT and STATUS_DESC, in the order of linksOf.
    static QString selectSql();

private:
    // Once there, the table stays: no program removes it.
    bool present_ = false;
    DefectHistory history_;
};

#pragma once

#include "data/dataset/Dataset.h"

#include <QString>

class Connection;
class SqlEngine;

// The change history of defects, the table HV_HISTORY: who changed which field of a defect from what to
// what and when, who created it, and who added each of its comments and attachments. Entries are
// written inside the save that they record and are never changed or removed by the program.
class DefectHistory
{
public:
    // Whether the project has the table; one made by an older version lacks it until a copy that can
    // write opens it.
    bool available(Connection& connection);
    // Whether the project keeps beside each entry the texts it showed when it was written (the table
    // HV_HISTORY_SHOWN, added later still).
    bool keepsShownTexts(Connection& connection);

    // Writes the entries of one post to HV_DEFECT, HV_COMMENT or HV_ATTACHMENT, made by the user, inside
    // the post's transaction: one per field whose value the post changed (the stamps of the last update
    // excepted, which every save writes), one for a new defect, one for a new comment or attachment.
    // Nothing on a project without the table.
    void record(const Dataset::PostedRow& row, int userId);

    // An entry that no post of a row writes: something done to the defect as a whole (`kind`, such as
    // kLinkAdded), with the values before and after as the History page shows them and the id it
    // refers to.
    struct Event
    {
        int defectId = 0;
        QString kind;
        QVariant oldValue;
        QVariant newValue;
        int referredId = 0;
    };
    static const QString kLinkAdded;
    static const QString kLinkRemoved;
    // Writes the entries, made by the user at one time, inside the caller's transaction; nothing on a
    // project without the table.
    void recordEvents(Connection& connection, const QList<Event>& events, int userId);

    // The history of the defect bound as :HV_DEFECT_ID, newest first: each entry with its user's full
    // name (CHANGE_USER), the label of its field as the defect editor shows it (FIELD_LABEL) and the
    // values before and after (OLD_DESC, NEW_DESC) with codes, builds and users given by their
    // descriptions: those kept with the entry when `shownTexts` (and the entry has them), else today's,
    // each code's as the defect list shows it; in the engine's SQL.
    static QString selectSql(const SqlEngine& engine, bool shownTexts);

private:
    // Writes the rows of HV_HISTORY's columns, with the texts they show where the project keeps them.
    void writeEntries(Connection& connection, const QList<QVariantList>& rows);

    // Once there, the table stays: no program removes it.
    bool present_ = false;
    bool shownPresent_ = false;
};

#pragma once

#include "data/query/ReportChoices.h"
#include "data/query/cls_DefectQuery.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Connection;

// The defect list's named queries of a project, kept in its database so every copy of the program and
// every member of the team sees them. Names are compared without regard to case, as the column does.
// Each operation reads or writes the database at once; errors are thrown as DatabaseError with a text
// for the user.
class NamedQueries
{
public:
    static constexpr int kMaxNameLength = 50;

    // Writes are stamped with the user.
    NamedQueries(Connection& connection, int userId);

    // The names, in alphabetical order without regard to case.
    QStringList Names() const;
    // The query of that name; nothing when no query has it.
    std::optional<TclsDefectQuery> Load(const QString& name) const;
    bool Exists(const QString& name) const;
    // The name as stored of the query that `name` names, which may spell it otherwise; nothing when none.
    std::optional<QString> StoredName(const QString& name) const;
    // The report choices kept with the query of that name; nothing when no query has it, or it keeps none.
    std::optional<ReportChoices> Report(const QString& name) const;
    // Keeps the query, and the report choices unless empty, under the name, replacing the one of that name.
    void Save(const QString& name, const TclsDefectQuery& query, const ReportChoices& report = {});
    void Rename(const QString& name, const QString& newName);
    void Remove(const QString& name);

    // Why the name cannot name a query (blank, too long); empty when it can.
    static QString NameProblem(const QString& name);

private:
    // A column of the query of that name (one of the table's own, never outside text).
    std::optional<QString> valueOf(const QString& column, const QString& name) const;
    std::optional<QString> definitionOf(const QString& name) const;
    // An older project that a copy could not add the table to has no named queries: reads find none,
    // writes say why they cannot keep one. Asked only when a statement failed.
    bool tableMissing() const;
    void write(const std::function<void()>& work);

    Connection& connection_;
    int userId_;
};

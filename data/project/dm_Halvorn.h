#pragma once

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/DefectHistory.h"
#include "data/project/DefectLinks.h"
#include "data/project/UserRoles.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class ErrorReporter;

// What became of a defect that was saved: new, changed, or no longer there.
enum class DefectChange { Inserted, Updated, Gone };
class Prompter;
class TclsQueryDef;
class TStrings;

// The one gateway from the windows to the project database: the connection, the login, the datasets
// the windows share, the drop-down loaders and the operations that open and position the datasets.
class TdmHalvorn : public QObject
{
    Q_OBJECT
public:
    TdmHalvorn(QObject* owner, const QString& projectName);
    ~TdmHalvorn() override;

    // Creates a data module for the project and connects; nothing when the connection or login fails.
    // The login dialog starts with `loginName`.
    static std::unique_ptr<TdmHalvorn> OpenProject(const QString& projectName, Prompter& prompter,
                                                   const QString& loginName = {});
    // Resolves the database file, opens it and runs the login, asking and telling through `prompter`;
    // true exactly when connected at the end.
    bool Connect(Prompter& prompter);
    // Connect opens the project at this location (a file or a server URL) instead of the registry's.
    void setLocation(const QString& location) { location_ = location; }
    // Writes the template project database to the file, with the admin's password when one is given, and
    // puts it in place only when complete; false when its folder cannot be made.
    static bool WriteProjectDatabase(const QString& fileName, const QString& adminPassword = {});

    // Where the shared datasets report the errors that no caller can be handed (Dataset::setErrorReporter).
    void setErrorReporter(ErrorReporter* reporter);

    const QString& ProjectName() const { return projectName_; }
    const QString& DatabaseFileName() const { return databaseFileName_; }
    int UserId() const { return userId_; }
    // The login name the login dialog starts with; after a successful login, the name that logged in.
    const QString& LoginName() const { return loginName_; }
    void setLoginName(const QString& name) { loginName_ = name; }

    // The logged-in user's role, what it may do to a table, and what the user is told when it may not.
    // The connection itself refuses the rest.
    ProjectRoles::Role Role() const { return role_; }
    bool May(const QString& table, ProjectRoles::Privilege privilege) const;
    QString Refusal(const QString& table, ProjectRoles::Privilege privilege) const;
    // The role of a user of the project, as stored.
    ProjectRoles::Role UserRole(int userId, const QString& loginName);
    // The role that the next save of a user through qryHVUser gives that user; none keeps the stored one.
    void setPendingUserRole(std::optional<ProjectRoles::Role> role) { userRoles_.setPendingRole(role); }
    // On a secured server each user logs in as a server login of their own, and a user's password is
    // given to the server with the user's next save instead of being stored in the project.
    bool ServerLogins() const { return serverLogins_; }
    void setPendingUserPassword(std::optional<QString> password)
    {
        userRoles_.setPendingPassword(std::move(password));
    }
    // The groups of login names that the login cannot tell apart.
    QList<QStringList> DuplicateLogins();

    // List loaders: each empties the list and fills it with one item per row.
    void LoadCodeTypes(TStrings& list);
    void LoadCodes(TStrings& list, const QString& codeType);
    void LoadModules(TStrings& list) { LoadCodes(list, QStringLiteral("MODL")); }
    void LoadPriorities(TStrings& list) { LoadCodes(list, QStringLiteral("PRIO")); }
    void LoadResolutions(TStrings& list) { LoadCodes(list, QStringLiteral("RESL")); }
    void LoadSeverities(TStrings& list) { LoadCodes(list, QStringLiteral("SEVR")); }
    void LoadStatuses(TStrings& list) { LoadCodes(list, QStringLiteral("STAT")); }
    // Every code of the type, inactive ones too (what a query may ask for).
    void LoadAllCodes(TStrings& list, const QString& codeType);
    void LoadBuilds(TStrings& list);
    void LoadUsers(TStrings& list);

    // Dataset operations; the datasets returned belong to the data module.
    Dataset* OpenBuilds();
    Dataset* OpenReleaseNotes();
    Dataset* OpenCodes();
    Dataset* OpenUsers();
    Dataset* OpenFixedDefects();
    // Every defect's id and summary, read again at each call: what a link may point to.
    Dataset* OpenAllDefects();
    Dataset* OpenDefectList(const QString& sql);
    // The list composed by the query definition, read the way the engine reads such a list fastest.
    Dataset* OpenDefectList(const TclsQueryDef& query);
    void RefreshDefectList();
    Dataset* OpenDefect(int defectId);
    // The defect dataset on that one defect, read by its key (empty when no defect has it); the
    // comments, attachments and history follow it.
    Dataset* OpenDefectByKey(int defectId);
    Dataset* RefreshComments();
    Dataset* RefreshAttachments();
    // Re-opens the history of the current defect; it stays closed on a project without a history yet.
    Dataset* RefreshHistory();
    // Re-opens the links of the current defect; it stays closed on a project without links yet.
    Dataset* RefreshLinks();
    // Links between defects, by the rules that every program keeps.
    DefectLinks& Links() { return links_; }
    void AddBuild(const QString& buildNumber);

    // Tells everyone that shows defects that this one changed (defectChanged); the defect list follows
    // by reading that one row again. A save through the defect dataset says it by itself; whatever writes
    // defects another way says it here.
    void NotifyDefectChanged(int defectId, DefectChange change);

signals:
    // One defect was saved (or is gone); sent once its save is complete.
    void defectChanged(int defectId, DefectChange change);

public:
    // The connection and the shared datasets; they belong to the data module and live as long as it.
    Connection* ADOCE() const { return ADOCE_; }
    Dataset* qryHVDefectList() const { return qryHVDefectList_; }
    Dataset* qryHVDefect() const { return qryHVDefect_; }
    Dataset* qryHVComment() const { return qryHVComment_; }
    Dataset* qryHVAttachment() const { return qryHVAttachment_; }
    Dataset* qryHVHistory() const { return qryHVHistory_; }
    Dataset* qryHVLink() const { return qryHVLink_; }
    Dataset* qryHVBuild() const { return qryHVBuild_; }
    Dataset* qryHVReleaseNote() const { return qryHVReleaseNote_; }
    Dataset* qryHVUser() const { return qryHVUser_; }
    Dataset* qryHVCode() const { return qryHVCode_; }
    Dataset* qryFixedDefects() const { return qryFixedDefects_; }
    Dataset* qryAllDefects() const { return qryAllDefects_; }
    DataSource* dsDefect() const { return dsDefect_; }
    DataSource* dsBuild() const { return dsBuild_; }

private:
    void DataModuleCreate();
    void defineFields();
    // The defect dataset on `sql`, its :HV_DEFECT_ID bound to `key` when given.
    void openDefects(const QString& sql, const QVariant& key);
    bool runLogin(Prompter& prompter);
    // Opens the connection as the typed login of a secured server.
    enum class ServerLogin { Opened, Refused, Disabled };
    ServerLogin openAsLogin(const QString& userName, const QString& password);
    void rehashPassword(const QString& password);
    void takeRole(Prompter& prompter);
    void addMissingTables();
    void loadList(TStrings& list, const QString& sql, const QVariantMap& parameters);
    static void reopen(Dataset* dataSet, const QString* sql = nullptr);
    void followDefectChange(int defectId, DefectChange change);
    // What the list's Links column shows, read again with the list.
    void readLinkTexts();

    Connection* ADOCE_;
    Dataset* qryHVDefectList_;
    Dataset* qryHVDefect_;
    Dataset* qryHVComment_;
    Dataset* qryHVAttachment_;
    Dataset* qryHVHistory_;
    Dataset* qryHVLink_;
    Dataset* qryHVBuild_;
    Dataset* qryHVReleaseNote_;
    Dataset* qryHVUser_;
    Dataset* qryHVCode_;
    Dataset* qryFixedDefects_;
    Dataset* qryAllDefects_;
    DataSource* dsDefect_;
    DataSource* dsBuild_;
    QString projectName_;
    QString databaseFileName_;
    int userId_ = 0;
    DefectHistory history_;
    DefectLinks links_;
    UserRoles userRoles_;
    ProjectRoles::Role role_ = ProjectRoles::Role::Viewer;
    bool serverLogins_ = false;
    QHash<int, QString> linkTexts_; // by defect id; only defects with links
    QString loginName_;
    QString location_;
    // The defect the defect dataset's post is writing, told once the post is complete.
    std::optional<std::pair<int, bool>> postedDefect_;
};

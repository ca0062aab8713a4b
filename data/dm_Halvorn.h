#pragma once

#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QObject>
#include <QString>
#include <memory>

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
    static std::unique_ptr<TdmHalvorn> OpenProject(const QString& projectName);
    // Resolves the database file, opens it and runs the login; true exactly when connected at the end.
    bool Connect();
    // Writes the template project database to the file; false when its folder cannot be made.
    static bool WriteProjectDatabase(const QString& fileName);

    const QString& ProjectName() const { return projectName_; }
    const QString& DatabaseFileName() const { return databaseFileName_; }
    int UserId() const { return userId_; }

    // List loaders: each empties the list and fills it with one item per row.
    void LoadCodeTypes(TStrings& list);
    void LoadCodes(TStrings& list, const QString& codeType);
    void LoadModules(TStrings& list) { LoadCodes(list, QStringLiteral("MODL")); }
    void LoadPriorities(TStrings& list) { LoadCodes(list, QStringLiteral("PRIO")); }
    void LoadResolutions(TStrings& list) { LoadCodes(list, QStringLiteral("RESL")); }
    void LoadSeverities(TStrings& list) { LoadCodes(list, QStringLiteral("SEVR")); }
    void LoadStatuses(TStrings& list) { LoadCodes(list, QStringLiteral("STAT")); }
    void LoadBuilds(TStrings& list);
    void LoadUsers(TStrings& list);

    // Dataset operations; the datasets returned belong to the data module.
    Dataset* OpenBuilds();
    Dataset* OpenReleaseNotes();
    Dataset* OpenCodes();
    Dataset* OpenUsers();
    Dataset* OpenFixedDefects();
    Dataset* OpenDefectList(const QString& sql);
    void RefreshDefectList();
    Dataset* OpenDefect(int defectId);
    Dataset* RefreshComments();
    Dataset* RefreshAttachments();
    void AddBuild(const QString& buildNumber);

    Connection* ADOCE;
    Dataset* qryHVDefectList;
    Dataset* qryHVDefect;
    Dataset* qryHVComment;
    Dataset* qryHVAttachment;
    Dataset* qryHVBuild;
    Dataset* qryHVReleaseNote;
    Dataset* qryHVUser;
    Dataset* qryHVCode;
    Dataset* qryFixedDefects;
    DataSource* dsDefect;
    DataSource* dsBuild;

private:
    void DataModuleCreate();
    void defineFields();
    bool runLogin();
    void checkProjectDatabase();
    void loadList(TStrings& list, const QString& sql, const QVariantMap& parameters);
    static void reopen(Dataset* dataSet, const QString* sql = nullptr);

    QString projectName_;
    QString databaseFileName_;
    int userId_ = 0;
};

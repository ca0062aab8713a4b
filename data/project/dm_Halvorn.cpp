/*
 * Holds one open project: a single connection, a set of shared datasets over it, and the login
 * that decides what its user may do. The constructor only wires things up; Connect then finds the
 * database, opens it and runs the login loop, and the openers and loaders need that open
 * connection. Posting a defect passes through hooks that record its history, then through a signal
 * that brings the defect list's row up to date. The login leaves the user's id, name and role in
 * the module, and later code reads them from there. The link texts are kept beside the defect list
 * and have to be read before its rows are.
 */
#include "data/project/dm_Halvorn.h"

#include "data/dataset/ErrorReporter.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/files/ProjectRegistry.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/Prompter.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/DefectListQuery.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const char* const kLoginFailed = "Login Failed.  Please try again.";
const char* const kLocked = "This account is locked and cannot be used.  Please see the administrator.";
const char* const kInactive = "This account is inactive and cannot be used.  Please see the administrator.";
// A secured server tells a login that may not log in only once its password was right, and cannot
// tell which of the two flags keeps it out.
const char* const kLockedOrInactive =
    "This account is locked or inactive and cannot be used.  Please see the administrator.";
// Shown at the fourth failed try of one login run; see countFailure in runLogin.
const char* const kMaxAttempts = "Maximum Login Attempts exceeded.  Closing application.";

// Overwrites a typed password that only the login holds; one that the prompter still shares is the
// prompter's to forget.
void forgetOwn(QString& password)
{
    // QString shares its buffer between copies, and writing to a shared one first makes a private
    // copy. Overwriting is therefore of use only when this string is the sole holder; otherwise
    // letting go of the share is all that can be done here.
    if (password.isDetached())
        PasswordHash::forget(password);
    else
        password.clear();
}

// The dataset becomes a child of the module, so Qt deletes it with the module and setErrorReporter
// finds it among the children. The defect list, the history, the links and the list of all defects
// name no writable table.
Dataset* makeDataset(TdmHalvorn* owner, Connection* connection, const char* name, const QString& sql,
                     const QString& writableTable = {})
{
    auto* ds = new Dataset(connection, owner);
    ds->setObjectName(QString::fromLatin1(name));
    ds->setSql(sql);
    ds->setWritableTable(writableTable);
    return ds;
}

// Keeps an open dataset as it is, with its rows and current position; reopen is the one that reads
// again.
void openIfClosed(Dataset* ds)
{
    if (!ds->active())
        ds->open();
}

// Which project could not be used and why, in the words of the engine or the system.
QString cannotOpen(const QString& location, const std::exception& error)
{
    // A DatabaseError carries its text as a QString; other exceptions offer only what(), read here
    // as UTF-8.
    const auto* db = dynamic_cast<const DatabaseError*>(&error);
    QString reason = (db ? db->text() : QString::fromUtf8(error.what())).trimmed();
    // The test also guards reason[0], which an empty text does not have. A reason "disk is full"
    // becomes "Disk is full." and one that already ends in a full stop gets no second one.
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toUpper();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
    }
    // An empty location would leave a hole in the sentence, so the reason stands alone.
    if (location.isEmpty())
        return reason;
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls, a path that happened to contain "%2" would be taken for a place to fill.
    return QStringLiteral("The project database at %1 cannot be opened.  %2").arg(location, reason);
}

} // namespace

// Builds the datasets and ties details to masters without touching a database; Connect does that
// later. A DataSource has to exist before the details that take it as master, and all datasets
// before defineFields, whose look-up fields hold pointers to other datasets.
TdmHalvorn::TdmHalvorn(QObject* owner, const QString& projectName) : QObject(owner)
{
    setObjectName(QStringLiteral("dmHalvorn"));
    ADOCE_ = new Connection(this);
    ADOCE_->setObjectName(QStringLiteral("ADOCE"));
    // Has no text yet: OpenDefectList supplies the SQL or the query each time.
    qryHVDefectList_ = makeDataset(this, ADOCE_, "qryHVDefectList", QString());
    qryHVDefectList_->setStreamed(true);
    // The editor reads the details by key; the list's tools never show them.
    qryHVDefectList_->setUnheldColumns({QStringLiteral("DEFECT_DETAILS_TXT")});
    qryHVDefect_ = makeDataset(this, ADOCE_, "qryHVDefect", QStringLiteral("select * from HV_DEFECT"),
                               QStringLiteral("HV_DEFECT"));
    dsDefect_ = new DataSource(this);
    dsDefect_->setObjectName(QStringLiteral("dsDefect"));
    dsDefect_->setDataSet(qryHVDefect_);
    qryHVComment_ = makeDataset(this, ADOCE_, "qryHVComment",
                                QStringLiteral("select * from HV_COMMENT where HV_DEFECT_ID = :HV_DEFECT_ID"),
                                QStringLiteral("HV_COMMENT"));
    // Nothing in this module sets :HV_DEFECT_ID for the detail datasets; the master source ties
    // them to the current row of qryHVDefect_.
    qryHVComment_->setMasterSource(dsDefect_);
    qryHVAttachment_ =
        makeDataset(this, ADOCE_, "qryHVAttachment",
                    QStringLiteral("select * from HV_ATTACHMENT where HV_DEFECT_ID = :HV_DEFECT_ID"),
                    QStringLiteral("HV_ATTACHMENT"));
    qryHVAttachment_->setMasterSource(dsDefect_);
    // The text stays empty until RefreshHistory, because it depends on the engine of the opened
    // project.
    qryHVHistory_ = makeDataset(this, ADOCE_, "qryHVHistory", QString());
    qryHVHistory_->setMasterSource(dsDefect_);
    qryHVLink_ = makeDataset(this, ADOCE_, "qryHVLink", DefectLinks::selectSql());
    qryHVLink_->setMasterSource(dsDefect_);
    qryHVBuild_ = makeDataset(this, ADOCE_, "qryHVBuild", QStringLiteral("select * from HV_BUILD"),
                              QStringLiteral("HV_BUILD"));
    dsBuild_ = new DataSource(this);
    dsBuild_->setObjectName(QStringLiteral("dsBuild"));
    dsBuild_->setDataSet(qryHVBuild_);
    qryHVReleaseNote_ =
        makeDataset(this, ADOCE_, "qryHVReleaseNote",
                    QStringLiteral("select * from HV_RELEASE_NOTE where HV_BUILD_ID = :HV_BUILD_ID"),
                    QStringLiteral("HV_RELEASE_NOTE"));
    qryHVReleaseNote_->setMasterSource(dsBuild_);
    qryHVUser_ = makeDataset(this, ADOCE_, "qryHVUser", QStringLiteral("select * from HV_USER"),
                             QStringLiteral("HV_USER"));
    qryHVCode_ = makeDataset(this, ADOCE_, "qryHVCode", QStringLiteral("select * from HV_CODE"),
                             QStringLiteral("HV_CODE"));
    qryFixedDefects_ =
        makeDataset(this, ADOCE_, "qryFixedDefects",
                    QStringLiteral("select * from HV_DEFECT where defect_status_code = 'FIXD'"),
                    QStringLiteral("HV_DEFECT"));
    qryAllDefects_ = makeDataset(this, ADOCE_, "qryAllDefects",
                                 QStringLiteral("select HV_DEFECT_ID, DEFECT_SUMMARY_TXT from HV_DEFECT "
                                                "order by HV_DEFECT_ID"));
    // Has to follow the creation of every dataset above, since look-up fields refer across them.
    defineFields();
    // Every save of a defect, a comment or an attachment through the shared datasets records its history.
    for (Dataset* ds : {qryHVComment_, qryHVAttachment_, qryFixedDefects_})
        ds->setPostHook([this](const Dataset::PostedRow& row) { history_.record(row, userId_); });
    // The hook only notes which defect was saved and whether it was new. Telling others waits for
    // the dataChange signal below, when the save is complete.
    qryHVDefect_->setPostHook([this](const Dataset::PostedRow& row) {
        history_.record(row, userId_);
        postedDefect_.emplace(row.key.toInt(), row.inserted);
    });
    // A complete save of a defect is told once; a refused one never reaches here.
    connect(qryHVDefect_, &Dataset::dataChange, this, [this](DataChange reason, Field*) {
        // Other reasons for a data change are passed over and leave the note in place; without a
        // note the change did not come from a save of a defect.
        if (!postedDefect_ || (reason != DataChange::Posted && reason != DataChange::DataSetChanged))
            return;
        // The note is copied and cleared before anyone is told, so a receiver that causes another
        // data change on this dataset does not have the same save announced twice.
        const auto [id, inserted] = *postedDefect_;
        postedDefect_.reset();
        NotifyDefectChanged(id, inserted ? DefectChange::Inserted : DefectChange::Updated);
    });
    // The module listens to its own signal, so a change told from elsewhere through
    // NotifyDefectChanged refreshes the list just as a save through qryHVDefect_ does.
    connect(this, &TdmHalvorn::defectChanged, this, &TdmHalvorn::followDefectChange);
    // Both user hooks go to the same userRoles_ object, which also holds the pending role and
    // password for the next save. An exception from either one refuses the change.
    qryHVUser_->setPostHook([this](const Dataset::PostedRow& row) { userRoles_.userPosted(row); });
    qryHVUser_->setDeleteHook([this](const Dataset::DeletingRow& row) {
        userRoles_.userDeleting(row.connection, row.key, row.columns, row.row);
    });
    DataModuleCreate();
    projectName_ = projectName;
}

// Runs before QObject deletes the children, so the datasets and the connection still exist here.
// Details close before their masters, and the connection last, as the datasets read through it.
// The list is written out by hand: a new dataset has to be added to it.
TdmHalvorn::~TdmHalvorn()
{
    for (Dataset* ds :
         {qryHVComment_, qryHVAttachment_, qryHVHistory_, qryHVLink_, qryHVReleaseNote_, qryHVDefectList_,
          qryHVDefect_, qryHVBuild_, qryHVUser_, qryHVCode_, qryFixedDefects_, qryAllDefects_})
        ds->close();
    ADOCE_->close();
}

// Reaches only datasets that exist at the time of the call, which after the constructor means all
// the shared ones. The short-lived query in runLogin is not among them.
void TdmHalvorn::setErrorReporter(ErrorReporter* reporter)
{
    // Every dataset the module owns, so one added later cannot be left out.
    for (Dataset* ds : findChildren<Dataset*>(Qt::FindDirectChildrenOnly))
        ds->setErrorReporter(reporter);
}

void TdmHalvorn::DataModuleCreate()
{
    ADOCE_->close();
}

// Declares the columns once, from the constructor, so labels, widths and look-ups are there before
// any dataset opens. The names have to match the columns that each dataset's SQL returns.
void TdmHalvorn::defineFields()
{
    const QString mdy = QStringLiteral("mm/dd/yyyy");
    // A hidden field stays reachable by name through fieldByName; it is only kept from view.
    auto hidden = [](Field& f) {
        f.setVisible(false);
    };

    DefectListQuery::DefineFields(*qryHVDefectList_);
    // Columns of full names in the comments and the builds take the same width as those of the
    // defect list.
    constexpr int kFullNameWidth = DefectListQuery::kFullNameWidth;
    // The defect's links as "dup of 12; blocks 40, 41"; the grid shows the column only when asked.
    qryHVDefectList_->addField(QStringLiteral("LINKS"), FieldKind::Text)
        .setDisplayLabel(QStringLiteral("Links"))
        .setDisplayWidth(20)
        .setLookup(QStringLiteral("HV_DEFECT_ID"), [this](const QVariant& key) {
            // Reads linkTexts_ through the module at each call rather than keeping a copy, so the
            // map has to be current before the list's rows are read. A defect without links has no
            // entry and gives a null value.
            const auto it = linkTexts_.constFind(key.toInt());
            return it == linkTexts_.cend() ? QVariant() : QVariant(*it);
        });

    const QString userId = QStringLiteral("HV_USER_ID");
    const QString fullName = QStringLiteral("USER_FULL_NAME");
    Dataset* d = qryHVDefect_;
    d->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::AutoInc);
    // A look-up field takes its text from another dataset: here CREATE_USER is the USER_FULL_NAME
    // of the qryHVUser_ row whose HV_USER_ID equals this row's CREATE_USER_ID. That is why the
    // openers below open qryHVUser_ along with the dataset asked for.
    d->addLookupField(QStringLiteral("CREATE_USER"), 50, qryHVUser_, QStringLiteral("CREATE_USER_ID"), userId,
                      fullName);
    d->addField(QStringLiteral("CREATE_USER_ID"), FieldKind::Integer);
    d->addField(QStringLiteral("CREATE_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Create Date"))
        .setDisplayWidth(10)
        .setDisplayFormat(mdy);
    d->addField(QStringLiteral("DEFECT_DETAILS_TXT"), FieldKind::Memo);
    d->addField(QStringLiteral("DEFECT_SUMMARY_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Summary"))
        .setDisplayWidth(37);
    for (const char* code :
         {"DEFECT_STATUS_CODE", "DEFECT_RESOLUTION_CODE", "DEFECT_SEVERITY_CODE", "DEFECT_PRIORITY_CODE"})
        d->addField(QString::fromLatin1(code), FieldKind::Text, 50);
    d->addField(QStringLiteral("BUILD_ID"), FieldKind::Integer);
    d->addField(QStringLiteral("FIXED_BUILD_ID"), FieldKind::Integer);
    d->addField(QStringLiteral("MODULE_CODE"), FieldKind::Text, 50);
    d->addField(QStringLiteral("ASSIGNED_USER_ID"), FieldKind::Integer);
    d->addField(QStringLiteral("UPDATE_USER_ID"), FieldKind::Integer);
    d->addField(QStringLiteral("UPDATE_DATETIME"), FieldKind::DateTime);
    d->addLookupField(QStringLiteral("UPDATE_USER"), 50, qryHVUser_, QStringLiteral("UPDATE_USER_ID"), userId,
                      fullName);

    Dataset* c = qryHVComment_;
    c->addField(QStringLiteral("HV_COMMENT_ID"), FieldKind::AutoInc)
        .setDisplayLabel(QStringLiteral("Comment ID"));
    c->addField(QStringLiteral("COMMENT_SUMMARY_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Comment Summary"))
        .setDisplayWidth(28);
    c->addLookupField(QStringLiteral("CREATE_USER"), 50, qryHVUser_, QStringLiteral("CREATE_USER_ID"), userId,
                      fullName)
        .setDisplayLabel(QStringLiteral("Created By"))
        .setDisplayWidth(kFullNameWidth);
    c->addField(QStringLiteral("CREATE_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Created On"))
        .setDisplayWidth(10)
        .setDisplayFormat(mdy);
    hidden(c->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::Integer));
    hidden(c->addField(QStringLiteral("FULL_COMMENT_TXT"), FieldKind::Memo));
    hidden(c->addField(QStringLiteral("REFERRED_BUILD_ID"), FieldKind::Integer));
    hidden(c->addField(QStringLiteral("REFERRED_MODULE_CODE"), FieldKind::Text, 50));
    hidden(c->addField(QStringLiteral("CREATE_USER_ID"), FieldKind::Integer)
               .setDisplayLabel(QStringLiteral("Created By")));

    Dataset* a = qryHVAttachment_;
    a->addField(QStringLiteral("HV_ATTACHMENT_ID"), FieldKind::AutoInc)
        .setDisplayLabel(QStringLiteral("Attachment ID"));
    a->addField(QStringLiteral("ATTACHMENT_SHORT_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Attachment Description"))
        .setDisplayWidth(22);
    a->addField(QStringLiteral("ATTACHMENT_STORED_FLAG"), FieldKind::Text, 1)
        .setDisplayLabel(QStringLiteral("In DB?"));
    a->addField(QStringLiteral("CREATE_USER_ID"), FieldKind::Integer)
        .setDisplayLabel(QStringLiteral("Created By"))
        .setDisplayWidth(9);
    a->addField(QStringLiteral("CREATE_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Created On"))
        .setDisplayWidth(10)
        .setDisplayFormat(mdy);
    hidden(a->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::Integer));
    hidden(a->addField(QStringLiteral("ATTACHMENT_LONG_TXT"), FieldKind::Memo));
    hidden(a->addField(QStringLiteral("ATTACHMENT"), FieldKind::Blob));
    hidden(a->addField(QStringLiteral("ATTACHMENT_FILE_NAME"), FieldKind::Text, 255));

    Dataset* h = qryHVHistory_;
    hidden(h->addField(QStringLiteral("HV_HISTORY_ID"), FieldKind::AutoInc));
    hidden(h->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::Integer));
    h->addField(QStringLiteral("CHANGE_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("When"))
        .setDisplayWidth(16)
        .setDisplayFormat(QStringLiteral("mm/dd/yyyy hh:nn"));
    hidden(h->addField(QStringLiteral("CHANGE_USER_ID"), FieldKind::Integer));
    h->addField(QStringLiteral("CHANGE_USER"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("Who"))
        .setDisplayWidth(12);
    hidden(h->addField(QStringLiteral("CHANGE_KIND_TXT"), FieldKind::Text, 20));
    hidden(h->addField(QStringLiteral("FIELD_NAME_TXT"), FieldKind::Text, 50));
    h->addField(QStringLiteral("FIELD_LABEL"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("Field"))
        .setDisplayWidth(14);
    // Each change comes with two pairs of texts; only the _DESC pair is shown, while the
    // _VALUE_TXT pair stays available to code.
    hidden(h->addField(QStringLiteral("OLD_VALUE_TXT"), FieldKind::Memo));
    h->addField(QStringLiteral("OLD_DESC"), FieldKind::Memo)
        .setDisplayLabel(QStringLiteral("Old"))
        .setDisplayWidth(16);
    hidden(h->addField(QStringLiteral("NEW_VALUE_TXT"), FieldKind::Memo));
    h->addField(QStringLiteral("NEW_DESC"), FieldKind::Memo)
        .setDisplayLabel(QStringLiteral("New"))
        .setDisplayWidth(16);
    hidden(h->addField(QStringLiteral("REFERRED_ID"), FieldKind::Integer));

    Dataset* lk = qryHVLink_;
    // These columns come from the text of DefectLinks::selectSql, so a change there has to be
    // matched here.
    hidden(lk->addField(QStringLiteral("HV_LINK_ID"), FieldKind::Integer));
    lk->addField(QStringLiteral("LINK_KIND"), FieldKind::Text, 20)
        .setDisplayLabel(QStringLiteral("Link"))
        .setDisplayWidth(12);
    lk->addField(QStringLiteral("OTHER_DEFECT_ID"), FieldKind::Integer)
        .setDisplayLabel(QStringLiteral("Defect ID"))
        .setDisplayWidth(7);
    lk->addField(QStringLiteral("DEFECT_SUMMARY_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Summary"))
        .setDisplayWidth(45);
    lk->addField(QStringLiteral("STATUS_DESC"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("Status"))
        .setDisplayWidth(8);

    Dataset* b = qryHVBuild_;
    hidden(b->addField(QStringLiteral("HV_BUILD_ID"), FieldKind::AutoInc));
    b->addField(QStringLiteral("BUILD_NUMBER_TXT"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("Build Number"))
        .setDisplayWidth(25);
    b->addLookupField(QStringLiteral("USER_NAME"), 50, qryHVUser_, QStringLiteral("BUILD_USER_ID"), userId,
                      fullName)
        .setDisplayLabel(QStringLiteral("Created By"))
        .setDisplayWidth(kFullNameWidth);
    b->addField(QStringLiteral("BUILD_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Created On"))
        .setDisplayFormat(mdy);
    hidden(b->addField(QStringLiteral("BUILD_USER_ID"), FieldKind::Integer));

    Dataset* r = qryHVReleaseNote_;
    hidden(r->addField(QStringLiteral("HV_RELEASE_NOTE_ID"), FieldKind::AutoInc));
    hidden(r->addField(QStringLiteral("HV_BUILD_ID"), FieldKind::Integer));
    hidden(r->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::Integer));
    r->addField(QStringLiteral("RELEASE_NOTE_SUMMARY"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Summary"));
    hidden(r->addField(QStringLiteral("RELEASE_NOTE_TXT"), FieldKind::Memo));
    r->addLookupField(QStringLiteral("DEFECT_DESC"), 20, qryHVDefectList_, QStringLiteral("HV_DEFECT_ID"),
                      QStringLiteral("HV_DEFECT_ID"), QStringLiteral("DEFECT_SUMMARY_TXT"))
        .setDisplayLabel(QStringLiteral("Defect"));
    r->addLookupField(QStringLiteral("USER_NAME"), 50, qryHVUser_, QStringLiteral("CREATE_USER_ID"), userId,
                      fullName)
        .setDisplayLabel(QStringLiteral("Created By"));
    hidden(r->addField(QStringLiteral("CREATE_USER_ID"), FieldKind::Integer));
    r->addField(QStringLiteral("CREATE_DATETIME"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Created On"));

    Dataset* u = qryHVUser_;
    hidden(u->addField(QStringLiteral("HV_USER_ID"), FieldKind::AutoInc));
    u->addField(QStringLiteral("USER_LOGIN_NAME"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("User Login Name"))
        .setDisplayWidth(26);
    u->addField(QStringLiteral("USER_FULL_NAME"), FieldKind::Text, 50)
        .setDisplayLabel(QStringLiteral("User Full Name"))
        .setDisplayWidth(27);
    hidden(u->addField(QStringLiteral("USER_PASSWORD"), FieldKind::Text, 255));
    hidden(u->addField(QStringLiteral("LOCKED_FLAG"), FieldKind::Text, 1));
    hidden(u->addField(QStringLiteral("ACTIVE_FLAG"), FieldKind::Text, 1));

    Dataset* k = qryHVCode_;
    hidden(k->addField(QStringLiteral("HV_CODE_ID"), FieldKind::AutoInc));
    hidden(k->addField(QStringLiteral("HV_CODE_TYPE"), FieldKind::Text, 4));
    k->addField(QStringLiteral("HV_CODE"), FieldKind::Text, 4);
    k->addField(QStringLiteral("HV_CODE_DESC"), FieldKind::Text, 50);
    k->addField(QStringLiteral("HV_CODE_ACTIVE_FLAG"), FieldKind::Text, 1);

    Dataset* f = qryFixedDefects_;
    f->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::AutoInc)
        .setDisplayLabel(QStringLiteral("Defect Id"));
    f->addField(QStringLiteral("DEFECT_SUMMARY_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Defect Summary"))
        .setDisplayWidth(50);

    Dataset* all = qryAllDefects_;
    all->addField(QStringLiteral("HV_DEFECT_ID"), FieldKind::Integer)
        .setDisplayLabel(QStringLiteral("Defect Id"));
    all->addField(QStringLiteral("DEFECT_SUMMARY_TXT"), FieldKind::Text, 255)
        .setDisplayLabel(QStringLiteral("Defect Summary"))
        .setDisplayWidth(50);
}

// ---- connection and login ----

std::unique_ptr<TdmHalvorn> TdmHalvorn::OpenProject(const QString& projectName, Prompter& prompter,
                                                    const QString& loginName)
{
    // Made without a QObject owner, since the unique_ptr owns it. Connect has already told the
    // user what there is to tell, so a null result needs no further message from the caller.
    auto dm = std::make_unique<TdmHalvorn>(nullptr, projectName);
    // Has to come before Connect, whose login starts from this name.
    dm->setLoginName(loginName);
    if (!dm->Connect(prompter))
        return nullptr;
    return dm;
}

bool TdmHalvorn::Connect(Prompter& prompter)
{
    // A project that is already open keeps its login; nobody is asked again.
    if (ADOCE_->connected())
        return true;
    try {
        // An explicit location wins over the project's name. Without one, the default project has
        // a fixed file, and any other name is looked up in the registry file.
        if (!location_.isEmpty()) {
            databaseFileName_ = location_;
        } else if (ProjectRegistry::isDefaultName(projectName_)) {
            databaseFileName_ = AppPaths::defaultProjectFileName();
        } else {
            // The section is the name as upperAscii returns it, so code that writes entries has to
            // use the same form.
            const IniFile registry(AppPaths::registryFileName());
            databaseFileName_ =
                registry.readString(AppPaths::upperAscii(projectName_), QStringLiteral("PROJECTFILENAME"));
        }
        // A project without a file (no registry entry, a deleted file) ends without a word; every other
        // reason is the user's to know, who could not otherwise tell a refused file from a crash.
        if (!SqlEngine::isServerLocation(databaseFileName_) && !QFileInfo(databaseFileName_).isFile())
            return false;
        // A separate engine object, chosen from the location alone, because it is needed before
        // the connection is open and again after an open that failed.
        const std::unique_ptr<SqlEngine> engine = SqlEngine::create(SqlEngine::driverFor(databaseFileName_));
        // Set before the login is asked for, so that the prompter has the warning by the time it
        // asks.
        prompter.setConnectionWarning(engine->locationWarning(databaseFileName_));
        // Connect may be called again after a failure, so what an earlier try found out must not
        // carry over.
        serverLogins_ = false;
        try {
            ADOCE_->open(databaseFileName_);
        } catch (const LocationRefused&) {
            // Passed on before the credentials test below can look at it, so that the outer
            // handler shows its text without the "cannot be opened" sentence around it.
            throw;
        } catch (const DatabaseError& error) {
            // A secured server may take no other login than the user's own.
            if (!engine->refusesCredentials(error.text()))
                throw;
            // The open failed, so there is no connection at this point; runLogin opens one with
            // the name and password the user types.
            serverLogins_ = true;
        }
        if (!serverLogins_) {
            // Needs an open connection, so for a project reached only through the user's own login
            // the same check is made in openAsLogin.
            ProjectAdmin::checkProject(*ADOCE_);
            if (ADOCE_->engine().secured(*ADOCE_)) {
                // The location's own login is no user's: each logs in as their own.
                serverLogins_ = true;
                // Closed so that no query of the login runs under the location's own credentials;
                // from here openAsLogin makes the connection.
                ADOCE_->close();
            } else {
                // Done while the connection is not yet restricted to a role, and only on an
                // unsecured project.
                addMissingTables();
            }
        }
        // The result is not needed here: a login that fails closes the connection, and the last
        // line of this method reads that.
        runLogin(prompter);
    } catch (const LocationRefused& refused) {
        // Not a missing project but a registry entry to mend: say why.
        ADOCE_->close();
        prompter.showError(refused.text());
    } catch (const std::exception& error) {
        // Closed before the message, so that the connection is not held while the user reads it
        // and the method returns false.
        ADOCE_->close();
        prompter.showError(cannotOpen(databaseFileName_, error));
    }
    // The connection itself is the answer: each failure above, in the login too, has left it
    // closed.
    return ADOCE_->connected();
}

// Code that uses a table which may be lacking asks first, as RefreshHistory and RefreshLinks do
// with available(). Errors other than a DatabaseError still end the opening.
void TdmHalvorn::addMissingTables()
{
    // A project made by an earlier version gets the tables added since. A copy that cannot write now
    // (the file is read-only, another copy holds the write lock) works without them and tries again at
    // its next open.
    try {
        ADOCE_->engine().addMissingTables(*ADOCE_);
    } catch (const DatabaseError&) {
    }
}

// Asks until a login succeeds, the user cancels or the tries run out. On true the connection is
// open and userId_, loginName_ and role_ belong to the user; on false it is closed and userId_ is
// 0. Errors that are not about the login itself leave as exceptions for Connect to report.
bool TdmHalvorn::runLogin(Prompter& prompter)
{
    int failures = 0;
    bool giveUp = false;
    bool success = false;
    // Starts from the preset name; later rounds offer the prompter the name of the round before.
    QString userName = loginName_;
    QString password;

    // Counts a failed try and shows one message at most. Failures 1 to 3 let the loop go on; the
    // fourth shows the closing message instead of "Login Failed" and ends it. Callers that have
    // already shown their own reason pass false, yet on the fourth failure the closing message
    // still follows.
    auto countFailure = [&](bool showLoginFailed) {
        ++failures;
        if (failures > 3) {
            prompter.showError(QString::fromLatin1(kMaxAttempts));
            giveUp = true;
        } else if (showLoginFailed) {
            prompter.showError(QString::fromLatin1(kLoginFailed));
        }
    };

    while (!giveUp && !success) {
        forgetOwn(password); // an earlier try's
        // Cancelling is no failure: the loop ends without a message.
        if (!prompter.askLogin(projectName_, userName, password)) {
            giveUp = true;
            ADOCE_->close();
            break;
        }
        // On a secured server the connection is the password check, so it is opened afresh for
        // each try. Both unsuccessful results leave it closed.
        if (serverLogins_) {
            const ServerLogin opened = openAsLogin(userName, password);
            if (opened == ServerLogin::Disabled) {
                prompter.showError(QString::fromLatin1(kLockedOrInactive));
                countFailure(false);
                continue;
            }
            if (opened == ServerLogin::Refused) {
                countFailure(true);
                continue;
            }
        } else if (!ADOCE_->connected()) {
            // The first try finds the connection that Connect opened; a failed one closes it, so
            // later tries open it again.
            ADOCE_->open(databaseFileName_);
        }

        Dataset query(ADOCE_);
        query.setSql(
            QStringLiteral("select hv_user_id, user_full_name, locked_flag, active_flag, user_password "
                           "from HV_USER where user_login_name = :USER_LOGIN_NAME "));
        // The typed name is bound as a parameter, so quotes in it cannot change the statement.
        query.setParameter(QStringLiteral("USER_LOGIN_NAME"), userName);
        query.open();
        // An unknown name gives no row and an empty text here; the test for a row below keeps it
        // from being compared with the password.
        const QString stored =
            query.isEmpty() ? QString() : query.fieldByName(QStringLiteral("user_password")).asString();
        // A server login's password the server has checked.
        if (!query.isEmpty() && (serverLogins_ || PasswordHash::verify(stored, password))) {
            // Set before the flags are looked at, because rehashPassword and takeRole need it; if
            // the run fails in the end, it is put back to 0 below.
            userId_ = query.fieldByName(QStringLiteral("hv_user_id")).asInteger();
            // Only an exact "Y" counts, for both flags. Any other value therefore means not locked
            // for the first, but inactive for the second.
            const bool locked =
                query.fieldByName(QStringLiteral("locked_flag")).asString() == QLatin1String("Y");
            const bool active =
                query.fieldByName(QStringLiteral("active_flag")).asString() == QLatin1String("Y");
            // A user who is both locked and inactive sees both messages, but the try counts once.
            if (locked)
                prompter.showError(QString::fromLatin1(kLocked));
            if (!active)
                prompter.showError(QString::fromLatin1(kInactive));
            if (locked || !active) {
                countFailure(false);
                // The query reads through the connection, so it is closed first.
                query.close();
                ADOCE_->close();
            } else {
                success = true;
                // Kept before takeRole, which finds the role by both the id and this name.
                loginName_ = userName;
                // Only a password that was compared with the stored text may replace it. On a
                // secured server the server did the checking, so the column is left alone, as is
                // an empty one. This comes before takeRole, which restricts the connection to the
                // role and could stop the write.
                if (!serverLogins_ && !stored.isEmpty() && !PasswordHash::isHash(stored))
                    rehashPassword(password);
                takeRole(prompter);
            }
        } else {
            // An unknown name and a wrong password end here with the same message, so the user is
            // not told which it was. On a secured server, so does a login that has no row in
            // HV_USER.
            countFailure(true);
            query.close();
            ADOCE_->close();
        }
    }
    forgetOwn(password);
    // A right password on a locked or inactive account has set the id; it must not outlast the
    // failed login.
    if (!success)
        userId_ = 0;
    return success;
}

// Tries to open the database under the user's own server login. Opened leaves the connection open
// for runLogin's query; Refused and Disabled leave it closed and count as failed tries. Any other
// error is thrown.
TdmHalvorn::ServerLogin TdmHalvorn::openAsLogin(const QString& userName, const QString& password)
{
    // The previous try's connection, if there is one, belongs to other credentials.
    ADOCE_->close();
    const std::unique_ptr<SqlEngine> engine = SqlEngine::create(SqlEngine::driverFor(databaseFileName_));
    Connection::Login login;
    try {
        login.user = engine->loginRole(databaseFileName_, userName);
    } catch (const DatabaseError&) {
        return ServerLogin::Refused; // a name that no login of the server can have
    }
    // This copy shares its buffer with the caller's password. Forgetting it on each way out of the
    // open gives up that share, so that runLogin, once the only holder, can overwrite the text
    // itself.
    login.password = password;
    try {
        ADOCE_->open(databaseFileName_, Connection::OpenMode::ExistingDatabase, &login);
    } catch (const LocationRefused&) {
        forgetOwn(login.password);
        throw;
    } catch (const DatabaseError& error) {
        forgetOwn(login.password);
        if (engine->refusesDisabledLogin(error.text()))
            return ServerLogin::Disabled;
        if (engine->refusesCredentials(error.text()))
            return ServerLogin::Refused;
        // An error that says nothing about the login, such as a server that cannot be reached, is
        // no failed try: it ends the login and Connect reports it.
        throw;
    }
    forgetOwn(login.password);
    // The counterpart of the check in Connect, which could not be made there without a user's
    // login.
    ProjectAdmin::checkProject(*ADOCE_);
    // A login that the server lets in without a role of the project (its owner's) is none of its users.
    if (!ADOCE_->engine().grantedRole(*ADOCE_)) {
        // Closed so that Refused means the same here as after a failed open.
        ADOCE_->close();
        return ServerLogin::Refused;
    }
    return ServerLogin::Opened;
}

// Called once the typed password has matched the stored one and userId_ is set, so the hash is
// that of the user's real password.
void TdmHalvorn::rehashPassword(const QString& password)
{
    // A password stored as typed (a database from elsewhere) is replaced by its hash. That is no part
    // of the login: when it cannot be written now (another copy holds the write lock, the file is
    // read-only) the login stands and the next one tries again.
    try {
        WriteTransaction tx(*ADOCE_);
        // The values fill the question marks in order: the hash first, then the user's id.
        ADOCE_->execute(QStringLiteral("update HV_USER set USER_PASSWORD = ? where HV_USER_ID = ?"),
                        {PasswordHash::hash(password), userId_});
        tx.commit();
    } catch (const DatabaseError&) {
    }
}

// Settles role_ after a successful login. On a secured server the role is the one granted there
// and the server enforces it; otherwise it is the stored role, and the connection is restricted to
// it here.
void TdmHalvorn::takeRole(Prompter& prompter)
{
    if (serverLogins_) {
        // The server's grant is what it enforces.
        role_ = ADOCE_->engine().grantedRole(*ADOCE_).value_or(ProjectRoles::Role::Viewer);
        return;
    }
    role_ = UserRoles::roleOf(*ADOCE_, userId_, loginName_);
    if (role_ == ProjectRoles::Role::Administrator) {
        // The first Administrator to open a project from before roles stores the roles its users have had
        // since and is told so. When that cannot be written now, the next such login tries again.
        QString news;
        // Runs before restrictTo below, while the connection is still as it was opened. A failure
        // leaves news empty, so nothing is announced that was not stored.
        try {
            news = UserRoles::storeFirstRoles(*ADOCE_);
        } catch (const DatabaseError&) {
        }
        if (!news.isEmpty())
            prompter.showMessage(news);
    }
    // Comes last, since the writes of the login, the password's hash and the first roles, are done
    // by now.
    ADOCE_->engine().restrictTo(*ADOCE_, role_);
}

// Answers from role_, which takeRole set at login, without asking the database; UserRole is the
// one that reads a user's stored role.
bool TdmHalvorn::May(const QString& table, ProjectRoles::Privilege privilege) const
{
    return ProjectRoles::may(role_, table, privilege);
}

QString TdmHalvorn::Refusal(const QString& table, ProjectRoles::Privilege privilege) const
{
    return ProjectRoles::refusal(role_, table, privilege);
}

ProjectRoles::Role TdmHalvorn::UserRole(int userId, const QString& loginName)
{
    return UserRoles::roleOf(*ADOCE_, userId, loginName);
}

QList<QStringList> TdmHalvorn::DuplicateLogins()
{
    return UserRoles::duplicateLogins(*ADOCE_);
}

bool TdmHalvorn::WriteProjectDatabase(const QString& fileName, const QString& adminPassword)
{
    const QFileInfo target(fileName);
    QDir dir = target.absoluteDir();
    // mkdir makes one folder and no parents. For /data/new/p.db with /data present it makes
    // /data/new; if /data were missing too, it would fail and the method return false. False thus
    // speaks of the folder alone.
    if (!dir.exists() && !QDir().mkdir(dir.absolutePath()))
        return false;
    ProjectAdmin::writeProjectFile(fileName, adminPassword);
    return true;
}

// ---- loaders ----

void TdmHalvorn::loadList(TStrings& list, const QString& sql, const QVariantMap& parameters)
{
    // Emptied before the read, so a read that fails leaves an empty list rather than old entries.
    list.Clear();
    // Read as rows, without a dataset's fields: the editor reads eight such lists each time it opens.
    RowStore rows;
    ADOCE_->perform(Connection::Work::Read, [&] {
        // Reset inside the work, so that if perform ran it more than once, rows of an unfinished
        // run would not be kept beside the new ones.
        rows = RowStore();
        ADOCE_->engine().select(*ADOCE_, sql, parameters, rows);
    });
    // The statements passed in select the key first and the shown text second. A row with FIXD and
    // Fixed is listed as "Fixed" with "FIXD" in the TString attached to it, which is handed over
    // to the list. Numeric ids are attached as text as well.
    for (const QByteArray& row : rows.rows)
        list.AddObject(RowStore::cell(row, 1).toString(),
                       std::make_unique<TString>(RowStore::cell(row, 0).toString()));
}

void TdmHalvorn::LoadCodeTypes(TStrings& list)
{
    loadList(list, QStringLiteral("select HV_CODE_TYPE, HV_CODE_TYPE_DESC from HV_CODE_TYPE"), {});
}

// Offers only active codes, for choosing a new value; LoadAllCodes also has the inactive ones,
// which older rows may still carry.
void TdmHalvorn::LoadCodes(TStrings& list, const QString& codeType)
{
    loadList(list,
             QStringLiteral("SELECT HV_CODE, HV_CODE_DESC FROM HV_CODE WHERE HV_CODE_TYPE = :HV_CODE_TYPE "
                            "AND HV_CODE_ACTIVE_FLAG = 'Y'"),
             {{QStringLiteral("HV_CODE_TYPE"), codeType}});
}

void TdmHalvorn::LoadAllCodes(TStrings& list, const QString& codeType)
{
    loadList(list,
             QStringLiteral("SELECT HV_CODE, HV_CODE_DESC FROM HV_CODE WHERE HV_CODE_TYPE = :HV_CODE_TYPE"),
             {{QStringLiteral("HV_CODE_TYPE"), codeType}});
}

void TdmHalvorn::LoadBuilds(TStrings& list)
{
    // No order is asked for, so the entries come in whatever order the database returns them; the
    // other lists here do the same.
    loadList(list, QStringLiteral("SELECT HV_BUILD_ID, BUILD_NUMBER_TXT FROM HV_BUILD"), {});
}

void TdmHalvorn::LoadUsers(TStrings& list)
{
    // Takes every user, locked and inactive ones too, so names on older rows can still be found.
    loadList(list, QStringLiteral("SELECT HV_USER_ID, USER_FULL_NAME FROM HV_USER"), {});
}

// ---- dataset operations ----

void TdmHalvorn::reopen(Dataset* dataSet, const QString* sql)
{
    // Held until the method returns or throws, so bound controls do not follow the dataset through
    // its closed state.
    ControlsDisabled held(dataSet);
    dataSet->close();
    // A null pointer means the same text again, which reads the rows anew.
    if (sql)
        dataSet->setSql(*sql);
    dataSet->open();
}

Dataset* TdmHalvorn::OpenBuilds()
{
    openIfClosed(qryHVBuild_);
    // For the USER_NAME look-up of the builds.
    openIfClosed(qryHVUser_);
    return qryHVBuild_;
}

Dataset* TdmHalvorn::OpenReleaseNotes()
{
    openIfClosed(qryHVReleaseNote_);
    openIfClosed(qryHVUser_);
    openIfClosed(qryHVDefect_);
    return qryHVReleaseNote_;
}

Dataset* TdmHalvorn::OpenCodes()
{
    openIfClosed(qryHVCode_);
    return qryHVCode_;
}

Dataset* TdmHalvorn::OpenUsers()
{
    openIfClosed(qryHVUser_);
    return qryHVUser_;
}

Dataset* TdmHalvorn::OpenFixedDefects()
{
    openIfClosed(qryFixedDefects_);
    return qryFixedDefects_;
}

Dataset* TdmHalvorn::OpenAllDefects()
{
    // Read anew at each call, unlike the datasets above, so defects added since are listed.
    reopen(qryAllDefects_);
    return qryAllDefects_;
}

void TdmHalvorn::readLinkTexts()
{
    // Replaces the whole map; followDefectChange later mends single entries.
    linkTexts_ = links_.summaries(*ADOCE_);
}

Dataset* TdmHalvorn::OpenDefectList(const QString& sql)
{
    // Comes before the rows are read, because the LINKS column looks its text up in this map.
    readLinkTexts();
    reopen(qryHVDefectList_, &sql);
    return qryHVDefectList_;
}

Dataset* TdmHalvorn::OpenDefectList(const TclsQueryDef& query)
{
    ControlsDisabled held(qryHVDefectList_);
    readLinkTexts();
    qryHVDefectList_->close();
    // Opened from a query object rather than a text. followDefectChange refreshes single rows only
    // while the list has one.
    qryHVDefectList_->setQuery(query);
    qryHVDefectList_->open();
    return qryHVDefectList_;
}

void TdmHalvorn::RefreshDefectList()
{
    readLinkTexts();
    reopen(qryHVDefectList_);
}

Dataset* TdmHalvorn::OpenDefect(int defectId)
{
    ControlsDisabled held(qryHVDefect_);
    // Opens all defects and then moves to the one asked for, so the user can go on to others from
    // there. OpenDefectByKey reads a single row instead, and none if the id does not exist.
    openDefects(QStringLiteral("SELECT * FROM HV_DEFECT"), {});
    qryHVDefect_->locate(QStringLiteral("HV_DEFECT_ID"), defectId);
    return qryHVDefect_;
}

Dataset* TdmHalvorn::OpenDefectByKey(int defectId)
{
    ControlsDisabled held(qryHVDefect_);
    openDefects(QStringLiteral("select * from HV_DEFECT where HV_DEFECT_ID = :HV_DEFECT_ID"), defectId);
    return qryHVDefect_;
}

void TdmHalvorn::openDefects(const QString& sql, const QVariant& key)
{
    // The editor's look-ups and drop-down lists read from these.
    openIfClosed(qryHVUser_);
    openIfClosed(qryHVCode_);
    // The code dataset is shared and may still be filtered from another use, while the drop-down
    // lists need codes of several types.
    qryHVCode_->setFiltered(false);
    openIfClosed(qryHVBuild_);
    qryHVDefect_->close();
    qryHVDefect_->setSql(sql);
    // OpenDefect passes an invalid QVariant, as its text has no parameter to fill.
    if (key.isValid())
        qryHVDefect_->setParameter(QStringLiteral("HV_DEFECT_ID"), key);
    qryHVDefect_->open();
}

Dataset* TdmHalvorn::RefreshComments()
{
    // Reads the comments of the current defect again; the master source is unchanged by this.
    reopen(qryHVComment_);
    return qryHVComment_;
}

Dataset* TdmHalvorn::RefreshAttachments()
{
    reopen(qryHVAttachment_);
    return qryHVAttachment_;
}

Dataset* TdmHalvorn::RefreshHistory()
{
    // The dataset is closed first and opened only if the project has the history table, so the
    // returned dataset may be inactive and the caller has to allow for that. The text is set only
    // when it differs from the present one.
    ControlsDisabled held(qryHVHistory_);
    qryHVHistory_->close();
    if (history_.available(*ADOCE_)) {
        // Its text is the engine's, known once the project is open.
        const QString sql = DefectHistory::selectSql(ADOCE_->engine(), history_.keepsShownTexts(*ADOCE_));
        if (qryHVHistory_->sql() != sql)
            qryHVHistory_->setSql(sql);
        qryHVHistory_->open();
    }
    return qryHVHistory_;
}

Dataset* TdmHalvorn::RefreshLinks()
{
    // As with the history, the dataset stays closed when the project has no table for links. Its
    // text was already set in the constructor.
    ControlsDisabled held(qryHVLink_);
    qryHVLink_->close();
    if (links_.available(*ADOCE_))
        qryHVLink_->open();
    return qryHVLink_;
}

void TdmHalvorn::NotifyDefectChanged(int defectId, DefectChange change)
{
    // The module's own slot is connected directly within its thread, so the list row has been
    // dealt with by the time this returns.
    emit defectChanged(defectId, change);
}

// Brings one row of the open defect list up to date instead of reading the whole list. New and
// changed defects are treated alike, so the kind of change is not used.
void TdmHalvorn::followDefectChange(int defectId, DefectChange)
{
    Dataset* list = qryHVDefectList_;
    // Passes over a list that is closed, has no query object, or is in the middle of an edit that
    // a refresh would disturb.
    if (!list->active() || !list->query() || list->editing())
        return;
    // The save is complete whatever this read meets: its error is told, never handed to the save.
    try {
        // A link added or removed changes the defect's Links cell, which the row's read does not bring.
        const QString links = DefectLinks::summary(links_.linksOf(*ADOCE_, defectId));
        // A defect that loses its last link has its entry removed, not emptied, so the map holds
        // only defects with links. Done before refreshRow, so that the refreshed row finds the new
        // text.
        if (links.isEmpty())
            linkTexts_.remove(defectId);
        else
            linkTexts_.insert(defectId, links);
        // The condition is added to the query's own statement, so it relies on HV_DEFECT being
        // called d there.
        list->refreshRow(QStringLiteral("HV_DEFECT_ID"), QStringLiteral("d.HV_DEFECT_ID = :HV_ROW_KEY"),
                         defectId);
    } catch (const std::exception& e) {
        // Without a reporter the text goes to the Qt log; it is passed through "%s" so that
        // percent signs in it are not read as format codes.
        if (ErrorReporter* reporter = list->errorReporter())
            reporter->report(e);
        else
            qWarning("%s", e.what());
    }
}

// Adds the build as a row of the shared dataset, so an open build list shows it at once. It does
// not open that dataset itself; OpenBuilds does. The logged-in user and the present local time are
// recorded as its maker and date.
void TdmHalvorn::AddBuild(const QString& buildNumber)
{
    ControlsDisabled held(qryHVBuild_);
    qryHVBuild_->append();
    try {
        qryHVBuild_->fieldByName(QStringLiteral("BUILD_NUMBER_TXT")).setAsString(buildNumber);
        qryHVBuild_->fieldByName(QStringLiteral("BUILD_USER_ID")).setAsInteger(userId_);
        qryHVBuild_->fieldByName(QStringLiteral("BUILD_DATETIME"))
            .setAsDateTime(QDateTime::currentDateTime());
        qryHVBuild_->post();
    } catch (...) {
        // A refused build must not linger as a pending row of the shared build list.
        qryHVBuild_->cancel();
        // The first error goes on to the caller, who learns from it that the build was not added.
        throw;
    }
}

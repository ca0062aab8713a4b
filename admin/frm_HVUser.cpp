#include "admin/frm_HVUser.h"

#include "admin/ListEditPanel.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/project/PasswordHash.h"
#include "data/project/UserRoles.h"
#include "data/project/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/ImageList.h"
#include "ui/MessageDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <exception>
#include <memory>

namespace {

const char* const kLoginRequired = "A login name is required.";

// The boxes take 50 characters, the name columns' size; the password column is wider only because
// it holds the hash.
constexpr int kNameLength = 50;
constexpr int kPasswordLength = PasswordHash::kMaxLength;

// Stands in for a stored password in the masked box. The character is one no keyboard types, so
// none of it can be mistaken for typed text.
constexpr char16_t kPlaceholderChar = 0xE000;
constexpr int kPlaceholderLength = 8;

const QString kLoginField = QStringLiteral("USER_LOGIN_NAME");
const QString kFullNameField = QStringLiteral("USER_FULL_NAME");
const QString kPasswordField = QStringLiteral("USER_PASSWORD");

const char* const kRoleTip = "Administrators keep the users, codes and builds as well; Members the defects, "
                             "comments, attachments and named queries; Viewers read, find, query, export "
                             "and print.";

} // namespace

TfrmHVUser::TfrmHVUser(QWidget* owner, TdmHalvorn* dm) : Form(owner), dm_(dm)
{
    setObjectName(QStringLiteral("frmHVUser"));
    setWindowTitle(QStringLiteral("Users"));
    setFixedClientSize(417, 370);
    setPosition(Position::OwnerFormCenter);

    ilMain = &ImageList::listEdit();
    alMain = new ActionList(this);
    alMain->setImages(ilMain);
    const ListEditPanel::Actions actions = ListEditPanel::addActions(*alMain);

    dsHVUser = named(new DataSource(this), "dsHVUser");

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(4, 4, 409, 326);
    tsUsers = ListEditPanel::addOnlyPage(PageControl1, "tsUsers");

    dbgHVUser = named(new DBGrid(tsUsers), "dbgHVUser");
    dbgHVUser->setGeometry(4, 4, 364, 176);
    dbgHVUser->setDataSource(dsHVUser);
    // The designed widths together are wider than the grid: the full name takes what the login leaves.
    dbgHVUser->setStretchColumn(kFullNameField);

    btnNew = speedButton(tsUsers, "btnNew", actions.actNew, 372, 4);
    btnEdit = speedButton(tsUsers, "btnEdit", actions.actEdit, 372, 31);
    btnDelete = speedButton(tsUsers, "btnDelete", actions.actDelete, 372, 58);

    lblFullName = label(tsUsers, "lblFullName", "Full Name:", 8, 188);
    txtFullName = editBox(tsUsers, "txtFullName", kNameLength, 84, 188);
    btnSave = speedButton(tsUsers, "btnSave", actions.actSave, 292, 187);
    btnCancel = speedButton(tsUsers, "btnCancel", actions.actCancel, 319, 187);

    lblLoginName = label(tsUsers, "lblLoginName", "Login Name", 8, 216);
    txtLoginName = editBox(tsUsers, "txtLoginName", kNameLength, 84, 216);
    chkActive = named(new QCheckBox(QStringLiteral("Active?"), tsUsers), "chkActive");
    chkActive->setGeometry(292, 217, 100, 20);

    lblPassword = label(tsUsers, "lblPassword", "Password:", 8, 244);
    txtPassword = editBox(tsUsers, "txtPassword", kPasswordLength, 84, 244);
    txtPassword->setEchoMode(QLineEdit::Password);
    connect(txtPassword, &QLineEdit::textEdited, this, &TfrmHVUser::passwordEdited);
    chkLocked = named(new QCheckBox(QStringLiteral("Locked"), tsUsers), "chkLocked");
    chkLocked->setGeometry(292, 245, 100, 20);

    lblRole = label(tsUsers, "lblRole", "Role:", 8, 272);
    cbxRole = named(new QComboBox(tsUsers), "cbxRole");
    cbxRole->setGeometry(84, 271, 200, 22);
    for (const ProjectRoles::Role role : ProjectRoles::all())
        cbxRole->addItem(ProjectRoles::name(role), int(role));
    cbxRole->setCurrentIndex(-1);
    cbxRole->setEnabled(false);
    cbxRole->setToolTip(QString::fromLatin1(kRoleTip));
    lblRole->setBuddy(cbxRole);

    lblDuplicates = named(new QLabel(tsUsers), "lblDuplicates");
    lblDuplicates->setGeometry(8, 298, 392, 30);
    lblDuplicates->setWordWrap(true);
    lblDuplicates->setTextFormat(Qt::PlainText);

    btnClose = named(new QPushButton(this), "btnClose");
    btnClose->setGeometry(334, 338, 75, 25);
    bindButton(btnClose, actions.actClose);

    setTabOrder(dbgHVUser, txtFullName);
    setTabOrder(txtFullName, txtLoginName);
    setTabOrder(txtLoginName, txtPassword);
    setTabOrder(txtPassword, chkActive);
    setTabOrder(chkActive, chkLocked);
    setTabOrder(chkLocked, cbxRole);
    setTabOrder(cbxRole, btnClose);

    ListEditPanel::Hooks hooks;
    hooks.validateRecord = [this] {
        return ValidateRecord();
    };
    hooks.writeFields = [this](Dataset& list) {
        WriteRecord(list);
    };
    hooks.newRecord = [this] {
        chkActive->setChecked(true);
        chkLocked->setChecked(false);
        cbxRole->setCurrentIndex(cbxRole->findData(int(ProjectRoles::Role::Member)));
    };
    hooks.editRecord = [this] {
        editRecord();
    };
    hooks.editModeSet = [this](bool editing) {
        cbxRole->setEnabled(editing);
    };
    hooks.recordShown = [this](Dataset* list) {
        showPassword(list);
        showRole(list);
        showDuplicates();
    };
    hooks.canDelete = [this](Dataset&) {
        return !currentIsAdmin();
    };
    panel_ = new ListEditPanel(this, dsHVUser, dbgHVUser, actions, std::move(hooks));
    panel_->addBox(txtFullName, kFullNameField);
    panel_->addBox(txtLoginName, kLoginField);
    panel_->addBox(txtPassword);
    panel_->addCheckBox(chkActive, QStringLiteral("ACTIVE_FLAG"));
    panel_->addCheckBox(chkLocked, QStringLiteral("LOCKED_FLAG"));
}

TfrmHVUser::~TfrmHVUser()
{
    // The panel cancels a pending row while the boxes it fills still exist.
    delete panel_;
}

void TfrmHVUser::ShowUsersWindow(QWidget* owner, TdmHalvorn* dm)
{
    auto window = std::make_unique<TfrmHVUser>(owner, dm);
    window->showModal();
}

bool TfrmHVUser::IsAdminLogin(const QString& loginName)
{
    return UserRoles::isAdminLogin(loginName);
}

void TfrmHVUser::formShow()
{
    if (dm_)
        dsHVUser->setDataSet(dm_->OpenUsers());
}

bool TfrmHVUser::closeQuery()
{
    return panel_->closeQuery();
}

bool TfrmHVUser::currentIsAdmin() const
{
    const Dataset* list = panel_->dataSet();
    return list && list->active() && !list->isEmpty() &&
           IsAdminLogin(list->fieldByName(kLoginField).asString());
}

void TfrmHVUser::editRecord()
{
    if (!currentIsAdmin())
        return;
    // Its password and flags may change, its names and role may not; the focus goes to the password.
    setEditingLook(txtFullName, false);
    setEditingLook(txtLoginName, false);
    cbxRole->setEnabled(false);
}

void TfrmHVUser::showRole(Dataset* list)
{
    if (!list || !dm_) {
        cbxRole->setCurrentIndex(-1);
        return;
    }
    // The row being added has no role stored yet: New chose its default.
    if (list->state() == Dataset::Insert)
        return;
    const ProjectRoles::Role role = dm_->UserRole(list->fieldByName(QStringLiteral("HV_USER_ID")).asInteger(),
                                                  list->fieldByName(kLoginField).asString());
    cbxRole->setCurrentIndex(cbxRole->findData(int(role)));
}

void TfrmHVUser::showDuplicates()
{
    QStringList groups;
    if (dm_ && dm_->ADOCE()->connected())
        for (const QStringList& names : dm_->DuplicateLogins())
            groups << QStringLiteral("\"%1\"").arg(names.join(QStringLiteral("\", \"")));
    lblDuplicates->setText(groups.isEmpty()
                               ? QString()
                               : QStringLiteral("The login cannot tell these names apart; rename all "
                                                "but one of each: %1.")
                                     .arg(groups.join(QStringLiteral("; "))));
}

// The stored password is a hash and is never shown. A row with a password shows a fixed placeholder
// in the masked box, a row without one shows nothing. "Unchanged" and "cleared" are told apart by
// whether the user edited the box since the row was shown: the first edit drops the placeholder as a
// whole and keeps only what was typed (so Backspace clears the box). On Save an unedited box keeps
// the stored password, an edited blank box stores null (the empty password), and any other text is
// stored as its hash. The placeholder itself is never written.
void TfrmHVUser::showPassword(Dataset* list)
{
    passwordEdited_ = false;
    showsStoredPassword_ = list && !list->fieldByName(kPasswordField).asString().isEmpty();
    txtPassword->setMaxLength(showsStoredPassword_ ? kPasswordLength + kPlaceholderLength : kPasswordLength);
    txtPassword->setText(showsStoredPassword_ ? QString(kPlaceholderLength, QChar(kPlaceholderChar))
                                              : QString());
}

void TfrmHVUser::passwordEdited()
{
    if (passwordEdited_)
        return;
    passwordEdited_ = true;
    if (!showsStoredPassword_)
        return;
    showsStoredPassword_ = false;
    QString typed = txtPassword->text();
    typed.remove(QChar(kPlaceholderChar));
    txtPassword->setMaxLength(kPasswordLength);
    txtPassword->setText(LeftCharacters(typed, kPasswordLength));
}

bool TfrmHVUser::ValidateRecord()
{
    try {
        if (!IsBlank(txtLoginName->text()))
            return true;
        MessageDlg(QString::fromLatin1(kLoginRequired), mtError, mbOK);
        if (txtLoginName->isEnabled() && txtLoginName->isVisible())
            txtLoginName->setFocus();
    } catch (const std::exception&) {
    }
    return false;
}

void TfrmHVUser::WriteRecord(Dataset& list)
{
    list.fieldByName(kLoginField).setAsString(txtLoginName->text());
    Field& fullName = list.fieldByName(kFullNameField);
    if (IsBlank(txtFullName->text()))
        fullName.clear();
    else
        fullName.setAsString(txtFullName->text());
    if (dm_ && dm_->ServerLogins()) {
        dm_->setPendingUserPassword(passwordEdited_ ? std::optional(txtPassword->text()) : std::nullopt);
    } else if (passwordEdited_) {
        Field& password = list.fieldByName(kPasswordField);
        if (IsBlank(txtPassword->text()))
            password.clear();
        else
            password.setAsString(PasswordHash::hash(txtPassword->text()));
    }
    list.fieldByName(QStringLiteral("ACTIVE_FLAG")).setAsString(ChooseText(chkActive->isChecked(), "Y", "N"));
    list.fieldByName(QStringLiteral("LOCKED_FLAG")).setAsString(ChooseText(chkLocked->isChecked(), "Y", "N"));
    if (dm_) {
        const QVariant role = cbxRole->currentData();
        dm_->setPendingUserRole(role.isValid() ? std::optional(ProjectRoles::Role(role.toInt()))
                                               : std::nullopt);
    }
}

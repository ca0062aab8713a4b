/*
 * Lets the user put together a defect query from ticked lists, a text, date ranges, link
 * conditions and sort columns, and keep such queries under names. ExecuteQuery is the way in: it
 * fills the dialog from the caller's query, shows it and turns the modal result into an Outcome.
 * SetQuery writes a TclsDefectQuery into the controls and Query reads one back, so the controls
 * themselves hold the query being edited. loadedName_ and loadedQuery_ record which named query
 * the controls were last matched with, while appliedName_ follows the name the caller came in with
 * through renames and deletions. Loading, saving, renaming and deleting go through NamedQueries,
 * and updateButtons brings the buttons into line afterwards.
 */
#include "app/frm_HVQuery.h"

#include "app/frm_HVReports.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/NamedQueries.h"
#include "data/query/QueryChoices.h"
#include "ui/Controls.h"
#include "ui/EditBox.h"
#include "ui/Guarded.h"
#include "ui/MessageDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Holds the value an item stands for, a code or an id as text. The item's own text is for display
// and may carry additions such as " (inactive)", so it must not be used to build a query.
constexpr int kValueRole = Qt::UserRole;

// The values come in the order of the list, not in the order they were ticked, so the same ticks
// give the same result each time.
QStringList checkedValues(const QListWidget* list)
{
    QStringList values;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            values << list->item(i)->data(kValueRole).toString();
    return values;
}

// For lists whose values are numbers. QString::toInt gives 0 for text that is not a number, so
// this must not be used on the code lists.
QList<int> checkedIds(const QListWidget* list)
{
    QList<int> ids;
    for (const QString& v : checkedValues(list))
        ids << v.toInt();
    return ids;
}

// Ticks the items of the values (codes compared without regard to case); a value the list lacks (a code or
// user removed since the query was saved) gets an item of its own, so nothing of the query is lost.
void checkValues(QListWidget* list, const QStringList& values)
{
    // Everything is unticked first; otherwise the ticks of the query shown before would be mixed
    // into the new one.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    for (const QString& value : values) {
        QListWidgetItem* found = nullptr;
        for (int i = 0; i < list->count() && !found; ++i)
            if (list->item(i)->data(kValueRole).toString().compare(value, Qt::CaseInsensitive) == 0)
                found = list->item(i);
        if (!found) {
            // Passing the list to the constructor appends the item at once and gives the list
            // ownership. A second spelling of the same value later in the loop therefore finds
            // this item: "AB" and "ab" end as one ticked entry.
            found = new QListWidgetItem(value, list);
            found->setData(kValueRole, value);
            found->setFlags(found->flags() | Qt::ItemIsUserCheckable);
        }
        found->setCheckState(Qt::Checked);
    }
}

// The counterpart of checkedIds: ids become the same text that the items hold under kValueRole, so
// checkValues can match them. The id 12 becomes "12" and comes back as 12.
QStringList idTexts(const QList<int>& ids)
{
    QStringList texts;
    for (const int id : ids)
        texts << QString::number(id);
    return texts;
}

// A null QDate stands for no limit on that side. The date in an unticked box is ignored, even
// though the box still shows one.
QDate dateOf(const QCheckBox* on, const QDateEdit* date)
{
    return on->isChecked() ? date->date() : QDate();
}

// The inverse of dateOf. The date box is enabled explicitly because toggled is not emitted when
// the tick stays as it was. For a null date the old value stays in the box, disabled.
void setDate(QCheckBox* on, QDateEdit* date, const QDate& value)
{
    on->setChecked(value.isValid());
    date->setEnabled(value.isValid());
    if (value.isValid())
        date->setDate(value);
}

} // namespace

// The data module must not be null and has to outlive the dialog, since the lists are filled
// through it here and the named queries are read through it later. The lists must be full before
// SetQuery runs, or checkValues would add a bare item for each value it could not find.
TfrmHVQuery::TfrmHVQuery(QWidget* owner, TdmHalvorn* dataModule) : Form(owner), dm_(dataModule)
{
    setObjectName(QStringLiteral("frmHVQuery"));
    setWindowTitle(QStringLiteral("Query"));

    clbStatus = checkList("clbStatus");
    clbSeverity = checkList("clbSeverity");
    clbPriority = checkList("clbPriority");
    clbResolution = checkList("clbResolution");
    clbModule = checkList("clbModule");
    clbAssignedTo = checkList("clbAssignedTo");
    clbFoundBy = checkList("clbFoundBy");
    clbFoundInBuild = checkList("clbFoundInBuild");
    clbFixedInBuild = checkList("clbFixedInBuild");
    // Ties each code list to the type its codes are read by. Another code list needs an entry
    // here, one in the layout table below, and its lines in Query and SetQuery.
    const struct
    {
        QListWidget* list;
        const char* type;
    } codeLists[] = {{clbStatus, "STAT"},
                     {clbSeverity, "SEVR"},
                     {clbPriority, "PRIO"},
                     {clbResolution, "RESL"},
                     {clbModule, "MODL"}};
    Connection& connection = *dm_->ADOCE();
    for (const auto& c : codeLists)
        fillChecks(c.list, QueryChoices::codes(connection, QLatin1String(c.type)), true);
    // Read once and used for two lists, as are the builds below. The values must be ids written as
    // numbers, because Query reads these four lists through checkedIds.
    const QList<QueryChoices::Choice> users = QueryChoices::users(connection);
    fillChecks(clbAssignedTo, users, false);
    fillChecks(clbFoundBy, users, false);
    const QList<QueryChoices::Choice> builds = QueryChoices::builds(connection);
    fillChecks(clbFoundInBuild, builds, false);
    fillChecks(clbFixedInBuild, builds, false);

    txtText = named(new EditBox(this), "txtText");
    txtText->setMaxLength(255);
    // The box and the date are passed as references to the pointers so that the lambda can set the
    // members themselves.
    const auto dateControls = [this](const char* check, const char* caption, const char* edit,
                                     QCheckBox*& box, QDateEdit*& date) {
        box = named(new QCheckBox(QString::fromLatin1(caption), this), check);
        date = named(new QDateEdit(QDate::currentDate(), this), edit);
        date->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        date->setCalendarPopup(true);
        date->setEnabled(false);
        // Connected after the date has its first value and format. updateButtons uses the label
        // and buttons made further down, so nothing may change these controls before the
        // constructor reaches its end.
        connect(box, &QCheckBox::toggled, date, &QWidget::setEnabled);
        connect(box, &QCheckBox::toggled, this, [this] { updateButtons(); });
        connect(date, &QDateEdit::dateChanged, this, [this] { updateButtons(); });
    };
    dateControls("chkCreatedFrom", "from", "dtpCreatedFrom", chkCreatedFrom, dtpCreatedFrom);
    dateControls("chkCreatedTo", "to", "dtpCreatedTo", chkCreatedTo, dtpCreatedTo);
    dateControls("chkUpdatedFrom", "from", "dtpUpdatedFrom", chkUpdatedFrom, dtpUpdatedFrom);
    dateControls("chkUpdatedTo", "to", "dtpUpdatedTo", chkUpdatedTo, dtpUpdatedTo);
    // A project without links yet has none to ask about.
    const bool links = dm_->Links().available(connection);
    // A disabled box can still be ticked by SetQuery and is still read by Query, so a query that
    // asks about links keeps that condition on its way through the dialog.
    const auto linkCheck = [this, links](const char* name, const char* caption) {
        QCheckBox* box = named(new QCheckBox(QString::fromLatin1(caption), this), name);
        box->setEnabled(links);
        connect(box, &QCheckBox::toggled, this, [this] { updateButtons(); });
        return box;
    };
    chkBlockedByOpen = linkCheck("chkBlockedByOpen", "is blocked by an open defect");
    chkBlocks = linkCheck("chkBlocks", "blocks");
    chkDuplicate = linkCheck("chkDuplicate", "is a duplicate");
    chkHasLinks = linkCheck("chkHasLinks", "has links");

    const Dataset* list = dm_->qryHVDefectList();
    // Counts from 1 for the object names only; the lists count from 0, so "cbxSort1" is
    // cbxSort[0].
    for (int k = 1; k <= TclsDefectQuery::kMaxSortKeys; ++k) {
        auto* column = new QComboBox(this);
        column->setObjectName(QStringLiteral("cbxSort%1").arg(k));
        // The empty value at index 0 means no column. Query skips it, and SetQuery falls back to
        // index 0 when a key is absent or its column is not offered.
        column->addItem(QStringLiteral("(none)"), QString());
        for (int i = 0; i < list->fieldCount(); ++i)
            if (const Field* f = list->field(i); f->visible())
                column->addItem(f->displayLabel(), f->fieldName());
        auto* direction = new QComboBox(this);
        direction->setObjectName(QStringLiteral("cbxSortDirection%1").arg(k));
        // The order is relied on: index 1 is Descending both in Query and in SetQuery.
        direction->addItems({QStringLiteral("Ascending"), QStringLiteral("Descending")});
        cbxSort << column;
        cbxSortDirection << direction;
    }

    lstQueries = named(new QListWidget(this), "lstQueries");
    txtQueryName = named(new EditBox(this), "txtQueryName");
    txtQueryName->setMaxLength(NamedQueries::kMaxNameLength);
    txtQueryName->setPlaceholderText(QStringLiteral("Name"));
    btnSaveAs = named(new QPushButton(QStringLiteral("Save As"), this), "btnSaveAs");
    btnRename = named(new QPushButton(QStringLiteral("Rename"), this), "btnRename");
    btnDelete = named(new QPushButton(QStringLiteral("Delete"), this), "btnDelete");
    btnClear = named(new QPushButton(QStringLiteral("Clear"), this), "btnClear");
    btnClear->setToolTip(QStringLiteral("Show the whole list again (Ctrl+Shift+L in the main window)"));
    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    lblProblem = named(new QLabel(this), "lblProblem");
    lblProblem->setTextFormat(Qt::PlainText);
    // A query is loaded on a click and not on a mere change of row. ReloadQueryNames changes the
    // row in code, and loading then would overwrite the conditions the user is editing.
    connect(lstQueries, &QListWidget::itemClicked, this,
            [this] { runGuarded([this] { LoadChosenQuery(); }); });
    connect(lstQueries, &QListWidget::itemDoubleClicked, this, [this] {
        runGuarded([this] { LoadChosenQuery(); });
        if (problem().isEmpty())
            setModalResult(mrOk);
    });
    connect(lstQueries, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(txtQueryName, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    connect(btnSaveAs, &QPushButton::clicked, this, [this] { runGuarded([this] { SaveQueryAs(); }); });
    connect(btnRename, &QPushButton::clicked, this, [this] { runGuarded([this] { RenameQuery(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { runGuarded([this] { DeleteQuery(); }); });
    setButtonModalResult(btnOK, mrOk);
    // Clear ends the dialog as well; mrAbort is what ExecuteQuery turns into Outcome::Cleared.
    setButtonModalResult(btnClear, mrAbort);
    setButtonModalResult(btnCancel, mrCancel);
    setCancelButton(btnCancel);
    setDefaultButton(btnOK);

    // Layout: the conditions in three rows of three lists, the text and dates, the order; the named
    // queries at the right; the buttons below.
    auto* conditions = new QGroupBox(QStringLiteral("Show the defects whose"), this);
    auto* grid = new QGridLayout(conditions);
    const struct
    {
        QListWidget* list;
        const char* caption;
    } lists[] = {{clbStatus, "&Status is"},           {clbSeverity, "Se&verity is"},
                 {clbPriority, "&Priority is"},       {clbResolution, "&Resolution is"},
                 {clbModule, "&Module is"},           {clbAssignedTo, "&Assigned to"},
                 {clbFoundBy, "Found &by"},           {clbFoundInBuild, "Found in b&uild"},
                 {clbFixedInBuild, "F&ixed in build"}};
    // Each row of three lists takes two grid rows, captions above and lists below. For i = 7, the
    // "Found in build" list, the caption goes to row 4 and the list to row 5, both in column 1.
    // The nine lists fill rows 0 to 5, which is why the text starts at row 6. Only the list rows
    // stretch.
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(QString::fromLatin1(lists[i].caption), conditions);
        // The buddy lets the letter after the & in the caption move the focus to the list, so
        // these letters should stay different from one another.
        label->setBuddy(lists[i].list);
        grid->addWidget(label, (i / 3) * 2, i % 3);
        grid->addWidget(lists[i].list, (i / 3) * 2 + 1, i % 3);
        grid->setRowStretch((i / 3) * 2 + 1, 1);
    }
    auto* textLabel = new QLabel(QStringLiteral("Summary or details &contain"), conditions);
    textLabel->setBuddy(txtText);
    grid->addWidget(textLabel, 6, 0);
    grid->addWidget(txtText, 6, 1, 1, 2);
    const auto dateRow = [&](int row, const char* caption, QCheckBox* fromBox, QDateEdit* from,
                             QCheckBox* toBox, QDateEdit* to) {
        auto* line = new QHBoxLayout;
        line->addWidget(fromBox);
        line->addWidget(from);
        line->addWidget(toBox);
        line->addWidget(to);
        line->addStretch();
        grid->addWidget(new QLabel(QString::fromLatin1(caption), conditions), row, 0);
        grid->addLayout(line, row, 1, 1, 2);
    };
    dateRow(7, "Created", chkCreatedFrom, dtpCreatedFrom, chkCreatedTo, dtpCreatedTo);
    dateRow(8, "Last updated", chkUpdatedFrom, dtpUpdatedFrom, chkUpdatedTo, dtpUpdatedTo);
    auto* linkLine = new QHBoxLayout;
    for (QCheckBox* box : {chkBlockedByOpen, chkBlocks, chkDuplicate, chkHasLinks})
        linkLine->addWidget(box);
    linkLine->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Links"), conditions), 9, 0);
    grid->addLayout(linkLine, 9, 1, 1, 2);

    auto* order = new QGroupBox(QStringLiteral("Sorted by"), this);
    auto* orderLine = new QHBoxLayout(order);
    for (int k = 0; k < TclsDefectQuery::kMaxSortKeys; ++k) {
        if (k > 0)
            orderLine->addWidget(new QLabel(QStringLiteral("then"), order));
        orderLine->addWidget(cbxSort[k], 1);
        orderLine->addWidget(cbxSortDirection[k]);
    }

    auto* saved = new QGroupBox(QStringLiteral("Named queries"), this);
    auto* savedColumn = new QVBoxLayout(saved);
    savedColumn->addWidget(lstQueries, 1);
    savedColumn->addWidget(txtQueryName);
    auto* savedButtons = new QHBoxLayout;
    savedButtons->addWidget(btnSaveAs);
    savedButtons->addWidget(btnRename);
    savedButtons->addWidget(btnDelete);
    savedColumn->addLayout(savedButtons);

    auto* left = new QVBoxLayout;
    left->addWidget(conditions, 1);
    left->addWidget(order);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 3);
    body->addWidget(saved, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClear);
    buttons->addWidget(lblProblem, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // The hint is taken once all controls are in the layout. The window opens at 900 by 600 or
    // larger: a hint of 1000 by 550 gives 1000 by 600.
    const QSize needed = layout->sizeHint();
    setClientSize(std::max(900, needed.width()), std::max(600, needed.height()));
    setPosition(Position::OwnerFormCenter);
    ReloadQueryNames();
    updateButtons();
}

QListWidget* TfrmHVQuery::checkList(const char* name)
{
    return named(new QListWidget(this), name);
}

// Codes show their description with the code beside; inactive codes and users are marked. The list is
// tall enough for ten entries.
void TfrmHVQuery::fillChecks(QListWidget* list, const QList<QueryChoices::Choice>& choices, bool codes)
{
    for (const QueryChoices::Choice& c : choices) {
        // A choice without a text shows its value. With codes set, the text "Minor" and the value
        // "MIN" show as "Minor (MIN)"; when both are the same, the value is not repeated. For
        // users and builds the value is an id, so it is left out.
        QString text = c.text.isEmpty() ? c.value
                       : codes && c.text.compare(c.value) != 0
                           ? QStringLiteral("%1 (%2)").arg(c.text, c.value)
                           : c.text;
        if (!c.active)
            text += QStringLiteral(" (inactive)");
        auto* item = new QListWidgetItem(text, list);
        item->setData(kValueRole, c.value);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // An empty list has no row to measure: sizeHintForRow(0) would give -1. A checkable item
    // stands in for the measurement and is deleted afterwards, which also takes it out of the
    // list. For a filled list probe is null and the delete does nothing.
    auto* probe = list->count() == 0 ? new QListWidgetItem(QStringLiteral("X"), list) : nullptr;
    if (probe)
        probe->setFlags(probe->flags() | Qt::ItemIsUserCheckable);
    // With a row of 18 pixels and a frame of 1, this gives 10 * 18 + 2 * 1 = 182 pixels. All rows
    // are taken to be as high as the first.
    list->setMinimumHeight(10 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    delete probe;
}

// query and name carry values both in and out. Applied replaces both, Cleared leaves both as they
// were for the caller to deal with, and Cancelled leaves the query but may still change the name.
TfrmHVQuery::Outcome TfrmHVQuery::ExecuteQuery(QWidget* owner, TdmHalvorn* dataModule, TclsDefectQuery& query,
                                               QString& name)
{
    auto dialog = std::make_unique<TfrmHVQuery>(owner, dataModule);
    dialog->SetQuery(query);
    dialog->loadedName_ = name;
    dialog->loadedQuery_ = query;
    // Kept apart from loadedName_, which changes as soon as another query is loaded, while this
    // one must go on naming the query the caller has in use.
    dialog->appliedName_ = name;
    const int result = dialog->showModal();
    if (result == mrAbort)
        return Outcome::Cleared;
    if (result != mrOk) {
        // Renaming and deleting take effect at once and are not undone by Cancel. The caller
        // therefore gets the new name, or an empty one if its named query was deleted.
        name = dialog->appliedName_;
        return Outcome::Cancelled;
    }
    query = dialog->Query();
    // Empty when the conditions no longer match the named query, so an edited query is not passed
    // off under the old name.
    name = dialog->QueryName();
    return Outcome::Applied;
}

TclsDefectQuery TfrmHVQuery::Query() const
{
    TclsDefectQuery q;
    q.Statuses = checkedValues(clbStatus);
    q.Severities = checkedValues(clbSeverity);
    q.Priorities = checkedValues(clbPriority);
    q.Resolutions = checkedValues(clbResolution);
    q.Modules = checkedValues(clbModule);
    q.AssignedUsers = checkedIds(clbAssignedTo);
    q.CreateUsers = checkedIds(clbFoundBy);
    q.FoundInBuilds = checkedIds(clbFoundInBuild);
    q.FixedInBuilds = checkedIds(clbFixedInBuild);
    q.Text = txtText->text();
    q.CreatedFrom = dateOf(chkCreatedFrom, dtpCreatedFrom);
    q.CreatedTo = dateOf(chkCreatedTo, dtpCreatedTo);
    q.UpdatedFrom = dateOf(chkUpdatedFrom, dtpUpdatedFrom);
    q.UpdatedTo = dateOf(chkUpdatedTo, dtpUpdatedTo);
    q.BlockedByOpen = chkBlockedByOpen->isChecked();
    q.Blocks = chkBlocks->isChecked();
    q.Duplicate = chkDuplicate->isChecked();
    q.HasLinks = chkHasLinks->isChecked();
    for (int k = 0; k < cbxSort.size(); ++k) {
        const QString column = cbxSort[k]->currentData().toString();
        // A column counts once, with the direction of its first appearance, and empty choices
        // close up. With "(none)", A ascending and A descending in the boxes, the result is the
        // single key A ascending.
        const bool taken = std::any_of(q.SortKeys.begin(), q.SortKeys.end(),
                                       [&](const auto& key) { return key.Column == column; });
        if (!column.isEmpty() && !taken)
            q.SortKeys.append({column, cbxSortDirection[k]->currentIndex() == 1});
    }
    return q;
}

// Ticks and dates emit their signals along the way, so updateButtons may run while the controls
// are half filled; the later changes bring it up to date. The name fields are not touched here,
// which leaves the caller to set them.
void TfrmHVQuery::SetQuery(const TclsDefectQuery& q)
{
    checkValues(clbStatus, q.Statuses);
    checkValues(clbSeverity, q.Severities);
    checkValues(clbPriority, q.Priorities);
    checkValues(clbResolution, q.Resolutions);
    checkValues(clbModule, q.Modules);
    checkValues(clbAssignedTo, idTexts(q.AssignedUsers));
    checkValues(clbFoundBy, idTexts(q.CreateUsers));
    checkValues(clbFoundInBuild, idTexts(q.FoundInBuilds));
    checkValues(clbFixedInBuild, idTexts(q.FixedInBuilds));
    txtText->setText(q.Text);
    setDate(chkCreatedFrom, dtpCreatedFrom, q.CreatedFrom);
    setDate(chkCreatedTo, dtpCreatedTo, q.CreatedTo);
    setDate(chkUpdatedFrom, dtpUpdatedFrom, q.UpdatedFrom);
    setDate(chkUpdatedTo, dtpUpdatedTo, q.UpdatedTo);
    chkBlockedByOpen->setChecked(q.BlockedByOpen);
    chkBlocks->setChecked(q.Blocks);
    chkDuplicate->setChecked(q.Duplicate);
    chkHasLinks->setChecked(q.HasLinks);
    for (int k = 0; k < cbxSort.size(); ++k) {
        const bool has = k < q.SortKeys.size();
        // findData gives -1 for a column that is not in the box, such as one no longer visible,
        // and std::max turns that into 0, the "(none)" entry. Keys beyond the number of boxes are
        // not shown and so are missing from the next Query().
        const int index = has ? cbxSort[k]->findData(q.SortKeys[k].Column) : 0;
        cbxSort[k]->setCurrentIndex(std::max(0, index));
        cbxSortDirection[k]->setCurrentIndex(has && q.SortKeys[k].Descending ? 1 : 0);
    }
}

// The name holds only while the controls still give the query that was loaded or saved under it.
// Ticking one more status makes this empty, and unticking it again brings the name back.
QString TfrmHVQuery::QueryName() const
{
    return !loadedName_.isEmpty() && Query() == loadedQuery_ ? loadedName_ : QString();
}

// The current item of a list can be one that is not selected, so both are asked for. An empty
// result means that no query is chosen.
QString TfrmHVQuery::chosenName() const
{
    const QListWidgetItem* item = lstQueries->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

// A range is wrong only when both ends are ticked and the first lies after the second. From and to
// on the same day is accepted. When both ranges are wrong, the Created range is reported first.
QString TfrmHVQuery::problem() const
{
    const auto reversed = [](const QCheckBox* fromOn, const QDateEdit* from, const QCheckBox* toOn,
                             const QDateEdit* to) {
        return fromOn->isChecked() && toOn->isChecked() && from->date() > to->date();
    };
    if (reversed(chkCreatedFrom, dtpCreatedFrom, chkCreatedTo, dtpCreatedTo))
        return QStringLiteral("The Created range starts after it ends.");
    if (reversed(chkUpdatedFrom, dtpUpdatedFrom, chkUpdatedTo, dtpUpdatedTo))
        return QStringLiteral("The Last updated range starts after it ends.");
    return {};
}

// Works everything out afresh from the controls, so it can be called at any time once the
// constructor has made them all. Reversed dates block OK and Save As, but renaming and deleting do
// not depend on the conditions.
void TfrmHVQuery::updateButtons()
{
    const bool chosen = !chosenName().isEmpty();
    const bool nameGiven = !txtQueryName->text().trimmed().isEmpty();
    const QString why = problem();
    lblProblem->setText(why);
    btnOK->setEnabled(why.isEmpty());
    // Named queries are kept by Members and Administrators; a Viewer applies them.
    const QString table = QStringLiteral("HV_QUERY");
    const bool mayKeep = !dm_ || dm_->May(table, ProjectRoles::Update);
    btnSaveAs->setEnabled(mayKeep && nameGiven && why.isEmpty());
    // The comparison respects case, so changing "open" to "Open" counts as a new name.
    btnRename->setEnabled(mayKeep && chosen && nameGiven && txtQueryName->text() != chosenName());
    btnDelete->setEnabled(mayKeep && chosen);
    if (!mayKeep) {
        btnSaveAs->setToolTip(dm_->Refusal(table, ProjectRoles::Insert));
        btnRename->setToolTip(dm_->Refusal(table, ProjectRoles::Update));
        btnDelete->setToolTip(dm_->Refusal(table, ProjectRoles::Delete));
    }
}

void TfrmHVQuery::ReloadQueryNames()
{
    // Has to be read before clear(), which deletes the items and the selection with them.
    const QString chosen = chosenName();
    lstQueries->clear();
    lstQueries->addItems(NamedQueries(*dm_->ADOCE(), dm_->UserId()).Names());
    for (int i = 0; i < lstQueries->count(); ++i)
        if (lstQueries->item(i)->text().compare(chosen, Qt::CaseInsensitive) == 0)
            lstQueries->setCurrentRow(i);
    // Needed when no row is selected again, since the buttons must then follow the empty choice.
    updateButtons();
}

void TfrmHVQuery::LoadChosenQuery()
{
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    const std::optional<TclsDefectQuery> query = NamedQueries(*dm_->ADOCE(), dm_->UserId()).Load(name);
    if (!query) {
        // The list was out of date, so it is read again before the message appears. The conditions
        // in the controls stay as they were.
        ReloadQueryNames();
        MessageDlg(QStringLiteral("There is no query named \"%1\" any more.").arg(name), mtError, mbOK);
        return;
    }
    SetQuery(*query);
    loadedName_ = name;
    // Read back from the controls rather than copied from *query. SetQuery may merge spellings or
    // drop an unknown sort column, and comparing with the stored form would then make an untouched
    // query look edited.
    loadedQuery_ = Query();
    txtQueryName->setText(name);
}

void TfrmHVQuery::SaveQueryAs()
{
    const QString name = txtQueryName->text().trimmed();
    if (const QString problem = NamedQueries::NameProblem(name); !problem.isEmpty()) {
        MessageDlg(problem, mtError, mbOK);
        return;
    }
    NamedQueries queries(*dm_->ADOCE(), dm_->UserId());
    // Saving over another spelling of a name keeps the stored spelling, so that is the one named.
    const std::optional<QString> stored = queries.StoredName(name);
    // The question comes only when the name is already in use; any answer but Yes leaves the
    // stored query and the dialog unchanged.
    if (stored &&
        MessageDlg(QStringLiteral("There is already a query named \"%1\".  Replace it?").arg(*stored),
                   mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    queries.Save(name, Query(), TfrmHVReports::RememberedChoices(*dm_));
    loadedName_ = stored.value_or(name);
    loadedQuery_ = Query();
    // The reload selects the query that was chosen before, so the loop below moves the choice to
    // the one just saved. It ignores case because the list may show the stored spelling instead of
    // the typed one.
    ReloadQueryNames();
    for (int i = 0; i < lstQueries->count(); ++i)
        if (lstQueries->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            lstQueries->setCurrentRow(i);
}

void TfrmHVQuery::RenameQuery()
{
    const QString name = chosenName();
    const QString newName = txtQueryName->text().trimmed();
    if (name.isEmpty())
        return;
    if (const QString problem = NamedQueries::NameProblem(newName); !problem.isEmpty()) {
        MessageDlg(problem, mtError, mbOK);
        return;
    }
    // If this throws, the lines below are skipped and both remembered names still match what is
    // stored.
    NamedQueries(*dm_->ADOCE(), dm_->UserId()).Rename(name, newName);
    if (loadedName_.compare(name, Qt::CaseInsensitive) == 0)
        loadedName_ = newName;
    if (appliedName_.compare(name, Qt::CaseInsensitive) == 0)
        appliedName_ = newName;
    // ReloadQueryNames finds the chosen row by its text. Without the new text here it would look
    // for the old name, which is gone, and the renamed query would lose its selection.
    lstQueries->currentItem()->setText(newName);
    ReloadQueryNames();
}

void TfrmHVQuery::DeleteQuery()
{
    const QString name = chosenName();
    // The question is asked only when a query is chosen, as an empty name ends the test first.
    if (name.isEmpty() || MessageDlg(QStringLiteral("Are you sure you wish to delete this record?"),
                                     mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    NamedQueries(*dm_->ADOCE(), dm_->UserId()).Remove(name);
    // Only the name is forgotten. The conditions stay in the controls and can still be applied, as
    // a query without a name, or saved again.
    if (loadedName_.compare(name, Qt::CaseInsensitive) == 0)
        loadedName_.clear();
    if (appliedName_.compare(name, Qt::CaseInsensitive) == 0)
        appliedName_.clear();
    // Emptying the box also switches off Save As and Rename through textChanged, until a new name
    // is typed.
    txtQueryName->clear();
    ReloadQueryNames();
}

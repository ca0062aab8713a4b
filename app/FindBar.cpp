/*
 * Searches the texts that the list's visible columns show and makes the row found the dataset's
 * current one. Typing goes through typed and the window's find actions are meant to go on from
 * there; both meet in FindText, where fromNext tells them apart. typed uses lastFound_ to notice
 * that the user has moved and typingFrom_ to go back when the longer text finds nothing. The index
 * of texts in search_ lasts until closeBar or forget clears it.
 */
#include "app/FindBar.h"

#include "app/DefectListPage.h"
#include "app/ListReader.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/Guarded.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(DefectListPage& page, ActionList& actions) : QWidget(&page), page_(page)
{
    setObjectName(QStringLiteral("pnlFind"));
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    label->setObjectName(QStringLiteral("lblFind"));
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setClearButtonEnabled(true);
    txtFind->setPlaceholderText(QStringLiteral("Defect ID or text"));
    txtFind->setToolTip(QStringLiteral("A number finds that defect; any text finds the rows that show it "
                                       "(Enter: next, Esc: close)"));
    txtFind->installEventFilter(this);
    label->setBuddy(txtFind);
    const auto tool = [this](const char* name, const char* caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        // Clicking a button leaves the focus in the find box, so the user can go on typing.
        b->setFocusPolicy(Qt::NoFocus);
        b->setText(QString::fromLatin1(caption));
        return b;
    };
    // Beside the box the buttons say just Next and Previous; the actions keep their full captions.
    btnFindNext = tool("btnFindNext", "Next");
    bindButton(btnFindNext, actions.action(QStringLiteral("actFindNext")), btnFindNext->text());
    btnFindPrevious = tool("btnFindPrevious", "Previous");
    bindButton(btnFindPrevious, actions.action(QStringLiteral("actFindPrevious")), btnFindPrevious->text());
    btnFindClose = tool("btnFindClose", "Close");
    btnFindClose->setToolTip(QStringLiteral("Close (Esc)"));
    connect(btnFindClose, &QToolButton::clicked, this, [this] { closeBar(); });
    // Typing searches as it goes, from the current row on.
    connect(txtFind, &QLineEdit::textEdited, this,
            [this](const QString& text) { runGuarded([&] { typed(text); }); });
    Action* findNext = actions.action(QStringLiteral("actFindNext"));
    connect(txtFind, &QLineEdit::returnPressed, this, [findNext] { findNext->execute(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label);
    row->addWidget(txtFind, 1);
    row->addWidget(btnFindNext);
    row->addWidget(btnFindPrevious);
    row->addWidget(btnFindClose);
    hide();
}

void FindBar::openBar()
{
    show();
    txtFind->setFocus();
    txtFind->selectAll();
}

void FindBar::closeBar()
{
    // The empty message takes a "Not found" text off the status bar, which would otherwise outlast
    // the bar.
    hide();
    emit message(QString());
    // The index of shown texts is only worth its memory while finding.
    search_.clear();
    page_.dbgDefects->setFocus();
}

void FindBar::forget()
{
    search_.clear();
}

bool FindBar::FindText(const QString& text, bool fromNext, TextSearch::Direction direction)
{
    if (!page_.listOpen() || text.trimmed().isEmpty())
        return false;
    Dataset* ds = page_.dsMain->dataSet();
    QList<const Field*> fields;
    for (const DefectListPage::ShownColumn& c : page_.shownColumns())
        fields << c.field;
    // Set anew at each find, since the user may have moved, hidden or shown columns since the last
    // one.
    search_.setFields(fields, ds->findField(QStringLiteral("HV_DEFECT_ID")));
    const int rows = ds->recordCount();
    int from = std::max(0, ds->recNo() - 1);
    // Steps off the current row, round the ends. With 10 rows, forward from index 9 gives (9 + 1)
    // % 10 = 0 and backward from 0 gives (0 + 9) % 10 = 9. Typing skips this, so a row that still
    // matches the longer text stays current.
    if (fromNext && rows > 0)
        from = (from + (direction == TextSearch::Direction::Forward ? 1 : rows - 1)) % rows;
    // Going on from a find, a number finds the rows that show it: the one with that id came first.
    const TextSearch::Numbers numbers =
        fromNext ? TextSearch::Numbers::AsText : TextSearch::Numbers::KeyFirst;
    int row = search_.find(*ds, text, from, direction, numbers);
    // Going round past the end, or finding nothing, needs the rows still to be read.
    const bool wrapped = row < 0 || (direction == TextSearch::Direction::Forward ? row < from : row > from);
    // Say a forward search from row 5 comes back with row 2: a match further down may be among the
    // rows not read yet, and it should win. The search is therefore repeated over the whole list.
    if (wrapped && page_.reader->reading()) {
        // When the wait ends without the whole list, the find is given up and the current row is
        // not moved to the provisional match.
        if (!page_.reader->waitForWholeList())
            return false;
        row = search_.find(*ds, text, from, direction, numbers);
    }
    if (row < 0) {
        emit message(QStringLiteral("Not found: %1").arg(text.trimmed()));
        return false;
    }
    emit message(QString());
    ds->setRecNo(row + 1);
    lastFound_ = ds->recNo();
    // A step on (Enter, F3) is where typing more begins again.
    if (fromNext)
        typingFrom_ = lastFound_;
    return true;
}

void FindBar::typed(const QString& text)
{
    if (!page_.listOpen())
        return;
    Dataset* ds = page_.dsMain->dataSet();
    // The current row is not the one the last find left, so the user has moved, and a failed
    // search should now return to this row.
    if (ds->recNo() != lastFound_)
        typingFrom_ = ds->recNo();
    if (text.trimmed().isEmpty()) {
        emit message(QString());
        return;
    }
    // If typing began on row 3 and "ab" went to row 7, an "abx" that finds nothing goes back to
    // row 3. The range test covers a list that has become shorter since, and a start of 0 when
    // there was no current row.
    if (!FindText(text, false, TextSearch::Direction::Forward) && ds->recNo() != typingFrom_ &&
        typingFrom_ >= 1 && typingFrom_ <= ds->recordCount())
        ds->setRecNo(typingFrom_);
    // Taken after the step back as well; otherwise the next keystroke would mistake that step for
    // a move by the user.
    lastFound_ = ds->recNo();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtFind && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeBar();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

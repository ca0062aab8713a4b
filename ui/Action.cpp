/*
 * Keeps commands, and the buttons bound to them, in step with the program's state. User input,
 * focus changes and data notices start a timer in one shared hub; when it fires, the registered
 * lists run their actions' update rules, which decide what is enabled. An action that changes as a
 * result makes its bound buttons copy its text, icon, tooltip and state. Triggers and clicks both
 * end in execute(), which runs the rule again before the handler and schedules another update
 * after it.
 */
#include "ui/Action.h"

#include "data/dataset/DataSource.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <exception>

namespace {

// Watches the application for handled user input, focus changes and the data's change notices, and
// brings the action lists up to date after them. Nothing polls: while nothing changes, nothing runs.
class UpdateHub : public QObject
{
public:
    static UpdateHub& instance()
    {
        static auto* hub = new UpdateHub; // lives as long as the process; Qt objects inside need no order
        return *hub;
    }

    void add(ActionList* list)
    {
        lists_.append(list);
        // A list may be built before the application object exists. It is still recorded, and the
        // first list added once qApp is set installs the filter, a single time.
        if (!filterInstalled_ && qApp) {
            qApp->installEventFilter(this);
            if (auto* gui = qobject_cast<QApplication*>(qApp))
                connect(gui, &QApplication::focusChanged, this, [this] { schedule(); });
            filterInstalled_ = true;
        }
    }

    void remove(ActionList* list) { lists_.removeAll(list); }

    void schedule()
    {
        if (!lists_.isEmpty() && !soon_.isActive())
            soon_.start();
    }

    void updateAll()
    {
        // An update rule that itself asks for a full update would recurse without end; the nested
        // call returns at once.
        if (updating_)
            return;
        updating_ = true;
        // This pass covers whatever was pending. A schedule() made by a rule during the pass
        // starts the timer again, so it gets its own later pass.
        soon_.stop();
        // A rule may create or destroy lists, which alters lists_. The loop walks a copy, whose
        // QPointers turn null for lists destroyed on the way.
        const QList<QPointer<ActionList>> lists(lists_.begin(), lists_.end());
        for (const QPointer<ActionList>& list : lists)
            if (list)
                list->update();
        updating_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // The filter sees an event before its receiver does, so updating here would read the
            // old state. The timer delays the work until the event has been handled.
            schedule();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Close:
            // Child widgets get these events too; only those of top-level windows count.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    UpdateHub()
    {
        soon_.setSingleShot(true);
        soon_.setInterval(0);
        connect(&soon_, &QTimer::timeout, this, [this] { updateAll(); });
        connect(&DataEvents::instance(), &DataEvents::changed, this, [this] { schedule(); });
    }

    // Raw pointers stay valid because each list removes itself in its destructor.
    QList<ActionList*> lists_;
    // Single-shot, started only by a change: many changes before the next turn of the event loop make
    // one update.
    QTimer soon_;
    bool filterInstalled_ = false;
    bool updating_ = false;
};

} // namespace

// ---- Action ----

Action::Action(ActionList* list) : QAction(list)
{
    // Without a handler there is nothing to run, so an action starts disabled until setOnExecute()
    // supplies one.
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] { execute(); });
}

void Action::setOnExecute(std::function<void()> handler)
{
    onExecute_ = std::move(handler);
    setEnabled(bool(onExecute_));
}

void Action::setOnUpdate(std::function<void(Action&)> handler)
{
    onUpdate_ = std::move(handler);
    // A new rule decides at the next turn of the event loop, not at the next change.
    ActionUpdater::schedule();
}

void Action::setShortcutKeys(const QList<QKeySequence>& keys)
{
    setShortcuts(keys);
    setShortcutContext(Qt::WindowShortcut);
    // The tooltip is built from the text as it is now: "&Save" with Ctrl+S gives "Save (Ctrl+S)".
    // Only the first shortcut is shown.
    QString tip = text();
    tip.remove(QLatin1Char('&'));
    if (!keys.isEmpty())
        tip += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
    setToolTip(tip);
}

void Action::setRefusal(const QString& reason)
{
    // Saved only when no refusal is in force. Otherwise a second reason would store the first one
    // as the plain tooltip, and clearing would bring back the wrong text.
    if (refusal_.isEmpty())
        plainToolTip_ = toolTip();
    refusal_ = reason;
    setToolTip(reason.isEmpty() ? plainToolTip_ : reason);
    if (!reason.isEmpty())
        setEnabled(false);
}

ActionList* Action::actionList() const
{
    return qobject_cast<ActionList*>(parent());
}

void Action::setImageIndex(int index)
{
    imageIndex_ = index;
    applyImage();
}

void Action::applyImage()
{
    const ActionList* list = actionList();
    const ImageList* images = list ? list->images() : nullptr;
    setIcon(images && imageIndex_ >= 0 ? images->icon(imageIndex_) : QIcon());
}

void Action::update()
{
    if (onUpdate_) {
        try {
            onUpdate_(*this);
        } catch (const std::exception& e) {
            // An update rule that cannot decide leaves its command unavailable; showing a box here
            // would repeat it on every update.
            qWarning("update of %s failed: %s", qPrintable(objectName()), e.what());
            setEnabled(false);
        }
    }
    // Runs after the rule so that it has the last word: a rule calling setEnabled(true) while a
    // refusal is set still leaves the action disabled.
    if (!onExecute_ || !refusal_.isEmpty())
        setEnabled(false);
}

void Action::execute()
{
    // The state may have changed since the last timed update, so the rule decides again right
    // before the handler runs.
    update();
    if (!isEnabled() || !onExecute_)
        return;
    // The handler may replace itself (or delete the window); run a copy.
    const std::function<void()> handler = onExecute_;
    runGuarded(handler);
    // Static and free of member access, because the handler may have destroyed this action.
    ActionUpdater::schedule();
}

// ---- ActionList ----

ActionList::ActionList(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
    ActionUpdater::registerList(this);
}

ActionList::~ActionList()
{
    ActionUpdater::unregisterList(this);
}

Action* ActionList::add(const QString& name, const QString& caption, int imageIndex)
{
    auto* action = new Action(this);
    action->setObjectName(name);
    action->setText(caption);
    action->setImageIndex(imageIndex);
    return action;
}

Action* ActionList::action(const QString& name) const
{
    // Direct children only, so an action of a list nested below this one is not found. The result
    // is null when no name matches.
    return findChild<Action*>(name, Qt::FindDirectChildrenOnly);
}

QList<Action*> ActionList::actions() const
{
    return findChildren<Action*>(QString(), Qt::FindDirectChildrenOnly);
}

void ActionList::setImages(const ImageList* images)
{
    // Actions keep their index, so icons can be rebuilt from the new images; null clears them.
    images_ = images;
    for (Action* a : actions())
        a->applyImage();
}

void ActionList::update()
{
    const QList<Action*> all = actions();
    const QList<QPointer<Action>> guarded(all.begin(), all.end());
    for (const QPointer<Action>& a : guarded)
        if (a)
            a->update();
}

// ---- ActionUpdater ----

void ActionUpdater::updateAll()
{
    UpdateHub::instance().updateAll();
}

void ActionUpdater::schedule()
{
    UpdateHub::instance().schedule();
}

void ActionUpdater::registerList(ActionList* list)
{
    UpdateHub::instance().add(list);
}

void ActionUpdater::unregisterList(ActionList* list)
{
    UpdateHub::instance().remove(list);
}

// ---- binding ----

namespace {

void showAction(QAbstractButton* button, const QAction* action, const QString& caption)
{
    button->setText(caption.isEmpty() ? action->text() : caption);
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
    // A button without a parent would become a window of its own when shown.
    if (!action->isVisible())
        button->hide();
    else if (button->parentWidget())
        button->show();
}

} // namespace

void bindButton(QAbstractButton* button, Action* action, const QString& caption)
{
    if (!button || !action)
        return;
    // The changed signal reports later changes only, so the current state is copied once here.
    showAction(button, action, caption);
    QObject::connect(action, &QAction::changed, button,
                     [button, action, caption] { showAction(button, action, caption); });
    // Calls execute() directly, so a click does not emit triggered. Binding the same pair twice
    // would run the handler twice per click.
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->execute(); });
}

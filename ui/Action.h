#pragma once

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class ActionList;
class ImageList;
class QAbstractButton;

// A command with an Execute and an Update handler. Without an Execute handler it is always disabled.
// Every way of triggering it (bound buttons, tool buttons, shortcuts) ends in execute().
class Action : public QAction
{
    Q_OBJECT
public:
    explicit Action(ActionList* list);

    void setOnExecute(std::function<void()> handler);
    void setOnUpdate(std::function<void(Action&)> handler);
    bool hasExecuteHandler() const { return bool(onExecute_); }

    // The keys that trigger it wherever the focus is in its window (the first is the one shown), named in
    // its tool tip too, e.g. "Find (Ctrl+F)". The action must be added to the window.
    void setShortcutKeys(const QList<QKeySequence>& keys);

    // A reason why the user may not run it (the role's refusal): while there is one the action stays
    // disabled, whatever its Update handler says, and its tool tip gives the reason. Empty lifts it.
    void setRefusal(const QString& reason);
    const QString& refusal() const { return refusal_; }

    // The picture of that index in the owning list's images; -1 for none.
    void setImageIndex(int index);
    int imageIndex() const { return imageIndex_; }
    ActionList* actionList() const;

    // Brings Enabled up to date, then runs the Execute handler if the action is enabled. Errors are
    // shown in the default error box instead of leaving the handler.
    void execute();
    // Runs the Update handler (guarded) and applies the rule for actions without an Execute handler.
    void update();

private:
    friend class ActionList;
    void applyImage();

    std::function<void()> onExecute_;
    std::function<void(Action&)> onUpdate_;
    int imageIndex_ = -1;
    QString refusal_;
    QString plainToolTip_;
};

// The named actions of one window (objectName e.g. "alMain").
class ActionList : public QObject
{
    Q_OBJECT
public:
    explicit ActionList(QObject* parent = nullptr, const QString& name = QStringLiteral("alMain"));
    ~ActionList() override;

    // The new action's objectName is `name`.
    Action* add(const QString& name, const QString& caption, int imageIndex = -1);
    // nullptr when there is no action of that name.
    Action* action(const QString& name) const;
    QList<Action*> actions() const;

    void setImages(const ImageList* images);
    const ImageList* images() const { return images_; }

    // Runs the Update handler of every action.
    void update();

private:
    const ImageList* images_ = nullptr;
};

// Runs the Update handlers of all live action lists: after user input has been handled, after a focus
// change, a window shown or hidden, an action run and any dataset notice. No timer runs while nothing
// changes, so an idle window never wakes the program.
class ActionUpdater
{
public:
    // Synchronously, now.
    static void updateAll();
    // Once, soon: many requests before the next turn of the event loop make one update.
    static void schedule();

private:
    friend class ActionList;
    static void registerList(ActionList* list);
    static void unregisterList(ActionList* list);
};

// The button shows the action's caption (or a caption of its own, when one is given), picture, enabled
// and visible state and tool tip, follows their changes, and runs the action's execute() when clicked.
void bindButton(QAbstractButton* button, Action* action, const QString& caption = {});

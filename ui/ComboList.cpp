#include "ui/ComboList.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QShowEvent>

ComboList::ComboList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // With a placeholder QComboBox leaves a fresh list unchosen instead of choosing its first item.
    setPlaceholderText(QStringLiteral(" "));
    connect(this, &QComboBox::currentIndexChanged, this, [this] { changedSinceSettled_ = true; });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!changedSinceSettled_)
            return;
        changedSinceSettled_ = false;
        emit userChanged(index);
    });
    QAbstractItemModel* items = model();
    connect(items, &QAbstractItemModel::rowsInserted, this, &ComboList::itemsChanged);
    connect(items, &QAbstractItemModel::rowsRemoved, this, &ComboList::itemsChanged);
    connect(items, &QAbstractItemModel::modelReset, this, &ComboList::itemsChanged);
    connect(items, &QAbstractItemModel::dataChanged, this, &ComboList::itemsChanged);
}

ComboList::~ComboList() = default;

void ComboList::setItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    changedSinceSettled_ = false;
}

TString* ComboList::itemObject(int index) const
{
    return index >= 0 && index < count() ? static_cast<TString*>(itemData(index).value<void*>()) : nullptr;
}

void ComboList::Clear()
{
    clear();
    objects_.clear();
    changedSinceSettled_ = false;
}

void ComboList::AddObject(const QString& text, std::unique_ptr<TString> object)
{
    TString* raw = object.get();
    objects_.push_back(std::move(object));
    addItem(text, QVariant::fromValue(static_cast<void*>(raw)));
    changedSinceSettled_ = false;
}

void ComboList::measureAhead()
{
    // QComboBox measures its items once, at its first show; its own handler does that here, and the
    // show itself then keeps the width.
    QShowEvent first;
    QComboBox::showEvent(&first);
    sizeHint();
    measuredAhead_ = true;
}

void ComboList::itemsChanged()
{
    // Measured ahead for other items: QComboBox forgets its width when its font changes, which makes
    // the show measure the items it finds then, as a first show does.
    if (measuredAhead_ && !shown_) {
        QEvent forget(QEvent::FontChange);
        QComboBox::changeEvent(&forget);
    }
}

void ComboList::showEvent(QShowEvent* event)
{
    shown_ = true;
    QComboBox::showEvent(event);
}

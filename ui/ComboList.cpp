#include "ui/ComboList.h"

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

#pragma once

#include "data/project/unt_CommonTypes.h"

#include <QComboBox>
#include <memory>
#include <vector>

// A drop-down list whose items each own a TString. Nothing is chosen (itemIndex -1) until the user
// or the program chooses; adding items does not choose the first one.
class ComboList : public QComboBox, public TStrings
{
    Q_OBJECT
public:
    explicit ComboList(QWidget* parent = nullptr);
    ~ComboList() override;

    int itemIndex() const { return currentIndex(); }
    // -1 (or any index out of range) chooses nothing.
    void setItemIndex(int index);
    // nullptr out of range.
    TString* itemObject(int index) const;

    // TStrings
    void Clear() override;
    void AddObject(const QString& text, std::unique_ptr<TString> object) override;
    int Count() const override { return count(); }
    QString Strings(int index) const override { return itemText(index); }
    TString* Objects(int index) const override { return itemObject(index); }

    // Measures the items now, as the list's first show would: a window built ahead is then shown
    // without measuring its lists. Items changed before that show are measured again then.
    void measureAhead();

signals:
    // Only when the user picks an item other than the chosen one; currentIndexChanged reports every change.
    void userChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void itemsChanged();

    std::vector<std::unique_ptr<TString>> objects_;
    bool measuredAhead_ = false;
    bool shown_ = false;
    bool changedSinceSettled_ = false;
};

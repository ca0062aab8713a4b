#pragma once

#include <QString>
#include <memory>
#include <vector>

// The object attached to each item of a drop-down list: a code, or an id written as text.
class TString
{
public:
    explicit TString(const QString& value) : Value(value) {}
    QString Value;
    // 0 when Value is not a whole number.
    int AsInteger() const;
};

// The items of a drop-down list as the list loaders fill them: each item owns its TString.
class TStrings
{
public:
    virtual ~TStrings() = default;
    // Empties the list and releases the objects it held.
    virtual void Clear() = 0;
    virtual void AddObject(const QString& text, std::unique_ptr<TString> object) = 0;
    virtual int Count() const = 0;
    virtual QString Strings(int index) const = 0;
    virtual TString* Objects(int index) const = 0;
};

// A list of items without a window, for what the loaders fill outside drop-down lists.
class TStringList : public TStrings
{
public:
    void Clear() override;
    void AddObject(const QString& text, std::unique_ptr<TString> object) override;
    int Count() const override { return int(texts_.size()); }
    QString Strings(int index) const override { return texts_.at(size_t(index)); }
    TString* Objects(int index) const override { return objects_.at(size_t(index)).get(); }

private:
    std::vector<QString> texts_;
    std::vector<std::unique_ptr<TString>> objects_;
};

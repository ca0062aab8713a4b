#pragma once

#include <QString>
#include <memory>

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

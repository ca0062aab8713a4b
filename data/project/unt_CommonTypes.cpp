/*
 * Keeps a list's texts and owned objects in two parallel vectors, grown and emptied together so
 * indexes match.
 */
#include "data/project/unt_CommonTypes.h"

int TString::AsInteger() const
{
    bool ok = false;
    const int v = Value.toInt(&ok, 10);
    return ok ? v : 0;
}

void TStringList::Clear()
{
    texts_.clear();
    objects_.clear();
}

void TStringList::AddObject(const QString& text, std::unique_ptr<TString> object)
{
    texts_.push_back(text);
    objects_.push_back(std::move(object));
}

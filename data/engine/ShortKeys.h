#pragma once

#include <QtGlobal>
#include <bit>
#include <deque>
#include <utility>
#include <vector>

// The list readers look up a column's references once per distinct reference; most are codes of a few
// bytes. Such a text is taken as one number and found in a small table probed from that number's hash,
// without hashing the text or a node per look-up.
namespace ShortKeys {

// The key of a text of at most 7 bytes (its length in the top byte); false for a longer text.
inline bool pack(const char* bytes, int size, quint64& key)
{
    if (size < 0 || size > 7)
        return false;
    key = quint64(size) << 56;
    for (int b = 0; b < size; ++b)
        key |= quint64(static_cast<unsigned char>(bytes[b])) << (8 * b);
    return true;
}

// Values by their short key; a value found stays where it is while others are added.
template <typename Value> class Table
{
public:
    const Value* find(quint64 key) const
    {
        if (slots_.empty())
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.value == 0)
                return nullptr;
            if (slot.key == key)
                return &values_[slot.value - 1];
        }
    }

    // `key` must not be there yet.
    const Value& insert(quint64 key, Value value)
    {
        values_.push_back(std::move(value));
        if (2 * values_.size() > slots_.size()) {
            // Kept at most half full: a miss ends at an empty slot soon.
            std::vector<Slot> old(std::bit_ceil(std::max<size_t>(16, 4 * values_.size())));
            old.swap(slots_);
            shift_ = 64 - std::countr_zero(slots_.size());
            for (const Slot& slot : old)
                if (slot.value != 0)
                    place(slot);
        }
        place({key, values_.size()});
        return values_.back();
    }

private:
    struct Slot
    {
        quint64 key = 0;
        size_t value = 0; // its place in values_ plus one; 0 for an empty slot
    };
    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void place(const Slot& slot)
    {
        size_t i = slotOf(slot.key);
        while (slots_[i].value != 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }

    std::vector<Slot> slots_;
    int shift_ = 64;
    std::deque<Value> values_;
};

} // namespace ShortKeys

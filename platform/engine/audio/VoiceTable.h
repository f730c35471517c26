#pragma once
// Fixed storage for a backend's playing voices: a slot per voice, made once, so starting and ending
// voices during play allocates nothing. An id names a slot and the slot's generation, so the id of an
// ended voice never reaches a newer voice in the same slot.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include "platform/engine/audio/AudioDriver.h"

namespace propyard {

template <class V> class VoiceTable {
public:
    explicit VoiceTable(int capacity) : m_slots(size_t(std::clamp(capacity, 1, int(kMaxSlots)))) {}

    int capacity() const { return int(m_slots.size()); }
    int size() const { return m_count; }
    bool full() const { return m_count >= capacity(); }

    V* Find(VoiceId id) {
        Slot* s = SlotOf(id);
        return s ? &s->value : nullptr;
    }
    const V* Find(VoiceId id) const { return const_cast<VoiceTable*>(this)->Find(id); }

    // Stores a voice and returns its id; 0 when every slot is taken.
    VoiceId Insert(V value) {
        for (size_t n = 0; n < m_slots.size(); ++n) {
            size_t i = (m_hint + n) % m_slots.size();
            Slot& s = m_slots[i];
            if (s.used) continue;
            s.used = true;
            s.generation = (s.generation + 1) & kGenerationMask;
            if (s.generation == 0) s.generation = 1;
            s.value = std::move(value);
            ++m_count;
            m_hint = (i + 1) % m_slots.size();
            return Id(i);
        }
        return 0;
    }

    bool Erase(VoiceId id) {
        Slot* s = SlotOf(id);
        if (!s) return false;
        s->used = false;
        s->value = V{}; // releases what the voice held (its clip)
        --m_count;
        return true;
    }

    // Calls f(id, voice) for every voice, in slot order; f may erase the voice it is given.
    template <class F> void ForEach(F&& f) {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].used) f(Id(i), m_slots[i].value);
    }
    template <class F> void ForEach(F&& f) const {
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].used) f(Id(i), m_slots[i].value);
    }

private:
    static constexpr uint32_t kSlotBits = 12;
    static constexpr uint32_t kMaxSlots = (1u << kSlotBits) - 1;
    static constexpr uint32_t kGenerationMask = (1u << (32 - kSlotBits)) - 1;
    struct Slot {
        V value{};
        uint32_t generation = 0;
        bool used = false;
    };
    VoiceId Id(size_t i) const { return (m_slots[i].generation << kSlotBits) | uint32_t(i + 1); }
    Slot* SlotOf(VoiceId id) {
        uint32_t index = id & kMaxSlots;
        if (index == 0 || index > m_slots.size()) return nullptr;
        Slot& s = m_slots[index - 1];
        return s.used && s.generation == (id >> kSlotBits) ? &s : nullptr;
    }

    std::vector<Slot> m_slots;
    size_t m_hint = 0;
    int m_count = 0;
};

} // namespace propyard

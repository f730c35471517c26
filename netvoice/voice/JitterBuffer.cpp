#include "netvoice/voice/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace propyard::voice {

JitterBuffer::JitterBuffer(const Settings& settings) : m_settings(settings) {
    m_settings.window = std::max(1, m_settings.window);
    m_settings.concealFrames = std::max(0, m_settings.concealFrames);
    m_transits.reserve(std::size_t(m_settings.window));
    m_sorted.reserve(std::size_t(m_settings.window));
}

long long JitterBuffer::Unwrap(std::uint16_t number) const {
    if (!m_any) return number;
    const auto delta = std::int16_t(std::uint16_t(number - std::uint16_t(m_newest & 0xffff)));
    return m_newest + delta;
}

void JitterBuffer::Measure(double transit) {
    if (m_transits.size() < std::size_t(m_settings.window)) {
        m_transits.push_back(transit);
    } else {
        m_transits[m_transitAt] = transit;
        m_transitAt = (m_transitAt + 1) % m_transits.size();
    }
    m_dirty = true;
}

void JitterBuffer::Update() const {
    if (!m_dirty) return;
    m_dirty = false;
    if (m_transits.empty()) return;
    m_sorted.assign(m_transits.begin(), m_transits.end());
    const std::size_t q = std::size_t(std::ceil(0.95 * double(m_sorted.size()))) - 1;
    std::nth_element(m_sorted.begin(), m_sorted.begin() + long(q), m_sorted.end());
    const double high = m_sorted[q];
    m_min = *std::min_element(m_sorted.begin(), m_sorted.begin() + long(q) + 1);
    m_jitter = high - m_min;
}

double JitterBuffer::jitter() const {
    if (m_transits.empty()) return m_settings.initialJitter;
    Update();
    return m_jitter;
}

double JitterBuffer::targetDelay() const {
    // The output takes a frame up to its lead ahead of hearing it, and up to half a frame and a bit
    // before its time (Pop's tolerance): both come on top of the jitter.
    return std::clamp(jitter() + m_lead + 0.5 * m_settings.frameSeconds + m_settings.margin, m_settings.minDelay,
                      m_settings.maxDelay);
}

double JitterBuffer::Base() const {
    Update();
    return m_min;
}

JitterBuffer::PutResult JitterBuffer::Put(std::uint16_t number, std::span<const std::uint8_t> bytes, double now) {
    if (bytes.empty() || bytes.size() > kMaxFrameBytes) return PutResult::TooLarge;
    const long long n = Unwrap(number);
    if (!m_any) {
        m_any = true;
        m_newest = n;
    }
    Measure(now - double(n) * m_settings.frameSeconds);
    if (m_playing && n < m_next) {
        ++m_stats.late;
        return PutResult::Late;
    }
    if (n <= m_newest - kCapacity) {
        ++m_stats.late; // older than anything the ring still holds
        return PutResult::Late;
    }
    if (m_playing && n >= m_next + kCapacity) {
        // The speaker jumped far ahead (it restarted): start again from here.
        Clear();
    }
    Slot& s = SlotOf(n);
    if (s.number == n) {
        ++m_stats.duplicates;
        return PutResult::Duplicate;
    }
    if (s.number >= 0) {
        if (s.number > n) { // the slot holds a newer frame: this one is far too old
            ++m_stats.late;
            return PutResult::Late;
        }
        --m_count; // a stale frame a whole ring older gives way
    }
    s.number = n;
    s.size = std::uint8_t(bytes.size());
    std::memcpy(s.bytes.data(), bytes.data(), bytes.size());
    ++m_count;
    m_newest = std::max(m_newest, n);
    return PutResult::Stored;
}

long long JitterBuffer::Oldest() {
    long long oldest = -1;
    for (const Slot& s : m_slots)
        if (s.number >= 0 && (oldest < 0 || s.number < oldest)) oldest = s.number;
    return oldest;
}

bool JitterBuffer::StartSpurt(double now, double ahead) {
    if (m_count == 0) return false;
    const double fs = m_settings.frameSeconds;
    const double offset = Base() + targetDelay();
    long long first = Oldest();
    // Frames whose time went by long ago (the delay is capped) are of no use.
    while (first >= 0 && double(first) * fs + offset < now + ahead - fs) {
        SlotOf(first).number = -1;
        --m_count;
        ++m_stats.late;
        first = Oldest();
    }
    if (first < 0) return false;
    if (now + ahead < double(first) * fs + offset - fs / 2) return false; // not due yet
    m_playing = true;
    m_offset = offset;
    m_next = first;
    m_missingRun = 0;
    m_lastShrink = now;
    ++m_stats.spurts;
    return true;
}

void JitterBuffer::Adapt(double now) {
    const double fs = m_settings.frameSeconds;
    const double target = Base() + targetDelay();
    if (target > m_offset + fs / 2) {
        m_offset += fs; // later frames than the delay allows: one frame deeper, at once
    } else if (target < m_offset - fs && now - m_lastShrink >= m_settings.shrinkInterval) {
        m_offset -= fs; // deeper than needed: one frame shallower, now and then
        m_lastShrink = now;
    }
}

JitterBuffer::Next JitterBuffer::Pop(double now, double ahead, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!m_playing && !StartSpurt(now, ahead)) return Next::Idle;
    Adapt(now);
    const double fs = m_settings.frameSeconds;
    const double late = (now + ahead) - (double(m_next) * fs + m_offset);
    if (late < -0.75 * fs) {
        ++m_stats.inserted;
        return Next::Conceal; // ahead of time: one frame more of delay
    }
    if (late > 0.75 * fs) {
        // Behind time: the next frame is skipped.
        if (Has(m_next)) {
            SlotOf(m_next).number = -1;
            --m_count;
        }
        ++m_next;
        ++m_stats.skipped;
    }
    Slot& s = SlotOf(m_next);
    if (s.number == m_next) {
        bytes.assign(s.bytes.begin(), s.bytes.begin() + s.size);
        s.number = -1;
        --m_count;
        ++m_next;
        m_missingRun = 0;
        ++m_stats.played;
        return Next::Frame;
    }
    if (m_count == 0 && ++m_missingRun > m_settings.concealFrames) {
        // Nothing behind the gap for a while: the speaker stopped. The frames concealed at the end of
        // the spurt were not lost.
        m_stats.concealed -= m_missingRun - 1;
        m_playing = false;
        m_missingRun = 0;
        return Next::Idle;
    }
    if (m_count > 0) m_missingRun = 0;
    ++m_next;
    ++m_stats.concealed;
    return Next::Conceal;
}

void JitterBuffer::Clear() {
    for (Slot& s : m_slots) s.number = -1;
    m_count = 0;
    m_playing = false;
    m_missingRun = 0;
}

} // namespace propyard::voice

/*
 * Builds clips and copies samples in and out of them as if the buffer were a ring. Both factories
 * check format and size before building anything and return null with a reason on failure, so Span
 * never takes a remainder by zero. GetData and SetData first let Span turn a frame offset into a
 * sample index, then copy in at most two pieces.
 */
#include "platform/engine/audio/AudioClip.h"

#include <algorithm>
#include <cstring>

namespace propyard {

namespace {
bool CheckFormat(int channels, int frequency, std::string* error) {
    if (channels < 1 || channels > 8) {
        if (error) *error = "a clip has 1 to 8 channels, not " + std::to_string(channels);
        return false;
    }
    if (frequency < 1 || frequency > 384000) {
        if (error) *error = "a clip's sample rate lies in 1..384000, not " + std::to_string(frequency);
        return false;
    }
    return true;
}
} // namespace

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream, std::string* error) {
    if (!CheckFormat(channels, frequency, error)) return nullptr;
    // The sign is tested first because a negative length would turn huge as size_t; multiplying as
    // size_t keeps the product from overflowing int.
    if (lengthSamples < 1 || size_t(lengthSamples) * size_t(channels) > (size_t(1) << 31)) {
        if (error) *error = "a clip's length lies in 1..2^31 samples, not " + std::to_string(lengthSamples);
        return nullptr;
    }
    std::shared_ptr<AudioClip> c(new AudioClip());
    c->m_name = std::move(name);
    c->m_frames = lengthSamples;
    c->m_channels = channels;
    c->m_frequency = frequency;
    c->m_stream = stream;
    c->m_data.assign(size_t(lengthSamples) * size_t(channels), 0.0f);
    return c;
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<float> samples, int channels,
                                                  int frequency, std::string* error) {
    // Must come before the remainder below, which would divide by zero with 0 channels.
    if (!CheckFormat(channels, frequency, error)) return nullptr;
    if (samples.empty() || samples.size() % size_t(channels) != 0 || samples.size() > (size_t(1) << 31)) {
        if (error) *error = "a clip needs a whole, non-zero number of frames of " + std::to_string(channels) +
                            " channels; got " + std::to_string(samples.size()) + " samples";
        return nullptr;
    }
    std::shared_ptr<AudioClip> c(new AudioClip());
    c->m_name = std::move(name);
    c->m_frames = int(samples.size() / size_t(channels));
    c->m_channels = channels;
    c->m_frequency = frequency;
    c->m_data = std::move(samples);
    return c;
}

bool AudioClip::Span(size_t count, int offsetSamples, size_t& start) const {
    if (count % size_t(m_channels) != 0 || count > m_data.size()) return false;
    // The remainder keeps the sign of the offset: with 10 frames, -1 stays -1 and becomes frame 9,
    // while 23 becomes frame 3.
    long long frame = offsetSamples % m_frames;
    if (frame < 0) frame += m_frames;
    start = size_t(frame) * size_t(m_channels);
    return true;
}

bool AudioClip::GetData(std::span<float> data, int offsetSamples) const {
    size_t start = 0;
    if (!Span(data.size(), offsetSamples, start)) return false;
    if (data.empty()) return true;
    // Samples up to the end of the clip; the rest comes from its start. Reading 4 stereo frames at
    // frame 8 of 10 gives start 16, first 4, then 4 samples from index 0.
    const size_t first = std::min(data.size(), m_data.size() - start);
    std::memcpy(data.data(), m_data.data() + start, first * sizeof(float));
    std::memcpy(data.data() + first, m_data.data(), (data.size() - first) * sizeof(float));
    return true;
}

bool AudioClip::SetData(std::span<const float> data, int offsetSamples) {
    size_t start = 0;
    if (!Span(data.size(), offsetSamples, start)) return false;
    if (data.empty()) return true;
    const size_t first = std::min(data.size(), m_data.size() - start);
    std::memcpy(m_data.data() + start, data.data(), first * sizeof(float));
    std::memcpy(m_data.data(), data.data() + first, (data.size() - first) * sizeof(float));
    // Not reached by failed or empty writes, so those cause no new upload.
    ++m_version;
    return true;
}

} // namespace propyard

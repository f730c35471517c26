#pragma once
// A sound: interleaved float samples (nominally -1..1), a channel count and a sample rate. Clips come
// from WAV files under data/ ("sounds/click" -> data/sounds/click.wav), from the generated sound bank, or
// are created from samples by game code (voice chat turns each received packet into one).
//
// Lengths and offsets count sample frames: one frame holds one sample per channel. Reads and writes
// wrap around the end of the clip, so a looping capture clip can be read across its loop point.
// Samples are stored as given: a float written is read back bit for bit.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include "platform/engine/core/Assets.h"

namespace propyard {

class AudioClip : public Asset {
public:
    // A silent clip of `lengthSamples` frames. `stream` is kept for callers that ask (isStreamed); the
    // samples of every clip are held in memory. Returns null (and sets `error`) for a length below 1, a
    // channel count outside 1..8 or a rate outside 1..384000.
    static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream, std::string* error = nullptr);
    // A clip holding `samples` (interleaved, a whole number of frames).
    static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<float> samples, int channels,
                                                  int frequency, std::string* error = nullptr);

    // The clip's own name: given at creation, or the file name for clips loaded from data/.
    const std::string& name() const { return m_name; }
    int samples() const { return m_frames; } // length in sample frames
    int channels() const { return m_channels; }
    int frequency() const { return m_frequency; }
    float length() const { return float(double(m_frames) / m_frequency); } // seconds
    bool isStreamed() const { return m_stream; }

    // Copies data.size() samples (interleaved) starting at frame `offsetSamples`. data.size() must be a
    // whole number of frames and at most the clip's size; the offset wraps around the clip's length
    // (a negative offset counts from the end). False when the sizes do not fit.
    bool GetData(std::span<float> data, int offsetSamples) const;
    bool SetData(std::span<const float> data, int offsetSamples);

    // All samples, interleaved; frames * channels values.
    const std::vector<float>& data() const { return m_data; }
    // Counts every change of the samples: backends that upload clips compare it with what they hold.
    uint64_t version() const { return m_version; }

private:
    AudioClip() = default;
    bool Span(size_t count, int offsetSamples, size_t& start) const;

    std::string m_name;
    std::vector<float> m_data;
    int m_frames = 0;
    int m_channels = 1;
    int m_frequency = 44100;
    bool m_stream = false;
    uint64_t m_version = 1;
};

} // namespace propyard

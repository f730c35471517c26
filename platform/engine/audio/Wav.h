#pragma once
// WAV files: RIFF/WAVE with PCM (8-bit unsigned, 16, 24, 32-bit signed) or IEEE float (32, 64-bit)
// samples, plain or extensible format chunks, 1 to 8 channels. Other chunks are skipped.
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/audio/AudioClip.h"

namespace propyard {

// Decodes a WAV image. Null with `error` set (without the file name) for anything it cannot read.
std::shared_ptr<AudioClip> DecodeWav(std::string_view bytes, std::string name, std::string& error);
// Reads a file; errors name the file.
std::shared_ptr<AudioClip> ReadWavFile(const std::string& file, std::string name, std::string& error);

enum class WavEncoding { Float32, Pcm16 };
// 16-bit output rounds and clips to -1..1; 32-bit float keeps every sample exactly.
std::string EncodeWav(const AudioClip& clip, WavEncoding encoding = WavEncoding::Float32);
// Written to a temporary file next to `file`, then renamed over it.
bool WriteWavFile(const AudioClip& clip, const std::string& file, std::string& error,
                  WavEncoding encoding = WavEncoding::Float32);

} // namespace propyard

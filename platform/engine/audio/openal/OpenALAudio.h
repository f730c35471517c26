#pragma once
// The OpenAL Soft backends. OpenAL's own headers stay in the .cpp files.
//
// Output supports: mono and stereo clips (more channels are folded to stereo), float samples when the
// device takes them (AL_EXT_FLOAT32, else 16-bit), pitch, looping, pause, panning by the front end's
// direction with partial spatial blend through AL_EXT_SOURCE_RADIUS when present. Distance attenuation
// is the front end's (the AL distance model is off). Each engine opens its own device and context and
// makes its context current before every call, so two engines in one process do not mix up state.
//
// Capture supports: every capture device OpenAL Soft lists, mono float or 16-bit samples at any rate
// the device accepts (the Microphone resamples from another rate when it must).
#include <memory>
#include <string>
#include "platform/engine/audio/AudioDriver.h"
#include "platform/engine/audio/CaptureDevice.h"

namespace propyard {

// Opens `device` (empty: the default output); null with `error` set when it cannot.
std::unique_ptr<AudioDriver> OpenOpenALAudio(const std::string& device, int maxVoices, std::string& error);
std::unique_ptr<CaptureSystem> MakeOpenALCapture();

} // namespace propyard

#pragma once
// The sound bank: the game's stock sounds, synthesised by our own code at 44100 Hz, mono, so every
// scene has real sounds without downloaded recordings. Served as the assets "sounds/<name>" (a WAV file
// of that name under data/sounds/ takes precedence, so a designer can replace any of them).
//
//   gunshot_pistol gunshot_rifle gunshot_shotgun reload
//   footstep_1 footstep_2 footstep_3 footstep_4 jump land
//   impact_wood impact_metal impact_stone impact_plastic impact_soft
//   click button explosion attack
//
// The same name always gives the same samples (fixed seeds).
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/audio/AudioClip.h"

namespace propyard {

const std::vector<std::string>& SoundBankNames();
// The named sound, or null for a name the bank does not have.
std::shared_ptr<AudioClip> SynthesizeSound(std::string_view name);
// Writes every sound as <folder>/<name>.wav (32-bit float).
bool WriteSoundBank(const std::string& folder, std::string& error);

} // namespace propyard

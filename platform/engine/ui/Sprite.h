#pragma once
// A picture asset for images and icons: a PNG file below the data folder ("sprites/Pistol" names
// data/sprites/Pistol.png). Only its size is read here; the renderer turns it into a texture when the
// UI is drawn through a texture resolver (see UiModule).
#include <string>
#include "platform/engine/core/Assets.h"

namespace propyard {

class Sprite : public Asset {
public:
    std::string file; // full file path
    int width = 0, height = 0;
};

// Registers the PNG loader for sprites with the engine's assets.
class Assets;
void RegisterSpriteLoader(Assets& assets);
// Reads the pixel size from a PNG file's header; false with a reason for anything that is not a PNG.
bool ReadPngSize(const std::string& file, int& width, int& height, std::string& error);

} // namespace propyard

/*
 * Reads the size of a PNG from its first 24 bytes, without decoding pixels, and makes that the
 * loader for Sprite assets. On failure the loader returns null and passes on the reason set by
 * ReadPngSize.
 */
#include "platform/engine/ui/Sprite.h"

#include <cstdint>
#include <fstream>

namespace propyard {

bool ReadPngSize(const std::string& file, int& width, int& height, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file;
        return false;
    }
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature fills bytes 0 to 7, the type of the first chunk sits at 12, and the width and
    // height follow at 16 and 20.
    if (in.gcount() < 24 || !std::equal(sig, sig + 8, h) ||
        std::string(reinterpret_cast<char*>(h + 12), 4) != "IHDR") {
        error = file + " is not a PNG file";
        return false;
    }
    // PNG stores numbers with the high byte first: 0, 0, 1, 0 is 256.
    auto be = [&](int o) {
        return int((uint32_t(h[o]) << 24) | (uint32_t(h[o + 1]) << 16) | (uint32_t(h[o + 2]) << 8) |
                   h[o + 3]);
    };
    width = be(16);
    height = be(20);
    if (width <= 0 || height <= 0) {
        error = file + " has no pixels";
        return false;
    }
    return true;
}

void RegisterSpriteLoader(Assets& assets) {
    assets.RegisterLoader<Sprite>(
        [](Assets& a, const std::string& path, std::string& error) -> std::shared_ptr<Asset> {
            auto s = std::make_shared<Sprite>();
            s->file = a.FilePath(path, "png");
            if (!ReadPngSize(s->file, s->width, s->height, error)) return nullptr;
            return s;
        });
}

} // namespace propyard

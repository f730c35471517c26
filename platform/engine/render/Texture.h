#pragma once
// Textures: RGBA8 images on the CPU that the backends upload on first use and again after Apply().
// Rows run from the bottom (row 0 is the bottom row), like screen pixels. Loaded from PNG files below
// data/ ("textures/crate" -> data/textures/crate.png); "textures/white", "textures/black",
// "textures/grid", "textures/checker" and "textures/particle" are made procedurally, so a scene never
// depends on missing art.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/core/Assets.h"
#include "platform/engine/math/Math.h"

namespace propyard {

enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrapMode { Repeat, Clamp };

// A plain RGBA8 picture, rows from the bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Color GetPixel(int x, int y) const;
    bool empty() const { return width <= 0 || height <= 0; }
};

// PNG files through stb; false with a reason.
bool ReadPng(const std::string& file, Image& out, std::string& error);
bool WritePng(const std::string& file, const Image& image, std::string& error);

class Texture : public Asset {
public:
    Texture(int width, int height, Color fill = Color::white());
    explicit Texture(Image image);

    int width() const { return m_image.width; }
    int height() const { return m_image.height; }
    const Image& image() const { return m_image; }
    const uint8_t* data() const { return m_image.rgba.data(); }

    Color GetPixel(int x, int y) const { return m_image.GetPixel(x, y); }
    // Changes land on the GPU after Apply().
    void SetPixel(int x, int y, Color c);
    void Apply() { ++m_version; }
    uint32_t version() const { return m_version; }

    FilterMode filterMode = FilterMode::Trilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;
    bool mipmaps = true;

    // Procedural defaults.
    static std::shared_ptr<Texture> Solid(Color c, int size = 4);
    // Light lines on a mid grey, `cells` per side.
    static std::shared_ptr<Texture> Grid(int size = 256, int cells = 8);
    static std::shared_ptr<Texture> Checker(int size = 256, int cells = 8, Color a = {0.85f, 0.85f, 0.85f, 1},
                                            Color b = {0.35f, 0.35f, 0.35f, 1});
    // A soft round dot fading to transparent at the edge.
    static std::shared_ptr<Texture> Particle(int size = 64);

private:
    Image m_image;
    uint32_t m_version = 1;
};

// Registers the PNG loader and adds the procedural textures.
void AddTextureAssets(Assets& assets);

} // namespace propyard

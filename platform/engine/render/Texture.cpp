/*
 * Keeps RGBA8 pictures in memory, reads and writes them as PNG, and paints the procedural
 * textures. Image rows run bottom up while PNG rows run top down, so ReadPng() and WritePng() both
 * turn the order round. AddTextureAssets() ties this to the asset store: a loader for files, plus
 * ready-made textures under fixed names.
 */
#include "platform/engine/render/Texture.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <cstring>

namespace propyard {

namespace {
// Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Clamping first keeps the cast in
// range.
uint8_t ToByte(float v) { return uint8_t(Maths::Clamp01(v) * 255.0f + 0.5f); }
} // namespace

Color Image::GetPixel(int x, int y) const {
    if (empty()) return Color::clear();
    // Coordinates outside the picture read the nearest edge pixel, unlike SetPixel(), which
    // ignores them.
    x = Maths::Clamp(x, 0, width - 1);
    y = Maths::Clamp(y, 0, height - 1);
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

bool ReadPng(const std::string& file, Image& out, std::string& error) {
    int w = 0, h = 0, n = 0;
    stbi_set_flip_vertically_on_load_thread(1); // rows from the bottom
    // The final 4 makes stb expand grey or RGB files to RGBA, so the copy below can count on four
    // bytes per pixel whatever n says.
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!data) {
        const char* why = stbi_failure_reason();
        error = file + ": " + (why ? why : "cannot read the image");
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(data, data + size_t(w) * size_t(h) * 4);
    stbi_image_free(data);
    return true;
}

bool WritePng(const std::string& file, const Image& image, std::string& error) {
    if (image.empty() || image.rgba.size() < size_t(image.width) * size_t(image.height) * 4) {
        error = "no image to write to " + file;
        return false;
    }
    // PNG rows run from the top: write the bottom-up rows in reverse.
    const uint8_t* lastRow = image.rgba.data() + size_t(image.height - 1) * size_t(image.width) * 4;
    // The negative stride makes stb step from the last stored row, the top of the picture, back to
    // the first.
    if (!stbi_write_png(file.c_str(), image.width, image.height, 4, lastRow, -image.width * 4)) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

Texture::Texture(int width, int height, Color fill) {
    // Sizes below 1 become 1, so this constructor yields at least one pixel.
    m_image.width = std::max(1, width);
    m_image.height = std::max(1, height);
    m_image.rgba.resize(size_t(m_image.width) * size_t(m_image.height) * 4);
    uint8_t px[4] = {ToByte(fill.r), ToByte(fill.g), ToByte(fill.b), ToByte(fill.a)};
    for (size_t i = 0; i < m_image.rgba.size(); i += 4) std::memcpy(&m_image.rgba[i], px, 4);
}

Texture::Texture(Image image) : m_image(std::move(image)) {}

void Texture::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    uint8_t* p = &m_image.rgba[(size_t(y) * size_t(width()) + size_t(x)) * 4];
    p[0] = ToByte(c.r);
    p[1] = ToByte(c.g);
    p[2] = ToByte(c.b);
    p[3] = ToByte(c.a);
}

std::shared_ptr<Texture> Texture::Solid(Color c, int size) {
    auto t = std::make_shared<Texture>(size, size, c);
    t->filterMode = FilterMode::Point;
    t->mipmaps = false;
    return t;
}

std::shared_ptr<Texture> Texture::Grid(int size, int cells) {
    auto t = std::make_shared<Texture>(size, size, Color{0.42f, 0.44f, 0.46f, 1});
    // With 256 pixels and 8 cells a cell is 32 pixels wide; the bounds of 1 prevent division by
    // zero here and in the modulo below.
    int cell = std::max(1, size / std::max(1, cells));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int cx = x % cell, cy = y % cell;
            bool major = cx < 2 || cy < 2;
            // In a 32-pixel cell the major line covers pixels 0 and 1, the minor one pixel 16.
            bool minor = cx == cell / 2 || cy == cell / 2;
            if (major) t->SetPixel(x, y, {0.78f, 0.80f, 0.82f, 1});
            else if (minor) t->SetPixel(x, y, {0.52f, 0.54f, 0.56f, 1});
        }
    return t;
}

std::shared_ptr<Texture> Texture::Checker(int size, int cells, Color a, Color b) {
    auto t = std::make_shared<Texture>(size, size, a);
    int cell = std::max(1, size / std::max(1, cells));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (((x / cell) + (y / cell)) % 2) t->SetPixel(x, y, b);
    t->filterMode = FilterMode::Bilinear;
    return t;
}

std::shared_ptr<Texture> Texture::Particle(int size) {
    auto t = std::make_shared<Texture>(size, size, Color::clear());
    float r = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Measures from the pixel's centre, scaled so that the edge of the dot lies at
            // distance 1. Corners lie farther out and are clamped to alpha 0.
            float dx = (x + 0.5f - r) / r, dy = (y + 0.5f - r) / r;
            float d = std::sqrt(dx * dx + dy * dy);
            float a = Maths::Clamp01(1.0f - d);
            // A smoothstep curve: halfway out, a = 0.5 gives 0.25 * 2 = 0.5, with a flat slope at
            // centre and rim.
            t->SetPixel(x, y, {1, 1, 1, a * a * (3 - 2 * a)});
        }
    // Repeating would let filtering blend opposite edges.
    t->wrapMode = TextureWrapMode::Clamp;
    return t;
}

void AddTextureAssets(Assets& assets) {
    assets.RegisterLoader<Texture>([](Assets& a, const std::string& path, std::string& error) -> std::shared_ptr<Asset> {
        if (!a.FileExists(path, "png")) {
            error = "no texture " + a.FilePath(path, "png");
            return nullptr;
        }
        Image img;
        if (!ReadPng(a.FilePath(path, "png"), img, error)) return nullptr;
        return std::make_shared<Texture>(std::move(img));
    });
    assets.Add<Texture>("textures/white", Texture::Solid(Color::white()));
    assets.Add<Texture>("textures/black", Texture::Solid(Color::black()));
    assets.Add<Texture>("textures/grid", Texture::Grid());
    assets.Add<Texture>("textures/checker", Texture::Checker());
    assets.Add<Texture>("textures/particle", Texture::Particle());
}

} // namespace propyard

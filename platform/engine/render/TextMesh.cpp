/*
 * Turns a label's text into a mesh of flat quads and keeps it until the text or layout changes.
 * mesh() compares the current fields with the m_built copies, and on a difference splits the text,
 * measures every line, places the block by its anchor and converts stb_easy_font's quads into
 * triangles. worldBounds() goes through mesh() too, so asking for bounds may trigger a rebuild.
 */
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Transform.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <stb_easy_font.h>

namespace propyard {

namespace {
// Glyphs are built from quads in font units: a capital letter is 7 units high, a line 12 apart.
constexpr float kCapHeight = 7;
constexpr float kLineAdvance = 12;

// Returns at least one line, and "a\n" gives two, the second empty. A UTF-8 character of two bytes
// becomes two '?', since each byte is judged alone.
std::vector<std::string> PrintableLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n') lines.emplace_back();
        else if (c >= 32 && c < 127) lines.back() += c;
        else if (c != '\r') lines.back() += '?';
    }
    return lines;
}
} // namespace

const std::shared_ptr<Mesh>& TextMesh::mesh() const {
    if (m_mesh && m_builtText == text && m_builtSize == characterSize && m_builtSpacing == lineSpacing &&
        m_builtAnchor == anchor && m_builtAlignment == alignment)
        return m_mesh;
    // The Mesh object is reused, so holders of the pointer see the new glyphs.
    if (!m_mesh) m_mesh = std::make_shared<Mesh>();
    Mesh& m = *m_mesh;
    m.vertices.clear();
    m.normals.clear();
    m.uv.clear();
    m.indices.clear();

    std::vector<std::string> lines = PrintableLines(text);
    std::vector<float> widths;
    float blockWidth = 0;
    for (auto& l : lines) {
        // The measured width ends with the gap after the last glyph.
        widths.push_back(l.empty() ? 0.0f : std::max(0.0f, float(stb_easy_font_width(const_cast<char*>(l.c_str()))) - 1.0f));
        blockWidth = std::max(blockWidth, widths.back());
    }
    float advance = kLineAdvance * lineSpacing;
    // Two lines at spacing 1 are 1 * 12 + 7 = 19 units high.
    float blockHeight = float(lines.size() - 1) * advance + kCapHeight;
    // The anchors are listed row by row in threes: MiddleRight is 5, so 5 % 3 = 2 shifts by the
    // full width and 5 / 3 = 1 by half the height.
    int a = int(anchor);
    float ax = a % 3 == 0 ? 0 : a % 3 == 1 ? -blockWidth * 0.5f : -blockWidth;
    float ay = a / 3 == 0 ? 0 : a / 3 == 1 ? blockHeight * 0.5f : blockHeight;
    float scale = characterSize / kCapHeight;

    std::vector<char> buffer;
    for (size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (line.empty()) continue;
        float lx = alignment == TextAlignment::Left ? 0 : alignment == TextAlignment::Center ? (blockWidth - widths[li]) * 0.5f
                                                                                             : blockWidth - widths[li];
        buffer.assign(line.size() * 64 * 16 + 64, 0); // at most a few dozen quads per glyph, 64 bytes each
        int quads = stb_easy_font_print(0, 0, const_cast<char*>(line.c_str()), nullptr, buffer.data(), int(buffer.size()));
        for (int q = 0; q < quads; ++q) {
            uint32_t base = uint32_t(m.vertices.size());
            for (int j = 0; j < 4; ++j) {
                float fx, fy;
                // Each stb vertex takes 16 bytes with x and y first; memcpy avoids reading floats
                // through a char buffer's type.
                std::memcpy(&fx, &buffer[size_t(q * 64 + j * 16)], 4);
                std::memcpy(&fy, &buffer[size_t(q * 64 + j * 16 + 4)], 4);
                // Font space runs down; the label's runs up.
                float x = (fx + lx + ax) * scale;
                float y = (ay - fy - float(li) * advance) * scale;
                m.vertices.push_back({x, y, 0});
                m.normals.push_back({0, 0, -1});
                m.uv.push_back({0, 0});
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
        }
    }
    m.MarkChanged();
    m_builtText = text;
    m_builtSize = characterSize;
    m_builtSpacing = lineSpacing;
    m_builtAnchor = anchor;
    m_builtAlignment = alignment;
    return m_mesh;
}

Bounds TextMesh::worldBounds() const {
    const auto& m = mesh();
    // With no glyphs there is no extent, so the bounds shrink to the object's position.
    if (m->vertices.empty()) return Bounds{transform().position(), {}};
    return TransformBounds(transform().localToWorldMatrix(), m->bounds());
}

} // namespace propyard

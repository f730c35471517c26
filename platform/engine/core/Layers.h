#pragma once
// Names of the 32 object layers. Project data (data/project.json, "layers") names the game's own;
// layer 2 "Ignore Raycast" is left out of the default query mask.
#include <array>
#include <string>
#include <string_view>
#include <cstdint>

namespace propyard {

// A set of layers, one bit per layer. In data: a number, a list of layer names or numbers,
// "Everything" or "Nothing".
struct LayerMask {
    uint32_t value = 0;
    constexpr LayerMask() = default;
    constexpr LayerMask(uint32_t v) : value(v) {}
    constexpr bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
    constexpr operator uint32_t() const { return value; }
    static constexpr LayerMask Everything() { return LayerMask(0xffffffffu); }
};

class Layers {
public:
    Layers();
    const std::string& Name(int layer) const;
    void SetName(int layer, std::string name);
    // -1 for an unknown name.
    int FromName(std::string_view name) const;
    // Mask of the named layers (unknown names are skipped).
    uint32_t Mask(std::initializer_list<std::string_view> names) const;

    static constexpr int kIgnoreRaycast = 2;
    static constexpr uint32_t kDefaultQueryMask = ~(1u << kIgnoreRaycast);

private:
    std::array<std::string, 32> m_names;
};

} // namespace propyard

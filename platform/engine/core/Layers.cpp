/*
 * Maps layer numbers to names and back over a fixed table of 32 slots. Lookups scan from layer 0,
 * so of two layers with the same name the lower one is found.
 */
#include "platform/engine/core/Layers.h"

namespace propyard {

Layers::Layers() {
    m_names[0] = "Default";
    m_names[1] = "TransparentFX";
    m_names[2] = "Ignore Raycast";
    m_names[4] = "Water";
    m_names[5] = "UI";
}

const std::string& Layers::Name(int layer) const {
    static const std::string none;
    return layer >= 0 && layer < 32 ? m_names[size_t(layer)] : none;
}

void Layers::SetName(int layer, std::string name) {
    if (layer >= 0 && layer < 32) m_names[size_t(layer)] = std::move(name);
}

int Layers::FromName(std::string_view name) const {
    // Unnamed slots hold empty strings, so without this test an empty name would find the first of
    // them, layer 3 at the start.
    if (name.empty()) return -1;
    for (int i = 0; i < 32; ++i)
        if (m_names[size_t(i)] == name) return i;
    return -1;
}

uint32_t Layers::Mask(std::initializer_list<std::string_view> names) const {
    uint32_t m = 0;
    for (auto n : names)
        if (int l = FromName(n); l >= 0) m |= 1u << l;
    return m;
}

} // namespace propyard

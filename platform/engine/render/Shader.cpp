/*
 * Holds the table of built-in shaders and answers lookups in it. The first call to Shader::All()
 * runs BuildShaders(), which assembles each entry with Make() and Prop(), and Find() and Names()
 * read the same table through All(). Properties carry an id hashed from their name, so
 * FindProperty() compares integers instead of strings. The table is constant once built, so
 * pointers handed out by Find() stay valid while the program runs.
 */
#include "platform/engine/render/Shader.h"

namespace propyard {

const char* ShaderPropertyTypeName(ShaderPropertyType t) {
    switch (t) {
    case ShaderPropertyType::Color: return "colour";
    case ShaderPropertyType::Float: return "float";
    case ShaderPropertyType::Vector: return "vector";
    case ShaderPropertyType::Texture: return "texture";
    case ShaderPropertyType::Matrix: return "matrix";
    }
    return "?";
}

int Shader::PropertyToID(std::string_view name) {
    // FNV-1a: stable across runs and engines, so identifiers can be computed once and kept.
    uint32_t h = 2166136261u;
    for (char c : name) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would give another hash there.
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    // Clearing the top bit keeps ids non-negative as int: 0x811c9dc5 would become 0x011c9dc5.
    return int(h & 0x7fffffff);
}

// Scans in table order and returns a pointer into the properties vector, which changing that
// vector can invalidate.
const ShaderProperty* Shader::FindProperty(int id) const {
    for (auto& p : properties)
        if (p.id == id) return &p;
    return nullptr;
}

namespace {
ShaderProperty Prop(const char* name, ShaderPropertyType type, Vector4 def = {1, 1, 1, 1}, const char* tex = "") {
    ShaderProperty p;
    p.name = name;
    p.id = Shader::PropertyToID(name);
    p.type = type;
    p.defaultValue = def;
    p.defaultTexture = tex;
    return p;
}

ShaderProperty Color_(Vector4 def = {1, 1, 1, 1}) { return Prop("_Color", ShaderPropertyType::Color, def); }
ShaderProperty MainTex(const char* def = "textures/white") {
    return Prop("_MainTex", ShaderPropertyType::Texture, {1, 1, 0, 0}, def);
}

Shader Make(const char* name, BlendMode blend, int queue, bool lit, bool casts, std::vector<ShaderProperty> props) {
    Shader s;
    s.name = name;
    s.blend = blend;
    s.renderQueue = queue;
    s.lit = lit;
    s.castsShadows = casts;
    // Receiving shadows follows `lit`; a shader that differs, such as Liquid, must change it after
    // Make().
    s.receivesShadows = lit;
    s.properties = std::move(props);
    return s;
}

std::vector<Shader> BuildShaders() {
    using T = ShaderPropertyType;
    std::vector<Shader> v;
    auto standardProps = [] {
        return std::vector<ShaderProperty>{Color_(), MainTex(), Prop("_Glossiness", T::Float, {0.3f, 0, 0, 0}),
                                           Prop("_EmissionColor", T::Color, {0, 0, 0, 1})};
    };
    v.push_back(Make("Standard", BlendMode::Opaque, 2000, true, true, standardProps()));
    v.push_back(Make("Standard/Transparent", BlendMode::AlphaBlend, 3000, true, false, standardProps()));
    v.push_back(Make("Unlit", BlendMode::Opaque, 2000, false, true, {Color_(), MainTex()}));
    v.push_back(Make("Unlit/Transparent", BlendMode::AlphaBlend, 3000, false, false, {Color_(), MainTex()}));
    v.push_back(Make("Unlit/Additive", BlendMode::Additive, 3000, false, false, {Color_(), MainTex()}));
    Shader pa = Make("Particles/Alpha", BlendMode::AlphaBlend, 3000, false, false, {Color_(), MainTex("textures/particle")});
    pa.vertexColors = true;
    pa.twoSided = true;
    v.push_back(pa);
    // Copied after vertexColors and twoSided are set, so the additive variant inherits both and
    // only its name and blending change.
    Shader padd = pa;
    padd.name = "Particles/Additive";
    padd.blend = BlendMode::Additive;
    v.push_back(padd);
    Shader sprite = Make("Sprite", BlendMode::AlphaBlend, 3000, false, false, {Color_(), MainTex()});
    sprite.twoSided = true;
    v.push_back(sprite);
    Shader text = Make("Text", BlendMode::AlphaBlend, 3000, false, false, {Color_(), MainTex()});
    text.twoSided = true;
    v.push_back(text);
    Shader liquid = Make("Liquid", BlendMode::Opaque, 2000, true, false,
                         {Color_({0.2f, 0.6f, 1.0f, 1}), Prop("_TopColor", T::Color, {0.5f, 0.85f, 1.0f, 1}),
                          Prop("_FillAmount", T::Float, {0.5f, 0, 0, 0}), Prop("_LiquidRotation", T::Matrix),
                          Prop("_Glossiness", T::Float, {0.6f, 0, 0, 0})});
    liquid.twoSided = true;
    liquid.receivesShadows = false;
    v.push_back(liquid);
    return v;
}
} // namespace

const std::vector<Shader>& Shader::All() {
    // A function-local static is built on first use, by one thread, so callers in other static
    // initialisers also find it filled.
    static const std::vector<Shader> shaders = BuildShaders();
    return shaders;
}

// The match is exact and case-sensitive.
const Shader* Shader::Find(std::string_view name) {
    for (auto& s : All())
        if (s.name == name) return &s;
    return nullptr;
}

std::string Shader::Names() {
    std::string n;
    for (auto& s : All()) n += (n.empty() ? "" : ", ") + s.name;
    return n;
}

} // namespace propyard

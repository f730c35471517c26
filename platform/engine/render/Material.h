#pragma once
// Materials: a shader and the values of its named properties. Loaded from data/materials/<name>.json
// ("materials/Crate"), or made in code. A renderer's shared material is the asset itself; its own
// material (RendererComponent::material()) is a copy made on first use, so changing it touches one
// renderer only. Properties are found by name or by identifier (Shader::PropertyToID).
//
//   {"shader": "Standard", "renderQueue": 2000,
//    "properties": {"_Color": [1, 0.5, 0.2, 1], "_Glossiness": 0.6,
//                   "_MainTex": {"texture": "textures/grid", "offset": [0, 0], "scale": [4, 4]},
//                   "_LiquidRotation": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}}
//
// Colours are [r, g, b(, a)] or "#rrggbb(aa)"; a texture is its asset path or the object form; a
// matrix is 16 numbers, row by row. Properties the shader does not have are refused in files (a typo)
// but kept when set from code.
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/core/Assets.h"
#include "platform/engine/math/Math.h"
#include "platform/engine/render/Shader.h"

namespace propyard {

class Texture;
class DataValue;

class Material : public Asset {
public:
    struct Property {
        int id = 0;
        ShaderPropertyType type = ShaderPropertyType::Float;
        Vector4 value;                    // colour, vector, float (x); texture: scale (x, y), offset (z, w)
        Matrix4x4 matrix;                 // matrices
        std::shared_ptr<Texture> texture; // textures
    };

    // The built-in "Standard" shader when `shader` is null. Properties start at the shader's defaults;
    // default textures are found in `assets` when given.
    explicit Material(const Shader* shader = nullptr, Assets* assets = nullptr);
    // A material of a built-in shader by name; null for an unknown name.
    static std::shared_ptr<Material> Create(std::string_view shaderName, Assets* assets = nullptr);
    // A copy with the same shader and values, named "<name> (Instance)".
    std::shared_ptr<Material> Clone() const;

    const Shader& shader() const { return *m_shader; }
    // Keeps the values of properties both shaders share; others take the new shader's defaults.
    void SetShader(const Shader& shader, Assets* assets = nullptr);
    int renderQueue() const { return m_renderQueue >= 0 ? m_renderQueue : m_shader->renderQueue; }
    void SetRenderQueue(int queue) { m_renderQueue = queue; ++m_version; }
    const std::string& name() const { return m_name.empty() ? path() : m_name; }
    void SetName(std::string n) { m_name = std::move(n); }

    bool HasProperty(int id) const { return Find(id) != nullptr; }
    bool HasProperty(std::string_view name) const { return HasProperty(Shader::PropertyToID(name)); }

    void SetColor(int id, Color c);
    void SetFloat(int id, float v);
    void SetInt(int id, int v) { SetFloat(id, float(v)); }
    void SetVector(int id, Vector4 v);
    void SetMatrix(int id, const Matrix4x4& m);
    void SetTexture(int id, std::shared_ptr<Texture> t);
    void SetTextureOffset(int id, Vector2 offset);
    void SetTextureScale(int id, Vector2 scale);
    // Missing properties read as the zero value (white for colours, identity for matrices).
    Color GetColor(int id) const;
    float GetFloat(int id) const;
    Vector4 GetVector(int id) const;
    Matrix4x4 GetMatrix(int id) const;
    std::shared_ptr<Texture> GetTexture(int id) const;
    Vector2 GetTextureOffset(int id) const;
    Vector2 GetTextureScale(int id) const;

    void SetColor(std::string_view n, Color c) { SetColor(Shader::PropertyToID(n), c); }
    void SetFloat(std::string_view n, float v) { SetFloat(Shader::PropertyToID(n), v); }
    void SetVector(std::string_view n, Vector4 v) { SetVector(Shader::PropertyToID(n), v); }
    void SetMatrix(std::string_view n, const Matrix4x4& m) { SetMatrix(Shader::PropertyToID(n), m); }
    void SetTexture(std::string_view n, std::shared_ptr<Texture> t) { SetTexture(Shader::PropertyToID(n), std::move(t)); }
    void SetTextureOffset(std::string_view n, Vector2 o) { SetTextureOffset(Shader::PropertyToID(n), o); }
    void SetTextureScale(std::string_view n, Vector2 s) { SetTextureScale(Shader::PropertyToID(n), s); }
    Color GetColor(std::string_view n) const { return GetColor(Shader::PropertyToID(n)); }
    float GetFloat(std::string_view n) const { return GetFloat(Shader::PropertyToID(n)); }
    Vector4 GetVector(std::string_view n) const { return GetVector(Shader::PropertyToID(n)); }
    Matrix4x4 GetMatrix(std::string_view n) const { return GetMatrix(Shader::PropertyToID(n)); }
    std::shared_ptr<Texture> GetTexture(std::string_view n) const { return GetTexture(Shader::PropertyToID(n)); }
    Vector2 GetTextureOffset(std::string_view n) const { return GetTextureOffset(Shader::PropertyToID(n)); }
    Vector2 GetTextureScale(std::string_view n) const { return GetTextureScale(Shader::PropertyToID(n)); }

    // "_Color", "_MainTex" and its offset and scale.
    Color color() const { return GetColor(s_color); }
    void SetColor(Color c) { SetColor(s_color, c); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture(s_mainTex); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(s_mainTex, std::move(t)); }
    Vector2 mainTextureOffset() const { return GetTextureOffset(s_mainTex); }
    void SetMainTextureOffset(Vector2 o) { SetTextureOffset(s_mainTex, o); }

    const std::vector<Property>& properties() const { return m_props; }
    const Property* Find(int id) const;
    // Counts changes (backends re-read uniforms and textures).
    uint32_t version() const { return m_version; }

    // Reads the body of a material file; false with "field: reason" in `error`.
    bool Read(const DataValue& doc, Assets& assets, std::string& error);

    static inline const int s_color = Shader::PropertyToID("_Color");
    static inline const int s_mainTex = Shader::PropertyToID("_MainTex");

private:
    Property& Slot(int id, ShaderPropertyType type);
    void ResetToDefaults(Assets* assets);

    const Shader* m_shader;
    std::string m_name;
    int m_renderQueue = -1;
    std::vector<Property> m_props;
    uint32_t m_version = 1;
};

// A colour in data: [r, g, b(, a)] or "#rrggbb(aa)"; false with a reason.
bool ReadColorData(const DataValue& v, Color& out, std::string& error);

// Registers the material loader and adds the built-in materials: "materials/Default" (Standard,
// white), "materials/Line" (Unlit/Transparent), "materials/Particle" (Particles/Additive),
// "materials/Sprite", "materials/Text".
void AddMaterialAssets(Assets& assets);

} // namespace propyard

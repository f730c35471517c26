#pragma once
// The renderer's shaders as the front end sees them: a name, the named properties a material of that
// shader carries (with their defaults) and how it draws (blending, queue, lighting, shadows). Every
// backend implements the same table; the GLES backend has one program per entry.
//
// Built-in shaders:
//   "Standard"              lit (directional light with shadows, point and spot lights, ambient)
//                           _Color, _MainTex, _Glossiness, _EmissionColor
//   "Standard/Transparent"  as Standard, alpha blended
//   "Unlit"                 _Color, _MainTex
//   "Unlit/Transparent"     _Color, _MainTex, alpha blended (the default of line renderers)
//   "Unlit/Additive"        _Color, _MainTex, added to what lies behind (beams, glows)
//   "Particles/Alpha"       _Color, _MainTex, alpha blended, vertex colours
//   "Particles/Additive"    _Color, _MainTex, additive, vertex colours
//   "Sprite"                _Color, _MainTex, alpha blended, both sides
//   "Text"                  _Color, _MainTex, alpha blended (world-space labels)
//   "Liquid"                lit liquid inside a container: _Color (body), _TopColor (surface seen from
//                           inside), _FillAmount (0 empty .. 1 full, of the container's extent along
//                           the liquid's up direction, so a tilted container still fills bottom up),
//                           _LiquidRotation (4x4 rotation of the liquid surface, identity = level)
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/math/Math.h"

namespace propyard {

enum class ShaderPropertyType { Color, Float, Vector, Texture, Matrix };
const char* ShaderPropertyTypeName(ShaderPropertyType t);

enum class BlendMode { Opaque, AlphaBlend, Additive };

struct ShaderProperty {
    std::string name;
    int id = 0;
    ShaderPropertyType type = ShaderPropertyType::Float;
    Vector4 defaultValue;        // colour, vector or float (x)
    std::string defaultTexture;  // texture asset path
};

class Shader {
public:
    std::string name;
    BlendMode blend = BlendMode::Opaque;
    int renderQueue = 2000; // below 2500 opaque, drawn front to back in batches; above, sorted back to front
    bool lit = false;
    bool castsShadows = true;
    bool receivesShadows = false;
    bool twoSided = false;
    bool vertexColors = false;
    std::vector<ShaderProperty> properties;

    const ShaderProperty* FindProperty(int id) const;
    const ShaderProperty* FindProperty(std::string_view name) const { return FindProperty(PropertyToID(name)); }
    bool transparent() const { return renderQueue >= 2500; }

    // The identifier of a property name: a fixed hash of the name, the same in every engine and run.
    static int PropertyToID(std::string_view name);
    // A built-in shader by name; null when there is none.
    static const Shader* Find(std::string_view name);
    static const std::vector<Shader>& All();
    // "Standard, Unlit, ..." for error messages.
    static std::string Names();
};

} // namespace propyard

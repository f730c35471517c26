/*
 * Keeps a shader together with a flat list of property values, filled from code or from a parsed
 * JSON document. A change of shader goes through ResetToDefaults, which rebuilds the list and
 * carries over matching old values; the property setters go through Slot, which finds or adds an
 * entry, and the getters through Find. Read settles the shader first, because property names and
 * types are checked against it. AddMaterialAssets ties this to the asset system with a loader and
 * the built-in materials.
 */
#include "platform/engine/render/Material.h"
#include "platform/engine/core/Data.h"
#include "platform/engine/render/Texture.h"

#include <cstdlib>

namespace propyard {

// "Standard" must be a known shader, since the rest of the class uses m_shader as non-null.
Material::Material(const Shader* shader, Assets* assets) : m_shader(shader ? shader : Shader::Find("Standard")) {
    ResetToDefaults(assets);
}

std::shared_ptr<Material> Material::Create(std::string_view shaderName, Assets* assets) {
    const Shader* s = Shader::Find(shaderName);
    if (!s) return nullptr;
    return std::make_shared<Material>(s, assets);
}

std::shared_ptr<Material> Material::Clone() const {
    auto m = std::make_shared<Material>(m_shader);
    // Replaces the defaults the constructor just filled in. Textures are shared with the source,
    // not duplicated, and the version is not copied: the clone counts its own changes.
    m->m_props = m_props;
    m->m_renderQueue = m_renderQueue;
    m->m_name = name() + " (Instance)";
    return m;
}

void Material::ResetToDefaults(Assets* assets) {
    // The old values are set aside to be matched by id and type. On the constructor's call there
    // are none, so the shader's defaults stand; an old value whose type differs from the new
    // shader's gives way to the default.
    std::vector<Property> old = std::move(m_props);
    m_props.clear();
    for (const ShaderProperty& sp : m_shader->properties) {
        Property p;
        p.id = sp.id;
        p.type = sp.type;
        p.value = sp.defaultValue;
        if (sp.type == ShaderPropertyType::Texture && assets && !sp.defaultTexture.empty())
            p.texture = assets->Load<Texture>(sp.defaultTexture);
        for (auto& o : old)
            if (o.id == p.id && o.type == p.type) p = o;
        m_props.push_back(std::move(p));
    }
    // Values set from code for properties the shader lacks stay with the material.
    for (auto& o : old)
        if (!m_shader->FindProperty(o.id)) m_props.push_back(std::move(o));
    ++m_version;
}

void Material::SetShader(const Shader& shader, Assets* assets) {
    // Only the address is kept, so the shader must outlive the material. A render queue set
    // earlier still overrides the new shader's.
    m_shader = &shader;
    ResetToDefaults(assets);
}

// The pointer leads into m_props, so it is good only until a setter adds an entry or the list is
// rebuilt.
const Material::Property* Material::Find(int id) const {
    for (auto& p : m_props)
        if (p.id == id) return &p;
    return nullptr;
}

// Raises the version on each call, even when the caller then writes an equal value. The type
// counts only for a new entry; an existing one keeps its own, so SetFloat on a colour changes just
// its red (x).
Material::Property& Material::Slot(int id, ShaderPropertyType type) {
    ++m_version;
    for (auto& p : m_props)
        if (p.id == id) return p;
    Property p;
    p.id = id;
    p.type = type;
    // Scale 1, 1 and offset 0, 0, so a texture set on a new entry is neither stretched nor
    // shifted.
    if (type == ShaderPropertyType::Texture) p.value = {1, 1, 0, 0};
    m_props.push_back(p);
    return m_props.back();
}

void Material::SetColor(int id, Color c) { Slot(id, ShaderPropertyType::Color).value = {c.r, c.g, c.b, c.a}; }
void Material::SetFloat(int id, float v) { Slot(id, ShaderPropertyType::Float).value.x = v; }
void Material::SetVector(int id, Vector4 v) { Slot(id, ShaderPropertyType::Vector).value = v; }
void Material::SetMatrix(int id, const Matrix4x4& m) { Slot(id, ShaderPropertyType::Matrix).matrix = m; }
void Material::SetTexture(int id, std::shared_ptr<Texture> t) { Slot(id, ShaderPropertyType::Texture).texture = std::move(t); }
// Scale and offset share one vector: scale 4, 4 with offset 0.5, 0 is stored as {4, 4, 0.5, 0}.
// Each of the two setters leaves the other's half alone.
void Material::SetTextureOffset(int id, Vector2 o) {
    Property& p = Slot(id, ShaderPropertyType::Texture);
    p.value.z = o.x;
    p.value.w = o.y;
}
void Material::SetTextureScale(int id, Vector2 s) {
    Property& p = Slot(id, ShaderPropertyType::Texture);
    p.value.x = s.x;
    p.value.y = s.y;
}

// The stored type is not checked here: a vector property read as a colour gives its four numbers.
Color Material::GetColor(int id) const {
    const Property* p = Find(id);
    return p ? Color{p->value.x, p->value.y, p->value.z, p->value.w} : Color::white();
}
float Material::GetFloat(int id) const {
    const Property* p = Find(id);
    return p ? p->value.x : 0.0f;
}
Vector4 Material::GetVector(int id) const {
    const Property* p = Find(id);
    return p ? p->value : Vector4{};
}
Matrix4x4 Material::GetMatrix(int id) const {
    const Property* p = Find(id);
    return p ? p->matrix : Matrix4x4::identity();
}
std::shared_ptr<Texture> Material::GetTexture(int id) const {
    const Property* p = Find(id);
    return p ? p->texture : nullptr;
}
Vector2 Material::GetTextureOffset(int id) const {
    const Property* p = Find(id);
    // The type check is needed because a colour keeps blue and alpha in z and w, which would
    // otherwise pass for an offset.
    return p && p->type == ShaderPropertyType::Texture ? Vector2{p->value.z, p->value.w} : Vector2{};
}
Vector2 Material::GetTextureScale(int id) const {
    const Property* p = Find(id);
    return p && p->type == ShaderPropertyType::Texture ? Vector2{p->value.x, p->value.y} : Vector2{1, 1};
}

namespace {
// The length is checked before anything is written, so out needs room for max values. Entries the
// array does not reach keep what the caller put there, which is how a colour of three numbers gets
// alpha 1.
bool ReadNumbers(const DataValue& v, float* out, size_t min, size_t max, std::string& error) {
    if (!v.isArray() || v.size() < min || v.size() > max) {
        error = min == max ? "expected " + std::to_string(min) + " numbers"
                           : "expected " + std::to_string(min) + " to " + std::to_string(max) + " numbers";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].isFloat()) {
            error = v[i].isNumber() ? "a number is too large for a float" : "expected numbers, got " + std::string(v[i].kindName());
            return false;
        }
        out[i] = float(v[i].AsNumber());
    }
    return true;
}

bool ReadColorImpl(const DataValue& v, Color& c, std::string& error) {
    if (v.isString()) {
        const std::string& s = v.AsString();
        // The digits are checked up front because strtol would accept signs and blanks and stop
        // quietly at a bad character.
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            // Two hex digits give 0..255, scaled to 0..1: "80" is 128, about 0.502.
            auto hex = [&](size_t i) { return std::strtol(s.substr(i, 2).c_str(), nullptr, 16) / 255.0f; };
            c = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
            return true;
        }
        error = "a colour is [r, g, b(, a)] or \"#rrggbb(aa)\", got '" + s + "'";
        return false;
    }
    float f[4] = {0, 0, 0, 1};
    if (!ReadNumbers(v, f, 3, 4, error)) return false;
    c = {f[0], f[1], f[2], f[3]};
    return true;
}
} // namespace

bool ReadColorData(const DataValue& v, Color& out, std::string& error) { return ReadColorImpl(v, out, error); }

// Stops at the first bad entry but does not undo the values set before it, so after a failure the
// material may be partly filled; the loader below then drops it.
bool Material::Read(const DataValue& doc, Assets& assets, std::string& error) {
    if (!doc.isObject()) {
        error = "a material file holds an object";
        return false;
    }
    // Unknown keys are refused before anything is changed.
    for (auto& [key, v] : doc.AsObject()) {
        if (key == "shader" || key == "renderQueue" || key == "properties" || key == "name") continue;
        error = "'" + key + "': unknown key (shader, renderQueue, properties)";
        return false;
    }
    if (const DataValue* s = doc.Find("shader")) {
        const Shader* sh = s->isString() ? Shader::Find(s->AsString()) : nullptr;
        if (!sh) {
            error = "'shader': " + (s->isString() ? "unknown shader '" + s->AsString() + "'" : std::string("expected a name")) +
                    " (known: " + Shader::Names() + ")";
            return false;
        }
        SetShader(*sh, &assets);
    } else {
        // The current shader stays, and values already set survive the rebuild, so a property the
        // file leaves out keeps its earlier value.
        ResetToDefaults(&assets);
    }
    // Without this key m_renderQueue stays as it was; at its initial -1, renderQueue() gives the
    // shader's own.
    if (const DataValue* q = doc.Find("renderQueue")) {
        if (!q->isInteger() || q->AsNumber() < 0 || q->AsNumber() > 5000) {
            error = "'renderQueue': expected a whole number 0..5000";
            return false;
        }
        m_renderQueue = int(q->AsNumber());
    }
    const DataValue* props = doc.Find("properties");
    if (!props) return true;
    if (!props->isObject()) {
        error = "'properties': expected an object of property names";
        return false;
    }
    for (auto& [name, v] : props->AsObject()) {
        const ShaderProperty* sp = m_shader->FindProperty(name);
        std::string why;
        auto fail = [&](const std::string& reason) {
            error = "property '" + name + "': " + reason;
            return false;
        };
        if (!sp) {
            std::string known;
            for (auto& p : m_shader->properties) known += (known.empty() ? "" : ", ") + p.name;
            return fail("the shader '" + m_shader->name + "' has no such property (it has " + known + ")");
        }
        switch (sp->type) {
        case ShaderPropertyType::Color: {
            Color c;
            if (!ReadColorImpl(v, c, why)) return fail(why);
            SetColor(sp->id, c);
            break;
        }
        case ShaderPropertyType::Float:
            if (!v.isFloat()) return fail(v.isNumber() ? "the number is too large for a float" : "expected a number");
            SetFloat(sp->id, float(v.AsNumber()));
            break;
        case ShaderPropertyType::Vector: {
            // Numbers left out of a shorter vector read as 0.
            float f[4] = {0, 0, 0, 0};
            if (!ReadNumbers(v, f, 2, 4, why)) return fail(why);
            SetVector(sp->id, {f[0], f[1], f[2], f[3]});
            break;
        }
        case ShaderPropertyType::Matrix: {
            float f[16];
            if (!ReadNumbers(v, f, 16, 16, why)) return fail(why);
            Matrix4x4 m;
            // Row 1, column 2 takes f[6], the seventh number.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m(r, c) = f[r * 4 + c];
            SetMatrix(sp->id, m);
            break;
        }
        case ShaderPropertyType::Texture: {
            // An object without "texture" leaves path null: the entry keeps the texture it has and
            // only offset and scale are read.
            const DataValue* path = v.isString() ? &v : (v.isObject() ? v.Find("texture") : nullptr);
            if (v.isObject())
                for (auto& [k, _] : v.AsObject())
                    if (k != "texture" && k != "offset" && k != "scale") return fail("'" + k + "': unknown key (texture, offset, scale)");
            if (path) {
                if (!path->isString()) return fail("a texture is named by its asset path");
                std::string terr;
                auto tex = assets.Load<Texture>(path->AsString(), &terr);
                // The loader's own reason is preferred; the general message serves when it gave
                // none.
                if (!tex) return fail(terr.empty() ? "no texture '" + path->AsString() + "'" : terr);
                SetTexture(sp->id, tex);
            } else if (!v.isObject()) {
                return fail("expected a texture path or {\"texture\", \"offset\", \"scale\"}");
            }
            if (v.isObject()) {
                float f[2];
                if (const DataValue* o = v.Find("offset")) {
                    if (!ReadNumbers(*o, f, 2, 2, why)) return fail("offset: " + why);
                    SetTextureOffset(sp->id, {f[0], f[1]});
                }
                if (const DataValue* s = v.Find("scale")) {
                    if (!ReadNumbers(*s, f, 2, 2, why)) return fail("scale: " + why);
                    SetTextureScale(sp->id, {f[0], f[1]});
                }
            }
            break;
        }
        }
    }
    return true;
}

void AddMaterialAssets(Assets& assets) {
    assets.RegisterLoader<Material>([](Assets& a, const std::string& path, std::string& error) -> std::shared_ptr<Asset> {
        std::string file = a.FilePath(path, "json"), text;
        if (!a.FileExists(path, "json")) {
            error = "no material " + file;
            return nullptr;
        }
        if (!ReadTextFile(file, text, error)) return nullptr;
        DataValue doc = DataValue::Parse(text, error);
        // Failure is told by the error text, not by the returned document.
        if (!error.empty()) {
            error = file + ": " + error;
            return nullptr;
        }
        // The null shader selects "Standard", which serves files without a "shader" key.
        auto m = std::make_shared<Material>(nullptr, &a);
        if (!m->Read(doc, a, error)) {
            error = file + ": " + error;
            return nullptr;
        }
        return m;
    });
    // Create loads any default textures at once, so what Load<Texture> needs must be set up before
    // this runs. It returns null for an unknown shader name, so the names below must match
    // registered shaders.
    auto add = [&](const char* path, const char* shader) { assets.Add<Material>(path, Material::Create(shader, &assets)); };
    add("materials/Default", "Standard");
    add("materials/Line", "Unlit/Transparent");
    add("materials/Particle", "Particles/Additive");
    add("materials/Sprite", "Sprite");
    add("materials/Text", "Text");
}

} // namespace propyard

// The render components' registrations and the render assets.
#include "platform/engine/core/Mesh.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/Outline.h"
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/SpriteRenderer.h"
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/render/Texture.h"

namespace propyard {

// The tables from here on pair enum values with their spelling in text. As explicit
// specialisations they must be declared before the first code that uses them, so they come ahead
// of RegisterRenderTypes.
template <> struct EnumNames<CameraClearFlags> {
    static constexpr std::pair<const char*, CameraClearFlags> values[] = {
        {"Skybox", CameraClearFlags::Skybox}, {"SolidColor", CameraClearFlags::SolidColor},
        {"Depth", CameraClearFlags::Depth}, {"Nothing", CameraClearFlags::Nothing}};
};
template <> struct EnumNames<LightType> {
    static constexpr std::pair<const char*, LightType> values[] = {
        {"Directional", LightType::Directional}, {"Point", LightType::Point}, {"Spot", LightType::Spot}};
};
template <> struct EnumNames<LightShadows> {
    static constexpr std::pair<const char*, LightShadows> values[] = {
        {"None", LightShadows::None}, {"Hard", LightShadows::Hard}, {"Soft", LightShadows::Soft}};
};
// Belongs to a RendererComponent property, so these names serve the renderer types registered with
// that base. ParticleSystem's constructor starts from Off.
template <> struct EnumNames<ShadowCastingMode> {
    static constexpr std::pair<const char*, ShadowCastingMode> values[] = {
        {"Off", ShadowCastingMode::Off}, {"On", ShadowCastingMode::On}, {"ShadowsOnly", ShadowCastingMode::ShadowsOnly}};
};
template <> struct EnumNames<LineTextureMode> {
    static constexpr std::pair<const char*, LineTextureMode> values[] = {{"Stretch", LineTextureMode::Stretch}, {"Tile", LineTextureMode::Tile}};
};
// The value selects the branch in ParticleSystem::EmitOne. A new shape needs a case there as well
// as a name here; without the case it would emit like Point.
template <> struct EnumNames<ParticleShape> {
    static constexpr std::pair<const char*, ParticleShape> values[] = {
        {"Cone", ParticleShape::Cone}, {"Sphere", ParticleShape::Sphere}, {"Hemisphere", ParticleShape::Hemisphere},
        {"Box", ParticleShape::Box}, {"Point", ParticleShape::Point}};
};
// Stored particles are not converted when the space changes, so those still alive are then read in
// the new space.
template <> struct EnumNames<ParticleSpace> {
    static constexpr std::pair<const char*, ParticleSpace> values[] = {{"Local", ParticleSpace::Local}, {"World", ParticleSpace::World}};
};
template <> struct EnumNames<TextAnchor> {
    static constexpr std::pair<const char*, TextAnchor> values[] = {
        {"UpperLeft", TextAnchor::UpperLeft}, {"UpperCenter", TextAnchor::UpperCenter}, {"UpperRight", TextAnchor::UpperRight},
        {"MiddleLeft", TextAnchor::MiddleLeft}, {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
        {"LowerLeft", TextAnchor::LowerLeft}, {"LowerCenter", TextAnchor::LowerCenter}, {"LowerRight", TextAnchor::LowerRight}};
};
template <> struct EnumNames<TextAlignment> {
    static constexpr std::pair<const char*, TextAlignment> values[] = {
        {"Left", TextAlignment::Left}, {"Center", TextAlignment::Center}, {"Right", TextAlignment::Right}};
};

// Handles four floats as one run starting at x, so they must stay next to each other in Rect;
// their declared order is the order in data.
template <> struct Codec<Rect> : PlainCopy<Rect> {
    static bool Read(const DataValue& v, Rect& o, ReadContext& c) { return ReadFloats(v, &o.x, 4, c); }
    static DataValue Write(const Rect& v) { return WriteFloats(&v.x, 4); }
};

// Accepts three forms: 3 sets both ends to 3, [2, 5] sets min 2 and max 5, and {"max": 5} sets
// only max and leaves min as it was. min may exceed max: Sample blends from one to the other, so 5
// and 2 at t 0.5 give 3.5.
template <> struct Codec<ParticleRange> : PlainCopy<ParticleRange> {
    static bool Read(const DataValue& v, ParticleRange& o, ReadContext& c) {
        if (v.isNumber()) {
            // A number beyond float range is refused before the narrowing cast, which could not
            // hold it.
            if (!v.isFloat()) return c.Fail("the number is too large for a float");
            o.min = o.max = float(v.AsNumber());
            return true;
        }
        // Fills min and then max through one pointer, so the two must stay adjacent and in this
        // order.
        if (v.isArray()) return ReadFloats(v, &o.min, 2, c);
        if (v.isObject()) {
            for (auto& [k, x] : v.AsObject()) {
                // One unknown key or non-float value rejects the object; an empty object passes
                // and changes nothing.
                if ((k != "min" && k != "max") || !x.isFloat()) return c.Fail("a range is a number, [min, max] or {\"min\", \"max\"}");
                (k == "min" ? o.min : o.max) = float(x.AsNumber());
            }
            return true;
        }
        return c.Fail("a range is a number, [min, max] or {\"min\", \"max\"}");
    }
    // Writes the pair whatever form was read, so a range given as 3 is written as 3 and 3.
    static DataValue Write(const ParticleRange& r) { return WriteFloats(&r.min, 2); }
};

// Describes one entry of ParticleSystem::bursts. EmitBursts uses the fields together: time 1,
// cycles 3 and interval 0.5 give bursts at 1, 1.5 and 2 seconds into a cycle, provided the
// duration is longer than 2.
void ParticleBurst::Describe(TypeBuilder<ParticleBurst>& b) {
    b.Field("time", &ParticleBurst::time).Field("count", &ParticleBurst::count).Field("cycles", &ParticleBurst::cycles)
        .Field("interval", &ParticleBurst::interval);
}

// Field takes a pointer to a data member; Property takes a getter and a setter, for values that go
// through methods. The strings are the names data uses, so a C++ member can be renamed freely, but
// changing its string changes the data format.
void RegisterRenderTypes(TypeRegistry& r) {
    ComponentType<Camera>(r, "Camera")
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("clearFlags", &Camera::clearFlags)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("rect", &Camera::rect)
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("allowHDR", &Camera::allowHDR)
        .Field("allowMSAA", &Camera::allowMSAA)
        .Field("allowDynamicResolution", &Camera::allowDynamicResolution);

    // Registered ahead of the renderers that name it as their base.
    ComponentType<RendererComponent>(r, "RendererComponent")
        .Property<std::vector<AssetRef<Material>>>("materials", &RendererComponent::materialList,
                                                   &RendererComponent::SetMaterialList)
        .Property<ShadowCastingMode>("shadowCastingMode", &RendererComponent::shadowCastingModeValue,
                                     &RendererComponent::SetShadowCastingMode)
        .Property<bool>("receiveShadows", &RendererComponent::receiveShadowsValue, &RendererComponent::SetReceiveShadows);
    // Adds a single "material" property to the renderer types below that call it; MeshRenderer
    // does not. The template keyword is required because b's type is a template parameter: without
    // it the < would parse as less-than.
    auto material = [](auto& b) {
        b.template Property<AssetRef<Material>>("material", &RendererComponent::sharedMaterial, &RendererComponent::SetSharedMaterial);
    };

    // mesh is a RendererSetting, not a plain AssetRef, so it is exposed through meshValue and
    // SetMesh.
    ComponentType<MeshRenderer, RendererComponent>(r, "MeshRenderer")
        .Property<AssetRef<Mesh>>("mesh", &MeshRenderer::meshValue, &MeshRenderer::SetMesh);

    ComponentType<Light>(r, "Light")
        .Field("lightType", &Light::type) // "type" names the component in data files
        .Field("color", &Light::color)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("spotAngle", &Light::spotAngle)
        .Field("shadows", &Light::shadows)
        .Field("shadowStrength", &Light::shadowStrength)
        .Field("shadowBias", &Light::shadowBias);

    // The builder needs a name because material takes it by non-const reference, which cannot bind
    // to a temporary. The same holds for the particle, text and sprite builders.
    auto line = ComponentType<LineRenderer, RendererComponent>(r, "LineRenderer");
    material(line);
    line.Field("positions", &LineRenderer::positions)
        .Field("widths", &LineRenderer::widths)
        .Field("colors", &LineRenderer::colors)
        .Field("useWorldSpace", &LineRenderer::useWorldSpace)
        .Field("loop", &LineRenderer::loop)
        .Field("textureMode", &LineRenderer::textureMode);

    auto ps = ComponentType<ParticleSystem, RendererComponent>(r, "ParticleSystem");
    material(ps);
    // Plain fields need no setters here: EmitOne and Simulate read them at each use, so a change
    // acts from the next particle or step, while particles alive keep the lifetime, size and
    // colour they were given.
    ps.Field("duration", &ParticleSystem::duration)
        .Field("looping", &ParticleSystem::looping)
        .Field("playOnAwake", &ParticleSystem::playOnAwake)
        .Field("startDelay", &ParticleSystem::startDelay)
        .Field("startLifetime", &ParticleSystem::startLifetime)
        .Field("startSpeed", &ParticleSystem::startSpeed)
        .Field("startSize", &ParticleSystem::startSize)
        .Field("startRotation", &ParticleSystem::startRotation)
        .Field("startColor", &ParticleSystem::startColor)
        .Field("gravityModifier", &ParticleSystem::gravityModifier)
        .Field("drag", &ParticleSystem::drag)
        .Field("maxParticles", &ParticleSystem::maxParticles)
        .Field("simulationSpace", &ParticleSystem::simulationSpace)
        .Field("rateOverTime", &ParticleSystem::rateOverTime)
        .Field("bursts", &ParticleSystem::bursts)
        .Field("shape", &ParticleSystem::shape)
        .Field("shapeAngle", &ParticleSystem::shapeAngle)
        .Field("shapeRadius", &ParticleSystem::shapeRadius)
        .Field("shapeBox", &ParticleSystem::shapeBox)
        .Field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime)
        .Field("colorOverLifetime", &ParticleSystem::colorOverLifetime)
        .Operation("Play", &ParticleSystem::Play)
        .Operation("Restart", &ParticleSystem::Restart)
        .Operation("Clear", &ParticleSystem::Clear)
        .Operation("Pause", &ParticleSystem::Pause)
        .Operation("Emit", &ParticleSystem::Emit);

    auto text = ComponentType<TextMesh, RendererComponent>(r, "TextMesh");
    material(text);
    text.Field("text", &TextMesh::text)
        .Field("characterSize", &TextMesh::characterSize)
        .Field("lineSpacing", &TextMesh::lineSpacing)
        .Field("anchor", &TextMesh::anchor)
        .Field("alignment", &TextMesh::alignment)
        .Field("color", &TextMesh::color);

    auto sprite = ComponentType<SpriteRenderer, RendererComponent>(r, "SpriteRenderer");
    material(sprite);
    sprite.Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("size", &SpriteRenderer::size)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);

    // No fields: the marker matters only by its identity, through the references in
    // OutlineEffect::outlined.
    ComponentType<Outline>(r, "Outline");
    // A list filled from data does not pass through AddOutline and its duplicate check;
    // RemoveOutline erases every matching entry, not just the first.
    ComponentType<OutlineEffect>(r, "OutlineEffect")
        .Field("lineColor", &OutlineEffect::lineColor)
        .Field("lineThickness", &OutlineEffect::lineThickness)
        .Field("outlined", &OutlineEffect::outlined)
        .Operation("ClearOutlines", &OutlineEffect::ClearOutlines);
}

// One texture stands for the whole set: when textures/white loads, a repeated call returns before
// adding anything.
void AddRenderAssets(Assets& assets) {
    if (assets.Load<Texture>("textures/white")) return; // already added
    AddTextureAssets(assets);
    AddMaterialAssets(assets);
}

} // namespace propyard

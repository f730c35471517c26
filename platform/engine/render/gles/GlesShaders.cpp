/*
 * Holds the GLSL ES 3.00 text of the backend's programs and pairs vertex and fragment stages in
 * one table, which SourceOf() indexes by Program. The mesh programs share one vertex stage, the
 * depth and mask programs a smaller one, and the full-screen passes a single triangle. The lit and
 * liquid fragment stages are joined at start-up from a version header, a common lighting block and
 * their own bodies. The picture passes hand over to each other through textures: the mask is grown
 * and then outlined, and the scene is filtered for bloom, blurred and composited.
 */
#include "platform/engine/render/gles/GlesShaders.h"

#include <string>

namespace propyard::gles {

namespace {

// Vertex inputs: 0 position, 1 normal, 2 uv, 3 colour, 4..7 the instance's model matrix (columns),
// 8 the instance's tint. Meshes without colours read the constant white of attribute 3.
#define MESH_INPUTS                                                                                    \
    "layout(location = 0) in vec3 a_position;\n"                                                       \
    "layout(location = 1) in vec3 a_normal;\n"                                                         \
    "layout(location = 2) in vec2 a_uv;\n"                                                             \
    "layout(location = 3) in vec4 a_color;\n"                                                          \
    "layout(location = 4) in vec4 a_model0;\n"                                                         \
    "layout(location = 5) in vec4 a_model1;\n"                                                         \
    "layout(location = 6) in vec4 a_model2;\n"                                                         \
    "layout(location = 7) in vec4 a_model3;\n"                                                         \
    "layout(location = 8) in vec4 a_tint;\n"

// The version line, MESH_INPUTS and the raw string are adjacent literals, which the language joins
// into one source. The normal is right only while the model's axes stay perpendicular, so a
// sheared matrix would tilt it. With a scale of 2 along x, s2.x is 4, and the normal's x is
// divided by 4 and multiplied by 2, ending at half as the inverse-transpose requires. The floor of
// 1e-12 prevents a division by zero on a flattened axis. The result is not unit length, so the
// fragment stages normalise it. v_center and v_axisY serve the liquid program.
const char* kMeshVertex = "#version 300 es\n" MESH_INPUTS R"(
uniform mat4 u_viewProj;
uniform vec4 u_mainTexST;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_center;
out vec3 v_axisY;
void main() {
    mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
    vec4 world = model * vec4(a_position, 1.0);
    // Inverse-transpose of a rotation and scale: divide by the squared scale of each axis.
    vec3 s2 = vec3(dot(model[0].xyz, model[0].xyz), dot(model[1].xyz, model[1].xyz), dot(model[2].xyz, model[2].xyz));
    v_normal = mat3(model) * (a_normal / max(s2, vec3(1e-12)));
    v_world = world.xyz;
    v_uv = a_uv * u_mainTexST.xy + u_mainTexST.zw;
    v_color = a_color * a_tint;
    v_center = model[3].xyz;
    v_axisY = model[1].xyz;
    gl_Position = u_viewProj * world;
}
)";

// Has no version or precision line because it is pasted between a header and a body. Light
// directions point the way the light shines, hence the negations. Only light 0 receives the
// shadow, so a shadowing sun must come first. Points outside the shadow map count as lit, and the
// bias grows from 0.5 to 2.5 times u_shadowBias as the surface turns away. Point and spot light
// reaches zero at the range: at half of it, 0.75 * 0.75 / 2 gives about 0.28. A spot with edge
// cosine 0.5 fades in between 0.5 and 0.6. Gloss 0 gives no highlight, since specScale is then 0.
const char* kLighting = R"(
uniform vec3 u_cameraPos;
uniform int u_lightCount;
uniform vec4 u_lightPos[9];   // xyz position, w type (0 directional, 1 point, 2 spot)
uniform vec4 u_lightDir[9];   // xyz direction the light shines, w cosine of the spot's half angle
uniform vec4 u_lightColor[9]; // rgb colour x intensity, w range
uniform vec3 u_ambientSky;
uniform vec3 u_ambientEquator;
uniform vec3 u_ambientGround;
uniform int u_shadowOn;
uniform mat4 u_shadowMatrix;
uniform highp sampler2DShadow u_shadowMap;
uniform float u_shadowStrength;
uniform float u_shadowTexel;
uniform float u_shadowBias;
uniform int u_shadowSoft;

float ShadowAt(vec3 world, vec3 n, vec3 l) {
    float slope = 1.0 - clamp(dot(n, l), 0.0, 1.0);
    vec3 p = world + n * (u_shadowBias * (0.5 + 2.0 * slope)) + l * u_shadowBias;
    vec4 s = u_shadowMatrix * vec4(p, 1.0);
    vec3 c = s.xyz / s.w * 0.5 + 0.5;
    if (c.x <= 0.0 || c.x >= 1.0 || c.y <= 0.0 || c.y >= 1.0 || c.z >= 1.0) return 1.0;
    float lit;
    if (u_shadowSoft == 1) {
        lit = 0.0;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                lit += texture(u_shadowMap, vec3(c.xy + vec2(float(x), float(y)) * u_shadowTexel * 1.25, c.z));
        lit /= 9.0;
    } else {
        lit = texture(u_shadowMap, c);
    }
    return mix(1.0, lit, u_shadowStrength);
}

vec3 Ambient(vec3 n) {
    return n.y > 0.0 ? mix(u_ambientEquator, u_ambientSky, n.y) : mix(u_ambientEquator, u_ambientGround, -n.y);
}

// Diffuse and specular light reaching a surface point.
void Light(vec3 world, vec3 n, vec3 v, float gloss, out vec3 diffuse, out vec3 specular) {
    diffuse = Ambient(n);
    specular = vec3(0.0);
    float shininess = exp2(10.0 * gloss + 1.0);
    float specScale = gloss * gloss * 0.8;
    // The shadow of the first light (the sun), sampled outside the loop: texture lookups inside
    // loops that may exit early are not reliable on every driver.
    float sunShadow = 1.0;
    if (u_shadowOn == 1 && u_lightCount > 0 && u_lightPos[0].w < 0.5) sunShadow = ShadowAt(world, n, -u_lightDir[0].xyz);
    for (int i = 0; i < 9; ++i) {
        if (i >= u_lightCount) break;
        int type = int(u_lightPos[i].w + 0.5);
        vec3 l;
        float att = 1.0;
        if (type == 0) {
            l = -u_lightDir[i].xyz;
            if (i == 0) att = sunShadow;
        } else {
            vec3 d = u_lightPos[i].xyz - world;
            float dist = length(d);
            l = d / max(dist, 1e-4);
            float x = clamp(dist / u_lightColor[i].w, 0.0, 1.0);
            att = (1.0 - x * x) * (1.0 - x * x) / (1.0 + 4.0 * x * x);
            if (type == 2) {
                float cd = dot(-l, u_lightDir[i].xyz);
                float edge = u_lightDir[i].w;
                att *= smoothstep(edge, mix(edge, 1.0, 0.2), cd);
            }
        }
        float ndl = max(dot(n, l), 0.0);
        diffuse += u_lightColor[i].rgb * ndl * att;
        if (ndl > 0.0) {
            vec3 h = normalize(l + v);
            specular += u_lightColor[i].rgb * pow(max(dot(n, h), 0.0), shininess) * specScale * att;
        }
    }
}
)";

// Must follow kLighting, because it calls Light() and reads u_cameraPos from there. The normal is
// flipped on back faces, so both sides of a thin sheet are lit from the side being seen. The
// albedo colours only the diffuse part; specular and emission are added on top, so a black surface
// can still shine or glow. Alpha comes from the albedo alone. With u_clamp at 0 colours above 1
// are written unchanged, which leaves them for the roll-off in the composite pass.
const char* kLitBody = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_mainTex;
uniform vec4 u_color;
uniform float u_glossiness;
uniform vec4 u_emission;
uniform float u_clamp;
out vec4 o_color;
void main() {
    vec4 albedo = texture(u_mainTex, v_uv) * u_color * v_color;
    vec3 n = normalize(gl_FrontFacing ? v_normal : -v_normal);
    vec3 v = normalize(u_cameraPos - v_world);
    vec3 diffuse, specular;
    Light(v_world, n, v, clamp(u_glossiness, 0.0, 1.0), diffuse, specular);
    vec4 c = vec4(albedo.rgb * diffuse + specular + u_emission.rgb, albedo.a);
    o_color = u_clamp > 0.5 ? clamp(c, 0.0, 1.0) : c;
}
)";

// Multiplies texture, material colour and vertex colour with no lighting at all. It runs behind
// kMeshVertex and simply leaves the outputs it does not need unread, which GLSL ES permits. The
// raw string begins with #version directly after the bracket because that directive must stand on
// the very first line of the source; a line break before it would stop the shader from compiling.
const char* kUnlitFragment = R"(#version 300 es
precision highp float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_mainTex;
uniform vec4 u_color;
uniform float u_clamp;
out vec4 o_color;
void main() {
    vec4 c = texture(u_mainTex, v_uv) * u_color * v_color;
    o_color = u_clamp > 0.5 ? clamp(c, 0.0, 1.0) : c;
}
)";

// Liquid inside a container: the part of the mesh below a plane through the object's centre is drawn,
// the plane tilted by _LiquidRotation and raised by _FillAmount (0 empty .. 1 full, of the mesh's height
// along the object's up axis). Back faces seen through the cut show the surface colour.
const char* kLiquidBody = R"(
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
in vec3 v_center;
in vec3 v_axisY;
uniform vec4 u_color;
uniform vec4 u_topColor;
uniform float u_fillAmount;
uniform mat4 u_liquidRotation;
uniform vec2 u_boundsY;
uniform float u_glossiness;
uniform float u_clamp;
out vec4 o_color;
void main() {
    vec3 up = normalize(mat3(u_liquidRotation) * vec3(0.0, 1.0, 0.0));
    float scaleY = length(v_axisY);
    float bottom = u_boundsY.x * scaleY, top = u_boundsY.y * scaleY;
    float level = mix(bottom, top, clamp(u_fillAmount, 0.0, 1.0));
    if (dot(v_world - v_center, up) > level) discard;
    vec4 c;
    if (gl_FrontFacing) {
        vec3 n = normalize(v_normal);
        vec3 diffuse, specular;
        Light(v_world, n, normalize(u_cameraPos - v_world), u_glossiness, diffuse, specular);
        c = vec4(u_color.rgb * v_color.rgb * diffuse + specular, u_color.a);
    } else {
        vec3 diffuse, specular;
        Light(v_world, up, normalize(u_cameraPos - v_world), 0.0, diffuse, specular);
        c = vec4(u_topColor.rgb * diffuse, u_topColor.a);
    }
    o_color = u_clamp > 0.5 ? clamp(c, 0.0, 1.0) : c;
}
)";

// Uses the same attribute locations as MESH_INPUTS for the position and the four matrix columns,
// so mesh and instance buffers laid out for the lit programs fit here too. Normals, uvs, colours
// and tints are left out because neither fragment stage paired with it reads them. Any change to
// the numbering in MESH_INPUTS has to be repeated here by hand.
const char* kDepthVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 4) in vec4 a_model0;
layout(location = 5) in vec4 a_model1;
layout(location = 6) in vec4 a_model2;
layout(location = 7) in vec4 a_model3;
uniform mat4 u_viewProj;
void main() {
    gl_Position = u_viewProj * (mat4(a_model0, a_model1, a_model2, a_model3) * vec4(a_position, 1.0));
}
)";

// The body is empty on purpose: the depth value comes from the rasteriser, and no colour is
// declared. The stage still has to exist, because an OpenGL ES program needs a fragment shader as
// well as a vertex shader to link.
const char* kDepthFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// Marks the covered pixels with 1. The outline passes read only the red channel and compare it
// with 0.5, so the mask target has to be cleared to 0 beforehand for the silhouette to stand out.
const char* kMaskFragment = R"(#version 300 es
precision mediump float;
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// A triangle that covers the viewport; v_ndc runs -1..1.
const char* kFullscreenVertex = R"(#version 300 es
out vec2 v_ndc;
out vec2 v_uv;
uniform float u_depth;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_ndc = p;
    v_uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, u_depth, 1.0);
}
)";

// Takes the pixel's point on the far plane back to world space, divides by w and subtracts the
// camera position to get the view ray. Both gradients meet at u_horizon when dir.y is 0, and
// testing the sign first keeps pow() from a negative base. The exponents below 1 make the colour
// change fastest near the horizon: at dir.y 0.1 the top colour already has a share of about 0.28.
// The power of 900 draws a small sun disc and the power of 12 a wide glow; five degrees off centre
// the two add about equally.
const char* kSkyFragment = R"(#version 300 es
precision highp float;
in vec2 v_ndc;
uniform mat4 u_invViewProj;
uniform vec3 u_cameraPos;
uniform vec3 u_top;
uniform vec3 u_horizon;
uniform vec3 u_bottom;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
uniform float u_clamp;
out vec4 o_color;
void main() {
    vec4 far = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - u_cameraPos);
    vec3 c = dir.y > 0.0 ? mix(u_horizon, u_top, pow(dir.y, 0.55)) : mix(u_horizon, u_bottom, pow(-dir.y, 0.35));
    float sun = max(dot(dir, -u_sunDir), 0.0);
    c += u_sunColor * (pow(sun, 900.0) * 4.0 + pow(sun, 12.0) * 0.12);
    o_color = vec4(u_clamp > 0.5 ? clamp(c, 0.0, 1.0) : c, 1.0);
}
)";

// Outline, first pass: the mask grown sideways by the line's width (pixels of the scene target).
const char* kOutlineDilateFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D u_mask;
uniform vec2 u_invSize;
uniform vec2 u_step;
uniform int u_radius;
out vec4 o_color;
void main() {
    vec2 uv = gl_FragCoord.xy * u_invSize;
    float m = 0.0;
    for (int i = -16; i <= 16; ++i) {
        if (i < -u_radius || i > u_radius) continue;
        m = max(m, texture(u_mask, uv + u_step * float(i)).r);
    }
    o_color = vec4(m);
}
)";

// Outline, second pass: grown upwards and downwards too; the outline is where the grown mask is set
// and the silhouette itself is not.
const char* kOutlineCompositeFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D u_mask;
uniform sampler2D u_grown;
uniform vec2 u_invSize;
uniform vec2 u_step;
uniform int u_radius;
uniform vec4 u_lineColor;
out vec4 o_color;
void main() {
    vec2 uv = gl_FragCoord.xy * u_invSize;
    if (texture(u_mask, uv).r > 0.5) discard;
    float m = 0.0;
    for (int i = -16; i <= 16; ++i) {
        if (i < -u_radius || i > u_radius) continue;
        m = max(m, texture(u_grown, uv + u_step * float(i)).r);
    }
    if (m < 0.5) discard;
    o_color = u_lineColor;
}
)";

// Bloom, first step: the bright part of the scene at a quarter of its resolution. Four bilinear taps average a
// 4 x 4 block; what exceeds the threshold passes with a soft knee, so the glow does not switch on hard.
const char* kBloomPrefilterFragment = R"(#version 300 es
precision highp float;
in vec2 v_uv;
uniform sampler2D u_scene;
uniform vec2 u_invSize;
uniform float u_threshold;
out vec4 o_color;
void main() {
    vec2 d = u_invSize;
    vec3 c = 0.25 * (texture(u_scene, v_uv + vec2(-d.x, -d.y)).rgb + texture(u_scene, v_uv + vec2(d.x, -d.y)).rgb +
                     texture(u_scene, v_uv + vec2(-d.x, d.y)).rgb + texture(u_scene, v_uv + vec2(d.x, d.y)).rgb);
    c = max(c, 0.0);
    float bright = max(c.r, max(c.g, c.b));
    float knee = max(u_threshold * 0.5, 1e-4);
    float soft = clamp(bright - u_threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float w = max(soft, bright - u_threshold) / max(bright, 1e-4);
    o_color = vec4(c * w, 1.0);
}
)";

// Bloom, second step: a separable Gaussian blur (nine texels wide, five bilinear taps) along u_step.
const char* kBlurFragment = R"(#version 300 es
precision highp float;
in vec2 v_uv;
uniform sampler2D u_scene;
uniform vec2 u_step;
out vec4 o_color;
void main() {
    vec3 c = texture(u_scene, v_uv).rgb * 0.2270270270;
    c += texture(u_scene, v_uv + u_step * 1.3846153846).rgb * 0.3162162162;
    c += texture(u_scene, v_uv - u_step * 1.3846153846).rgb * 0.3162162162;
    c += texture(u_scene, v_uv + u_step * 3.2307692308).rgb * 0.0702702703;
    c += texture(u_scene, v_uv - u_step * 3.2307692308).rgb * 0.0702702703;
    o_color = vec4(c, 1.0);
}
)";

// The scene picture to the screen: scaled; the bloom added; tone mapped when it was drawn in HDR
// (colours up to 0.8 stay as they are, brighter ones roll off towards white instead of clipping);
// colour graded; smoothed along edges (FXAA-style: the edge direction from the luminance of the four
// diagonal neighbours, then two or four taps along it, keeping the wider blend unless it leaves the
// local luminance range); the vignette last.
const char* kCompositeFragment = R"(#version 300 es
precision highp float;
in vec2 v_uv;
uniform sampler2D u_scene;
uniform sampler2D u_bloom;
uniform int u_toneMap;
uniform int u_bloomOn;
uniform float u_bloomIntensity;
uniform int u_grade;
uniform float u_contrast;
uniform float u_saturation;
uniform float u_vignette;
uniform int u_fxaa;
uniform vec2 u_invSize;
out vec4 o_color;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
vec3 RollOff(vec3 c) {
    const float k = 0.8;
    vec3 over = max(c - k, 0.0);
    return min(c, vec3(k)) + (1.0 - k) * (1.0 - exp(-over / (1.0 - k)));
}
vec3 Shade(vec2 uv) {
    vec3 c = texture(u_scene, uv).rgb;
    if (u_bloomOn == 1) c += texture(u_bloom, uv).rgb * u_bloomIntensity;
    if (u_toneMap == 1) c = RollOff(max(c, 0.0));
    c = clamp(c, 0.0, 1.0);
    if (u_grade == 1) {
        float l = dot(c, kLuma);
        c = mix(vec3(l), c, u_saturation);
        c = (c - 0.5) * u_contrast + 0.5;
        c = clamp(c, 0.0, 1.0);
    }
    return c;
}
vec3 EdgeSmoothed(vec2 uv) {
    vec2 t = u_invSize;
    vec3 nw = Shade(uv + vec2(-t.x, t.y)), ne = Shade(uv + vec2(t.x, t.y));
    vec3 sw = Shade(uv + vec2(-t.x, -t.y)), se = Shade(uv + vec2(t.x, -t.y));
    vec3 m = Shade(uv);
    float lnw = dot(nw, kLuma), lne = dot(ne, kLuma), lsw = dot(sw, kLuma), lse = dot(se, kLuma), lm = dot(m, kLuma);
    float lmin = min(lm, min(min(lnw, lne), min(lsw, lse)));
    float lmax = max(lm, max(max(lnw, lne), max(lsw, lse)));
    if (lmax - lmin < max(0.0312, lmax * 0.125)) return m; // no edge here
    vec2 dir = vec2(-((lnw + lne) - (lsw + lse)), (lnw + lsw) - (lne + lse));
    float reduce = max((lnw + lne + lsw + lse) * (0.25 * 0.125), 1.0 / 128.0);
    float rcpMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * rcpMin, vec2(-8.0), vec2(8.0)) * t;
    vec3 a = 0.5 * (Shade(uv + dir * (1.0 / 3.0 - 0.5)) + Shade(uv + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = a * 0.5 + 0.25 * (Shade(uv - dir * 0.5) + Shade(uv + dir * 0.5));
    float lb = dot(b, kLuma);
    return (lb < lmin || lb > lmax) ? a : b;
}
void main() {
    vec3 c = u_fxaa == 1 ? EdgeSmoothed(v_uv) : Shade(v_uv);
    if (u_grade == 1) {
        vec2 d = v_uv - 0.5;
        c *= 1.0 - u_vignette * smoothstep(0.2, 0.75, length(d) * 1.25);
    }
    o_color = vec4(c, 1.0);
}
)";

// The order of the pieces matters: #version must come first, fragment floats have no default
// precision in GLSL ES, and Light() must be declared before the body calls it. The joined text is
// kept in a named constant because the table below stores only its c_str() pointer; a temporary
// would leave that pointer dangling.
const std::string kLitFragment = std::string("#version 300 es\nprecision highp float;\n") + kLighting + kLitBody;
// In the liquid body the cut level is measured from the object's centre in world units. With
// bounds -1..1, an up axis scaled by 2 and a fill of 0.25, the limits are -2 and 2 and the level
// is -1, so everything higher than one unit below the centre is discarded. Back faces are lit with
// the plane's up vector and gloss 0 so that they look like a flat surface, which needs face
// culling off.
const std::string kLiquidFragment = std::string("#version 300 es\nprecision highp float;\n") + kLighting + kLiquidBody;

// Rows must stand in the order of the Program enum, since the lookup is by position: Mask has the
// value 4 and so takes the fifth row. The table must also stay below the two joined strings,
// because objects in one source file are initialised from top to bottom and c_str() needs a
// finished string. For the same reason, static initialisers in other source files must not rely on
// it.
const ProgramSource kSources[] = {
    {"lit", kMeshVertex, kLitFragment.c_str()},
    {"unlit", kMeshVertex, kUnlitFragment},
    {"liquid", kMeshVertex, kLiquidFragment.c_str()},
    {"depth", kDepthVertex, kDepthFragment},
    {"mask", kDepthVertex, kMaskFragment},
    {"sky", kFullscreenVertex, kSkyFragment},
    {"outline dilate", kFullscreenVertex, kOutlineDilateFragment},
    {"outline", kFullscreenVertex, kOutlineCompositeFragment},
    {"composite", kFullscreenVertex, kCompositeFragment},
    {"bloom prefilter", kFullscreenVertex, kBloomPrefilterFragment},
    {"blur", kFullscreenVertex, kBlurFragment},
};
// Stops the build when a program is added to the enum without a row here, or the reverse. It
// compares only the counts, so two swapped rows still compile and would give the wrong shaders.
static_assert(sizeof(kSources) / sizeof(kSources[0]) == size_t(Program::Count));

} // namespace

// The index is not checked, so Program::Count must not be passed: it would read one row past the
// end. The returned reference points into the static table and can be kept while the program runs.
const ProgramSource& SourceOf(Program p) { return kSources[int(p)]; }

} // namespace propyard::gles

/*
 * Draws a FramePlan with OpenGL ES 3. Create() checks the context, links the programs and makes
 * the fixed objects; after that Execute() runs once per frame. It uploads instances and dynamic
 * geometry, fills the shadow map, draws each camera into the scene target, then resolves, blooms
 * and composites into the screen picture, which Present() shows. State holds the GL names and
 * caches that these steps share, and meshes and textures are uploaded when first drawn. Overlays
 * and ReadScreen() use the picture that Execute() left, so they belong between it and Present().
 */
#include "platform/engine/render/gles/GlesRenderer.h"
#include "platform/engine/core/Mesh.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/Texture.h"
#include "platform/engine/render/gles/GlesShaders.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

namespace propyard {

namespace {

using gles::Program;

// Uniforms the programs may have; a program without one gets location -1 (writes are ignored).
enum U {
    uViewProj, uMainTexST, uCameraPos, uLightCount, uLightPos, uLightDir, uLightColor, uAmbientSky, uAmbientEquator,
    uAmbientGround, uShadowOn, uShadowMatrix, uShadowMap, uShadowStrength, uShadowTexel, uShadowBias, uShadowSoft,
    uMainTex, uColor, uGlossiness, uEmission, uClamp, uTopColor, uFillAmount, uLiquidRotation, uBoundsMin, uBoundsMax, uDepth,
    uInvViewProj, uTop, uHorizon, uBottom, uSunDir, uSunColor, uMask, uGrown, uInvSize, uStep, uRadius, uLineColor,
    uScene, uToneMap, uBloom, uBloomOn, uBloomIntensity, uThreshold, uGrade, uContrast, uSaturation, uVignette,
    uFxaa, uCount
};
// Link() pairs these names with enum U by position, so a new uniform goes into the same place in
// both lists.
const char* kUniformNames[uCount] = {
    "u_viewProj", "u_mainTexST", "u_cameraPos", "u_lightCount", "u_lightPos", "u_lightDir", "u_lightColor",
    "u_ambientSky", "u_ambientEquator", "u_ambientGround", "u_shadowOn", "u_shadowMatrix", "u_shadowMap",
    "u_shadowStrength", "u_shadowTexel", "u_shadowBias", "u_shadowSoft", "u_mainTex", "u_color", "u_glossiness",
    "u_emission", "u_clamp", "u_topColor", "u_fillAmount", "u_liquidRotation", "u_boundsMin", "u_boundsMax", "u_depth",
    "u_invViewProj", "u_top", "u_horizon", "u_bottom", "u_sunDir", "u_sunColor", "u_mask", "u_grown", "u_invSize",
    "u_step", "u_radius", "u_lineColor", "u_scene", "u_toneMap", "u_bloom", "u_bloomOn", "u_bloomIntensity",
    "u_threshold", "u_grade", "u_contrast", "u_saturation", "u_vignette", "u_fxaa"};

struct GlProgram {
    GLuint id = 0;
    // Filled by Link() once the program has linked; locations mean nothing for another program.
    GLint loc[uCount];
    uint64_t cameraStamp = 0; // which camera's uniforms are loaded
};

struct GpuMesh {
    // The cache is keyed by address, and a new mesh may get the address of a deleted one. The weak
    // pointer tells them apart, as it no longer locks to the mesh being drawn.
    std::weak_ptr<const Mesh> source;
    uint32_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    int lastUsed = 0;
};

struct GpuTexture {
    std::weak_ptr<const Texture> source;
    uint32_t version = 0;
    GLuint tex = 0;
    // Records whether the uploaded image has a mip chain. The sampler must agree with it, because
    // a mipmap filter on a texture without its mip levels makes it incomplete.
    bool mips = false;
    int lastUsed = 0;
};

// A colour target with depth, multisampled or not; the resolved colour is a texture.
struct SceneTarget {
    // `samples` also tells which kind of GL object `color` names, so it must stay as it was at
    // creation until the target is destroyed.
    int width = 0, height = 0, samples = 1;
    bool hdr = false;
    GLuint fbo = 0, color = 0, depth = 0;       // multisampled: renderbuffers; else color is the texture
    GLuint resolveFbo = 0, resolveTex = 0;      // multisampled only
    GLuint texture() const { return samples > 1 ? resolveTex : color; }
};

// The bloom's two quarter-resolution pictures (blurred back and forth between them).
struct BloomTarget {
    int width = 0, height = 0;
    bool hdr = false;
    GLuint fbo[2] = {}, tex[2] = {};
};

struct MaskTarget {
    int width = 0, height = 0;
    // `tex` receives the outlined objects' shapes; `grownTex` receives the same shapes widened
    // along x.
    GLuint fbo = 0, tex = 0, grownFbo = 0, grownTex = 0;
};

// These run during static initialisation. PropertyToID() uses no other global, so the order in
// which source files initialise does not matter.
const int idColor = Shader::PropertyToID("_Color");
const int idMainTex = Shader::PropertyToID("_MainTex");
const int idGlossiness = Shader::PropertyToID("_Glossiness");
const int idEmission = Shader::PropertyToID("_EmissionColor");
const int idTopColor = Shader::PropertyToID("_TopColor");
const int idFillAmount = Shader::PropertyToID("_FillAmount");
const int idLiquidRotation = Shader::PropertyToID("_LiquidRotation");

// Writes `out` on success only; on failure the shader object is deleted and `error` holds the
// driver's log.
bool Compile(GLenum kind, const char* src, GLuint& out, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        // The buffer starts zeroed and its last byte is never offered to the driver, so the log
        // stays terminated even when cut short.
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        error = log;
        glDeleteShader(s);
        return false;
    }
    out = s;
    return true;
}

// When linking itself fails, p.id stays set, and the renderer's destructor deletes that program.
// Compile errors return before any program exists.
bool Link(const gles::ProgramSource& src, GlProgram& p, std::string& error) {
    GLuint vs = 0, fs = 0;
    if (!Compile(GL_VERTEX_SHADER, src.vertex, vs, error)) {
        error = std::string("vertex shader of '") + src.name + "': " + error;
        return false;
    }
    if (!Compile(GL_FRAGMENT_SHADER, src.fragment, fs, error)) {
        glDeleteShader(vs);
        error = std::string("fragment shader of '") + src.name + "': " + error;
        return false;
    }
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    // An attached shader is only marked for deletion here and goes together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p.id, sizeof log - 1, nullptr, log);
        error = std::string("program '") + src.name + "': " + log;
        return false;
    }
    for (int i = 0; i < uCount; ++i) p.loc[i] = glGetUniformLocation(p.id, kUniformNames[i]);
    glUseProgram(p.id);
    // Sampler units are stored in the program, so setting them once is enough, but glUniform needs
    // the program in use. Unit 0 carries the main picture of a pass (material texture, mask or
    // scene), unit 1 the second one (shadow map, grown mask or bloom).
    glUniform1i(p.loc[uMainTex], 0);
    glUniform1i(p.loc[uShadowMap], 1);
    glUniform1i(p.loc[uMask], 0);
    glUniform1i(p.loc[uGrown], 1);
    glUniform1i(p.loc[uScene], 0);
    glUniform1i(p.loc[uBloom], 1);
    return true;
}

void SetColor(GLint loc, Color c) { glUniform4f(loc, c.r, c.g, c.b, c.a); }
void SetVec3(GLint loc, Vector3 v) { glUniform3f(loc, v.x, v.y, v.z); }
// GL_FALSE sends the sixteen floats untransposed, which GL reads column by column.
void SetMatrix(GLint loc, const Matrix4x4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, m.m); }

} // namespace

struct GlesRenderer::State {
    GlProgram programs[int(Program::Count)];
    // The raw pointers serve as keys and are not dereferenced, since the object behind one may be
    // gone.
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::map<std::tuple<int, int, int>, GLuint> samplers; // filter, wrap, anisotropy
    GLuint instanceBuffer = 0, dynamicVbo = 0, dynamicIbo = 0, dynamicVao = 0, emptyVao = 0;
    GLuint white = 0, dummyShadow = 0;
    GLuint shadowFbo = 0, shadowTex = 0;
    int shadowSize = 0;
    SceneTarget scene;
    MaskTarget mask;
    BloomTarget bloom;
    GLuint screenFbo = 0, screenTex = 0;
    int screenWidth = 0, screenHeight = 0;
    // Set by Execute() and read by BeginOverlay(), ReadScreen() and Present(), so that all of them
    // address the same framebuffer.
    bool useScreenFbo = false;
    bool halfFloat = false;
    int maxSamples = 1, maxSamplesHdr = 1;
    float maxAnisotropy = 1;
    // -1 differs from any count of zero or more, so the first frame sets the interval.
    int appliedVSync = -1;
    int frame = 0;
    // Starts above the 0 in a new GlProgram and is raised before use, so a program nobody has used
    // yet counts as out of date.
    uint64_t cameraStamp = 1;
    bool warnedError = false;
    std::string version, device;
};

GlesRenderer::GlesRenderer(Engine& engine, GlContext& context) : Renderer(engine), m_gl(std::make_unique<State>()), m_context(context) {}

// Every failure returns null with `error` set. The half-built renderer is then destroyed, which
// works at any stage because GL ignores the name 0 when deleting textures, buffers, framebuffers,
// vertex arrays and renderbuffers.
std::unique_ptr<GlesRenderer> GlesRenderer::Create(Engine& engine, GlContext& context, std::string& error) {
    context.MakeCurrent();
    std::unique_ptr<GlesRenderer> r(new GlesRenderer(engine, context));
    State& g = *r->m_gl;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* device = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    g.version = version ? version : "";
    g.device = device ? device : "";
    // rfind with position 0 tests the prefix only, so 3.0, 3.1 and 3.2 contexts all pass.
    if (g.version.rfind("OpenGL ES 3", 0) != 0) {
        error = "the context is not OpenGL ES 3 ('" + g.version + "')";
        return nullptr;
    }
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    bool aniso = false;
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!e) continue;
        // ES 3.0 can sample RGBA16F without an extension, but rendering to it needs one of these
        // two.
        if (!std::strcmp(e, "GL_EXT_color_buffer_half_float") || !std::strcmp(e, "GL_EXT_color_buffer_float")) g.halfFloat = true;
        if (!std::strcmp(e, "GL_EXT_texture_filter_anisotropic")) aniso = true;
    }
    glGetIntegerv(GL_MAX_SAMPLES, &g.maxSamples);
    g.maxSamples = std::max(1, g.maxSamples);
    g.maxSamplesHdr = 1;
    if (g.halfFloat) {
        GLint s = 0;
        // GL lists the supported sample counts from high to low, so asking for one value yields
        // the largest. If the format has none, s stays 0 and the limit becomes 1, meaning no
        // multisampling.
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA16F, GL_SAMPLES, 1, &s);
        g.maxSamplesHdr = std::max(1, std::min(s, g.maxSamples));
    }
    // Mesa's software rasterizer can spin without end in its anisotropic filter for some views (seen
    // close behind a large textured body); it is costly there anyway, so a software device filters
    // without it.
    if (aniso && (g.device.find("llvmpipe") != std::string::npos || g.device.find("softpipe") != std::string::npos)) {
        aniso = false;
        engine.log().Info("renderer: anisotropic filtering is off on the software device '" + g.device + "'");
    }
    if (aniso) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &g.maxAnisotropy);

    for (int i = 0; i < int(Program::Count); ++i)
        if (!Link(gles::SourceOf(Program(i)), g.programs[i], error)) return nullptr;

    glGenBuffers(1, &g.instanceBuffer);
    glGenBuffers(1, &g.dynamicVbo);
    glGenBuffers(1, &g.dynamicIbo);
    glGenVertexArrays(1, &g.dynamicVao);
    glGenVertexArrays(1, &g.emptyVao);
    // The vertex array remembers the index buffer and the attribute pointers with their buffer, so
    // Execute() only has to refill the two buffers. The layout shared with meshes is slot 0
    // position, 1 normal, 2 uv, 3 vertex colour, 4 to 7 the model matrix and 8 the instance
    // colour.
    glBindVertexArray(g.dynamicVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.dynamicVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.dynamicIbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DynamicVertex), reinterpret_cast<void*>(offsetof(DynamicVertex, position)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(DynamicVertex), reinterpret_cast<void*>(offsetof(DynamicVertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(DynamicVertex), reinterpret_cast<void*>(offsetof(DynamicVertex, color)));
    glBindVertexArray(0);
    // Constant attributes where arrays are off: white colours, an identity model matrix, a normal
    // facing the viewer of a quad.
    glVertexAttrib4f(1, 0, 0, -1, 0);
    // These values belong to the context, not to a vertex array, so setting them once serves later
    // draws. Meshes leave slot 3 off and get white vertices; dynamic geometry leaves 1 and 4 to 8
    // off and so is taken as already placed.
    glVertexAttrib4f(3, 1, 1, 1, 1);
    glVertexAttrib4f(4, 1, 0, 0, 0);
    glVertexAttrib4f(5, 0, 1, 0, 0);
    glVertexAttrib4f(6, 0, 0, 1, 0);
    glVertexAttrib4f(7, 0, 0, 0, 1);
    glVertexAttrib4f(8, 1, 1, 1, 1);

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &g.white);
    glBindTexture(GL_TEXTURE_2D, g.white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minification filter expects mipmaps; without this line the single-level texture
    // would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Samplers of shadow maps need a depth texture bound even when no shadow is drawn.
    const GLuint one = 0xffffffffu;
    glGenTextures(1, &g.dummyShadow);
    glBindTexture(GL_TEXTURE_2D, g.dummyShadow);
    // The one texel holds the greatest depth, 1.0, so with GL_LEQUAL the comparison passes for any
    // depth in range and reads as lit.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);

    // GL keeps errors until asked, so this one check covers the whole setup above.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
        return nullptr;
    }
    int w = 0, h = 0;
    context.DrawableSize(w, h);
    r->screen().SetWindowSize(w, h);
    return r;
}

GlesRenderer::~GlesRenderer() {
    // GL deletes names in whichever context is current, so the renderer's own must be current
    // first.
    m_context.MakeCurrent();
    State& g = *m_gl;
    for (auto& p : g.programs)
        if (p.id) glDeleteProgram(p.id);
    for (auto& [k, m] : g.meshes) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
    }
    for (auto& [k, t] : g.textures) glDeleteTextures(1, &t.tex);
    for (auto& [k, s] : g.samplers) glDeleteSamplers(1, &s);
    GLuint buffers[] = {g.instanceBuffer, g.dynamicVbo, g.dynamicIbo};
    glDeleteBuffers(3, buffers);
    GLuint vaos[] = {g.dynamicVao, g.emptyVao};
    glDeleteVertexArrays(2, vaos);
    GLuint textures[] = {g.white, g.dummyShadow, g.shadowTex, g.scene.resolveTex, g.mask.tex, g.mask.grownTex, g.screenTex};
    glDeleteTextures(7, textures);
    // scene.color is missing from the texture list above because it is a renderbuffer when
    // multisampled and a texture otherwise; each kind needs its own delete call.
    if (g.scene.samples > 1) {
        GLuint rbs[] = {g.scene.color, g.scene.depth};
        glDeleteRenderbuffers(2, rbs);
    } else {
        glDeleteTextures(1, &g.scene.color);
        glDeleteRenderbuffers(1, &g.scene.depth);
    }
    GLuint fbos[] = {g.shadowFbo, g.scene.fbo, g.scene.resolveFbo, g.mask.fbo, g.mask.grownFbo, g.screenFbo};
    glDeleteFramebuffers(6, fbos);
    glDeleteTextures(2, g.bloom.tex);
    glDeleteFramebuffers(2, g.bloom.fbo);
}

// Can turn false later, when Execute() fails to build an HDR target, so the answer should not be
// kept across frames.
bool GlesRenderer::supportsHDR() const { return m_gl->halfFloat; }
int GlesRenderer::maxSamples() const { return m_gl->maxSamples; }

std::string GlesRenderer::DeviceDescription() const { return m_gl->version + " on " + m_gl->device; }

namespace {

// Allocates storage with undefined contents and leaves the texture bound on the active unit. It
// has a single level, hence the filters without mipmaps; clamping stops blur and edge lookups from
// wrapping to the opposite side.
GLuint ColorTexture(int w, int h, GLenum internal, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Works on an empty target too, whose names are all 0. The reset at the end keeps a second call
// from deleting names that GL may have given out again.
void DestroyScene(SceneTarget& t) {
    if (t.samples > 1) {
        GLuint rbs[] = {t.color, t.depth};
        glDeleteRenderbuffers(2, rbs);
        glDeleteTextures(1, &t.resolveTex);
        glDeleteFramebuffers(1, &t.resolveFbo);
    } else {
        glDeleteTextures(1, &t.color);
        glDeleteRenderbuffers(1, &t.depth);
    }
    glDeleteFramebuffers(1, &t.fbo);
    t = SceneTarget{};
}

bool MakeScene(SceneTarget& t, int w, int h, bool hdr, int samples) {
    DestroyScene(t);
    // The description is stored before anything is created, so that DestroyScene() picks the right
    // delete calls even after a failed attempt.
    t.width = w;
    t.height = h;
    t.hdr = hdr;
    t.samples = samples;
    // The resolve texture below uses this same format, as GL requires when it resolves a
    // multisampled blit.
    GLenum internal = hdr ? GL_RGBA16F : GL_RGBA8;
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    if (samples > 1) {
        glGenRenderbuffers(1, &t.color);
        glBindRenderbuffer(GL_RENDERBUFFER, t.color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        // Checked now because the status call looks at the bound framebuffer, and the resolve
        // framebuffer is bound a few lines on.
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        t.resolveTex = ColorTexture(w, h, internal, GL_RGBA, hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE);
        glGenFramebuffers(1, &t.resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.resolveTex, 0);
        return ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    t.color = ColorTexture(w, h, internal, GL_RGBA, hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    // On false the target keeps its names; the next MakeScene() or the destructor releases them.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void EnsureMask(MaskTarget& m, int w, int h) {
    // Does nothing while the size is unchanged. Otherwise both pairs are remade, and another
    // framebuffer and texture are left bound, so callers must bind their own afterwards.
    if (m.width == w && m.height == h && m.fbo) return;
    GLuint tex[] = {m.tex, m.grownTex};
    glDeleteTextures(2, tex);
    GLuint fbos[] = {m.fbo, m.grownFbo};
    glDeleteFramebuffers(2, fbos);
    m.width = w;
    m.height = h;
    m.tex = ColorTexture(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    m.grownTex = ColorTexture(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    for (auto [fbo, t] : {std::pair{&m.fbo, m.tex}, std::pair{&m.grownFbo, m.grownTex}}) {
        glGenFramebuffers(1, fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    }
    // Nearest sampling: the mask's texels are on or off.
    for (GLuint t : {m.tex, m.grownTex}) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
}

void EnsureBloom(BloomTarget& b, int w, int h, bool hdr) {
    // The format is part of the test: switching HDR on or off at the same size still needs new
    // textures.
    if (b.width == w && b.height == h && b.hdr == hdr && b.fbo[0]) return;
    glDeleteTextures(2, b.tex);
    glDeleteFramebuffers(2, b.fbo);
    b.width = w;
    b.height = h;
    b.hdr = hdr;
    for (int i = 0; i < 2; ++i) {
        b.tex[i] = ColorTexture(w, h, hdr ? GL_RGBA16F : GL_RGBA8, GL_RGBA, hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE);
        glGenFramebuffers(1, &b.fbo[i]);
        glBindFramebuffer(GL_FRAMEBUFFER, b.fbo[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, b.tex[i], 0);
    }
}

void SetBlend(BlendMode b) {
    switch (b) {
    case BlendMode::Opaque: glDisable(GL_BLEND); break;
    case BlendMode::AlphaBlend:
        glEnable(GL_BLEND);
        // Alpha has its own factors so that it accumulates coverage: source alpha 0.5 over 0 gives
        // 0.5, where the colour factors would give 0.5 * 0.5 = 0.25.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        glEnable(GL_BLEND);
        // Adds colour in proportion to the source alpha and keeps the alpha already in the target.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
}

Program ProgramFor(const Shader& s) {
    // Liquid is tested first, since it is also `lit` and would otherwise get the Lit program.
    // Sprites, text and particles all share Unlit and differ only in state and uniforms.
    if (s.name == "Liquid") return Program::Liquid;
    return s.lit ? Program::Lit : Program::Unlit;
}

} // namespace

// The order of the stages matters: uploads come before the draws that read them, the shadow map
// before the cameras that sample it, and the resolve before bloom and composite, which read the
// resolved texture.
void GlesRenderer::Execute(const FramePlan& plan) {
    m_context.MakeCurrent();
    State& g = *m_gl;
    ++g.frame;

    if (quality().vSyncCount() != g.appliedVSync) {
        // Stored before the attempt, so a count the display refuses is tried and logged once, not
        // every frame.
        g.appliedVSync = quality().vSyncCount();
        if (!m_context.SetSwapInterval(g.appliedVSync))
            engine().log().Info("vertical sync count " + std::to_string(g.appliedVSync) + " is not available on this display");
    }

    // Targets: the scene at its resolution, the screen picture at the screen's.
    int samples = std::min(plan.samples, plan.hdr ? g.maxSamplesHdr : g.maxSamples);
    // 0 and 1 both mean no multisampling and become 1, so they do not count as different settings.
    // A plan asking for 4 samples in HDR on a device limited to 1 also ends here with 1.
    if (samples < 2) samples = 1;
    if (g.scene.width != plan.targetWidth || g.scene.height != plan.targetHeight || g.scene.hdr != plan.hdr || g.scene.samples != samples) {
        if (!MakeScene(g.scene, plan.targetWidth, plan.targetHeight, plan.hdr, samples)) {
            engine().log().Warning("the scene target (" + std::to_string(plan.targetWidth) + " x " + std::to_string(plan.targetHeight) +
                                   (plan.hdr ? ", HDR" : "") + ", " + std::to_string(samples) + " samples) is not supported; falling back");
            // supportsHDR() answers false from now on, which lets the next plans be made without
            // HDR.
            if (plan.hdr) g.halfFloat = false;
            // The plainest target: 8-bit colour with one sample at the same size.
            MakeScene(g.scene, plan.targetWidth, plan.targetHeight, false, 1);
        }
    }
    int dw = 0, dh = 0;
    m_context.DrawableSize(dw, dh);
    screen().SetWindowSize(dw, dh);
    // The plan's screen size may differ from the window's, for example 1280 x 720 in a window of
    // 1920 x 1080. The picture then goes to a texture of its own, and Present() stretches it.
    g.useScreenFbo = plan.screenWidth != dw || plan.screenHeight != dh;
    if (g.useScreenFbo && (g.screenWidth != plan.screenWidth || g.screenHeight != plan.screenHeight || !g.screenFbo)) {
        glDeleteTextures(1, &g.screenTex);
        glDeleteFramebuffers(1, &g.screenFbo);
        g.screenTex = ColorTexture(plan.screenWidth, plan.screenHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        glGenFramebuffers(1, &g.screenFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.screenTex, 0);
        g.screenWidth = plan.screenWidth;
        g.screenHeight = plan.screenHeight;
    }

    // This frame's instances and dynamic geometry.
    glBindBuffer(GL_ARRAY_BUFFER, g.instanceBuffer);
    // Giving the buffer new storage each frame lets the driver keep the old one for draws still
    // running instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(plan.instances.size() * sizeof(InstanceData)), plan.instances.data(), GL_STREAM_DRAW);
    if (!plan.vertices.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, g.dynamicVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(plan.vertices.size() * sizeof(DynamicVertex)), plan.vertices.data(), GL_STREAM_DRAW);
        // The index buffer binding is part of the vertex array, so binding dynamicVao is what
        // selects dynamicIbo for the upload below. Unbinding it afterwards protects that binding
        // from later calls.
        glBindVertexArray(g.dynamicVao);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(plan.indices.size() * sizeof(uint32_t)), plan.indices.data(), GL_STREAM_DRAW);
        glBindVertexArray(0);
    }

    // Returns the GPU copy of a mesh, uploading it when it is new or its version has changed.
    // References into an unordered_map survive later insertions, so the result stays usable until
    // the clean-up at the end of the frame.
    auto meshOf = [&](const std::shared_ptr<const Mesh>& mesh) -> GpuMesh& {
        GpuMesh& m = g.meshes[mesh.get()];
        m.lastUsed = g.frame;
        // Both tests are needed: the source catches another mesh at a reused address, the version
        // catches edits to the same mesh.
        if (m.source.lock() == mesh && m.version == mesh->version()) return m;
        if (!m.vao) {
            glGenVertexArrays(1, &m.vao);
            glGenBuffers(1, &m.vbo);
            glGenBuffers(1, &m.ibo);
        }
        m.source = mesh;
        m.version = mesh->version();
        // Eight floats per vertex, 32 bytes: position at byte 0, normal at 12, uv at 24. Normals
        // or uvs that are missing, or fewer than the vertices, leave zeros.
        std::vector<float> data(mesh->vertices.size() * 8, 0.0f);
        for (size_t i = 0; i < mesh->vertices.size(); ++i) {
            float* d = &data[i * 8];
            d[0] = mesh->vertices[i].x;
            d[1] = mesh->vertices[i].y;
            d[2] = mesh->vertices[i].z;
            if (i < mesh->normals.size()) {
                d[3] = mesh->normals[i].x;
                d[4] = mesh->normals[i].y;
                d[5] = mesh->normals[i].z;
            }
            if (i < mesh->uv.size()) {
                d[6] = mesh->uv[i].x;
                d[7] = mesh->uv[i].y;
            }
        }
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
        for (GLuint a = 4; a <= 8; ++a) {
            // Slots 4 to 8 advance once per instance. Their pointers are still unset here;
            // drawInstanced() sets them before each draw.
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        // Indices that point past the vertices would read outside the buffer: drop such triangles.
        std::vector<uint32_t> idx;
        idx.reserve(mesh->indices.size());
        // Takes whole triangles only: of 7 indices the first 6 are used and the last is ignored.
        for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            uint32_t a = mesh->indices[i], b = mesh->indices[i + 1], c = mesh->indices[i + 2];
            if (a < mesh->vertices.size() && b < mesh->vertices.size() && c < mesh->vertices.size()) idx.insert(idx.end(), {a, b, c});
        }
        // Bound while m.vao is bound, so the vertex array keeps this index buffer for
        // drawInstanced().
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
        m.indexCount = GLsizei(idx.size());
        glBindVertexArray(0);
        return m;
    };

    // Binds a texture and a matching sampler to unit 0, which the caller must have made active.
    // Without a texture the white texel is used, so the material's colour shows unchanged.
    auto bindTexture = [&](const std::shared_ptr<Texture>& tex) {
        if (!tex) {
            glBindTexture(GL_TEXTURE_2D, g.white);
            glBindSampler(0, 0);
            return;
        }
        GpuTexture& t = g.textures[tex.get()];
        t.lastUsed = g.frame;
        if (t.source.lock() != tex || t.version != tex->version()) {
            if (!t.tex) glGenTextures(1, &t.tex);
            glBindTexture(GL_TEXTURE_2D, t.tex);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width(), tex->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, tex->data());
            // Decided at upload. A later change of `mipmaps` needs Apply() to take effect, while
            // the filter and wrap modes are read again at each bind.
            t.mips = tex->mipmaps && tex->filterMode != FilterMode::Point;
            if (t.mips) glGenerateMipmap(GL_TEXTURE_2D);
            t.source = tex;
            t.version = tex->version();
        }
        glBindTexture(GL_TEXTURE_2D, t.tex);
        // The texture's own filter, limited by the quality level.
        const QualityLevel& q = quality().current();
        // The filter modes are ordered from coarse to fine, so the minimum is the lower quality: a
        // Trilinear texture under a Bilinear limit gives 1, Bilinear.
        int filter = std::min(int(tex->filterMode), int(q.textureFiltering));
        // Trilinear blends between mip levels, so without them it is the same as bilinear; folding
        // the two avoids a duplicate sampler.
        if (!t.mips && filter > int(FilterMode::Bilinear)) filter = int(FilterMode::Bilinear);
        // 1 means off. Point filtering stays at 1, and so does a device without the extension,
        // because maxAnisotropy then keeps its initial 1.
        int aniso = filter >= int(FilterMode::Bilinear) ? std::max(1, std::min(q.anisotropicFiltering, int(g.maxAnisotropy))) : 1;
        // Filters are 0 to 2, so adding 8 keeps the mipmapped kind apart: bilinear is 1 without
        // mips and 9 with them.
        auto key = std::make_tuple(filter + (t.mips ? 8 : 0), int(tex->wrapMode), aniso);
        GLuint& s = g.samplers[key];
        // A key seen for the first time has sampler 0, which is when the object is made. Textures
        // with equal settings share it.
        if (!s) {
            glGenSamplers(1, &s);
            GLint mag = filter == int(FilterMode::Point) ? GL_NEAREST : GL_LINEAR;
            GLint min = mag;
            // Magnification has no mipmap modes, so only the minification filter changes. Bilinear
            // picks the nearest level; trilinear blends two.
            if (t.mips) min = filter == int(FilterMode::Trilinear) ? GL_LINEAR_MIPMAP_LINEAR : filter == int(FilterMode::Bilinear) ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag);
            GLint wrap = tex->wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
            if (aniso > 1) glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(aniso));
        }
        // A bound sampler overrides the texture's own parameters, so passes that rely on those
        // parameters bind sampler 0 first.
        glBindSampler(0, s);
    };

    auto drawInstanced = [&](GpuMesh& m, uint32_t first, uint32_t count) {
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.instanceBuffer);
        // ES 3.0 has no draw call that starts at a given instance, so the attribute pointers are
        // moved instead. For `first` = 10 they begin ten InstanceData records into the buffer.
        const size_t base = size_t(first) * sizeof(InstanceData);
        // A matrix attribute takes four slots, one per 16-byte column, read from the start of
        // InstanceData.
        for (GLuint i = 0; i < 4; ++i)
            glVertexAttribPointer(4 + i, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData), reinterpret_cast<void*>(base + 16 * i));
        glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData), reinterpret_cast<void*>(base + offsetof(InstanceData, color)));
        glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(count));
    };

    auto fullscreen = [&]() {
        // No attribute arrays are enabled, so the three vertices have no data in buffers and the
        // vertex shader has to produce their positions itself.
        glBindVertexArray(g.emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };

    // State an overlay drawer (or anyone else) may have left behind.
    glFrontFace(GL_CW); // front faces are clockwise, seen from the front
    glCullFace(GL_BACK);
    glDisable(GL_DITHER);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_RASTERIZER_DISCARD);
    glBlendEquation(GL_FUNC_ADD);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A sampler left on a unit would override the filter and the depth comparison of the textures
    // bound there, the shadow map among them.
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glActiveTexture(GL_TEXTURE0);

    // Shadow map of the directional light.
    const ShadowPlan& sp = plan.shadow;
    if (sp.enabled) {
        // Storage is remade only when the resolution changes; otherwise the same map is cleared
        // and drawn again each frame.
        if (g.shadowSize != sp.resolution) {
            glDeleteTextures(1, &g.shadowTex);
            glDeleteFramebuffers(1, &g.shadowFbo);
            glGenTextures(1, &g.shadowTex);
            glBindTexture(GL_TEXTURE_2D, g.shadowTex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, sp.resolution, sp.resolution, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Sampling returns the result of a depth comparison rather than a depth, and with
            // linear filtering hardware can blend neighbouring results into a softer edge.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glGenFramebuffers(1, &g.shadowFbo);
            glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g.shadowTex, 0);
            GLenum none = GL_NONE;
            // This framebuffer has no colour attachment. The setting is stored in the framebuffer,
            // so it is needed only when that is created.
            glDrawBuffers(1, &none);
            glReadBuffer(GL_NONE);
            g.shadowSize = sp.resolution;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
        glViewport(0, 0, sp.resolution, sp.resolution);
        // glClear obeys the scissor and the depth mask, so the scissor must be off and depth
        // writes on for the whole map to be cleared below.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the casters slightly away from the light so that a surface does not shadow
        // itself; it is switched off again before the cameras draw.
        glPolygonOffset(1.5f, 2.0f);
        GlProgram& p = g.programs[int(Program::Depth)];
        glUseProgram(p.id);
        SetMatrix(p.loc[uViewProj], sp.viewProjection);
        for (uint32_t i = 0; i < sp.drawCount; ++i) {
            const DrawCall& d = plan.draws[sp.firstDraw + i];
            // Draws without a mesh are skipped, so only mesh geometry casts shadows here.
            if (d.mesh) drawInstanced(meshOf(d.mesh), d.firstInstance, d.instanceCount);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    for (size_t ci = 0; ci < plan.cameras.size(); ++ci) {
        const CameraPlan& cp = plan.cameras[ci];
        // A viewport can be empty, for instance in a very small window; there is nothing to draw
        // then.
        if (cp.viewport.width <= 0 || cp.viewport.height <= 0) continue;
        // A new number for each camera of each frame, which marks the camera uniforms in every
        // program as out of date.
        uint64_t stamp = ++g.cameraStamp;
        glBindFramebuffer(GL_FRAMEBUFFER, g.scene.fbo);
        glViewport(cp.viewport.x, cp.viewport.y, cp.viewport.width, cp.viewport.height);
        // glClear ignores the viewport but obeys the scissor. Without this rectangle, a camera
        // covering half the picture would wipe the other half as well.
        glScissor(cp.viewport.x, cp.viewport.y, cp.viewport.width, cp.viewport.height);
        glEnable(GL_SCISSOR_TEST);
        // The previous camera may have ended with transparent or sky draws, which switch depth
        // writes off, and the clear would then leave its depth in place.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        switch (CameraClearFlags(cp.clearFlags)) {
        case CameraClearFlags::Skybox:
            // The sky pass draws later, so the horizon colour fills the background for now.
            glClearColor(plan.sky.horizon.r, plan.sky.horizon.g, plan.sky.horizon.b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::SolidColor:
            glClearColor(cp.background.r, cp.background.g, cp.background.b, cp.background.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        // Keeps the colours of the cameras before it, so this one draws on top of their picture
        // without being hidden by their depth.
        case CameraClearFlags::Depth: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClearFlags::Nothing: break;
        }

        // Uniforms persist in a program, so a camera's values are loaded the first time the
        // program is used for that camera. The program must already be in use, because glUniform
        // writes to the current one.
        auto cameraUniforms = [&](GlProgram& p) {
            if (p.cameraStamp == stamp) return;
            p.cameraStamp = stamp;
            SetMatrix(p.loc[uViewProj], cp.viewProjection);
            SetVec3(p.loc[uCameraPos], cp.position);
            glUniform1f(p.loc[uClamp], cp.hdr ? 0.0f : 1.0f);
            float pos[9 * 4] = {}, dir[9 * 4] = {}, col[9 * 4] = {};
            // The uniform arrays hold nine lights. Any beyond that are left out, and unused
            // entries stay zero.
            int n = std::min<int>(int(cp.lights.size()), 9);
            for (int i = 0; i < n; ++i) {
                const LightData& l = cp.lights[size_t(i)];
                // The fourth component carries extra data: the type beside the position, the
                // cosine of the spot angle beside the direction and the range beside the colour.
                pos[i * 4 + 0] = l.position.x; pos[i * 4 + 1] = l.position.y; pos[i * 4 + 2] = l.position.z; pos[i * 4 + 3] = float(l.type);
                dir[i * 4 + 0] = l.direction.x; dir[i * 4 + 1] = l.direction.y; dir[i * 4 + 2] = l.direction.z; dir[i * 4 + 3] = l.spotCos;
                col[i * 4 + 0] = l.color.r; col[i * 4 + 1] = l.color.g; col[i * 4 + 2] = l.color.b; col[i * 4 + 3] = l.range;
            }
            glUniform1i(p.loc[uLightCount], n);
            glUniform4fv(p.loc[uLightPos], 9, pos);
            glUniform4fv(p.loc[uLightDir], 9, dir);
            glUniform4fv(p.loc[uLightColor], 9, col);
            SetVec3(p.loc[uAmbientSky], {plan.ambientSky.r, plan.ambientSky.g, plan.ambientSky.b});
            SetVec3(p.loc[uAmbientEquator], {plan.ambientEquator.r, plan.ambientEquator.g, plan.ambientEquator.b});
            SetVec3(p.loc[uAmbientGround], {plan.ambientGround.r, plan.ambientGround.g, plan.ambientGround.b});
            bool shadowed = sp.enabled && cp.hasDirectional;
            // A starting value for the camera; the opaque and transparent passes set it again for
            // each draw, as objects may refuse shadows.
            glUniform1i(p.loc[uShadowOn], shadowed ? 1 : 0);
            SetMatrix(p.loc[uShadowMatrix], sp.viewProjection);
            glUniform1f(p.loc[uShadowStrength], sp.strength);
            glUniform1f(p.loc[uShadowTexel], sp.resolution > 0 ? 1.0f / float(sp.resolution) : 0.0f);
            // World-space offsets against acne: about one shadow texel.
            float texelWorld = sp.resolution > 0 ? 2.0f / (sp.viewProjection(0, 0) * float(sp.resolution)) : 0.0f;
            glUniform1f(p.loc[uShadowBias], std::fabs(texelWorld) * (0.6f + 10.0f * sp.bias));
            glUniform1i(p.loc[uShadowSoft], sp.soft ? 1 : 0);
        };

        // lastMaterial and lastProgram let consecutive draws skip repeated uploads. A pass that
        // uses another program must update lastProgram, or the next draw would run with the wrong
        // one.
        const Material* lastMaterial = nullptr;
        GLuint lastProgram = 0;
        bool maskCleared = false;
        for (uint32_t di = 0; di < cp.drawCount; ++di) {
            const DrawCall& d = plan.draws[cp.firstDraw + di];
            switch (d.pass) {
            case RenderPass::Opaque:
            case RenderPass::Transparent: {
                const Material* mat = d.material.get();
                // An object without a material draws as "Standard", which is in the built-in
                // table, so Find() does not return null.
                const Shader& sh = mat ? mat->shader() : *Shader::Find("Standard");
                GlProgram& p = g.programs[int(ProgramFor(sh))];
                if (p.id != lastProgram) {
                    glUseProgram(p.id);
                    lastProgram = p.id;
                    // Material values live in the program's uniforms, so after a switch they must
                    // be sent again even for the same material.
                    lastMaterial = nullptr;
                }
                cameraUniforms(p);
                bool transparent = d.pass == RenderPass::Transparent;
                // The pass decides first: the opaque pass draws without blending whatever the
                // shader says, and an opaque shader in the transparent pass is alpha blended.
                SetBlend(transparent ? (sh.blend == BlendMode::Opaque ? BlendMode::AlphaBlend : sh.blend) : BlendMode::Opaque);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                // Transparent surfaces are tested against depth but do not write it, so one does
                // not cut out another drawn behind it later.
                glDepthMask(transparent ? GL_FALSE : GL_TRUE);
                // Set outside the material block, because two objects can share a material and
                // still differ in whether they receive shadows.
                glUniform1i(p.loc[uShadowOn], sp.enabled && cp.hasDirectional && d.receiveShadows ? 1 : 0);
                // Dynamic geometry is drawn from both sides whatever its shader says, so its
                // winding does not matter.
                if (sh.twoSided || d.dynamic()) glDisable(GL_CULL_FACE);
                else glEnable(GL_CULL_FACE);
                if (mat != lastMaterial) {
                    lastMaterial = mat;
                    glActiveTexture(GL_TEXTURE1);
                    // Unit 1 is set again here because the outline and bloom steps use it or its
                    // neighbour for their own textures. Unit 0 is active again before
                    // bindTexture(), which relies on it.
                    glBindTexture(GL_TEXTURE_2D, sp.enabled ? g.shadowTex : g.dummyShadow);
                    glActiveTexture(GL_TEXTURE0);
                    Color c = mat ? mat->GetColor(idColor) : Color::white();
                    SetColor(p.loc[uColor], c);
                    bindTexture(mat ? mat->GetTexture(idMainTex) : nullptr);
                    Vector2 sc = mat ? mat->GetTextureScale(idMainTex) : Vector2{1, 1};
                    Vector2 of = mat ? mat->GetTextureOffset(idMainTex) : Vector2{};
                    glUniform4f(p.loc[uMainTexST], sc.x, sc.y, of.x, of.y);
                    // Shaders without the property, such as "Unlit", fall back to 0.3, the same
                    // value as the default in "Standard".
                    glUniform1f(p.loc[uGlossiness], mat && mat->HasProperty(idGlossiness) ? mat->GetFloat(idGlossiness) : 0.3f);
                    SetColor(p.loc[uEmission], mat && mat->HasProperty(idEmission) ? mat->GetColor(idEmission) : Color::black());
                    // A location of 0 or more means the program declares the uniform, so the
                    // liquid values are looked up only where they are used.
                    if (p.loc[uFillAmount] >= 0 && mat) {
                        SetColor(p.loc[uTopColor], mat->GetColor(idTopColor));
                        glUniform1f(p.loc[uFillAmount], mat->GetFloat(idFillAmount));
                        SetMatrix(p.loc[uLiquidRotation], mat->GetMatrix(idLiquidRotation));
                    }
                }
                if (d.dynamic()) {
                    glBindVertexArray(g.dynamicVao);
                    // The offset is in bytes and the indices have four each, so firstIndex 6
                    // starts at byte 24. The indices count from the start of the frame's whole
                    // vertex buffer.
                    glDrawElements(GL_TRIANGLES, GLsizei(d.indexCount), GL_UNSIGNED_INT, reinterpret_cast<void*>(size_t(d.firstIndex) * 4));
                } else if (d.mesh) {
                    // The bounds depend on the mesh, not the material, so they are sent with each
                    // draw and not in the block above.
                    if (p.loc[uBoundsMin] >= 0) {
                        const Bounds& b = d.mesh->bounds();
                        glUniform3f(p.loc[uBoundsMin], b.min().x, b.min().y, b.min().z);
                        glUniform3f(p.loc[uBoundsMax], b.max().x, b.max().y, b.max().z);
                    }
                    drawInstanced(meshOf(d.mesh), d.firstInstance, d.instanceCount);
                }
                break;
            }
            case RenderPass::Sky: {
                GlProgram& p = g.programs[int(Program::Sky)];
                glUseProgram(p.id);
                // Differs from the program of any surface draw, so the next one selects its
                // program and material again.
                lastProgram = p.id;
                cameraUniforms(p);
                glUniform1f(p.loc[uDepth], 1.0f);
                SetMatrix(p.loc[uInvViewProj], cp.viewProjection.inverse());
                SetVec3(p.loc[uTop], {plan.sky.top.r, plan.sky.top.g, plan.sky.top.b});
                SetVec3(p.loc[uHorizon], {plan.sky.horizon.r, plan.sky.horizon.g, plan.sky.horizon.b});
                SetVec3(p.loc[uBottom], {plan.sky.bottom.r, plan.sky.bottom.g, plan.sky.bottom.b});
                // Relies on the plan putting the directional light first in the list. Without one,
                // a black sun adds nothing to the sky.
                if (cp.hasDirectional) {
                    SetVec3(p.loc[uSunDir], cp.lights[0].direction);
                    SetVec3(p.loc[uSunColor], {cp.lights[0].color.r, cp.lights[0].color.g, cp.lights[0].color.b});
                } else {
                    SetVec3(p.loc[uSunDir], {0, -1, 0});
                    SetVec3(p.loc[uSunColor], {0, 0, 0});
                }
                SetBlend(BlendMode::Opaque);
                glEnable(GL_DEPTH_TEST);
                // The depth buffer is cleared to 1, so GL_LEQUAL is needed for a sky at depth 1 to
                // pass where nothing was drawn. With GL_LESS it would fail there.
                glDepthFunc(GL_LEQUAL);
                glDepthMask(GL_FALSE);
                glDisable(GL_CULL_FACE);
                fullscreen();
                break;
            }
            case RenderPass::OutlineMask: {
                EnsureMask(g.mask, g.scene.width, g.scene.height);
                glBindFramebuffer(GL_FRAMEBUFFER, g.mask.fbo);
                // Cleared at the camera's first outlined object only, so that its other objects
                // add to the same mask. The scissor still holds, so just this camera's rectangle
                // is cleared.
                if (!maskCleared) {
                    glClearColor(0, 0, 0, 0);
                    glClear(GL_COLOR_BUFFER_BIT);
                    maskCleared = true;
                }
                GlProgram& p = g.programs[int(Program::Mask)];
                glUseProgram(p.id);
                lastProgram = p.id;
                SetMatrix(p.loc[uViewProj], cp.viewProjection);
                SetBlend(BlendMode::Opaque);
                // No depth test: parts hidden behind other objects belong to the mask too.
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_CULL_FACE);
                if (d.mesh) drawInstanced(meshOf(d.mesh), d.firstInstance, d.instanceCount);
                // The following draws expect the scene target, so it is bound again after every
                // mask draw.
                glBindFramebuffer(GL_FRAMEBUFFER, g.scene.fbo);
                break;
            }
            case RenderPass::OutlineComposite: {
                // With no object in this camera's mask, the texture could hold an earlier camera's
                // or frame's shapes, or not exist at all.
                if (!maskCleared) break;
                // Rounded and kept between 1 and 16 pixels: 0.3 gives 1, 2.5 gives 3 and 40 gives
                // 16.
                int radius = std::clamp(int(std::lround(cp.outlineWidth)), 1, 16);
                float iw = 1.0f / float(g.mask.width), ih = 1.0f / float(g.mask.height);
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_CULL_FACE);
                // With blending off, the full-screen triangle overwrites every pixel inside the
                // scissor, so the grown mask needs no clear.
                SetBlend(BlendMode::Opaque);
                glBindFramebuffer(GL_FRAMEBUFFER, g.mask.grownFbo);
                GlProgram& dil = g.programs[int(Program::OutlineDilate)];
                glUseProgram(dil.id);
                glUniform1f(dil.loc[uDepth], 0.0f);
                glUniform2f(dil.loc[uInvSize], iw, ih);
                // The mask is grown one axis at a time: this pass steps along x from mask.tex, and
                // the composite below steps along y from grownTex. A texture is therefore not read
                // while it is being written.
                glUniform2f(dil.loc[uStep], iw, 0);
                glUniform1i(dil.loc[uRadius], radius);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, g.mask.tex);
                glBindSampler(0, 0);
                fullscreen();
                glBindFramebuffer(GL_FRAMEBUFFER, g.scene.fbo);
                GlProgram& oc = g.programs[int(Program::OutlineComposite)];
                glUseProgram(oc.id);
                lastProgram = oc.id;
                // Both texture units now hold masks, so the next surface draw must bind its
                // material's textures again.
                lastMaterial = nullptr;
                glUniform1f(oc.loc[uDepth], 0.0f);
                glUniform2f(oc.loc[uInvSize], iw, ih);
                glUniform2f(oc.loc[uStep], 0, ih);
                glUniform1i(oc.loc[uRadius], radius);
                SetColor(oc.loc[uLineColor], cp.outlineColor);
                glActiveTexture(GL_TEXTURE1);
                glBindTexture(GL_TEXTURE_2D, g.mask.grownTex);
                glBindSampler(1, 0);
                glActiveTexture(GL_TEXTURE0);
                SetBlend(BlendMode::AlphaBlend);
                fullscreen();
                break;
            }
            default: break;
            }
        }
    }

    // Resolve and composite the scene into the screen picture.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    if (g.scene.samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.scene.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scene.resolveFbo);
        // The blit averages the samples into the resolve texture. GL demands equal source and
        // target rectangles for that, and the blit obeys the scissor, which is why that was
        // switched off first.
        glBlitFramebuffer(0, 0, g.scene.width, g.scene.height, 0, 0, g.scene.width, g.scene.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Bloom: the bright part at a quarter of the resolution, blurred across and down twice (a glow
    // some 30 pixels wide on a 720-line picture).
    const PostEffects& post = plan.post;
    bool bloom = post.bloom && !plan.cameras.empty();
    if (bloom) {
        // A 1280 x 720 scene gives 320 x 180; the lower limit keeps a tiny scene from asking for a
        // texture of size 0.
        int bw = std::max(1, g.scene.width / 4), bh = std::max(1, g.scene.height / 4);
        EnsureBloom(g.bloom, bw, bh, g.scene.hdr);
        glViewport(0, 0, bw, bh);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        GlProgram& pre = g.programs[int(Program::BloomPrefilter)];
        glUseProgram(pre.id);
        glUniform1f(pre.loc[uDepth], 0.0f);
        // The inverse size is that of the full scene being read, not of the small picture being
        // written.
        glUniform2f(pre.loc[uInvSize], 1.0f / float(g.scene.width), 1.0f / float(g.scene.height));
        glUniform1f(pre.loc[uThreshold], post.bloomThreshold);
        glBindFramebuffer(GL_FRAMEBUFFER, g.bloom.fbo[0]);
        glBindTexture(GL_TEXTURE_2D, g.scene.texture());
        fullscreen();
        GlProgram& blur = g.programs[int(Program::Blur)];
        glUseProgram(blur.id);
        glUniform1f(blur.loc[uDepth], 0.0f);
        // Each round blurs across from tex[0] into tex[1], then down from tex[1] into tex[0]. No
        // pass reads the texture it writes, and the result always ends in tex[0], where the
        // composite looks for it.
        for (int pass = 0; pass < 2; ++pass) {
            glBindFramebuffer(GL_FRAMEBUFFER, g.bloom.fbo[1]);
            glBindTexture(GL_TEXTURE_2D, g.bloom.tex[0]);
            glUniform2f(blur.loc[uStep], 1.0f / float(bw), 0);
            fullscreen();
            glBindFramebuffer(GL_FRAMEBUFFER, g.bloom.fbo[0]);
            glBindTexture(GL_TEXTURE_2D, g.bloom.tex[1]);
            glUniform2f(blur.loc[uStep], 0, 1.0f / float(bh));
            fullscreen();
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g.useScreenFbo ? g.screenFbo : 0);
    glViewport(0, 0, plan.screenWidth, plan.screenHeight);
    // With no camera nothing has been drawn into the scene target, so the screen is cleared to
    // black and not filled with old contents.
    if (plan.cameras.empty()) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        GlProgram& p = g.programs[int(Program::Composite)];
        glUseProgram(p.id);
        glUniform1f(p.loc[uDepth], 0.0f);
        // HDR scenes hold values above 1, which have to be brought into the range of the 8-bit
        // screen; other scenes are already within it.
        glUniform1i(p.loc[uToneMap], plan.hdr ? 1 : 0);
        glUniform1i(p.loc[uBloomOn], bloom ? 1 : 0);
        glUniform1f(p.loc[uBloomIntensity], post.bloomIntensity);
        glUniform1i(p.loc[uGrade], post.colorGrading ? 1 : 0);
        glUniform1f(p.loc[uContrast], post.contrast);
        glUniform1f(p.loc[uSaturation], post.saturation);
        glUniform1f(p.loc[uVignette], post.vignette);
        glUniform1i(p.loc[uFxaa], post.edgeAntiAliasing ? 1 : 0);
        glUniform2f(p.loc[uInvSize], 1.0f / float(g.scene.width), 1.0f / float(g.scene.height));
        glActiveTexture(GL_TEXTURE1);
        // With bloom off its texture may not exist or may hold an older frame's glow, so the white
        // texel stands in and u_bloomOn tells the shader to leave it out.
        glBindTexture(GL_TEXTURE_2D, bloom ? g.bloom.tex[0] : g.white);
        glBindSampler(1, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.scene.texture());
        glBindSampler(0, 0);
        fullscreen();
    }
    glBindVertexArray(0);
    glUseProgram(0);

    // GPU copies of meshes and textures nobody drew for a while go.
    if (g.frame % 120 == 0) {
        for (auto it = g.meshes.begin(); it != g.meshes.end();) {
            // An entry goes when its mesh is destroyed or undrawn for more than 600 frames, about
            // ten seconds at 60 frames a second. As the sweep runs every 120 frames, removal can
            // come that much later. If the mesh is drawn again, meshOf() uploads it anew.
            if (it->second.source.expired() || g.frame - it->second.lastUsed > 600) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
                it = g.meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = g.textures.begin(); it != g.textures.end();) {
            if (it->second.source.expired() || g.frame - it->second.lastUsed > 600) {
                glDeleteTextures(1, &it->second.tex);
                it = g.textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Logs the first error only, so a fault that repeats each frame does not flood the log.
    if (GLenum e = glGetError(); e != GL_NO_ERROR && !g.warnedError) {
        g.warnedError = true;
        engine().log().Warning("OpenGL error " + std::to_string(e) + " while drawing a frame");
    }
}

// Binds the picture Execute() finished, so overlays land on top of it at the plan's screen size
// and are scaled with it by Present().
OverlayContext GlesRenderer::BeginOverlay() {
    State& g = *m_gl;
    glBindFramebuffer(GL_FRAMEBUFFER, g.useScreenFbo ? g.screenFbo : 0);
    glViewport(0, 0, lastFrame().screenWidth, lastFrame().screenHeight);
    return {lastFrame().screenWidth, lastFrame().screenHeight, true};
}

void GlesRenderer::EndOverlay() {
    // Drawers leave whatever state they like; the next frame sets everything it relies on.
    glBindVertexArray(0);
    glUseProgram(0);
    // A scissor left on would cut the blit in Present() down to the last overlay's rectangle.
    glDisable(GL_SCISSOR_TEST);
}

// Reads the finished picture, with any overlay drawn so far. It has to run before Present(), as a
// swap may leave the back buffer's contents undefined. GL delivers the bottom row first, the same
// order Image uses.
bool GlesRenderer::ReadScreen(Image& out) {
    State& g = *m_gl;
    const FramePlan& p = lastFrame();
    if (p.screenWidth <= 0 || p.screenHeight <= 0) return false;
    m_context.MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.useScreenFbo ? g.screenFbo : 0);
    out.width = p.screenWidth;
    out.height = p.screenHeight;
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    // Blending leaves arbitrary alpha in the picture, so it is made opaque here, or a saved image
    // could show holes.
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    // Also false when an earlier call left an error behind, since GL keeps it until it is read.
    return glGetError() == GL_NO_ERROR;
}

// Draws straight into the window and swaps by itself, so it works before the first Execute() and
// needs no Present().
void GlesRenderer::ShowLoading(float fraction, std::string_view stage) {
    Renderer::ShowLoading(fraction, stage);
    int w = 0, h = 0;
    m_context.DrawableSize(w, h);
    if (w <= 0 || h <= 0) return;
    // Scissored clears draw the bar: no shader or buffer is needed while the scene is half built.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.07f, 0.08f, 0.11f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // For 1280 x 720 the bar is 768 x 18 pixels at (256, 351). The first clear is 3 pixels larger
    // on each side, and what stays visible of it is the border.
    const int bw = w * 6 / 10, bh = std::max(8, h / 40), bx = (w - bw) / 2, by = h / 2 - bh / 2;
    glScissor(bx - 3, by - 3, bw + 6, bh + 6);
    glClearColor(0.35f, 0.38f, 0.45f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(bx, by, bw, bh);
    glClearColor(0.12f, 0.13f, 0.17f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const int fill = int(float(bw) * std::clamp(fraction, 0.0f, 1.0f));
    // At 0 there is nothing to fill, so that clear is skipped; a fraction of 0.5 fills 384 of 768
    // pixels.
    if (fill > 0) {
        glScissor(bx, by, fill, bh);
        glClearColor(0.98f, 0.78f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    m_context.SwapBuffers();
}

// Without its own framebuffer the picture is already in the window, and only the swap remains.
void GlesRenderer::Present() {
    State& g = *m_gl;
    if (g.useScreenFbo) {
        int dw = 0, dh = 0;
        m_context.DrawableSize(dw, dh);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.screenFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Stretches to the window's current size without keeping the proportions; linear filtering
        // smooths the enlarged pixels.
        glBlitFramebuffer(0, 0, g.screenWidth, g.screenHeight, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    m_context.SwapBuffers();
}

} // namespace propyard

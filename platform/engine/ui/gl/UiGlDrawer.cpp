/*
 * Turns Dear ImGui draw data into OpenGL ES 3.0 draw calls. The first Draw compiles the shaders,
 * makes the buffers and uploads the font atlas. After that, a Draw saves the GL state, uploads
 * each command list into one shared pair of buffers, draws its commands and restores the state.
 * Picture textures are made by separate calls and reach Draw as texture ids inside the commands. A
 * GL name of 0 means not created, so once Release has zeroed the names the next Draw can build
 * them again.
 */
#include "platform/engine/ui/gl/UiGlDrawer.h"

#include <GLES3/gl3.h>
#include <imgui.h>

#include <cstdint>
#include <string>

namespace propyard {

namespace {

// The attribute locations must match the indices in BindVertexLayout. The version directive has to
// be the very first text of the shader, so the raw string opens without a line break.
const char* kVertex = R"(#version 300 es
precision highp float;
uniform mat4 uProjection;
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

// Multiplies the vertex colour by the texel; a white texel leaves the colour unchanged, so one
// shader serves shapes, text and pictures.
const char* kFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D uTexture;
in vec2 vUV;
in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vColor * texture(uTexture, vUV); }
)";

// Returns a shader that the caller must delete, or 0 with the driver's log (cut at 1023
// characters) in error.
GLuint Compile(GLenum kind, const char* source, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The GL state the drawer changes, put back afterwards.
struct SavedState {
    GLint program, texture, activeTexture, arrayBuffer, vertexArray, viewport[4], scissor[4];
    GLint blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha, blendEqRgb, blendEqAlpha;
    GLboolean blend, cull, depth, stencil, scissorTest;
    void Save() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // Draw binds its textures on unit 0, so that unit's binding is the one to keep; the
        // caller's active unit must be read before this switch.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEqRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEqAlpha);
        blend = glIsEnabled(GL_BLEND);
        cull = glIsEnabled(GL_CULL_FACE);
        depth = glIsEnabled(GL_DEPTH_TEST);
        stencil = glIsEnabled(GL_STENCIL_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    }
    static void Set(GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); }
    void Restore() const {
        glUseProgram(GLuint(program));
        // Unit 0 is still active after Draw, so the texture must go back before the caller's unit
        // is selected again.
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        // The element buffer binding belongs to the vertex array and comes back with it; the array
        // buffer binding does not, so it is restored separately.
        glBindVertexArray(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glBlendEquationSeparate(GLenum(blendEqRgb), GLenum(blendEqAlpha));
        glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcAlpha),
                            GLenum(blendDstAlpha));
        Set(GL_BLEND, blend);
        Set(GL_CULL_FACE, cull);
        Set(GL_DEPTH_TEST, depth);
        Set(GL_STENCIL_TEST, stencil);
        Set(GL_SCISSOR_TEST, scissorTest);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
};

// The vertex buffer must already be bound to GL_ARRAY_BUFFER, because each attribute pointer
// captures the buffer bound at the call. With 20-byte vertices, a firstVertex of 100 starts at
// byte 2000, so index 0 reads vertex 100.
void BindVertexLayout(size_t firstVertex) {
    const GLsizei stride = sizeof(ImDrawVert);
    const char* base = reinterpret_cast<const char*>(firstVertex * sizeof(ImDrawVert));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ImDrawVert, pos));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ImDrawVert, uv));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ImDrawVert, col));
}

} // namespace

bool UiGlDrawer::Create() {
    std::string error;
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, error);
    GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
    if (!vs || !fs) {
        m_ui.engine().log().Error("UI drawing: shader does not compile: " + error);
        if (vs) glDeleteShader(vs);
        return false;
    }
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    glLinkProgram(m_program);
    // Shaders attached to a program are only marked for deletion here; they go when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(m_program, sizeof log, nullptr, log);
        m_ui.engine().log().Error(std::string("UI drawing: shader does not link: ") + log);
        glDeleteProgram(m_program);
        m_program = 0;
        return false;
    }
    m_uProjection = glGetUniformLocation(m_program, "uProjection");
    m_uTexture = glGetUniformLocation(m_program, "uTexture");
    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ibo);
    glGenVertexArrays(1, &m_vao);

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    m_ui.FontAtlas(pixels, w, h);
    // Create runs before Draw saves the state, so it puts the texture binding back itself.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &m_font);
    glBindTexture(GL_TEXTURE_2D, m_font);
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // The frame being drawn now was built before this handle was set, so its text can carry a null
    // id; Draw then falls back to m_font.
    m_ui.SetFontTexture(reinterpret_cast<void*>(uintptr_t(m_font)));
    return true;
}

void UiGlDrawer::Draw(const ImDrawData& d) {
    // Without this flag a failed Create would compile and log again on each frame.
    if (m_failed) return;
    if (!m_program && !Create()) {
        m_failed = true; // reported once by Create
        return;
    }
    const int fbW = int(d.DisplaySize.x * d.FramebufferScale.x),
              fbH = int(d.DisplaySize.y * d.FramebufferScale.y);
    if (fbW <= 0 || fbH <= 0 || d.CmdListsCount == 0) return;

    SavedState saved;
    saved.Save();
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that an opaque target stays opaque: half-transparent over alpha
    // 1 gives 0.5 + 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, fbW, fbH);
    const float L = d.DisplayPos.x, R = d.DisplayPos.x + d.DisplaySize.x;
    const float T = d.DisplayPos.y, B = d.DisplayPos.y + d.DisplaySize.y;
    // Column-major, with y flipped because the UI's y runs down. For 1280 x 720 at the origin, (0,
    // 0) maps to (-1, 1) and (1280, 720) to (1, -1).
    const float projection[16] = {
        2 / (R - L), 0, 0, 0, 0, 2 / (T - B), 0, 0, 0, 0, -1, 0, (R + L) / (L - R), (T + B) / (B - T), 0, 1};
    glUseProgram(m_program);
    glUniformMatrix4fv(m_uProjection, 1, GL_FALSE, projection);
    glUniform1i(m_uTexture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);

    const ImVec2 clipOff = d.DisplayPos, clipScale = d.FramebufferScale;
    for (int n = 0; n < d.CmdListsCount; ++n) {
        const ImDrawList* list = d.CmdLists[n];
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)), list->IdxBuffer.Data,
                     GL_STREAM_DRAW);
        // No command has this offset, so the first one drawn from each list sets the attribute
        // pointers.
        size_t boundOffset = SIZE_MAX;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue; // the module adds none
            const float x0 = (cmd.ClipRect.x - clipOff.x) * clipScale.x,
                        y0 = (cmd.ClipRect.y - clipOff.y) * clipScale.y;
            const float x1 = (cmd.ClipRect.z - clipOff.x) * clipScale.x,
                        y1 = (cmd.ClipRect.w - clipOff.y) * clipScale.y;
            if (x1 <= x0 || y1 <= y0) continue;
            // Clip rectangles count from the top, GL's scissor from the bottom: with fbH 720, a
            // clip from y 100 to 300 starts at 420 and is 200 high.
            glScissor(int(x0), int(float(fbH) - y1), int(x1 - x0), int(y1 - y0));
            // No null texture: untextured shapes sample the font atlas's white pixel.
            GLuint tex = cmd.TextureId ? GLuint(reinterpret_cast<uintptr_t>(cmd.TextureId)) : m_font;
            glBindTexture(GL_TEXTURE_2D, tex);
            // GLES 3.0 has no base vertex: the vertex offset moves the attribute pointers instead.
            if (cmd.VtxOffset != boundOffset) {
                BindVertexLayout(cmd.VtxOffset);
                boundOffset = cmd.VtxOffset;
            }
            glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount),
                           sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(uintptr_t(cmd.IdxOffset * sizeof(ImDrawIdx))));
        }
    }
    glBindVertexArray(0);
    saved.Restore();
}

unsigned UiGlDrawer::FindPicture(const void* key) const {
    auto it = m_pictures.find(key);
    return it == m_pictures.end() ? 0 : it->second;
}

// The key alone decides: a known key returns its texture without looking at the pixels. Unusable
// input returns 0 and stores nothing, so a later call can still upload.
unsigned UiGlDrawer::PictureTexture(const void* key, const uint8_t* rgba, int width, int height) {
    if (unsigned t = FindPicture(key)) return t;
    if (!rgba || width <= 0 || height <= 0) return 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    m_pictures[key] = t;
    return t;
}

// May be called twice, since the names are zeroed and zero names are skipped. The module's font
// handle is cleared as well, or frames built later would carry a deleted texture. A drawer whose
// Create failed stays failed.
void UiGlDrawer::Release() {
    for (auto& [key, t] : m_pictures) glDeleteTextures(1, &t);
    m_pictures.clear();
    if (m_font) glDeleteTextures(1, &m_font);
    if (m_vbo) glDeleteBuffers(1, &m_vbo);
    if (m_ibo) glDeleteBuffers(1, &m_ibo);
    if (m_vao) glDeleteVertexArrays(1, &m_vao);
    if (m_program) glDeleteProgram(m_program);
    if (m_font) m_ui.SetFontTexture(nullptr);
    m_font = m_vbo = m_ibo = m_vao = m_program = 0;
}

} // namespace propyard

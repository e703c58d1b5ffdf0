#include "game/Interface/DeviceViewDrawing.h"

#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"

#include "base/Director.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/PlatformTextRenderer.h"
#include "renderer/GLExtensions.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace device_view_drawing_detail {

struct Colour
{
    float r = 0, g = 0, b = 0, a = 1;
};

Colour rgb(unsigned value, float alpha = 1.0f)
{
    return Colour{((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, (value & 0xFF) / 255.0f, alpha};
}

// Finite and not negative: a frame or a size from the tree may be anything.
float sane(float value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0f;
}

// The whole pixel size a font is made at for a size in pixels.
int fontPixels(float pixels)
{
    return static_cast<int>(std::lround(std::min(sane(pixels), 512.0f)));
}

// The font a view asks for at `pixels`, else the system font; null when neither loads.
std::shared_ptr<lyra::PlatformFont> fontFor(const std::string& name, float pixels)
{
    const int size = fontPixels(pixels);
    if (size < 1) {
        return nullptr;
    }
    std::shared_ptr<lyra::PlatformFont> font;
    if (!name.empty()) {
        font = lyra::PlatformTextRenderer::fontWithName(name, size);
    }
    return font ? font : lyra::PlatformTextRenderer::systemFont(size);
}

// The size the text renderer lays a text out at in the named font (the system font when the name
// is empty or unknown) of `size`, wrapped at `wrap` (0: not wrapped); false when there is no
// font or the text cannot be laid out. The answers are kept: an alert's layout and a text
// field's caret ask every frame, and which font a name finds does not change while the
// process runs.
bool laidOutSize(const std::string& fontName, float size, const std::string& text, float wrap, lyra::Size* out)
{
    struct Measured
    {
        bool ok = false;
        lyra::Size size;
    };
    static std::unordered_map<std::string, Measured> kept;
    std::string key;
    const int pixels = fontPixels(size);
    const int wrapWidth = static_cast<int>(sane(wrap));
    key.append(reinterpret_cast<const char*>(&pixels), sizeof pixels);
    key.append(reinterpret_cast<const char*>(&wrapWidth), sizeof wrapWidth);
    key += fontName;
    key += '\0';
    key += text;
    auto found = kept.find(key);
    if (found == kept.end()) {
        if (kept.size() >= 512) {
            kept.clear();
        }
        Measured measured;
        std::shared_ptr<lyra::PlatformFont> font = fontFor(fontName, size);
        lyra::PlatformTextLayout layout;
        if (font && lyra::PlatformTextRenderer::layout(text, *font, wrapWidth, 0, &layout)) {
            measured.ok = true;
            measured.size = lyra::Size(static_cast<float>(layout.width), static_cast<float>(layout.height));
        }
        found = kept.emplace(std::move(key), measured).first;
    }
    *out = found->second.size;
    return found->second.ok;
}

// The size of a text in points at `size` points, wrapped at `wrap` points (0: no wrapping).
lyra::Size measureText(const std::string& text, float size, float wrap)
{
    if (text.empty()) {
        return lyra::Size(0, 0);
    }
    lyra::Size laidOut;
    if (laidOutSize("", size, text, wrap, &laidOut)) {
        return laidOut;
    }
    // No font on this machine: a line per line feed, each 1.2 sizes high.
    const float lines = 1.0f + static_cast<float>(std::count(text.begin(), text.end(), '\n'));
    return lyra::Size(std::min(wrap > 0 ? wrap : 1e6f, text.size() * size * 0.5f), lines * size * 1.2f);
}

// The width in points of a single line.
float lineWidth(const std::string& text, const std::string& fontName, float size)
{
    if (text.empty()) {
        return 0.0f;
    }
    lyra::Size laidOut;
    if (!laidOutSize(fontName, size, text, 0.0f, &laidOut)) {
        return text.size() * size * 0.5f;
    }
    return laidOut.width;
}

// Decoded bundle pictures (premultiplied RGBA), by name; a missing one is remembered too.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

const Picture* picture(const std::string& name)
{
    static std::map<std::string, std::shared_ptr<Picture>> cache;
    auto found = cache.find(name);
    if (found != cache.end()) {
        return found->second->rgba.empty() ? nullptr : found->second.get();
    }
    if (cache.size() > 256) {
        cache.clear();
    }
    auto entry = std::make_shared<Picture>();
    cache[name] = entry;
    lyra::FileUtils* files = lyra::FileUtils::getInstance();
    for (const std::string& candidate : {name, name + ".png", name + ".jpg"}) {
        if (name.empty() || !files->isFileExist(candidate)) {
            continue;
        }
        lyra::Image image;
        if (!image.initWithImageFile(files->fullPathForFilename(candidate))) {
            continue;
        }
        const int w = image.getWidth();
        const int h = image.getHeight();
        const unsigned char* data = image.getData();
        const auto format = image.getRenderFormat();
        if (w <= 0 || h <= 0 || !data) {
            continue;
        }
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        if (format == lyra::Texture2D::PixelFormat::RGBA8888 && image.getDataLen() >= static_cast<ssize_t>(count * 4)) {
            entry->rgba.assign(data, data + count * 4);
            if (!image.hasPremultipliedAlpha()) {
                for (size_t i = 0; i < count; ++i) {
                    const unsigned a = entry->rgba[i * 4 + 3];
                    for (int c = 0; c < 3; ++c) {
                        entry->rgba[i * 4 + c] = static_cast<uint8_t>(entry->rgba[i * 4 + c] * a / 255);
                    }
                }
            }
        } else if (format == lyra::Texture2D::PixelFormat::RGB888 &&
                   image.getDataLen() >= static_cast<ssize_t>(count * 3)) {
            entry->rgba.resize(count * 4);
            for (size_t i = 0; i < count; ++i) {
                entry->rgba[i * 4] = data[i * 3];
                entry->rgba[i * 4 + 1] = data[i * 3 + 1];
                entry->rgba[i * 4 + 2] = data[i * 3 + 2];
                entry->rgba[i * 4 + 3] = 255;
            }
        } else {
            continue;
        }
        entry->width = w;
        entry->height = h;
        return entry.get();
    }
    return nullptr;
}

const char* const kVertexShader = R"GLSL(
attribute vec2 a_position;
attribute vec2 a_texCoord;
uniform vec2 u_surface;
varying vec2 v_texCoord;
void main()
{
    v_texCoord = a_texCoord;
    gl_Position = vec4(a_position / u_surface * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// The fragment programs. The first is the arithmetic every untextured rectangle had when one
// program drew everything (a premultiplied colour, times the coverage of the corners of u_rect,
// in window pixels, rounded by u_radius); the others give the same pixels for what they draw,
// and are kept apart because the software rasteriser pays for every part of a program on every
// pixel: one program with a texture branch and the corner arithmetic cost several times a
// plain fill's price on each pixel of a flat fill.
const char* const kExactShader = R"GLSL(
precision mediump float;
uniform vec4 u_colour;
uniform vec4 u_rect;
uniform float u_radius;
void main()
{
    vec4 colour = vec4(u_colour.rgb * u_colour.a, u_colour.a);
    float coverage = 1.0;
    if (u_radius > 0.0) {
        vec2 halfSize = u_rect.zw * 0.5;
        vec2 q = abs(gl_FragCoord.xy - (u_rect.xy + halfSize)) - (halfSize - vec2(u_radius));
        float d = length(max(q, 0.0)) - u_radius;
        coverage = clamp(0.5 - d, 0.0, 1.0);
    }
    gl_FragColor = colour * coverage;
}
)GLSL";

// A plain colour: the rasteriser fills it on its fast path, which turns the colour into 8-bit
// levels by rounding of its own; the two agree but for a component halfway between two levels,
// which the exact program draws (see colourRoundsAlike).
const char* const kFlatShader = R"GLSL(
precision mediump float;
uniform vec4 u_colour;
void main()
{
    gl_FragColor = vec4(u_colour.rgb * u_colour.a, u_colour.a);
}
)GLSL";

const char* const kRoundedShader = R"GLSL(
precision mediump float;
uniform vec4 u_colour;
uniform vec4 u_rect;
uniform float u_radius;
void main()
{
    vec4 colour = vec4(u_colour.rgb * u_colour.a, u_colour.a);
    vec2 halfSize = u_rect.zw * 0.5;
    vec2 q = abs(gl_FragCoord.xy - (u_rect.xy + halfSize)) - (halfSize - vec2(u_radius));
    float d = length(max(q, 0.0)) - u_radius;
    gl_FragColor = colour * clamp(0.5 - d, 0.0, 1.0);
}
)GLSL";

// The exact program's arithmetic where it has no corners to round: the colour times a coverage
// the compiler cannot fold (it is 1 on every pixel drawn), for the pixels the exact program
// gives; folded, the product would round a halfway level as the flat program does. Without the
// corner arithmetic it costs a fraction of the exact program on each pixel.
const char* const kExactPlainShader = R"GLSL(
precision mediump float;
uniform vec4 u_colour;
void main()
{
    gl_FragColor = vec4(u_colour.rgb * u_colour.a, u_colour.a) * step(0.0, gl_FragCoord.x);
}
)GLSL";

// Whether no premultiplied component of the colour, in 8-bit levels, lies near the half
// between two levels, where the fast path's rounding and the exact program's may part.
bool colourRoundsAlike(float r, float g, float b, float a)
{
    for (const float level : {r * a * 255.0f, g * a * 255.0f, b * a * 255.0f, a * 255.0f}) {
        if (!std::isfinite(level) || std::fabs(level - std::floor(level) - 0.5f) < 0.01f) {
            return false;
        }
    }
    return true;
}

const char* const kTexturedShader = R"GLSL(
precision mediump float;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_colour;
void main()
{
    gl_FragColor = texture2D(u_texture, v_texCoord) * u_colour.a;
}
)GLSL";

// The engine's GL state that drawing here touches, put back as it was.
class SavedState
{
public:
    SavedState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equation[1]);
        glGetFloatv(GL_BLEND_COLOR, blendColour);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        blendOn = glIsEnabled(GL_BLEND);
        scissorOn = glIsEnabled(GL_SCISSOR_TEST);
        depthOn = glIsEnabled(GL_DEPTH_TEST);
        stencilOn = glIsEnabled(GL_STENCIL_TEST);
        cullOn = glIsEnabled(GL_CULL_FACE);
        if (lyra::glext::hasVertexArrayObject()) {
            glGetIntegerv(0x85B5 /* GL_VERTEX_ARRAY_BINDING_OES */, &vertexArray);
            lyra::glext::bindVertexArray(0);
        }
        for (GLuint i = 0; i < 2; ++i) {
            Attribute& a = attributes[i];
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
            glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.pointer);
        }
    }

    ~SavedState()
    {
        for (GLuint i = 0; i < 2; ++i) {
            const Attribute& a = attributes[i];
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(a.buffer));
            glVertexAttribPointer(i, a.size, static_cast<GLenum>(a.type), a.normalized ? GL_TRUE : GL_FALSE, a.stride,
                                  a.pointer);
            if (a.enabled) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
        }
        if (lyra::glext::hasVertexArrayObject()) {
            lyra::glext::bindVertexArray(static_cast<GLuint>(vertexArray));
        }
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glUseProgram(static_cast<GLuint>(program));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glBlendFuncSeparate(static_cast<GLenum>(blend[0]), static_cast<GLenum>(blend[1]), static_cast<GLenum>(blend[2]),
                            static_cast<GLenum>(blend[3]));
        glBlendEquationSeparate(static_cast<GLenum>(equation[0]), static_cast<GLenum>(equation[1]));
        glBlendColor(blendColour[0], blendColour[1], blendColour[2], blendColour[3]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        toggle(GL_BLEND, blendOn);
        toggle(GL_SCISSOR_TEST, scissorOn);
        toggle(GL_DEPTH_TEST, depthOn);
        toggle(GL_STENCIL_TEST, stencilOn);
        toggle(GL_CULL_FACE, cullOn);
    }

private:
    static void toggle(GLenum capability, GLboolean on)
    {
        if (on) {
            glEnable(capability);
        } else {
            glDisable(capability);
        }
    }

    struct Attribute
    {
        GLint enabled = 0, size = 4, type = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
        void* pointer = nullptr;
    };
    GLint program = 0, arrayBuffer = 0, activeTexture = GL_TEXTURE0, texture = 0, unpack = 4, vertexArray = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissorBox[4] = {0, 0, 0, 0};
    GLint blend[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    GLint equation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
    GLfloat blendColour[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean blendOn = GL_FALSE, scissorOn = GL_FALSE, depthOn = GL_FALSE, stencilOn = GL_FALSE, cullOn = GL_FALSE;
    Attribute attributes[2];
};

GLuint compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkProgram(const char* fragmentShader)
{
    GLuint program = 0;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentShader);
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, 0, "a_position");
        glBindAttribLocation(program, 1, "a_texCoord");
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) {
        glDeleteShader(vs);
    }
    if (fs) {
        glDeleteShader(fs);
    }
    return program;
}

// What the drawing keeps in the GL context from frame to frame: its program, and a texture for
// each text and picture on screen under a key that names all of its content (text, font, size,
// colour, pixel box, alignment; the picture's name), so that a change of any of them is a new
// texture, and one drawn again unchanged costs only its quad. A texture that a frame does not
// draw is deleted at the end of that frame. All of it belongs to the context it was made in:
// in another (a new device view) it is forgotten and made again; where the context cannot be
// told, nothing outlives the frame.
class GLResources
{
public:
    struct Texture
    {
        GLuint name = 0;
        int width = 0;
        int height = 0;
        // The texels that are not all zero: [inkX0, inkX1) × [inkY0, inkY1), empty when none.
        int inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;
        bool drawn = false;
    };

    // A program and where its uniforms are.
    struct Program
    {
        GLuint name = 0;
        GLint surface = -1, sampler = -1, colour = -1, rect = -1, radius = -1;
        // The surface size the program was last given (uniforms keep their values).
        float surfaceWidth = -1, surfaceHeight = -1;
    };
    enum Kind
    {
        EXACT,
        EXACT_PLAIN,
        FLAT,
        ROUNDED,
        TEXTURED,
        KINDS
    };

    // Ready for a frame in the current context; false when a program cannot be made.
    bool begin()
    {
        const lyra::DeviceGLContext* current = lyra::DeviceGLContext::getCurrent();
        const uint64_t context = current ? current->serial() : 0;
        if (context == 0 || context != m_context) {
            forget();
        }
        m_context = context;
        if (!m_programs[EXACT].name) {
            const char* const sources[KINDS] = {kExactShader, kExactPlainShader, kFlatShader, kRoundedShader,
                                                kTexturedShader};
            for (int kind = 0; kind < KINDS; ++kind) {
                Program& program = m_programs[kind];
                program.name = linkProgram(sources[kind]);
                if (!program.name) {
                    release();
                    return false;
                }
                program.surface = glGetUniformLocation(program.name, "u_surface");
                program.sampler = glGetUniformLocation(program.name, "u_texture");
                program.colour = glGetUniformLocation(program.name, "u_colour");
                program.rect = glGetUniformLocation(program.name, "u_rect");
                program.radius = glGetUniformLocation(program.name, "u_radius");
                // The one texture unit, for good.
                if (program.sampler >= 0) {
                    glUseProgram(program.name);
                    glUniform1i(program.sampler, 0);
                }
            }
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        }
        return true;
    }

    Program& program(Kind kind) { return m_programs[kind]; }

    // The texture kept under the key, marked as drawn in this frame; null when there is none.
    const Texture* find(const std::string& key)
    {
        auto found = m_textures.find(key);
        if (found == m_textures.end()) {
            return nullptr;
        }
        found->second.drawn = true;
        return &found->second;
    }

    // A new texture of premultiplied RGBA pixels under the key, drawn in this frame; null when
    // it is larger than the context takes.
    const Texture* add(const std::string& key, const uint8_t* rgba, int width, int height)
    {
        if (width <= 0 || height <= 0 || width > maxTextureSize || height > maxTextureSize) {
            return nullptr;
        }
        Texture texture;
        glGenTextures(1, &texture.name);
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        texture.width = width;
        texture.height = height;
        texture.inkX0 = width;
        texture.inkY0 = height;
        for (int y = 0; y < height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(rgba) + static_cast<size_t>(y) * width;
            int x0 = 0;
            while (x0 < width && row[x0] == 0) {
                ++x0;
            }
            if (x0 == width) {
                continue;
            }
            int x1 = width;
            while (row[x1 - 1] == 0) {
                --x1;
            }
            texture.inkX0 = std::min(texture.inkX0, x0);
            texture.inkX1 = std::max(texture.inkX1, x1);
            texture.inkY0 = std::min(texture.inkY0, y);
            texture.inkY1 = y + 1;
        }
        texture.drawn = true;
        ++s_made;
        Texture& kept = m_textures[key];
        if (kept.name) {
            glDeleteTextures(1, &kept.name);
        }
        kept = texture;
        return &kept;
    }

    // Deletes the textures the frame did not draw (all of them, and the program, where the
    // context cannot be told).
    void endFrame()
    {
        if (m_context == 0) {
            release();
            return;
        }
        for (auto it = m_textures.begin(); it != m_textures.end();) {
            if (it->second.drawn) {
                it->second.drawn = false;
                ++it;
            } else {
                glDeleteTextures(1, &it->second.name);
                it = m_textures.erase(it);
            }
        }
    }

    // Deletes everything when the context it was made in is current; forgets it otherwise.
    void release()
    {
        const lyra::DeviceGLContext* current = lyra::DeviceGLContext::getCurrent();
        if (current == nullptr ? m_context == 0 : current->serial() == m_context) {
            for (auto& entry : m_textures) {
                glDeleteTextures(1, &entry.second.name);
            }
            for (Program& program : m_programs) {
                if (program.name) {
                    glDeleteProgram(program.name);
                }
            }
        }
        forget();
    }

    size_t kept() const { return m_textures.size(); }
    static size_t made() { return s_made; }

    GLint maxTextureSize = 0;

private:
    void forget()
    {
        m_textures.clear();
        for (Program& program : m_programs) {
            program = Program();
        }
    }

    uint64_t m_context = 0;
    Program m_programs[KINDS];
    std::unordered_map<std::string, Texture> m_textures;
    static size_t s_made;
};

size_t GLResources::s_made = 0;

GLResources& resources()
{
    static GLResources kept;
    return kept;
}

// Appends the bytes of a number to a texture key.
template <typename T> void appendKey(std::string& key, T value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Draws flat, rounded and textured rectangles in the screen's points (origin top left) into
// a surface of window pixels, inside a stack of clipping rectangles.
class Painter
{
public:
    Painter(const lyra::Size& surface, float scale) : m_surface(surface), m_scale(scale), m_gl(resources())
    {
        if (!m_gl.begin()) {
            return;
        }
        m_ready = true;
        // A program is put in use by the first draw that needs it.
        m_current = nullptr;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glViewport(0, 0, static_cast<GLsizei>(surface.width), static_cast<GLsizei>(surface.height));
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        m_clips.push_back(lyra::Rect(0, 0, surface.width / scale, surface.height / scale));
        applyClip();
    }

    ~Painter()
    {
        if (m_ready) {
            m_gl.endFrame();
        }
    }

    bool ready() const { return m_ready; }
    float scale() const { return m_scale; }

    // Clips what follows to the rectangle (points) within the current clip; false when
    // nothing of it is left (the caller still pops).
    bool pushClip(const lyra::Rect& points)
    {
        const lyra::Rect& top = m_clips.back();
        const float x0 = std::max(top.origin.x, points.origin.x);
        const float y0 = std::max(top.origin.y, points.origin.y);
        const float x1 = std::min(top.origin.x + top.size.width, points.origin.x + sane(points.size.width));
        const float y1 = std::min(top.origin.y + top.size.height, points.origin.y + sane(points.size.height));
        m_clips.push_back(lyra::Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)));
        applyClip();
        return x1 > x0 && y1 > y0;
    }

    void popClip()
    {
        if (m_clips.size() > 1) {
            m_clips.pop_back();
            applyClip();
        }
    }

    void fill(const lyra::Rect& points, const Colour& colour, float radius = 0.0f)
    {
        if (colour.a <= 0 || !(sane(points.size.width) > 0) || !(sane(points.size.height) > 0)) {
            return;
        }
        const lyra::Rect px = toPixels(points);
        const float r = std::min(sane(radius) * m_scale, std::min(px.size.width, px.size.height) / 2);
        const float x0 = px.origin.x;
        const float y0 = px.origin.y;
        const float x1 = px.origin.x + px.size.width;
        const float y1 = px.origin.y + px.size.height;
        // The rounding program's coverage is 1 wherever a pixel lies outside the corners' squares
        // and at least half a pixel inside the edges: the flat program gives the same pixels
        // there for a fraction of the price. The corners and a band of kEdge pixels along each
        // edge keep the rounding program. Pieces share their edges exactly, so each pixel is
        // drawn once.
        // The pieces of each program go in one draw: the rasteriser charges for a draw about what
        // it charges for thousands of pixels.
        constexpr float kEdge = 2.0f;
        if (!(r >= kEdge)) {
            const float whole[4] = {x0, y0, x1, y1};
            drawRects(whole, 1, colour, px, r);
            return;
        }
        const float cx0 = x0 + r;
        const float cy0 = y0 + r;
        const float cx1 = x1 - r;
        const float cy1 = y1 - r;
        const float rounded[8][4] = {
            // Corners.
            {x0, y0, cx0, cy0},
            {cx1, y0, x1, cy0},
            {x0, cy1, cx0, y1},
            {cx1, cy1, x1, y1},
            // Edge bands between them.
            {cx0, y0, cx1, y0 + kEdge},
            {cx0, y1 - kEdge, cx1, y1},
            {x0, cy0, x0 + kEdge, cy1},
            {x1 - kEdge, cy0, x1, cy1},
        };
        drawRects(rounded[0], 8, colour, px, r);
        // The inside.
        const float inside[3][4] = {
            {cx0, y0 + kEdge, cx1, cy0},
            {cx0, cy1, cx1, y1 - kEdge},
            {x0 + kEdge, cy0, x1 - kEdge, cy1},
        };
        drawRects(inside[0], 3, colour, px, 0.0f);
    }

    // An outline `width` points thick inside the rectangle.
    void frame(const lyra::Rect& points, const Colour& colour, float width)
    {
        if (colour.a <= 0) {
            return;
        }
        const float w = points.size.width;
        const float h = points.size.height;
        const lyra::Rect sides[4] = {
            lyra::Rect(points.origin.x, points.origin.y, w, width),
            lyra::Rect(points.origin.x, points.origin.y + h - width, w, width),
            lyra::Rect(points.origin.x, points.origin.y, width, h),
            lyra::Rect(points.origin.x + w - width, points.origin.y, width, h),
        };
        // One draw: where the sides overlap, the later one blends over the earlier as when each
        // was a draw of its own.
        float rects[4][4];
        int count = 0;
        for (const lyra::Rect& side : sides) {
            if (!(sane(side.size.width) > 0) || !(sane(side.size.height) > 0)) {
                continue;
            }
            const lyra::Rect px = toPixels(side);
            const float rect[4] = {px.origin.x, px.origin.y, px.origin.x + px.size.width, px.origin.y + px.size.height};
            std::copy(rect, rect + 4, rects[count++]);
        }
        drawRects(rects[0], count, colour, lyra::Rect(), 0.0f);
    }

    // A rectangle `length` × `thickness` points turned by `angle` about `centre`, starting
    // `inner` points from it.
    void spoke(const lyra::Vec2& centre, float angle, float inner, float length, float thickness, const Colour& colour)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        GLfloat corners[8];
        const float along[4] = {inner, inner + length, inner, inner + length};
        const float across[4] = {-thickness / 2, -thickness / 2, thickness / 2, thickness / 2};
        for (int i = 0; i < 4; ++i) {
            const float x = centre.x + along[i] * c - across[i] * s;
            const float y = centre.y + along[i] * s + across[i] * c;
            corners[i * 2] = x * m_scale;
            corners[i * 2 + 1] = m_surface.height - y * m_scale;
        }
        drawQuad(corners, nullptr, colour, lyra::Rect(), 0.0f, false);
    }

    // A bundle picture stretched over the rectangle (points).
    void picture(const lyra::Rect& points, const std::string& name, const Picture& picture)
    {
        if (!(sane(points.size.width) > 0) || !(sane(points.size.height) > 0)) {
            return;
        }
        std::string key = "P";
        key += name;
        const GLResources::Texture* texture = m_gl.find(key);
        if (!texture) {
            texture = m_gl.add(key, picture.rgba.data(), picture.width, picture.height);
        }
        draw(points, texture, 1.0f);
    }

    // A texture stretched over the rectangle (points), its pixels times `alpha`.
    void draw(const lyra::Rect& points, const GLResources::Texture* texture, float alpha)
    {
        if (!texture || !(sane(points.size.width) > 0) || !(sane(points.size.height) > 0)) {
            return;
        }
        // Where every texel a pixel samples is zero, the pixel draws nothing (the blend keeps the
        // frame's pixel as it is): such pixels, a text's margins, are cut off by the clip, the
        // quad itself unchanged so that every other pixel samples as it did. Two texels beyond
        // the ink cover what linear filtering reaches.
        if (texture->inkX1 <= texture->inkX0 || texture->inkY1 <= texture->inkY0) {
            return;
        }
        const float texelWidth = points.size.width / static_cast<float>(texture->width);
        const float texelHeight = points.size.height / static_cast<float>(texture->height);
        const float inkX0 = static_cast<float>(std::max(0, texture->inkX0 - 2));
        const float inkY0 = static_cast<float>(std::max(0, texture->inkY0 - 2));
        const float inkX1 = static_cast<float>(std::min(texture->width, texture->inkX1 + 2));
        const float inkY1 = static_cast<float>(std::min(texture->height, texture->inkY1 + 2));
        const lyra::Rect ink(points.origin.x + inkX0 * texelWidth, points.origin.y + inkY0 * texelHeight,
                             (inkX1 - inkX0) * texelWidth, (inkY1 - inkY0) * texelHeight);
        if (pushClip(ink)) {
            drawTexture(points, texture, alpha);
        }
        popClip();
    }

    void drawTexture(const lyra::Rect& points, const GLResources::Texture* texture, float alpha)
    {
        glBindTexture(GL_TEXTURE_2D, texture->name);
        const lyra::Rect px = toPixels(points);
        const GLfloat corners[8] = {px.origin.x, px.origin.y, px.origin.x + px.size.width, px.origin.y,
                                    px.origin.x, px.origin.y + px.size.height, px.origin.x + px.size.width,
                                    px.origin.y + px.size.height};
        // Rows run top down: the bottom of the quad takes the last row.
        const GLfloat uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
        drawQuad(corners, uv, Colour{1, 1, 1, alpha}, px, 0.0f, true);
    }

    // Text in a box (points): wrapped to its width when `wrap`, else one line per line feed;
    // aligned across the box, and centred down it when `middle`. What passes the box is clipped.
    void text(const std::string& text, const std::string& fontName, float size, const Colour& colour,
              const lyra::Rect& box, lyra::PlatformTextAlignment alignment, bool wrap, bool middle)
    {
        const float w = sane(box.size.width);
        const float h = sane(box.size.height);
        if (text.empty() || !(w > 0) || !(h > 0)) {
            return;
        }
        const int pw = static_cast<int>(std::ceil(std::min(w * m_scale, m_surface.width)));
        const int ph = static_cast<int>(std::ceil(std::min(h * m_scale, m_surface.height)));
        if (pw <= 0 || ph <= 0) {
            return;
        }
        const uint8_t red = static_cast<uint8_t>(colour.r * 255);
        const uint8_t green = static_cast<uint8_t>(colour.g * 255);
        const uint8_t blue = static_cast<uint8_t>(colour.b * 255);
        // Everything the pixels are made from; the colour's alpha applies when drawing.
        std::string key = "T";
        appendKey(key, pw);
        appendKey(key, ph);
        appendKey(key, fontPixels(size * m_scale));
        appendKey(key, static_cast<uint32_t>(red << 16 | green << 8 | blue));
        appendKey(key, static_cast<int>(alignment));
        appendKey(key, static_cast<uint8_t>(wrap << 1 | middle));
        key += fontName;
        key += '\0';
        key += text;
        const GLResources::Texture* texture = m_gl.find(key);
        if (!texture) {
            std::shared_ptr<lyra::PlatformFont> font = fontFor(fontName, size * m_scale);
            if (!font) {
                return;
            }
            lyra::PlatformTextLayout layout;
            if (!lyra::PlatformTextRenderer::layout(text, *font, wrap ? pw : 0, 0, &layout)) {
                return;
            }
            std::vector<uint8_t> rgba(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4, 0);
            const int top = middle ? (ph - layout.height) / 2 : 0;
            lyra::PlatformTextRenderer::draw(layout, *font, rgba.data(), pw, ph, 0, top, pw, alignment, red, green,
                                             blue, 0.0f);
            texture = m_gl.add(key, rgba.data(), pw, ph);
        }
        if (pushClip(box)) {
            draw(lyra::Rect(box.origin.x, box.origin.y, pw / m_scale, ph / m_scale), texture, colour.a);
        }
        popClip();
    }

private:
    lyra::Rect toPixels(const lyra::Rect& points) const
    {
        return lyra::Rect(points.origin.x * m_scale,
                          m_surface.height - (points.origin.y + points.size.height) * m_scale,
                          points.size.width * m_scale, points.size.height * m_scale);
    }

    void applyClip()
    {
        const lyra::Rect px = toPixels(m_clips.back());
        const int x0 = static_cast<int>(std::floor(px.origin.x));
        const int y0 = static_cast<int>(std::floor(px.origin.y));
        const int x1 = static_cast<int>(std::ceil(px.origin.x + px.size.width));
        const int y1 = static_cast<int>(std::ceil(px.origin.y + px.size.height));
        glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }

    // Untextured rectangles of window pixels (x0, y0, x1, y1 each), rounded as `roundRect` is by
    // `radius` (0: none), in one draw.
    void drawRects(const float* rects, int count, const Colour& colour, const lyra::Rect& roundRect, float radius)
    {
        constexpr int kMost = 8;
        GLfloat triangles[kMost * 12];
        int quads = 0;
        for (int i = 0; i < count && i < kMost; ++i) {
            const float x0 = rects[i * 4];
            const float y0 = rects[i * 4 + 1];
            const float x1 = rects[i * 4 + 2];
            const float y1 = rects[i * 4 + 3];
            if (!(x1 > x0) || !(y1 > y0)) {
                continue;
            }
            // The strip's two triangles, as drawn one quad at a time.
            const GLfloat quad[12] = {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1};
            std::copy(quad, quad + 12, triangles + quads * 12);
            ++quads;
        }
        if (quads > 0) {
            drawTriangles(triangles, nullptr, quads * 6, colour, roundRect, radius, false);
        }
    }

    void drawQuad(const GLfloat* corners, const GLfloat* uv, const Colour& colour, const lyra::Rect& roundRect,
                  float radius, bool textured)
    {
        const GLfloat triangles[12] = {corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                       corners[4], corners[5], corners[2], corners[3], corners[6], corners[7]};
        GLfloat texCoords[12];
        if (uv) {
            const GLfloat byCorner[12] = {uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[4], uv[5], uv[2], uv[3], uv[6], uv[7]};
            std::copy(byCorner, byCorner + 12, texCoords);
        }
        drawTriangles(triangles, uv ? texCoords : nullptr, 6, colour, roundRect, radius, textured);
    }

    void drawTriangles(const GLfloat* positions, const GLfloat* uv, int vertices, const Colour& colour,
                       const lyra::Rect& roundRect, float radius, bool textured)
    {
        static const GLfloat kNoUV[8 * 12] = {};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uv ? uv : kNoUV);
        const float alpha = std::min(1.0f, std::max(0.0f, colour.a));
        const bool alike = colourRoundsAlike(colour.r, colour.g, colour.b, alpha);
        const GLResources::Kind kind = textured     ? GLResources::TEXTURED
                                       : !alike     ? (radius > 0 ? GLResources::EXACT : GLResources::EXACT_PLAIN)
                                       : radius > 0 ? GLResources::ROUNDED
                                                    : GLResources::FLAT;
        GLResources::Program& program = m_gl.program(kind);
        if (&program != m_current) {
            glUseProgram(program.name);
            m_current = &program;
            if (program.surfaceWidth != m_surface.width || program.surfaceHeight != m_surface.height) {
                glUniform2f(program.surface, m_surface.width, m_surface.height);
                program.surfaceWidth = m_surface.width;
                program.surfaceHeight = m_surface.height;
            }
        }
        // The rasteriser blends a pixel at several times the price of writing it, and reading
        // back and weighing the frame's pixel for a term that is zero costs half of that: an
        // opaque fill without corners replaces what it covers, and a black one only darkens
        // it, by a constant where its alpha is the same on every pixel. Each gives the pixels
        // the full blend gives (every 565 and 8-bit level of the frame, every alpha level,
        // checked).
        const bool black = !textured && colour.r == 0 && colour.g == 0 && colour.b == 0;
        if ((kind == GLResources::FLAT || kind == GLResources::EXACT_PLAIN) && alpha >= 1.0f) {
            useBlend(Blend::REPLACE);
        } else if (black && kind == GLResources::FLAT) {
            useBlend(Blend::DIM, static_cast<int>(std::lround(alpha * 255.0f)));
        } else {
            useBlend(black ? Blend::DARKEN : Blend::OVER);
        }
        glUniform4f(program.colour, colour.r, colour.g, colour.b, alpha);
        if (kind == GLResources::EXACT || kind == GLResources::ROUNDED) {
            glUniform4f(program.rect, roundRect.origin.x, roundRect.origin.y, roundRect.size.width,
                        roundRect.size.height);
            glUniform1f(program.radius, radius);
        }
        glDrawArrays(GL_TRIANGLES, 0, vertices);
    }

    enum class Blend
    {
        OVER,
        // The frame times one minus the source's alpha.
        DARKEN,
        // The frame times the constant one minus the 8-bit alpha level `level`: the factor the
        // source's alpha gives a flat colour, which the rasteriser weighs in 8-bit levels (not
        // the exact program's, whose halfway alphas it weighs otherwise).
        DIM,
        REPLACE
    };

    void useBlend(Blend blend, int level = 0)
    {
        if (blend == m_blend && (blend != Blend::DIM || level == m_dimLevel)) {
            return;
        }
        if (blend == Blend::DIM && level != m_dimLevel) {
            glBlendColor(0, 0, 0, static_cast<float>(255 - level) / 255.0f);
            m_dimLevel = level;
        }
        if (blend == m_blend) {
            return;
        }
        if (blend == Blend::REPLACE) {
            glDisable(GL_BLEND);
        } else {
            if (m_blend == Blend::REPLACE) {
                glEnable(GL_BLEND);
            }
            // The frame's alpha, where it has one, is weighed as before.
            glBlendFuncSeparate(blend == Blend::OVER ? GL_ONE : GL_ZERO,
                                blend == Blend::DIM ? GL_CONSTANT_ALPHA : GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
        }
        m_blend = blend;
    }

    lyra::Size m_surface;
    float m_scale = 1.0f;
    GLResources& m_gl;
    bool m_ready = false;
    Blend m_blend = Blend::OVER;
    int m_dimLevel = -1;
    // The program in use.
    GLResources::Program* m_current = nullptr;
    std::vector<lyra::Rect> m_clips;
};

const Colour kWhite{1, 1, 1, 1};
const Colour kBlack{0, 0, 0, 1};
const Colour kPlaceholder{0.7f, 0.7f, 0.72f, 1};
const Colour kSelection{0.7f, 0.82f, 1.0f, 1};
const Colour kCaret{0.26f, 0.42f, 0.95f, 1};
const Colour kAlertBox{0.96f, 0.96f, 0.96f, 0.97f};
const Colour kAlertButton{0.0f, 0.48f, 1.0f, 1};
const Colour kSeparator{0.78f, 0.78f, 0.8f, 1};
const Colour kBackdrop{0, 0, 0, 0.4f};

Colour textColourOf(const DeviceView& view)
{
    return view.whiteText ? kWhite : rgb(view.textColor);
}

float fontSizeOf(const DeviceView& view, float fallback)
{
    return view.fontSize > 0 && std::isfinite(view.fontSize) ? view.fontSize : fallback;
}

// A text field's text (dots when secure) or placeholder, its selection and its caret.
void drawField(Painter& painter, const DeviceView& field, const lyra::Rect& box)
{
    if (field.alpha > 0) {
        painter.fill(box, Colour{field.red, field.green, field.blue, field.alpha}, field.cornerRadius);
    } else {
        painter.fill(box, Colour{1, 1, 1, 0.92f}, 3.0f);
    }
    const float size = std::min(fontSizeOf(field, 14.0f), std::max(1.0f, box.size.height * 0.8f));
    const float inset = std::min(4.0f, box.size.width / 4);
    const lyra::Rect inner(box.origin.x + inset, box.origin.y, std::max(0.0f, box.size.width - 2 * inset), box.size.height);
    const std::string shown = device_view_tree::displayedText(field);
    if (!painter.pushClip(inner)) {
        painter.popClip();
        return;
    }
    if (shown.empty()) {
        painter.text(field.placeholder, field.fontName, size, kPlaceholder, inner, lyra::PlatformTextAlignment::Left,
                     false, true);
    }
    const text_caret::Caret at = text_caret::clamp(field.text, field.selection);
    const float lineHeight = std::min(box.size.height, size * 1.25f);
    const float lineTop = box.origin.y + (box.size.height - lineHeight) / 2;
    // A bar after the text measures its advance, trailing spaces included (a line's measured
    // width stops at its last ink).
    const float barWidth = lineWidth("|", field.fontName, size);
    auto xAt = [&](size_t offset) {
        const size_t shownOffset = device_view_tree::displayedOffset(field, offset);
        if (shownOffset == 0) {
            return inner.origin.x;
        }
        return inner.origin.x + lineWidth(shown.substr(0, shownOffset) + "|", field.fontName, size) - barWidth;
    };
    if (field.firstResponder && at.hasSelection()) {
        const float x0 = xAt(at.start());
        painter.fill(lyra::Rect(x0, lineTop, xAt(at.end()) - x0, lineHeight), kSelection);
    }
    if (!shown.empty()) {
        painter.text(shown, field.fontName, size, textColourOf(field), lyra::Rect(inner.origin.x, box.origin.y, 1e5f, box.size.height),
                     lyra::PlatformTextAlignment::Left, false, true);
    }
    if (field.firstResponder && !at.hasSelection() && device_view_tree::caretVisible(field)) {
        painter.fill(lyra::Rect(xAt(at.caret), lineTop, 2.0f, lineHeight), kCaret);
    }
    painter.popClip();
}

void drawIndicator(Painter& painter, const DeviceView& view, const lyra::Rect& box)
{
    const float radius = std::min(box.size.width, box.size.height) / 2;
    if (!(radius > 0)) {
        return;
    }
    const lyra::Vec2 centre(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
    constexpr int kSpokes = 12;
    constexpr float kTurn = 6.2831853f;
    // Once a second, a spoke at a time; a stopped indicator holds still.
    const double turns = view.animating ? device_view_tree::clock() : 0.0;
    const int head = static_cast<int>(std::floor((turns - std::floor(turns)) * kSpokes));
    const Colour base = view.whiteText ? kWhite : Colour{0.5f, 0.5f, 0.5f, 1};
    for (int i = 0; i < kSpokes; ++i) {
        const int behind = (head - i + kSpokes) % kSpokes;
        Colour colour = base;
        colour.a = 1.0f - 0.75f * static_cast<float>(behind) / kSpokes;
        painter.spoke(centre, kTurn * static_cast<float>(i) / kSpokes - kTurn / 4, radius * 0.45f, radius * 0.5f,
                      std::max(1.5f, radius * 0.16f), colour);
    }
}

void drawView(Painter& painter, const DeviceView& view, const lyra::Vec2& origin);

void drawSubviews(Painter& painter, const DeviceView& view, const lyra::Vec2& topLeft)
{
    // A copy: the list must not be walked where it could change.
    const std::vector<std::shared_ptr<DeviceView>> children = view.subviews();
    for (const auto& child : children) {
        drawView(painter, *child, topLeft);
    }
}

// A view and its subviews; `origin` is its superview's top left on the screen.
void drawView(Painter& painter, const DeviceView& view, const lyra::Vec2& origin)
{
    const lyra::Rect& f = view.frame;
    if (!std::isfinite(f.origin.x) || !std::isfinite(f.origin.y)) {
        return;
    }
    const lyra::Rect box(origin.x + f.origin.x, origin.y + f.origin.y, sane(f.size.width), sane(f.size.height));
    const lyra::Vec2 topLeft = box.origin;
    const bool clips = view.clipsToBounds || view.kind == "webview" || view.kind == "table";
    if (view.kind == "textfield") {
        drawField(painter, view, box);
    } else {
        painter.fill(box, Colour{view.red, view.green, view.blue, view.alpha}, view.cornerRadius);
    }
    // Images show their picture; other views may carry one as their background.
    if (!view.imageName.empty() && view.kind != "textfield") {
        if (const Picture* p = picture(view.imageName)) {
            painter.picture(box, view.imageName, *p);
        }
    }
    if (view.kind == "label" || view.kind == "textview") {
        painter.text(view.text, view.fontName, fontSizeOf(view, 14.0f), textColourOf(view), box,
                     lyra::PlatformTextAlignment::Left, true, view.kind == "label");
    } else if (view.kind == "button") {
        painter.text(view.text, view.fontName, fontSizeOf(view, 15.0f), textColourOf(view), box,
                     lyra::PlatformTextAlignment::Center, false, true);
    } else if (view.kind == "indicator") {
        drawIndicator(painter, view, box);
    } else if (view.kind == "webview") {
        painter.fill(box, kWhite);
        const float bar = std::min(box.size.height, 24.0f);
        painter.fill(lyra::Rect(box.origin.x, box.origin.y, box.size.width, bar), Colour{0.9f, 0.9f, 0.92f, 1});
        painter.text(view.text, "", std::min(12.0f, std::max(1.0f, bar * 0.6f)), Colour{0.3f, 0.3f, 0.3f, 1},
                     lyra::Rect(box.origin.x + 6, box.origin.y, std::max(0.0f, box.size.width - 12), bar),
                     lyra::PlatformTextAlignment::Left, false, true);
        painter.frame(box, Colour{0.55f, 0.55f, 0.58f, 1}, 1.0f);
    } else if (view.kind == "table") {
        if (view.alpha <= 0) {
            painter.fill(box, kWhite, view.cornerRadius);
        }
        const float row = view.rowHeight > 0 && std::isfinite(view.rowHeight) ? view.rowHeight : 44.0f;
        if (painter.pushClip(box)) {
            for (size_t i = 0; i < view.rows.size() && i * row < box.size.height; ++i) {
                const float y = box.origin.y + row * static_cast<float>(i);
                painter.text(view.rows[i], "", std::min(15.0f, row * 0.6f), kBlack,
                             lyra::Rect(box.origin.x + 10, y, std::max(0.0f, box.size.width - 20), row),
                             lyra::PlatformTextAlignment::Left, false, true);
                if (i > 0) {
                    painter.fill(lyra::Rect(box.origin.x + 10, y, box.size.width - 10, 0.5f), kSeparator);
                }
            }
        }
        painter.popClip();
    }
    if (clips) {
        if (painter.pushClip(box)) {
            drawSubviews(painter, view, topLeft);
        }
        painter.popClip();
    } else {
        drawSubviews(painter, view, topLeft);
    }
}

void drawAlert(Painter& painter, const device_services::Alert& alert, const lyra::Size& screen)
{
    const device_view_drawing::AlertLayout layout = device_view_drawing::layoutAlert(alert, screen);
    painter.fill(lyra::Rect(0, 0, screen.width, screen.height), kBackdrop);
    painter.fill(layout.box, kAlertBox, 12.0f);
    painter.text(alert.title, "", device_view_drawing::kAlertTitleSize, kBlack, layout.title,
                 lyra::PlatformTextAlignment::Center, true, false);
    painter.text(alert.message, "", device_view_drawing::kAlertMessageSize, kBlack, layout.message,
                 lyra::PlatformTextAlignment::Center, true, false);
    if (alert.textField) {
        painter.frame(lyra::Rect(layout.field.origin.x - 1, layout.field.origin.y - 1, layout.field.size.width + 2,
                                 layout.field.size.height + 2),
                      kSeparator, 1.0f);
        drawField(painter, *alert.textField, layout.field);
    }
    if (alert.accessory) {
        if (painter.pushClip(layout.box)) {
            drawView(painter, *alert.accessory, layout.box.origin);
        }
        painter.popClip();
    }
    const bool sideBySide = layout.buttons.size() == 2;
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        const lyra::Rect& b = layout.buttons[i];
        painter.fill(lyra::Rect(b.origin.x, b.origin.y, b.size.width, 0.5f), kSeparator);
        if (sideBySide && i == 1) {
            painter.fill(lyra::Rect(b.origin.x, b.origin.y, 0.5f, b.size.height), kSeparator);
        }
        painter.text(alert.buttons[i], "", device_view_drawing::kAlertTitleSize, kAlertButton, b,
                     lyra::PlatformTextAlignment::Center, false, true);
    }
}

} // namespace device_view_drawing_detail

namespace device_view_drawing {

AlertLayout layoutAlert(const device_services::Alert& alert, const lyra::Size& screen)
{
    namespace d = device_view_drawing_detail;
    constexpr float kPadding = 12.0f;
    AlertLayout layout;
    const float textWidth = kAlertWidth - 2 * kPadding;
    float y = 10.0f;
    const lyra::Size title = d::measureText(alert.title, kAlertTitleSize, textWidth);
    layout.title = lyra::Rect(kPadding, y, textWidth, title.height);
    y += title.height + (title.height > 0 ? 4.0f : 0.0f);
    const lyra::Size message = d::measureText(alert.message, kAlertMessageSize, textWidth);
    layout.message = lyra::Rect(kPadding, y, textWidth, message.height);
    y += message.height;
    if (alert.textField) {
        y += 8.0f;
        layout.field = lyra::Rect(16.0f, y, kAlertWidth - 32.0f, 28.0f);
        y += 28.0f;
    }
    if (alert.accessory) {
        const lyra::Rect& f = alert.accessory->frame;
        if (std::isfinite(f.origin.y) && std::isfinite(f.size.height)) {
            y = std::max(y, std::min(f.origin.y + d::sane(f.size.height), 1000.0f));
        }
    }
    y += 14.0f;
    const size_t count = alert.buttons.size();
    const float rows = count == 2 ? 1.0f : static_cast<float>(count);
    const float height = y + rows * kAlertButtonHeight;
    const float left = std::floor((screen.width - kAlertWidth) / 2);
    const float top = std::floor((screen.height - height) / 2);
    layout.box = lyra::Rect(left, top, kAlertWidth, height);
    for (lyra::Rect* area : {&layout.title, &layout.message, &layout.field}) {
        area->origin.x += left;
        area->origin.y += top;
    }
    if (!alert.textField) {
        layout.field = lyra::Rect();
    }
    for (size_t i = 0; i < count; ++i) {
        if (count == 2) {
            layout.buttons.push_back(lyra::Rect(left + kAlertWidth / 2 * static_cast<float>(i), top + y,
                                                kAlertWidth / 2, kAlertButtonHeight));
        } else {
            layout.buttons.push_back(lyra::Rect(left, top + y + kAlertButtonHeight * static_cast<float>(i), kAlertWidth,
                                                kAlertButtonHeight));
        }
    }
    return layout;
}

void draw(const lyra::Size& surface, float scale)
{
    namespace d = device_view_drawing_detail;
    lyra::Director* director = lyra::Director::peekInstance();
    device_view_tree::advanceClock(director ? director->getDeltaTime() : 1.0 / 60.0);
    if (!(surface.width > 0) || !(surface.height > 0) || !(scale > 0)) {
        return;
    }
    const auto alerts = device_services::Alerts();
    const auto& roots = device_view_tree::glView().subviews();
    if (alerts.empty() && roots.empty()) {
        // Nothing on screen keeps its textures.
        if (d::resources().kept() > 0) {
            d::resources().release();
        }
        return;
    }
    // The views are in the phone's points: presented on this screen as the game's design is.
    const float presentation = device_view_tree::presentationScale(lyra::Size(surface.width / scale, surface.height / scale));
    d::SavedState saved;
    d::Painter painter(surface, scale * presentation);
    if (!painter.ready()) {
        return;
    }
    const lyra::Size screen(surface.width / painter.scale(), surface.height / painter.scale());
    d::drawSubviews(painter, device_view_tree::glView(), lyra::Vec2(0, 0));
    for (const auto& alert : alerts) {
        d::drawAlert(painter, *alert, screen);
    }
}

void install()
{
    auto overlay = std::make_shared<lyra::DeviceOverlay>();
    overlay->draw = [](const lyra::Size& surface, float scale) { draw(surface, scale); };
    overlay->touch = [](int phase, const lyra::Vec2& point, const lyra::Size& bounds) {
        return device_view_tree::touch(phase, point.x, point.y, bounds);
    };
    overlay->hasKeyboard = [] { return device_view_tree::focusedField() != nullptr; };
    overlay->insertText = [](const std::string& text) { device_view_tree::insertText(text); };
    overlay->key = [](int key, int action, int mods) { return device_view_tree::key(key, action, mods); };
    overlay->resignKeyboard = [] {
        if (std::shared_ptr<DeviceView> field = device_view_tree::focusedField()) {
            field->firstResponder = false;
        }
    };
    lyra::LYEAGLView::setDeviceOverlay(overlay);
}

void uninstall()
{
    lyra::LYEAGLView::setDeviceOverlay(nullptr);
    device_view_drawing_detail::resources().release();
}

size_t texturesMade()
{
    return device_view_drawing_detail::GLResources::made();
}

size_t texturesKept()
{
    return device_view_drawing_detail::resources().kept();
}

} // namespace device_view_drawing

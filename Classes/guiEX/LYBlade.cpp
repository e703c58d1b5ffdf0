#include "guiEX/LYBlade.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

using lyra::Vec2;

namespace lyblade_detail {

float contentScale()
{
    lyra::Director* director = lyra::Director::peekInstance();
    return director ? director->getContentScaleFactor() : 1.0f;
}

} // namespace lyblade_detail

LYBlade* LYBlade::create(const char* imageFile, float stroke, int limit)
{
    if (imageFile == nullptr || *imageFile == '\0' || limit > kMaxPointLimit) {
        return nullptr;
    }
    lyra::Director* director = lyra::Director::getInstance();
    lyra::TextureCache* cache = director ? director->getTextureCache() : nullptr;
    lyra::Texture2D* texture = cache ? cache->addImage(imageFile) : nullptr;
    return create(texture, stroke, limit);
}

LYBlade* LYBlade::create(lyra::Texture2D* texture, float stroke, int limit)
{
    if (texture == nullptr || limit > kMaxPointLimit) {
        return nullptr;
    }
    auto* blade = new LYBlade(texture, stroke, limit);
    blade->autorelease();
    return blade;
}

LYBlade::LYBlade(lyra::Texture2D* texture, float stroke, int limit)
    : _pointLimit(std::min(std::max(limit, kMinPointLimit), kMaxPointLimit))
{
    setColor(lyra::Color3B::WHITE);
    setOpacity(255);
    setTexture(texture);
    setStroke(std::max(1.0f, stroke));
    const size_t entries = static_cast<size_t>(2 * _pointLimit - 2);
    _vertices.assign(entries, Vec2::ZERO);
    _texCoords.assign(entries, Vec2::ZERO);
    _path.reserve(static_cast<size_t>(_pointLimit) + 1);
    setGLProgramState(
        lyra::GLProgramState::getOrCreateWithGLProgramName(lyra::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    if (lyra::GLProgram* program = getGLProgram()) {
        _colorLocation = program->getUniformLocation("u_color");
    }
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawVertexCount); };
}

LYBlade::~LYBlade()
{
    lyra::Texture2D* texture = _texture;
    _texture = nullptr;
    LY_SAFE_RELEASE(texture);
}

void LYBlade::setTexture(lyra::Texture2D* texture)
{
    if (texture == _texture) {
        return;
    }
    LY_SAFE_RETAIN(texture);
    lyra::Texture2D* previous = _texture;
    _texture = texture;
    LY_SAFE_RELEASE(previous);
}

void LYBlade::setStroke(float stroke)
{
    _stroke = stroke * lyblade_detail::contentScale();
}

void LYBlade::setDrainInterval(float seconds)
{
    _drainInterval = seconds;
    if (seconds > 0.0f) {
        schedule(LY_SCHEDULE_SELECTOR(LYBlade::popLastOne), seconds);
    } else {
        unschedule(LY_SCHEDULE_SELECTOR(LYBlade::popLastOne));
    }
}

void LYBlade::autoCleanup()
{
    _autoCleanup = true;
    if (_drainInterval <= 0.0f) {
        setDrainInterval(kAutoDrainInterval);
    }
}

void LYBlade::clear()
{
    _path.clear();
}

void LYBlade::push(Vec2& point)
{
    // A point at infinity or not a number has no distance to fill and would make the gap
    // count meaningless; the trail ignores it.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        return;
    }
    Vec2 q = point;
    const float scale = lyblade_detail::contentScale();
    if (scale != 1.0f) {
        q = point * scale;
    }
    if (_path.empty()) {
        _path.insert(_path.begin(), q);
        return;
    }
    const Vec2 head = _path.front();
    const Vec2 d = q - head;
    const float dist = d.length();
    if (dist < kFillStep) {
        _path.insert(_path.begin(), q);
    } else {
        const float steps = dist / kFillStep + 1.0f;
        // Only the newest point-limit points survive the trim below, so the older fill points
        // are never made: a far jump costs no more than a short one.
        const int k = steps >= static_cast<float>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(steps);
        const float inverse = static_cast<float>(1.0 / static_cast<double>(k));
        const int first = std::max(1, k - _pointLimit + 1);
        for (int j = first; j <= k; ++j) {
            const Vec2 fill = j == k ? q : head + d * static_cast<float>(j) * inverse;
            _path.insert(_path.begin(), fill);
        }
    }
    while (static_cast<int>(_path.size()) > _pointLimit) {
        _path.pop_back();
    }
    populateVertices();
}

void LYBlade::populateVertices()
{
    const int n = static_cast<int>(_path.size());
    if (n < 2) {
        return;
    }
    const float s = _stroke;
    _vertices[0] = _path[0];
    _texCoords[0] = Vec2(0.0f, 0.5f);
    Vec2 prev = _path[0];
    if (n >= 3) {
        const float step = s / static_cast<float>(n);
        for (int i = 1; i <= n - 2; ++i) {
            const float w = s - step * static_cast<float>(i);
            const Vec2 d = _path[static_cast<size_t>(i)] - prev;
            const float len = d.length();
            double angle = 0.0;
            if (d.x == 0.0f) {
                angle = d.y == 0.0f ? 0.0 : (d.y > 0.0f ? M_PI / 2.0 : -M_PI / 2.0);
            } else if (d.y == 0.0f && d.x < 0.0f) {
                angle = -M_PI;
            } else {
                angle = static_cast<float>(std::atan(static_cast<float>(d.y / d.x)));
                if (d.x < 0.0f) {
                    angle += M_PI;
                }
            }
            const float c = static_cast<float>(std::cos(angle));
            const float sn = static_cast<float>(std::sin(angle));
            _vertices[static_cast<size_t>(2 * i - 1)] = prev + Vec2(len * c - w * sn, len * sn + w * c);
            _vertices[static_cast<size_t>(2 * i)] = prev + Vec2(len * c + w * sn, len * sn - w * c);
            _texCoords[static_cast<size_t>(2 * i - 1)] = Vec2(0.5f, 1.0f);
            _texCoords[static_cast<size_t>(2 * i)] = Vec2(0.5f, 0.0f);
            prev = _path[static_cast<size_t>(i)];
        }
    }
    _texCoords[1] = Vec2(0.25f, 1.0f);
    _texCoords[2] = Vec2(0.25f, 0.0f);
    const int m = n < 3 ? 1 : n - 1;
    _vertices[static_cast<size_t>(2 * m - 1)] = _path[static_cast<size_t>(m)];
    _texCoords[static_cast<size_t>(2 * m - 1)] = Vec2(0.75f, 0.5f);
}

void LYBlade::pop(int count)
{
    while (count >= 1 && !_path.empty()) {
        _path.pop_back();
        --count;
    }
    if (_path.size() >= 3) {
        populateVertices();
    }
}

void LYBlade::popLastOne(float elapsed)
{
    int count = 1;
    if (_drainInterval > 0.0f && elapsed > 2.0f * _drainInterval) {
        const float quotient = elapsed / _drainInterval;
        count = quotient >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(quotient);
    }
    pop(count);
    if (_autoCleanup && _path.empty()) {
        // The parent may hold the last reference: nothing of this blade is touched after.
        removeFromParentAndCleanup(true);
    }
}

void LYBlade::draw(lyra::Renderer* renderer, const lyra::Mat4& transform, uint32_t /*flags*/)
{
    const int points = static_cast<int>(_path.size());
    if (renderer == nullptr || _texture == nullptr || points < 2) {
        return;
    }
    _customCommand.init(_globalZOrder);
    _drawTransform = transform;
    _drawVertexCount = 2 * points - 2;
    renderer->addCommand(&_customCommand);
}

void LYBlade::onDraw(const lyra::Mat4& transform, int vertexCount)
{
    lyra::GLProgram* program = getGLProgram();
    if (program == nullptr || _texture == nullptr || vertexCount < 2) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    // One colour for the whole ribbon: a constant attribute instead of a colour array.
    lyra::GL::enableVertexAttribs(lyra::GL::VERTEX_ATTRIB_FLAG_POSITION | lyra::GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    const lyra::Color3B& colour = getDisplayedColor();
    const float alpha = static_cast<float>(getDisplayedOpacity()) / 255.0f;
    const bool premultiplied = _texture->hasPremultipliedAlpha();
    const float tint = premultiplied ? alpha : 1.0f;
    glVertexAttrib4f(lyra::GLProgram::VERTEX_ATTRIB_COLOR, colour.r / 255.0f * tint, colour.g / 255.0f * tint,
                     colour.b / 255.0f * tint, alpha);
    lyra::GL::blendFunc(premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    lyra::GL::bindTexture2D(_texture->getName());
    glVertexAttribPointer(lyra::GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(lyra::GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, _texCoords.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexCount));
    if (lyra::Director* director = lyra::Director::peekInstance()) {
        if (lyra::Renderer* renderer = director->getRenderer()) {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(vertexCount);
        }
    }
}

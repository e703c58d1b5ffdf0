/*
 * Records what is needed to draw one texture atlas, then draws it when executed. Setting up may
 * store null pointers, so execution checks for those before it touches any GL state.
 */
#include "renderer/BatchCommand.h"

#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

namespace lyra {

BatchCommand::BatchCommand()
    : _textureID(0), _shader(nullptr), _blendType(BlendFunc::DISABLE), _textureAtlas(nullptr)
{
    _type = Type::BATCH_COMMAND;
}

BatchCommand::~BatchCommand() = default;

void BatchCommand::init(float globalOrder, GLProgram* shader, const BlendFunc& blendType,
                        TextureAtlas* textureAtlas, const Mat4& modelViewTransform)
{
    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(shader, "shader cannot be nill");
    LYASSERT(textureAtlas, "textureAtlas cannot be nill");

    _globalOrder = globalOrder;
    // A null atlas, or one without a texture, gives the name 0. execute binds the name read here
    // and does not ask the atlas again.
    Texture2D* texture = textureAtlas ? textureAtlas->getTexture() : nullptr;
    _textureID = texture ? texture->getName() : 0;
    _shader = shader;
    _blendType = blendType;
    _textureAtlas = textureAtlas;
    _mv = modelViewTransform;
}

void BatchCommand::execute()
{
    if (!_shader || !_textureAtlas) {
        return;
    }
    // Uniforms are written to the program in use, so it must be selected first.
    _shader->use();
    _shader->setUniformsForBuiltins(_mv);
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    _textureAtlas->drawQuads();
}

} // namespace lyra

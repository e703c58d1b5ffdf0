/*
 * Shows a sprite as a bone's display, placed by the bone instead of by its own node position.
 * setSkinData turns the skin's offset into a matrix; updateArmatureTransform multiplies the bone's
 * matrix by it and stores the result as the node's transform, which updateTransform then applies
 * to the corners of the quad that draw submits. So after a bone moves, updateArmatureTransform has
 * to run before updateTransform. Bone and skin are linked both ways, and setBone, boneGone and the
 * destructor keep the two ends in step.
 */
#include "editor-support/armature/Skin.h"

#include "2d/sprites/SpriteFrameCache.h"
#include "base/Director.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/Bone.h"
#include "editor-support/armature/TransformHelp.h"
#include "math/AffineTransform.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

using namespace lyra;

namespace lystudio {

Skin* Skin::create()
{
    auto* skin = new Skin();
    if (skin->init()) {
        skin->autorelease();
        return skin;
    }
    delete skin;
    return nullptr;
}

Skin* Skin::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    auto* skin = new Skin();
    if (skin->initWithSpriteFrameName(spriteFrameName)) {
        skin->autorelease();
        return skin;
    }
    delete skin;
    return nullptr;
}

Skin* Skin::create(const std::string& fileName)
{
    auto* skin = new Skin();
    if (skin->initWithFile(fileName)) {
        skin->autorelease();
        return skin;
    }
    delete skin;
    return nullptr;
}

bool Skin::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    // An empty name skips the cache and fails; the display name is recorded even on failure.
    SpriteFrame* frame =
        spriteFrameName.empty() ? nullptr : SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    const bool found = frame != nullptr && initWithSpriteFrame(frame);
    _displayName = spriteFrameName;
    return found;
}

bool Skin::initWithFile(const std::string& filename)
{
    const bool ok = Sprite::initWithFile(filename);
    _displayName = filename;
    return ok;
}

void Skin::setSkinData(const BaseData& data)
{
    _skinData.copy(&data);
    setScaleX(_skinData.scaleX);
    setScaleY(_skinData.scaleY);
    // Records hold radians, the node degrees: 0.5 becomes about 28.65. The y skew also changes
    // sign.
    setRotationSkewX(_skinData.skewX * 57.29578f);
    setRotationSkewY(_skinData.skewY * -57.29578f);
    setPosition(_skinData.x, _skinData.y);
    // Taken while the node still holds the offset alone, before updateArmatureTransform stores the
    // product with the bone's matrix.
    _skinTransform = Node::getNodeToParentTransform();
    const float* m = _skinTransform.m;
    // Plain means that the elements outside the six 2D terms (0, 1, 4, 5, 12, 13) equal the
    // identity's.
    _skinPlain = m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1
                 && m[11] == 0 && m[14] == 0 && m[15] == 1;
    updateArmatureTransform();
}

Skin::~Skin()
{
    if (_bone) {
        _bone->unlink(this);
    }
}

void Skin::setBone(Bone* bone)
{
    // Setting the same bone again links nothing twice but still refreshes the armature below.
    if (bone != _bone) {
        if (_bone) {
            _bone->unlink(this);
        }
        if (bone) {
            bone->link(this);
        }
    }
    _bone = bone;
    _armature = bone ? bone->getArmature() : nullptr;
}

void Skin::boneGone(Bone* bone)
{
    // No unlink here: the bone itself is reporting that it goes. Reports from a bone other than
    // the current one are ignored.
    if (bone == _bone) {
        _bone = nullptr;
        _armature = nullptr;
    }
}

void Skin::boneArmatureChanged(Bone* bone, Armature* armature)
{
    if (bone == _bone) {
        _armature = armature;
    }
}

void Skin::updateArmatureTransform()
{
    if (!_bone) {
        return;
    }
    const Mat4& world = _bone->getNodeToArmatureTransform();
    if (!_skinPlain || !_bone->isWorldTransformPlain()) {
        setNodeToParentTransform(TransformConcat(world, _skinTransform));
        return;
    }
    // Both are 2D poses: of the 4 x 4 product's sums only the six terms' carry more than zeros,
    // and they are taken in the same order; the rest is the identity's.
    const float* w = world.m;
    const float* s = _skinTransform.m;
    Mat4 product;
    product.m[0] = w[0] * s[0] + w[4] * s[1];
    product.m[1] = w[1] * s[0] + w[5] * s[1];
    product.m[4] = w[0] * s[4] + w[4] * s[5];
    product.m[5] = w[1] * s[4] + w[5] * s[5];
    // The offset goes through the bone's scale and rotation first: offset x 3 under an unrotated
    // bone scaled by 2 at x 10 lands at 16.
    product.m[12] = (w[0] * s[12] + w[4] * s[13]) + w[12];
    product.m[13] = (w[1] * s[12] + w[5] * s[13]) + w[13];
    setNodeToParentTransform(product);
}

void Skin::updateTransform()
{
    const Mat4& t = getNodeToParentTransform();
    if (!_visible) {
        // A hidden skin still fills its quad, but with four equal corners, which cover no area.
        _quad.bl.vertices = _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = Vec3(0, 0, 0);
    } else {
        const float x1 = _offsetPosition.x;
        const float y1 = _offsetPosition.y;
        const float x2 = x1 + _rect.size.width;
        const float y2 = y1 + _rect.size.height;
        const float z = _positionZ;
        auto apply = [&t, z](float x, float y) {
            return Vec3(t.m[0] * x + t.m[4] * y + t.m[12], t.m[1] * x + t.m[5] * y + t.m[13], z);
        };
        _quad.bl.vertices = apply(x1, y1);
        _quad.br.vertices = apply(x2, y1);
        _quad.tl.vertices = apply(x1, y2);
        _quad.tr.vertices = apply(x2, y2);
    }
    if (_textureAtlas) {
        // The index equals the current count, so the quad goes behind those already there.
        _textureAtlas->updateQuad(&_quad, _textureAtlas->getTotalQuads());
    }
}

Mat4 Skin::getNodeToWorldTransform() const
{
    Mat4 transform = getNodeToParentTransform();
    if (_armature) {
        return TransformConcat(_armature->getNodeToWorldTransform(), transform);
    }
    return transform;
}

Mat4 Skin::getNodeToWorldTransformAR() const
{
    Mat4 displayTransform = getNodeToParentTransform();
    // Moves the origin to the anchor point's place in armature space, keeping the linear terms.
    const Vec2 anchor = PointApplyTransform(_anchorPointInPoints, displayTransform);
    displayTransform.m[12] = anchor.x;
    displayTransform.m[13] = anchor.y;
    if (_armature) {
        return TransformConcat(_armature->getNodeToWorldTransform(), displayTransform);
    }
    return displayTransform;
}

void Skin::draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    // The quad's corners already carry the skin's transform, so the stack's matrix is used and the
    // transform passed in is left out.
    const Mat4 mv = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _quadCommand.init(_globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, &_quad, 1, mv);
    renderer->addCommand(&_quadCommand);
}

} // namespace lystudio

// Sprites and sprite batch nodes on a headless view: geometry of trimmed and rotated
// frames, flips, colour, frames, drawing read back from the GPU, draw-call counts, and the
// batch node's atlas order, growth, removal and hiding.
#include "SpriteTestSupport.h"

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"
#include "base/RefGuard.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <functional>

namespace lyra::test {
namespace {

// Checks sprites from both ends: the quad computed on the CPU, and what a frame drawn by the
// director's main loop leaves in the view and in the renderer's counts. Textures are written as
// PNG files and loaded through the texture cache, so sprites take the same path as real assets.
// The batch tests compare three records that must agree: the batch's descendant list, each
// sprite's atlas index and the quads in the atlas. Z order in a batch settles only when it is
// visited, so tests run the main loop before they expect sorted indices. Misuse is checked by
// reading the last recorded assert message after the call returns.
class SpriteTest : public SpriteDirectorTest
{
protected:
    // The animation and frame caches are singletons, so names added by one test, such as "eight"
    // and "strip", would still be there for the next. They are destroyed first, while the base
    // fixture is still up, and the base teardown runs last.
    void TearDown() override
    {
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        SpriteDirectorTest::TearDown();
    }

    // A texture of w × h pixels, left half red and right half blue, opaque.
    Texture2D* twoColourTexture(const std::string& name, int width, int height)
    {
        // Rows are filled left to right with integer halving, so an 8-pixel row gets four red
        // texels and then four blue. Alpha is 255 throughout, which means premultiplying on load
        // leaves the colours as written.
        std::vector<unsigned char> rgba;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (x < width / 2) {
                    rgba.insert(rgba.end(), {255, 0, 0, 255});
                } else {
                    rgba.insert(rgba.end(), {0, 0, 255, 255});
                }
            }
        }
        // The file stays in the test's directory after loading, which lets a test open it again by
        // path. Each caller passes its own name, so that no test picks up another's cached
        // picture.
        return director->getTextureCache()->addImage(writePNG(name, width, height, rgba));
    }

    // Takes y counted up from the bottom, as node positions are, and turns it into a row counted
    // from the other edge: y = 0 asks for row kHeight - 1. The whole view is read back on each
    // call, so it reflects the last frame drawn.
    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }
};

// Leaves out colours and texture coordinates, so two quads compare equal when their corners are in
// the same place. The order is bottom left, bottom right, top left, top right, and expected lists
// must follow it.
std::vector<Vec3> positions(const V3F_C4B_T2F_Quad& quad)
{
    return {quad.bl.vertices, quad.br.vertices, quad.tl.vertices, quad.tr.vertices};
}

TEST_F(SpriteTest, AnEmptySpriteShowsTheWhiteTextureAtZeroSize)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->getTexture(), nullptr);
    // The placeholder is found in the texture cache under the sprite class's own key, which is how
    // a second empty sprite comes to share it.
    EXPECT_EQ(sprite->getTexture(), director->getTextureCache()->getTextureForKey(Sprite::kWhiteTextureKey));
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 2);
    EXPECT_EQ(sprite->getTextureRect(), Rect::ZERO);
    EXPECT_EQ(sprite->getContentSize(), Size::ZERO);
    // The placeholder does not count as premultiplied, so the sprite must pick the blend function
    // that multiplies by alpha while blending.
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    // Made once per cache.
    EXPECT_EQ(Sprite::create()->getTexture(), sprite->getTexture());
    EXPECT_EQ(sprite->getDescription(),
              "<Sprite | Tag = -1, TextureID = " + std::to_string(sprite->getTexture()->getName()) + ">");
}

TEST_F(SpriteTest, FactoriesRefuseWhatDoesNotLoad)
{
    EXPECT_EQ(Sprite::create(dir + "/missing.png"), nullptr);
    EXPECT_EQ(Sprite::create(dir + "/missing.png", Rect(0, 0, 1, 1)), nullptr);
    // An empty name is a caller's error and leaves an assert message as well as returning null,
    // unlike a missing file, for which only the null result is checked.
    EXPECT_EQ(Sprite::create(""), nullptr);
    EXPECT_EQ(asserts().back(), "Invalid filename for sprite");
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nothing"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
    Sprite* fromTexture = Sprite::createWithTexture(twoColourTexture("factory.png", 8, 4));
    ASSERT_NE(fromTexture, nullptr);
    EXPECT_EQ(fromTexture->getTextureRect(), Rect(0, 0, 8, 4));
    // This path exists only because twoColourTexture wrote factory.png just above. The content
    // size comes from the rectangle, 4 by 2, and not from the 8 by 4 picture.
    Sprite* fromFile = Sprite::create(dir + "/factory.png", Rect(2, 1, 4, 2));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getContentSize(), Size(4, 2));
}

TEST_F(SpriteTest, TrimmedFramesAndFlips)
{
    Texture2D* texture = twoColourTexture("trim.png", 256, 128);
    // A frame of 60 by 40 trimmed from an original of 100 by 80, its centre moved by (5, -3) from
    // the original's centre.
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(10, 20, 60, 40), false, Vec2(5, -3), Size(100, 80));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(100, 80));
    // The offset is half the trimmed margin plus the frame's own offset: (100 - 60) / 2 + 5 = 25
    // and (80 - 40) / 2 - 3 = 17. The quad then spans 25 to 85 across and 17 to 57 up.
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(25, 17));
    EXPECT_EQ(positions(sprite->getQuad()),
              std::vector<Vec3>({Vec3(25, 17, 0), Vec3(85, 17, 0), Vec3(25, 57, 0), Vec3(85, 57, 0)}));
    // The frame a sprite reports has to describe that same sprite, including its trimming.
    EXPECT_TRUE(sprite->isFrameDisplayed(sprite->getSpriteFrame()));

    // Held as a copy: getQuad gives access to the sprite's own quad, so a reference would change
    // with the flips below and the comparisons would test nothing.
    const V3F_C4B_T2F_Quad unflipped = sprite->getQuad();
    sprite->setFlippedX(true);
    // Flipping mirrors the trimmed margins too, so the frame's x offset changes sign: 20 - 5 = 15.
    // Without this a trimmed picture would jump sideways when flipped.
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(15, 17));
    EXPECT_EQ(sprite->getQuad().bl.texCoords.u, unflipped.br.texCoords.u);
    EXPECT_EQ(sprite->getQuad().br.texCoords.u, unflipped.bl.texCoords.u);
    // Setting the same value again must not toggle anything; the offset stays at 15 and does not
    // go back to 25.
    sprite->setFlippedX(true);
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(15, 17));
    sprite->setFlippedX(false);
    // A byte comparison of the whole quad, so flipping there and back has to restore positions,
    // colours and texture coordinates exactly, with no rounding left behind.
    EXPECT_EQ(0, std::memcmp(&sprite->getQuad(), &unflipped, sizeof(unflipped)));
    sprite->setFlippedY(true);
    // The y offset changes sign in the same way, 20 + 3 = 23, while x is back at 25 because the
    // horizontal flip was undone.
    EXPECT_EQ(sprite->getOffsetPosition(), Vec2(25, 23));
    EXPECT_EQ(sprite->getQuad().bl.texCoords.v, unflipped.tl.texCoords.v);

    // Unrotated coordinates reach the rectangle's exact edges.
    EXPECT_EQ(unflipped.bl.texCoords.u, 10.0f / 256);
    // The right edge is 10 + 60 = 70 texels and the bottom edge 20 + 40 = 60. These are exact
    // edges with no half-texel inset, and v grows downwards, so the top of the sprite has the
    // smaller v.
    EXPECT_EQ(unflipped.br.texCoords.u, 70.0f / 256);
    EXPECT_EQ(unflipped.tl.texCoords.v, 20.0f / 128);
    EXPECT_EQ(unflipped.bl.texCoords.v, 60.0f / 128);
}

TEST_F(SpriteTest, RotatedFramesRunAlongTheTexturesHeight)
{
    Texture2D* texture = twoColourTexture("rotated.png", 256, 128);
    // Rectangle (x, y, w, h) = (8, 16, 40, 20) stored rotated.
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(8, 16, 40, 20), true, Vec2::ZERO, Size(40, 20));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    const V3F_C4B_T2F_Quad quad = sprite->getQuad();
    // The rectangle gives the size as shown, 40 wide and 20 high, but in the texture the two are
    // swapped: it covers 20 texels across from x = 8 and 40 down from y = 16.
    const float left = 8.0f / 256;
    const float right = (8.0f + 20) / 256;
    const float top = 16.0f / 128;
    const float bottom = (16.0f + 40) / 128;
    // Going from bottom left to bottom right changes only v, and going from bottom to top changes
    // only u. That is the quarter turn which sets the stored picture upright.
    EXPECT_EQ(quad.bl.texCoords, Tex2F(left, top));
    EXPECT_EQ(quad.br.texCoords, Tex2F(left, bottom));
    EXPECT_EQ(quad.tl.texCoords, Tex2F(right, top));
    EXPECT_EQ(quad.tr.texCoords, Tex2F(right, bottom));
    // Flips act on the sprite as seen, not as stored. For a rotated frame a horizontal flip
    // therefore swaps v, and the vertical one below swaps u.
    sprite->setFlippedX(true);
    EXPECT_EQ(sprite->getQuad().bl.texCoords, Tex2F(left, bottom));
    sprite->setFlippedX(false);
    sprite->setFlippedY(true);
    EXPECT_EQ(sprite->getQuad().bl.texCoords, Tex2F(right, top));
}

TEST_F(SpriteTest, FramesRoundTripAtEveryContentScale)
{
    Texture2D* texture = twoColourTexture("scale.png", 64, 64);
    // Frames are given in points and kept against a texture measured in pixels, so a comparison
    // that mixed the two units would still pass at scale 1 and fail at 2.
    for (float scale : {1.0f, 2.0f}) {
        director->setContentScaleFactor(scale);
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(4, 8, 20, 12), false, Vec2(2, 2), Size(24, 16));
        Sprite* sprite = Sprite::createWithSpriteFrame(frame);
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->isFrameDisplayed(sprite->getSpriteFrame())) << scale;
        // The frame the sprite was made from must match as well as the one it reports, and a
        // different rectangle of the same texture must not.
        EXPECT_TRUE(sprite->isFrameDisplayed(frame)) << scale;
        EXPECT_FALSE(sprite->isFrameDisplayed(SpriteFrame::createWithTexture(texture, Rect(0, 0, 1, 1))));
    }
    // The scale belongs to the director and not to a sprite, so it is put back before the
    // remaining checks.
    director->setContentScaleFactor(1);

    // Frames by name and from animations.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8)), "eight");
    Sprite* named = Sprite::createWithSpriteFrameName("eight");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getContentSize(), Size(8, 8));
    // An unknown name is reported through an assert, and the call returns to the test.
    named->setSpriteFrame("nothing");
    EXPECT_EQ(asserts().back(), "Invalid spriteFrameName");
    Animation* animation = Animation::create();
    animation->addSpriteFrameWithTexture(texture, Rect(0, 0, 16, 4));
    AnimationCache::getInstance()->addAnimation(animation, "strip");
    named->setDisplayFrameWithAnimationName("strip", 0);
    EXPECT_EQ(named->getContentSize(), Size(16, 4));
    // The animation holds a single frame, so 0 is its only valid index and 5 lies past the end. An
    // unknown animation name has a message of its own.
    named->setDisplayFrameWithAnimationName("strip", 5);
    EXPECT_EQ(asserts().back(), "LYSprite#setDisplayFrame. Invalid frame");
    named->setDisplayFrameWithAnimationName("none", 0);
    EXPECT_EQ(asserts().back(), "LYSprite#setDisplayFrameWithAnimationName: Frame not found");
}

TEST_F(SpriteTest, ColourIsPremultipliedWhenTheTextureIs)
{
    // A decoded RGBA PNG is premultiplied.
    Sprite* premultiplied = Sprite::createWithTexture(twoColourTexture("colour.png", 4, 4));
    ASSERT_NE(premultiplied, nullptr);
    EXPECT_TRUE(premultiplied->isOpacityModifyRGB());
    EXPECT_EQ(premultiplied->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    premultiplied->setColor(Color3B(200, 100, 50));
    premultiplied->setOpacity(128);
    // Each channel is scaled by 128 / 255: 200 becomes 100, 100 becomes 50 and 50 becomes 25. The
    // alpha stays at 128, and every corner takes the same colour.
    EXPECT_EQ(premultiplied->getQuad().tl.colors, Color4B(100, 50, 25, 128));
    EXPECT_EQ(premultiplied->getQuad().br.colors, Color4B(100, 50, 25, 128));
    // With the scaling turned off the quad is rebuilt at once from the colour as set, so the
    // unscaled 200, 100, 50 must have been kept apart from the quad.
    premultiplied->setOpacityModifyRGB(false);
    EXPECT_EQ(premultiplied->getQuad().bl.colors, Color4B(200, 100, 50, 128));
}

TEST_F(SpriteTest, ADrawnSpriteShowsItsTexture)
{
    Texture2D* texture = twoColourTexture("drawn.png", 8, 4);
    Sprite* sprite = Sprite::createWithTexture(texture);
    ASSERT_NE(sprite, nullptr);
    // Nearest-texel sampling keeps red and blue from mixing where the halves meet and keeps the
    // edges sharp, so exact pixel values can be expected.
    texture->setAliasTexParameters();
    // With the anchor at the corner, position and scale give the covered area directly: x from 10
    // to 26 and y from 10 to 18.
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(Vec2(10, 10));
    sprite->setScale(2);
    scene->addChild(sprite);
    director->mainLoop();
    // 16 × 8 on screen from (10, 10): red left half, blue right half.
    EXPECT_EQ(viewPixel(11, 11), Pixel({255, 0, 0, 255}));
    // The halves meet at x = 18, so 24 lies well inside the blue one. The two probes after this
    // lie just past the right edge at 26 and the top edge at 18, where the background must show.
    EXPECT_EQ(viewPixel(24, 16), Pixel({0, 0, 255, 255}));
    EXPECT_EQ(viewPixel(27, 11), Pixel({0, 0, 0, 255}));
    EXPECT_EQ(viewPixel(12, 19), Pixel({0, 0, 0, 255}));
}

TEST_F(SpriteTest, SpritesOfOneTextureShareOneDrawCallAndOffScreenOnesQueueNothing)
{
    Texture2D* texture = twoColourTexture("many.png", 4, 4);
    for (int i = 0; i < 20; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        // The sprites stand from x = 2 to x = 59 and differ only in position, so nothing such as
        // texture, blending or program forces a new batch between them.
        sprite->setPosition(Vec2(static_cast<float>(2 + i * 3), 20));
        scene->addChild(sprite);
    }
    director->mainLoop();
    Renderer* renderer = director->getRenderer();
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // Six indexed vertices a quad.
    EXPECT_EQ(renderer->getDrawnVertices(), 20 * 6);

    // The sprite is in the scene and visible but far outside the view. If it were queued the count
    // would rise from 120 vertices to 126.
    Sprite* away = Sprite::createWithTexture(texture);
    away->setPosition(Vec2(-500, -500));
    scene->addChild(away);
    director->mainLoop();
    // Six indexed vertices a quad.
    EXPECT_EQ(renderer->getDrawnVertices(), 20 * 6);
}

// ---- batch nodes ----------------------------------------------------------------------------

std::vector<int> atlasOrderOfZ(SpriteBatchNode* batch)
{
    // The descendant list is kept in atlas order, so listing each sprite's z shows the order in
    // which the quads are drawn.
    std::vector<int> order;
    for (Sprite* sprite : batch->getDescendants()) {
        order.push_back(sprite->getLocalZOrder());
    }
    return order;
}

TEST_F(SpriteTest, BatchOrderFollowsZAfterTheNextVisit)
{
    Texture2D* texture = twoColourTexture("batch.png", 8, 8);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    ASSERT_NE(batch, nullptr);
    // Asking for a capacity of zero still gives an atlas with room for 29 quads.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    scene->addChild(batch);
    std::vector<Sprite*> sprites;
    // Added out of z order on purpose, at x = 20, 0 and 10, so that both the z values and the
    // quads' places reveal whether sorting took place.
    for (int z : {1, -1, 0}) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(static_cast<float>(10 + 10 * z), 10));
        batch->addChild(sprite, z);
        sprites.push_back(sprite);
    }
    // Adding only appends; the sort waits for the visit made by the main loop, so several changes
    // in one frame need only one sort.
    EXPECT_EQ(atlasOrderOfZ(batch), std::vector<int>({1, -1, 0}));
    director->mainLoop();
    EXPECT_EQ(atlasOrderOfZ(batch), std::vector<int>({-1, 0, 1}));
    for (size_t i = 0; i < batch->getDescendants().size(); ++i) {
        EXPECT_EQ(batch->getDescendants()[i]->getAtlasIndex(), static_cast<ssize_t>(i));
    }
    // The quads were written in the batch's space, in atlas order.
    const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
    // An 8 by 8 sprite centred on (0, 10) has its bottom left corner at (-4, 6). The sprite with z
    // = 1 is centred on (20, 10), so the last quad starts at (16, 6).
    EXPECT_EQ(quads[0].bl.vertices, Vec3(-4, 6, 0));
    EXPECT_EQ(quads[2].bl.vertices, Vec3(16, 6, 0));
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);

    // Removal: later indices move down, the sprite draws itself again.
    batch->removeChild(sprites[1], true);
    // The sprite removed had z = -1 and index 0, so the two behind it each move down by one.
    EXPECT_EQ(sprites[2]->getAtlasIndex(), 0);
    EXPECT_EQ(sprites[0]->getAtlasIndex(), 1);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    // Removing null and reordering to the z a sprite already has are both calls the batch must
    // accept.
    batch->removeChild(nullptr, true);
    batch->reorderChild(sprites[0], 1);
    EXPECT_EQ(batch->getDescription(), "<SpriteBatchNode | tag = -1>");
}

TEST_F(SpriteTest, RemovalsFromABatchLeaveTheRestInOrderWhateverReadsItNext)
{
    // However the removals come, whatever reads the batch next (its list, an index, its atlas,
    // a draw, an addition, a reorder) finds the rest in order, each at its own quad.
    Texture2D* texture = twoColourTexture("removals.png", 4, 4);
    // One order of removals and the first thing done to the batch afterwards. The numbers in
    // removed index the original eight children, so they keep their meaning while the batch
    // shrinks.
    struct Case
    {
        const char* name;
        std::vector<int> removed;
        // Reads or changes the batch first; returns the sprites expected in atlas order.
        std::function<std::vector<Sprite*>(SpriteBatchNode*, std::vector<Sprite*>)> then;
    };
    const std::vector<Case> cases = {
        {"first to last, then the list", {0, 1, 2}, [](SpriteBatchNode*, std::vector<Sprite*> rest) { return rest; }},
        {"last to first, then one sprite's index", {7, 6},
         [](SpriteBatchNode*, std::vector<Sprite*> rest) {
             // The index is asked for before anything else touches the batch, so the lookup itself
             // must give the settled value: seven sprites are left here and the last one is at 6.
             EXPECT_EQ(rest.back()->getAtlasIndex(), static_cast<ssize_t>(rest.size()) - 1);
             return rest;
         }},
        {"every other, then a draw", {0, 2, 4, 6},
         [this](SpriteBatchNode*, std::vector<Sprite*> rest) {
             // Four of the nine sprites leave, so five quads, or 30 vertices, must be drawn.
             director->mainLoop();
             EXPECT_EQ(director->getRenderer()->getDrawnVertices(), static_cast<ssize_t>(rest.size()) * 6);
             return rest;
         }},
        {"a sprite with a child, then an addition", {3, 0},
         [texture](SpriteBatchNode* batch, std::vector<Sprite*> rest) {
             Sprite* added = Sprite::createWithTexture(texture);
             batch->addChild(added);
             rest.push_back(added);
             return rest;
         }},
        {"two, then a reorder and a draw", {1, 5},
         [this](SpriteBatchNode* batch, std::vector<Sprite*> rest) {
             Sprite* first = rest.front();
             // The new z of 10 puts the sprite behind all the others, but only once the main loop
             // has visited the batch. That is why the draw comes before the expected order is
             // returned.
             batch->reorderChild(first, 10);
             director->mainLoop();
             rest.erase(rest.begin());
             rest.push_back(first);
             return rest;
         }},
        {"one taken out and added back while others are out", {2, 4},
         [](SpriteBatchNode* batch, std::vector<Sprite*> rest) {
             Sprite* back = rest[1];
             // The batch may hold the last reference to the sprite, so the guard keeps it alive
             // between the removal and the addition. On return it is listed last, like a new
             // child.
             RefGuard hold(back);
             batch->removeChild(back, false);
             batch->addChild(back);
             rest.erase(rest.begin() + 1);
             rest.push_back(back);
             return rest;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
        ASSERT_NE(batch, nullptr);
        scene->addChild(batch);
        // Eight children, the fourth with a child of its own listed right after it.
        std::vector<Sprite*> children;
        std::vector<Sprite*> listed;
        for (int i = 0; i < 8; ++i) {
            Sprite* sprite = Sprite::createWithTexture(texture);
            sprite->setPosition(Vec2(static_cast<float>(4 + 6 * i), 20));
            batch->addChild(sprite);
            children.push_back(sprite);
            listed.push_back(sprite);
            if (i == 3) {
                Sprite* child = Sprite::createWithTexture(texture);
                child->setPosition(Vec2(2, 6));
                // With z = 1 the child sorts after its parent, which puts it at index 4 and moves
                // the fifth child to index 5.
                sprite->addChild(child, 1);
                listed.push_back(child);
            }
        }
        director->mainLoop();
        ASSERT_EQ(batch->getDescendants(), listed);
        for (int removed : k.removed) {
            Sprite* sprite = children[static_cast<size_t>(removed)];
            // Done before the removal, because afterwards the sprite and its child may be
            // destroyed or have lost their parent. A removed sprite takes its child out of the
            // batch as well, so both leave the expected list.
            listed.erase(std::remove_if(listed.begin(), listed.end(),
                                        [sprite](Sprite* s) { return s == sprite || s->getParent() == sprite; }),
                         listed.end());
            batch->removeChild(sprite, true);
        }
        const std::vector<Sprite*> expected = k.then(batch, listed);
        EXPECT_EQ(batch->getDescendants(), expected);
        TextureAtlas* atlas = batch->getTextureAtlas();
        ASSERT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(expected.size()));
        // Checks index and quad together: a sprite could report the right index while the atlas
        // still holds a neighbour's quad at that place.
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i]->getAtlasIndex(), static_cast<ssize_t>(i)) << "sprite " << i;
            EXPECT_EQ(positions(atlas->getQuads()[i]), positions(expected[i]->getQuad())) << "quad " << i;
        }
        director->mainLoop();
        EXPECT_EQ(director->getRenderer()->getDrawnVertices(), static_cast<ssize_t>(expected.size()) * 6);
        // Takes the batch out of the scene so that the next case's vertex count covers its own
        // batch alone.
        batch->removeFromParent();
    }
}

TEST_F(SpriteTest, AnAtlasHeldAcrossRemovalsReadsAsTheBatchDoes)
{
    // Whoever took the batch's atlas before sprites left reads it, whatever way, as one
    // holding only the rest: the count, the quads, their places and a change at an index.
    Texture2D* texture = twoColourTexture("held-atlas.png", 4, 4);
    struct Case
    {
        const char* name;
        // Reads the atlas; the quads of the rest, in order, are given.
        std::function<void(TextureAtlas*, const std::vector<Sprite*>&)> read;
    };
    const std::vector<Case> cases = {
        {"the count", [](TextureAtlas* atlas, const std::vector<Sprite*>& rest) {
             EXPECT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(rest.size()));
         }},
        {"the description", [](TextureAtlas* atlas, const std::vector<Sprite*>& rest) {
             EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = " + std::to_string(rest.size()) + ">");
         }},
        {"the quads", [](TextureAtlas* atlas, const std::vector<Sprite*>& rest) {
             const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
             for (size_t i = 0; i < rest.size(); ++i) {
                 EXPECT_EQ(positions(quads[i]), positions(rest[i]->getQuad())) << "quad " << i;
             }
         }},
        {"the last quad taken out", [](TextureAtlas* atlas, const std::vector<Sprite*>& rest) {
             // Four sprites are left at this point, so this removes index 3 and then reads index
             // 2. The index has to be understood in terms of the remaining quads, not of the six
             // there were before.
             atlas->removeQuadAtIndex(static_cast<ssize_t>(rest.size()) - 1);
             ASSERT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(rest.size()) - 1);
             EXPECT_EQ(positions(atlas->getQuads()[rest.size() - 2]), positions(rest[rest.size() - 2]->getQuad()));
         }},
        {"a quad written at an index", [](TextureAtlas* atlas, const std::vector<Sprite*>& rest) {
             V3F_C4B_T2F_Quad quad = rest.front()->getQuad();
             // Overwrites the second of the remaining quads with a copy of the first. The third is
             // checked too, to show that the write went to that one place.
             atlas->updateQuad(&quad, 1);
             ASSERT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(rest.size()));
             EXPECT_EQ(positions(atlas->getQuads()[1]), positions(rest.front()->getQuad()));
             EXPECT_EQ(positions(atlas->getQuads()[2]), positions(rest[2]->getQuad()));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
        ASSERT_NE(batch, nullptr);
        scene->addChild(batch);
        std::vector<Sprite*> rest;
        for (int i = 0; i < 6; ++i) {
            Sprite* sprite = Sprite::createWithTexture(texture);
            sprite->setPosition(Vec2(static_cast<float>(4 + 6 * i), 20));
            batch->addChild(sprite);
            rest.push_back(sprite);
        }
        director->mainLoop();
        // Taken before the removals and used only after them, so the holder of the pointer gets no
        // new call to the batch that could bring the atlas up to date.
        TextureAtlas* atlas = batch->getTextureAtlas();
        // The higher index goes first because rest shrinks along with the batch: after 4 is
        // erased, 1 still names the same sprite. Sprites 0, 2, 3 and 5 remain.
        for (int removed : {4, 1}) {
            batch->removeChild(rest[static_cast<size_t>(removed)], true);
            rest.erase(rest.begin() + removed);
        }
        k.read(atlas, rest);
        batch->removeFromParent();
    }

    // An atlas a holder keeps after its batch died, removals pending, answers alone.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    ASSERT_NE(batch, nullptr);
    batch->retain();
    // Emptying the pool drops the batch's autoreleased reference and leaves the retain above as
    // the only one, so the release below really destroys the batch.
    PoolManager::getInstance()->getCurrentPool()->clear();
    std::vector<V3F_C4B_T2F_Quad> kept;
    for (int i = 0; i < 3; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(static_cast<float>(4 + 6 * i), 20));
        batch->addChild(sprite);
        if (i != 1) {
            // The quads are copied by value, since they are compared after the batch has gone. The
            // middle sprite is left out because it is the one removed.
            kept.push_back(sprite->getQuad());
        }
    }
    TextureAtlas* atlas = batch->getTextureAtlas();
    // Keeps the atlas alive past its batch. The removal that follows is made without reading
    // anything, so the atlas has to settle its own contents when it is first asked.
    atlas->retain();
    batch->removeChild(batch->getChildren().at(1), true);
    batch->release();
    ASSERT_EQ(atlas->getTotalQuads(), 2);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(positions(atlas->getQuads()[i]), positions(kept[i])) << "quad " << i;
    }
    atlas->release();
}

TEST_F(SpriteTest, BatchedChildrenCapacityAndHiding)
{
    Texture2D* texture = twoColourTexture("grow.png", 8, 8);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    // A batched sprite with children on both sides of it.
    Sprite* parent = Sprite::createWithTexture(texture);
    batch->addChild(parent);
    Sprite* below = Sprite::createWithTexture(texture);
    Sprite* above = Sprite::createWithTexture(texture);
    // The child that belongs above is added first, so insertion order alone would not give the
    // expected result; a negative z puts a child before its parent in the atlas.
    parent->addChild(above, 2);
    parent->addChild(below, -1);
    director->mainLoop();
    EXPECT_EQ(below->getAtlasIndex(), 0);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(above->getAtlasIndex(), 2);

    // Hiding the parent zeroes its quad and its descendants' at the next draw.
    parent->setVisible(false);
    // Hidden sprites keep their places in the atlas, and their quads collapse to a point so that
    // they cover nothing. The indices stay valid and showing the parent again needs no insertion.
    director->mainLoop();
    const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads[i].tr.vertices, Vec3(0, 0, 0)) << i;
    }
    parent->setVisible(true);
    director->mainLoop();
    EXPECT_NE(batch->getTextureAtlas()->getQuads()[1].tr.vertices, Vec3(0, 0, 0));

    // The 30th quad grows the atlas from 29 to 40.
    for (int i = 3; i < 29; ++i) {
        batch->addChild(Sprite::createWithTexture(texture));
    }
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    batch->addChild(Sprite::createWithTexture(texture));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);

    // Misuse is reported and changes nothing.
    batch->addChild(Node::create());
    EXPECT_EQ(asserts().back(), "LYSpriteBatchNode only supports Sprites as children");
    // One batch draws with a single texture, so a sprite with another one cannot join it.
    batch->addChild(Sprite::createWithTexture(twoColourTexture("other.png", 2, 2)));
    EXPECT_EQ(asserts().back(), "LYSprite is not using the same texture id");
    Sprite::create()->updateTransform();
    EXPECT_EQ(asserts().back(), "updateTransform is only valid when Sprite is being rendered using an SpriteBatchNode");

    // Everything off the atlas: the sprites draw themselves, no batch command is queued.
    parent->retain();
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(parent->getAtlasIndex(), -1);
    EXPECT_EQ(parent->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    parent->release();
    director->mainLoop();
    // The emptied batch node is still in the scene and is still visited, but with no quads it must
    // not cost a draw.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    EXPECT_EQ(SpriteBatchNode::create(dir + "/missing.png"), nullptr);
}

// A batched sprite asked to remove a sprite that is not its child (a sibling, a sibling's
// child, its own parent) changes nothing: the other keeps its parent, its batch and its quad.
TEST_F(SpriteTest, ABatchedSpriteLeavesTheQuadOfWhatIsNotItsChild)
{
    Texture2D* texture = twoColourTexture("strangers.png", 8, 8);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    Sprite* a = Sprite::createWithTexture(texture);
    Sprite* b = Sprite::createWithTexture(texture);
    Sprite* ofA = Sprite::createWithTexture(texture);
    Sprite* ofB = Sprite::createWithTexture(texture);
    batch->addChild(a);
    batch->addChild(b);
    a->addChild(ofA);
    b->addChild(ofB);
    director->mainLoop();
    // In atlas order: each child follows its own parent, which gives the indices 0 to 3. The list
    // also serves as the expected descendant list below.
    const std::vector<Sprite*> all = {a, ofA, b, ofB};
    const auto indexes = [&all] {
        std::vector<ssize_t> each;
        for (Sprite* sprite : all) {
            each.push_back(sprite->getAtlasIndex());
        }
        return each;
    };
    const std::vector<ssize_t> before = indexes();
    ASSERT_EQ(before, (std::vector<ssize_t>{0, 1, 2, 3}));

    struct Case {
        const char* name;
        Sprite* asked;
        Sprite* stranger;
    };
    const Case cases[] = {
        {"a sibling", a, b},
        {"a sibling's child", a, ofB},
        {"its own parent", ofA, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the call, to be compared with the parent afterwards. For the case of ofA's
        // own parent, this is the batch itself.
        Node* parent = c.stranger->getParent();
        c.asked->removeChild(c.stranger, true);
        EXPECT_EQ(c.stranger->getParent(), parent);
        EXPECT_EQ(c.stranger->getBatchNode(), batch);
        EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);
        EXPECT_EQ(batch->getDescendants(), all);
        EXPECT_EQ(indexes(), before);
    }
    // A draw could still act on something the refused calls had left pending, so the indices are
    // checked once more after it.
    director->mainLoop();
    EXPECT_EQ(indexes(), before);
}

TEST_F(SpriteTest, SubtreesAppendTogetherAndDirtyMarkingStopsAtTheFirstSetter)
{
    Texture2D* texture = twoColourTexture("subtree.png", 8, 8);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    batch->addChild(Sprite::createWithTexture(texture));
    // A sprite that already has a child: both are appended, the parent first.
    Sprite* parent = Sprite::createWithTexture(texture);
    Sprite* child = Sprite::createWithTexture(texture);
    // The child joins while neither sprite is in a batch, so adding the parent has to carry the
    // whole subtree into the atlas, each with an index and the batch set.
    parent->addChild(child);
    batch->addChild(parent);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(child->getAtlasIndex(), 2);
    EXPECT_EQ(child->getBatchNode(), batch);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);

    std::vector<Sprite*> descendants;
    for (int i = 0; i < 100; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        // These sit two levels below the parent, so marking them means walking past the direct
        // children. A hundred of them also take the batch well beyond its first capacity.
        child->addChild(sprite);
        descendants.push_back(sprite);
    }
    director->mainLoop();
    // The draw clears the dirty flags, which gives the setters below a known starting state.
    EXPECT_FALSE(descendants.back()->isDirty());
    parent->setPosition(Vec2(5, 5));
    EXPECT_TRUE(descendants.back()->isDirty());
    // A second setter in the same frame does not walk the descendants again.
    descendants.back()->setDirty(false);
    parent->setRotation(10);
    EXPECT_FALSE(descendants.back()->isDirty());
    director->mainLoop();
    EXPECT_FALSE(parent->isDirty());
}

} // namespace
} // namespace lyra::test

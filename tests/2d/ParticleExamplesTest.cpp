// The built-in effects: their parameter sets, the blending order, the shared spot texture.
#include "ParticleTestSupport.h"

#include "2d/particles/ParticleExamples.h"
#include "2d/Scene.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <functional>

namespace lyra::test {
namespace {

// Creates each built-in effect and compares its settings with a table of expected values, then
// runs all of them in one scene to see that they emit. Separate tests cover what the table can't
// show: how two additive effects differ, which positions follow the window size, and how a short
// burst fills its capacity. The fixture adds nothing to its base; the effects are made inside the
// tests, since some of their values depend on the window at creation.
class ParticleExamplesTest : public ParticleTest
{
};

// One row of expected values. The rows are filled by position, so a new field must go into the
// same place in each of them.
struct PresetCase
{
    const char* name;
    // A factory rather than an effect, so nothing is created until the test calls it; each
    // lambda's pointer converts to the common base type.
    std::function<ParticleSystemQuad*()> make;
    int count;
    // Every row has -1 except Explosion, which emits for 0.1 s.
    float duration;
    float life;
    float lifeVar;
    float startSize;
    float speed;
    // Independent of the next flag: Fire sets both, Sun only this one and Smoke only the other.
    bool additive;
    bool opacityModifiesRGB;
};

std::vector<PresetCase> presetCases()
{
    return {
        {"Fire", [] { return ParticleFire::create(); }, 250, -1, 3, 0.25f, 54, 60, true, true},
        {"Fireworks", [] { return ParticleFireworks::create(); }, 1500, -1, 3.5f, 1, 8, 180, false, true},
        {"Sun", [] { return ParticleSun::create(); }, 350, -1, 1, 0.5f, 30, 20, true, false},
        {"Galaxy", [] { return ParticleGalaxy::create(); }, 200, -1, 4, 1, 37, 60, true, true},
        {"Flower", [] { return ParticleFlower::create(); }, 250, -1, 4, 1, 30, 80, true, true},
        {"Meteor", [] { return ParticleMeteor::create(); }, 150, -1, 2, 1, 60, 15, true, true},
        {"Spiral", [] { return ParticleSpiral::create(); }, 500, -1, 12, 0, 20, 150, false, true},
        {"Explosion", [] { return ParticleExplosion::create(); }, 700, 0.1f, 5, 2, 15, 70, false, true},
        {"Smoke", [] { return ParticleSmoke::create(); }, 200, -1, 4, 1, 60, 25, false, true},
        {"Snow", [] { return ParticleSnow::create(); }, 700, -1, 45, 15, 10, 5, false, true},
        {"Rain", [] { return ParticleRain::create(); }, 1000, -1, 4.5f, 0, 4, 130, false, true},
    };
}

TEST_F(ParticleExamplesTest, EveryPresetCarriesItsParametersAndTheSharedTexture)
{
    Texture2D* spot = getDefaultTexture();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot, director->getTextureCache()->getTextureForKey("/__firePngData"));
    EXPECT_EQ(spot->getPixelsWide(), 32);
    EXPECT_EQ(spot->getPixelsHigh(), 32);
    // Fatal, because the expected opacity flags would mean nothing for a texture without
    // premultiplied alpha.
    ASSERT_TRUE(spot->hasPremultipliedAlpha()) << "the blending expectations below assume it";

    for (const PresetCase& c : presetCases()) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* effect = c.make();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getTotalParticles(), c.count);
        EXPECT_FLOAT_EQ(effect->getDuration(), c.duration);
        EXPECT_FLOAT_EQ(effect->getLife(), c.life);
        EXPECT_FLOAT_EQ(effect->getLifeVar(), c.lifeVar);
        EXPECT_FLOAT_EQ(effect->getStartSize(), c.startSize);
        // End size, mode, position type and start spin are the same for all effects, so they are
        // checked here and not kept in the table.
        EXPECT_FLOAT_EQ(effect->getEndSize(), -1);
        EXPECT_FLOAT_EQ(effect->getSpeed(), c.speed);
        EXPECT_EQ(effect->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
        EXPECT_EQ(effect->getPositionType(), ParticleSystem::PositionType::WORLD_SPACE);
        EXPECT_EQ(effect->getTexture(), spot);
        EXPECT_EQ(effect->isBlendAdditive(), c.additive);
        EXPECT_EQ(effect->isOpacityModifyRGB(), c.opacityModifiesRGB);
        EXPECT_EQ(effect->getStartSpin(), 0.0f);
        // Each one runs and draws without trouble.
        scene->addChild(effect);
    }
    // Snow emits ten a second: a tenth of a second shows every effect.
    for (int frame = 0; frame < 10; ++frame) {
        director->mainLoop();
    }
    // The cast is unchecked, so the scene must hold nothing but the effects added above.
    for (Node* child : scene->getChildren()) {
        EXPECT_GT(static_cast<ParticleSystem*>(child)->getParticleCount(), 0);
    }
}

TEST_F(ParticleExamplesTest, SunAndFireDifferOnlyInTheBlendingOrder)
{
    ParticleSystemQuad* fire = ParticleFire::create();
    ParticleSystemQuad* sun = ParticleSun::create();
    EXPECT_TRUE(fire->isOpacityModifyRGB());
    EXPECT_EQ(fire->getBlendFunc(), BlendFunc::ADDITIVE);
    EXPECT_FALSE(sun->isOpacityModifyRGB());
    // Both report the same blend function, so the opacity flag is what tells the two apart here.
    EXPECT_EQ(sun->getBlendFunc(), BlendFunc::ADDITIVE);
    // A second fire yields the same texture object, so instances share it.
    EXPECT_EQ(fire->getTexture(), ParticleFire::create()->getTexture());
    EXPECT_EQ(fire->getPosition(), Vec2(kWidth / 2.0f, 60));
    EXPECT_EQ(fire->getPosVar(), Vec2(40, 20));
    // The rate is the count divided by the life, about 83.3 a second, which keeps the system just
    // about full.
    EXPECT_FLOAT_EQ(fire->getEmissionRate(), 250 / 3.0f);
}

TEST_F(ParticleExamplesTest, SnowIsPlacedFromTheWindowSize)
{
    // Must come before the effects are created, as they take their position from the window size
    // at that moment.
    glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
    ASSERT_EQ(director->getWinSize(), Size(960, 640));
    ParticleSystemQuad* snow = ParticleSnow::createWithTotalParticles(50);
    ASSERT_NE(snow, nullptr);
    // Half the width of 960, and 10 above the height of 640, so flakes start out of sight; the
    // variance of 480 spreads them over the full width.
    EXPECT_EQ(snow->getPosition(), Vec2(480, 650));
    EXPECT_EQ(snow->getPosVar(), Vec2(480, 0));
    EXPECT_FLOAT_EQ(snow->getEmissionRate(), 10) << "regardless of the count";
    EXPECT_EQ(snow->getGravity(), Vec2(0, -1));
    EXPECT_FLOAT_EQ(snow->getAngle(), -90);
    EXPECT_EQ(snow->getEndColor(), Color4F(1, 1, 1, 0));
    ParticleSystemQuad* rain = ParticleRain::create();
    EXPECT_EQ(rain->getPosition(), Vec2(480, 640));
    // Fixed as for snow: 1000 particles over a life of 4.5 s would give about 222 a second.
    EXPECT_FLOAT_EQ(rain->getEmissionRate(), 20);
}

TEST_F(ParticleExamplesTest, ExplosionBurstsForATenthOfASecond)
{
    ParticleSystemQuad* explosion = ParticleExplosion::create();
    // The 700 particles divided by the duration of 0.1 s.
    EXPECT_FLOAT_EQ(explosion->getEmissionRate(), 7000);
    explosion->update(0.05f);
    EXPECT_EQ(explosion->getParticleCount(), 349) << "7000/s for 0.05 s, the last one not yet due";
    EXPECT_TRUE(explosion->isActive());
    // The total of 0.11 s passes the duration and ends the emission. Another 420 would be due on
    // top of the 349, so the capacity of 700 is the limit that counts.
    explosion->update(0.06f);
    EXPECT_FALSE(explosion->isActive());
    EXPECT_EQ(explosion->getParticleCount(), 700) << "bounded by the capacity";
    for (int i = 0; i < explosion->getParticleCount(); ++i) {
        // Lives of 3 to 7 s, less the at most 0.11 s already lived.
        const float left = explosion->getParticles()[i].timeToLive;
        ASSERT_GE(left, 3.0f - 0.11f);
        ASSERT_LE(left, 7.0f);
    }
    // Emission has ended, so more time can only leave the count as it is or lower it.
    explosion->update(1.0f);
    EXPECT_LE(explosion->getParticleCount(), 700);
    // A negative count makes creation fail with null instead of returning an unusable effect.
    EXPECT_EQ(ParticleExplosion::createWithTotalParticles(-1), nullptr);
}

} // namespace
} // namespace lyra::test

// The emitter and the simulation: emission against capacity and duration, the order of the
// random draws at birth, motion in both modes, position types, reset and auto-removal.
#include "ParticleTestSupport.h"

#include "2d/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace lyra::test {
namespace {

// Checks the emitter and the particle simulation by calling update with chosen time steps, which
// makes births, deaths and positions computable by hand. The emitter helper gives a recording
// system with a fixed rate and no end; the tests then read its counters, its particle array or the
// positions and particles it recorded when drawing. Within one update, emission comes before
// ageing and movement, and several expected counts rest on that order. Only the auto-removal test
// puts its system into the scene and runs the director's loop.
class ParticleSystemTest : public ParticleTest
{
protected:
    // A still emitter of the given capacity and rate whose particles live long.
    RecordingParticleSystem* emitter(int capacity, float rate, float life = 100)
    {
        RecordingParticleSystem* system = RecordingParticleSystem::create(capacity);
        system->setEmissionRate(rate);
        system->setLife(life);
        system->setDuration(ParticleSystem::DURATION_FOREVER);
        return system;
    }

    static float draw(int value)
    {
        // Multiplying by 1 / 2^31 brings the value to 0..1, and doubling and subtracting 1 gives
        // -1..1. For example 1073741824 becomes 0.5 and then 0. The expected births are computed
        // from this, so it has to stay in step with the engine's own mapping.
        return 2.0f * (static_cast<float>(value) * (1.0f / 2147483648.0f)) - 1.0f;
    }
};

TEST_F(ParticleSystemTest, EmissionFollowsTheRateWithinTheCapacity)
{
    struct Case
    {
        int capacity;
        float rate;
        float firstFrame;
        int afterFirst;
        float secondFrame;
        int afterSecond;
    };
    // At rate 10 the period is 0.1 s: 0.35 s gives three births and leaves 0.05 s, and 0.06 s more
    // makes 0.11 s, enough for the fourth. In the last row 0.5 s is less than the 1 s period, and
    // 0.5 + 0.6 = 1.1 s then gives one.
    const Case cases[] = {
        // A frame of 3.5 periods emits three and carries the half period to the next frame.
        {100, 10, 0.35f, 3, 0.06f, 4},
        // Never more than the capacity, however long the frame.
        {5, 100, 1.0f, 5, 1.0f, 5},
        // A frame shorter than one period emits nothing yet.
        {10, 1, 0.5f, 0, 0.6f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        RecordingParticleSystem* system = emitter(c.capacity, c.rate);
        system->update(c.firstFrame);
        EXPECT_EQ(system->getParticleCount(), c.afterFirst);
        system->update(c.secondFrame);
        EXPECT_EQ(system->getParticleCount(), c.afterSecond);
        // The index is the cursor of the walk over the live particles, so after an update it rests
        // at their count.
        EXPECT_EQ(system->getParticleIndex(), system->getParticleCount());
    }
}

TEST_F(ParticleSystemTest, AFullSystemStoresNoBurst)
{
    RecordingParticleSystem* system = emitter(2, 10, 1.0f);
    system->update(0.25f); // two born, 0.05 s left on the counter
    ASSERT_EQ(system->getParticleCount(), 2);
    const float counter = system->getEmitCounter();
    system->update(0.1f); // full: the counter stays
    EXPECT_FLOAT_EQ(system->getEmitCounter(), counter);
    // The particles have lived 0.35 s, and 0.7 s more takes them past their life of 1 s. Emission
    // runs first in the step and still finds both places taken, so no time is added to the
    // counter.
    system->update(0.7f); // still full when emitting, then both die
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_FLOAT_EQ(system->getEmitCounter(), counter);
    // The counter reaches only 0.05 + 0.01 = 0.06 s, below the 0.1 s period. Had the full time
    // been counted, it would hold 0.86 s and fill both places at once.
    system->update(0.01f); // a stored burst would bring both back now
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, DurationStopsWhenElapsedPassesIt)
{
    RecordingParticleSystem* system = emitter(100, 1);
    system->setDuration(2.0f);
    // Steps of 0.5 are exact in binary, so after four frames the elapsed time is exactly 2.0.
    // Reaching the duration is not enough to stop; it has to be passed.
    for (int frame = 1; frame <= 4; ++frame) {
        system->update(0.5f);
        EXPECT_TRUE(system->isActive()) << "frame " << frame;
    }
    system->update(0.5f);
    EXPECT_FALSE(system->isActive());
    // Stopping sets the elapsed time back from 2.5 to the duration and clears the emission
    // counter, so no leftover time remains.
    EXPECT_FLOAT_EQ(system->getElapsed(), 2.0f);
    EXPECT_FLOAT_EQ(system->getEmitCounter(), 0.0f);
    const int born = system->getParticleCount();
    EXPECT_GT(born, 0);
    // At one birth per second an active system would add more here, and the life of 100 s rules
    // out that deaths hide them.
    system->update(5.0f);
    EXPECT_EQ(system->getParticleCount(), born) << "a stopped system emits no more";
}

TEST_F(ParticleSystemTest, LifeZeroDiesWithoutBeingDrawn)
{
    RecordingParticleSystem* system = emitter(50, 100, 0);
    // At 100 per second this step does emit, so the empty result means that the particles were
    // born and removed in the same update, before the drawing step.
    system->update(0.1f);
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_TRUE(system->drawn.empty());
}

TEST_F(ParticleSystemTest, BirthDrawsInTheStatedOrder)
{
    RecordingParticleSystem* system = emitter(1, 1000, 3);
    system->setLifeVar(1);
    system->setPosVar(Vec2(10, 20));
    system->setStartColor(Color4F(0.5f, 0.5f, 0.5f, 0.5f));
    system->setStartColorVar(Color4F(0.25f, 0.25f, 0.25f, 0.25f));
    system->setEndColor(Color4F(0.5f, 0.5f, 0.5f, 0.5f));
    system->setEndColorVar(Color4F(0.25f, 0.25f, 0.25f, 0.25f));
    system->setStartSize(10);
    system->setStartSizeVar(4);
    // With this value the end size takes no random number, so every later draw moves up by one
    // place compared with a real end size.
    system->setEndSize(ParticleSystem::SIZE_UNCHANGED);
    system->setStartSpin(30);
    system->setStartSpinVar(10);
    system->setAngle(90);
    system->setAngleVar(45);
    system->setSpeed(100);
    system->setSpeedVar(50);

    // The same seed is used twice: first to list the numbers the generator will give, then to let
    // addParticle consume them. Nothing between the second srand and addParticle may call rand, or
    // all expected values shift.
    std::srand(1234);
    std::vector<float> r;
    for (int i = 0; i < 20; ++i) {
        r.push_back(draw(std::rand()));
    }
    std::srand(1234);
    ASSERT_TRUE(system->addParticle());
    const sParticle& p = system->getParticles()[0];
    // The order is life, position x and y, four start colour channels, four end colour channels,
    // start size, start spin, end spin, angle, speed. Inserting, removing or swapping a draw in
    // the engine moves all indices after it.
    EXPECT_FLOAT_EQ(p.timeToLive, 3 + 1 * r[0]);
    EXPECT_FLOAT_EQ(p.pos.x, 10 * r[1]);
    EXPECT_FLOAT_EQ(p.pos.y, 20 * r[2]);
    EXPECT_FLOAT_EQ(p.color.r, 0.5f + 0.25f * r[3]);
    EXPECT_FLOAT_EQ(p.color.a, 0.5f + 0.25f * r[6]);
    // The change per second is the end colour minus the start colour, divided by the particle's
    // own life, which is itself random. Here r[7] is the red of the end colour.
    EXPECT_FLOAT_EQ(p.deltaColor.r, ((0.5f + 0.25f * r[7]) - (0.5f + 0.25f * r[3])) / p.timeToLive);
    EXPECT_FLOAT_EQ(p.size, 10 + 4 * r[11]);
    EXPECT_FLOAT_EQ(p.deltaSize, 0) << "an unchanged end size makes no draw";
    EXPECT_FLOAT_EQ(p.rotation, 30 + 10 * r[12]);
    // r[13] is skipped because the end spin takes a draw even though no variance was set for it.
    // The factor turns degrees into radians.
    const float a = (90 + 45 * r[14]) * 0.017453292f;
    const float s = 100 + 50 * r[15];
    EXPECT_FLOAT_EQ(p.modeA.dir.x, std::cos(a) * s);
    EXPECT_FLOAT_EQ(p.modeA.dir.y, std::sin(a) * s);
}

TEST_F(ParticleSystemTest, EndSizeMinusOneKeepsTheStartSize)
{
    RecordingParticleSystem* system = emitter(20, 100, 5);
    system->setStartSize(10);
    system->setStartSizeVar(2);
    system->setEndSize(ParticleSystem::SIZE_UNCHANGED);
    system->update(0.1f);
    system->update(1.0f);
    ASSERT_FALSE(system->drawnParticles.empty());
    // The bounds of 10 plus or minus 2 would also hold if the variance were ignored, so at least
    // one size has to differ from the first.
    bool someDiffer = false;
    for (const sParticle& p : system->drawnParticles) {
        EXPECT_GE(p.size, 8.0f);
        EXPECT_LE(p.size, 12.0f);
        EXPECT_EQ(p.deltaSize, 0.0f);
        someDiffer = someDiffer || p.size != system->drawnParticles.front().size;
    }
    EXPECT_TRUE(someDiffer) << "the start size variance still applies";
}

TEST_F(ParticleSystemTest, GravityAndRadiusMotionFollowTheYFlip)
{
    struct Case
    {
        ParticleSystem::Mode mode;
        int flip;
    };
    for (const Case c : {Case{ParticleSystem::Mode::GRAVITY, 1}, Case{ParticleSystem::Mode::GRAVITY, -1},
                         Case{ParticleSystem::Mode::GRAVITY, 0}, Case{ParticleSystem::Mode::RADIUS, 1},
                         Case{ParticleSystem::Mode::RADIUS, -1}, Case{ParticleSystem::Mode::RADIUS, 0}}) {
        SCOPED_TRACE(c.flip);
        // The list carries the keys of both modes, and emitterType decides which are used. Equal
        // largest and smallest radii keep the distance at 50 throughout, so only the angle changes
        // in radius mode.
        ValueMap dict;
        dict["maxParticles"] = Value(1);
        dict["emitterType"] = Value(static_cast<int>(c.mode));
        dict["particleLifespan"] = Value(10.0f);
        dict["angle"] = Value(90.0f);
        dict["speed"] = Value(100.0f);
        dict["maxRadius"] = Value(50.0f);
        dict["minRadius"] = Value(50.0f);
        dict["rotatePerSecond"] = Value(90.0f);
        dict["yCoordFlipped"] = Value(c.flip);
        // Created with new because the system has to be filled by initWithDictionary, and it is
        // handed to the autorelease pool only after that has succeeded.
        auto* system = new RecordingParticleSystem();
        ASSERT_TRUE(system->initWithDictionary(dict));
        system->autorelease();
        // The list gives a rate of 1 / 10 = 0.1 per second, so the first birth would take 10
        // seconds; this brings it into the first update.
        system->setEmissionRate(100);
        system->setPositionType(ParticleSystem::PositionType::NODE_SPACE);
        system->update(0.2f); // born (rate 0.1/s per particle: one), moved by 0.2 s less its age
        system->update(0.5f);
        ASSERT_FALSE(system->drawn.empty());
        const Vec2 last = system->drawn.back();
        if (c.mode == ParticleSystem::Mode::GRAVITY && c.flip == 0) {
            // The factor multiplies the whole step, not only its height.
            EXPECT_EQ(last, Vec2(0, 0)) << "0 keeps the particle where it was born";
        } else if (c.mode == ParticleSystem::Mode::GRAVITY) {
            // At speed 100 the second step alone moves the particle 50, so 40 leaves some room.
            // Multiplying by the flip makes the downward case positive as well.
            EXPECT_GT(last.y * c.flip, 40.0f) << "up with 1, down with -1";
        } else {
            // Start angle 90°, turning +90°/s: x = -cos(a)·r, y = -(sin(a)·r)·flip.
            const sParticle& p = system->drawnParticles.back();
            EXPECT_NEAR(last.x, -std::cos(p.modeB.angle) * 50, 1e-3);
            EXPECT_NEAR(last.y, -std::sin(p.modeB.angle) * 50 * c.flip, 1e-3);
            // The angle is in radians and has grown past its start of 90 degrees, which confirms
            // the turning direction that the position checks take for granted.
            EXPECT_GT(p.modeB.angle, 90 * 0.017453292f);
        }
    }
}

TEST_F(ParticleSystemTest, PositionTypesDecideWhetherParticlesFollowTheEmitter)
{
    struct Case
    {
        ParticleSystem::PositionType type;
        Vec2 expected; // draw position after the emitter moved from (10, 10) to (30, 10)
    };
    // The particle is born at x 10 and the emitter then moves to 30. Seen from the node it lies at
    // 10 - 30 = -20 when it stays behind, and at 0 when it moves along. The system has no parent
    // here, so world space and parent space give the same result.
    const Case cases[] = {
        {ParticleSystem::PositionType::WORLD_SPACE, Vec2(-20, 0)},
        {ParticleSystem::PositionType::PARENT_SPACE, Vec2(-20, 0)},
        {ParticleSystem::PositionType::NODE_SPACE, Vec2(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        RecordingParticleSystem* system = emitter(1, 100);
        system->setPositionType(c.type);
        system->setPosition(10, 10);
        system->update(0.02f);
        ASSERT_EQ(system->getParticleCount(), 1);
        system->setPosition(30, 10);
        // A step of zero records a new draw position without ageing or moving the particle, so the
        // difference comes from the emitter's move alone.
        system->update(0.0f);
        EXPECT_NEAR(system->drawn.back().x, c.expected.x, 1e-4);
        EXPECT_NEAR(system->drawn.back().y, c.expected.y, 1e-4);
    }
}

TEST_F(ParticleSystemTest, ResetKillsLiveParticlesAndRestarts)
{
    RecordingParticleSystem* system = emitter(10, 10);
    system->setDuration(1);
    system->update(0.55f);
    ASSERT_EQ(system->getParticleCount(), 5);
    // Stopped first, because the system is still active after 0.55 of its 1 second and the restart
    // would otherwise prove nothing.
    system->stopSystem();
    system->resetSystem();
    EXPECT_TRUE(system->isActive());
    EXPECT_EQ(system->getElapsed(), 0.0f);
    // Resetting walks over the five particles and ends their life but does not remove them. That
    // happens in the next update, for which a step of zero is enough.
    EXPECT_EQ(system->getParticleIndex(), 5);
    system->update(0.0f);
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, CapacityOnlyShrinksOnThePlainSystem)
{
    RecordingParticleSystem* system = emitter(10, 100);
    system->setTotalParticles(20);
    // A failed engine assertion is recorded and execution goes on, so the test can check both the
    // message and the unchanged capacity.
    EXPECT_EQ(asserts().back(), "Particle: resizing particle array only supported for quads");
    EXPECT_EQ(system->getTotalParticles(), 10);
    system->setTotalParticles(-1);
    EXPECT_EQ(system->getTotalParticles(), 10) << "a negative capacity is refused";
    system->setTotalParticles(4);
    EXPECT_EQ(system->getTotalParticles(), 4);
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 4);
    // Zero is a valid capacity that yields a working system without births; only a negative one
    // makes creation fail.
    EXPECT_EQ(ParticleSystem::createWithTotalParticles(-3), nullptr);
    ParticleSystem* empty = ParticleSystem::createWithTotalParticles(0);
    ASSERT_NE(empty, nullptr);
    empty->setEmissionRate(10);
    empty->update(1.0f);
    EXPECT_EQ(empty->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, ModeAccessorsAssertInTheOtherModeAndStoreAnyway)
{
    RecordingParticleSystem* system = emitter(1, 1);
    system->setEmitterMode(ParticleSystem::Mode::RADIUS);
    // Counted from here, so assertions recorded during the setup do not matter.
    const size_t before = asserts().size();
    system->setSpeed(12);
    EXPECT_EQ(system->getSpeed(), 12);
    system->setGravity(Vec2(1, 2));
    system->setRotationIsDir(true);
    system->setRadialAccel(3);
    system->setTangentialAccelVar(4);
    // Six calls assert: the getter getSpeed counts as well as the five setters.
    ASSERT_EQ(asserts().size(), before + 6);
    EXPECT_EQ(asserts().back(), "Particle Mode should be Gravity");
    system->setStartRadius(5);
    EXPECT_EQ(asserts().size(), before + 6) << "radius parameters are fine in radius mode";

    system->setEmitterMode(ParticleSystem::Mode::GRAVITY);
    system->setEndRadius(7);
    EXPECT_EQ(asserts().back(), "Particle Mode should be Radius");
    EXPECT_EQ(system->getEndRadius(), 7);
    // The parameters of both modes are kept side by side, so a mode change loses neither the
    // radius nor the gravity values set earlier.
    EXPECT_EQ(system->getStartRadius(), 5);
    EXPECT_EQ(system->getGravity(), Vec2(1, 2));
    EXPECT_TRUE(system->getRotationIsDir());
}

TEST_F(ParticleSystemTest, RotationFollowsTheDirectionWhenAsked)
{
    RecordingParticleSystem* system = emitter(1, 100);
    system->setAngle(90);
    system->setSpeed(10);
    system->setRotationIsDir(true);
    ASSERT_TRUE(system->addParticle());
    // Direction angles count counter-clockwise and a node's rotation clockwise, so moving straight
    // up at 90 degrees becomes a rotation of -90.
    EXPECT_NEAR(system->getParticles()[0].rotation, -90.0f, 1e-3);
}

// Removes a sibling from the shared parent when destroyed: the engine is re-entered from
// inside the auto-removal.
class SiblingRemovingSystem : public RecordingParticleSystem
{
public:
    ~SiblingRemovingSystem() override
    {
        // The pointer does not keep the sibling alive; the scene does. The parent is checked first
        // because a sibling that has already left it needs no removal.
        if (sibling && sibling->getParent()) {
            sibling->getParent()->removeChild(sibling, true);
        }
        if (destroyed) {
            *destroyed = true;
        }
    }
    Node* sibling = nullptr;
    // Points to a flag owned by the test, which must outlive the system; it is the only way to
    // learn of the destruction without touching the freed object.
    bool* destroyed = nullptr;
};

TEST_F(ParticleSystemTest, AutoRemovalLeavesTheParentWhenTheLastParticleDies)
{
    bool destroyed = false;
    auto* system = new SiblingRemovingSystem();
    ASSERT_TRUE(system->initWithTotalParticles(3));
    system->autorelease();
    // At 1000 births per second the system fills within the 0.01 s of emission, and the particles
    // die after 0.05 s. Removal therefore falls within a few frames.
    system->setEmissionRate(1000);
    system->setLife(0.05f);
    system->setDuration(0.01f);
    system->setAutoRemoveOnFinish(true);
    system->destroyed = &destroyed;
    Node* sibling = Node::create();
    system->sibling = sibling;
    scene->addChild(sibling);
    scene->addChild(system);
    // The limit of 30 frames ends the loop if the removal never comes. Once destroyed is true, the
    // system pointer must not be used again.
    for (int frame = 0; frame < 30 && !destroyed; ++frame) {
        director->mainLoop();
    }
    EXPECT_TRUE(destroyed);
    // Zero children means that the sibling is gone too, so the removal made from inside the
    // destructor took effect while the parent was still removing the system.
    EXPECT_EQ(scene->getChildrenCount(), 0);
}

} // namespace
} // namespace lyra::test

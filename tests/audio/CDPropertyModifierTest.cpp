// The interpolation curves and the five modifiers over real sound sources, a real engine
// and a long audio source.
#include "audio/AudioFixtures.h"

#include "audio/linux/CDFloatInterpolator.h"
#include "audio/linux/CDLongAudioSource.h"
#include "audio/linux/CDPropertyModifier.h"
#include "audio/linux/CDSoundSource.h"

using namespace LyraAudio;

TEST(FloatInterpolator, CurvesFromStartToEnd)
{
    // One row holds a curve type, its two end values, the time to ask for and the value that must
    // come out.
    struct Case
    {
        const char* name;
        int type;
        float start, end, t;
        double expected;
    };
    // This time is next to 0 but not equal to it. At exactly 0 the rising exponential answers with
    // the start, while just above it the formula 2^(10(t-1)) - 0.001 gives a value slightly below
    // the start.
    const double justAbove = 1e-7;
    // The s-curve is t*t*(3 - 2t), so a quarter of the way gives 0.0625 * 2.5 = 0.15625, and from
    // 10 down to 0 it gives 10 - 1.5625 = 8.4375. From a time of 1 on, the end value is returned
    // whatever the type: the unknown type 7 gives 0 at 0.5 but 5 at 1.5.
    const Case cases[] = {
        {"linear start", kIT_Linear, 2, 4, 0.0f, 2.0},
        {"linear middle", kIT_Linear, 2, 4, 0.25f, 2.5},
        {"linear falling", kIT_Linear, 1, 0, 0.75f, 0.25},
        {"s-curve middle", kIT_SCurve, 0, 1, 0.5f, 0.5},
        {"s-curve quarter", kIT_SCurve, 0, 1, 0.25f, 0.15625},
        {"s-curve falling", kIT_SCurve, 10, 0, 0.25f, 10 - 1.5625},
        {"rising exponential at 0 is the start", kIT_Exponential, 0, 1, 0.0f, 0.0},
        {"rising exponential just after 0 dips below", kIT_Exponential, 0, 1, static_cast<float>(justAbove),
         std::pow(2.0, 10.0 * (justAbove - 1.0)) - 0.001},
        {"rising exponential middle", kIT_Exponential, 0, 1, 0.5f, 1.0 / 32 - 0.001},
        {"falling exponential at 0 is the start", kIT_Exponential, 1, 0, 0.0f, 1.0},
        {"falling exponential near the end", kIT_Exponential, 1, 0, 0.9999999f, std::pow(2.0, -10.0 * 0.9999999)},
        {"unknown type", 7, 3, 5, 0.5f, 0.0},
        {"end at 1", kIT_Exponential, 0, 1, 1.0f, 1.0},
        {"end past 1, any type", 7, 3, 5, 1.5f, 5.0},
        {"falling exponential at 1 is exactly the end", kIT_Exponential, 1, 0, 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        CDFloatInterpolator curve(c.type, c.start, c.end);
        EXPECT_NEAR(curve.interpolate(c.t), c.expected, 1e-6) << c.name;
    }
    // The dip is the documented -0.0000234375 = 2^-10 - 0.001.
    EXPECT_NEAR(CDFloatInterpolator(kIT_Exponential, 0, 1).interpolate(1e-7f), -0.0000234375, 1e-8);
    // The falling curve still stands at 2^-10 just before the end and drops to exactly 0 at time
    // 1, so a finished fade-out leaves no residue of about a thousandth.
    EXPECT_NEAR(CDFloatInterpolator(kIT_Exponential, 1, 0).interpolate(0.9999999f), 0.0009765625, 1e-8);
    EXPECT_EQ(CDFloatInterpolator(kIT_Exponential, 1, 0).interpolate(1.0f), 0.0f);
}

namespace {

// The engine belongs to the fixture, while the source is only borrowed from the pool. A test that
// drains the pool must retain the source first if it wants to go on using it.
class PropertyModifierTest : public lyra::test::AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->functioning());
        lyra::test::WaveLayout layout;
        ASSERT_TRUE(lyra::test::writeBytes(dir / "t.wav",
                                           lyra::test::makeWave(layout, lyra::test::sineSamples(1, 16, 44100, 44100))));
        ASSERT_TRUE(engine->loadBuffer(0, dir / "t.wav"));
        source = engine->soundSourceForSound(0, 0);
        ASSERT_NE(source, nullptr);
    }
    void TearDown() override
    {
        // The pool goes first, so that a source it still holds can give its channel back while the
        // engine exists.
        drainPool();
        engine->release();
        AudioTest::TearDown();
    }

    CDSoundEngine* engine = nullptr;
    CDSoundSource* source = nullptr;
};

} // namespace

TEST_F(PropertyModifierTest, SoundSourceModifiersMoveTheirProperty)
{
    // The member pointer names the getter of the property that the modifier moves, which lets one
    // loop body serve gain, pan and pitch.
    struct Case
    {
        const char* name;
        CDPropertyModifier* modifier;
        float (CDSoundSource::*read)();
    };
    Case cases[] = {
        {"fader", new CDSoundSourceFader(), &CDSoundSource::gain},
        {"panner", new CDSoundSourcePanner(), &CDSoundSource::pan},
        {"pitch bender", new CDSoundSourcePitchBender(), &CDSoundSource::pitch},
    };
    for (Case& c : cases) {
        // Halfway from 0.2 to 0.8 is 0.2 + 0.6 * 0.5 = 0.5. The time 2.0 used further down must
        // stop at 0.8 and not run on to 1.4.
        ASSERT_TRUE(c.modifier->init(source, kIT_Linear, 0.2f, 0.8f)) << c.name;
        EXPECT_FALSE(c.modifier->stopTargetWhenComplete());
        c.modifier->modify(0.5f);
        EXPECT_NEAR((source->*c.read)(), 0.5f, 1e-6) << c.name;
        c.modifier->modify(0.0f);
        EXPECT_NEAR((source->*c.read)(), 0.2f, 1e-6) << c.name;
        source->play();
        c.modifier->modify(2.0f);
        EXPECT_NEAR((source->*c.read)(), 0.8f, 1e-6) << c.name;
        EXPECT_TRUE(source->isPlaying()) << c.name << ": no stop unless asked";
        // The source is still playing from the step before, so the stop asked for here can be
        // seen. Any time of 1 or more counts as complete.
        c.modifier->setStopTargetWhenComplete(true);
        c.modifier->modify(1.5f);
        EXPECT_FALSE(source->isPlaying()) << c.name << ": stopped when complete";
        EXPECT_EQ(c.modifier->target(), source);
        c.modifier->release();
    }
}

TEST_F(PropertyModifierTest, ValuesAndTypeCanChangeAfterInit)
{
    auto* fader = new CDSoundSourceFader();
    fader->init(source, kIT_Linear, 1.0f, 0.0f);
    fader->setEndValue(0.5f);
    EXPECT_EQ(fader->endValue(), 0.5f) << "the end value, not the start";
    EXPECT_EQ(fader->startValue(), 1.0f);
    fader->setStartValue(0.0f);
    fader->setInterpolationType(kIT_SCurve);
    EXPECT_EQ(fader->interpolationType(), kIT_SCurve);
    // The fader now runs from 0 to 0.5 on the s-curve, because the changes made after init()
    // count: 0.5 * 0.15625 = 0.078125.
    fader->modify(0.25f);
    EXPECT_NEAR(source->gain(), 0.5f * 0.15625f, 1e-6);
    fader->release();
}

TEST_F(PropertyModifierTest, TheModifierKeepsItsTargetAlive)
{
    // Draining the pool drops its reference, so after the release() below only the fader keeps the
    // source alive. Without the drain the pool could be the one holding it and the check would
    // prove nothing.
    source->retain();
    drainPool();
    auto* fader = new CDSoundSourceFader();
    fader->init(source, kIT_Linear, 0.0f, 1.0f);
    source->release();
    EXPECT_TRUE(engine->isChannelLocked(source->sourceIndex())) << "the fader holds the source";
    // The index is copied now because the next init() gives up the last reference to the source.
    // After that only the engine can be asked about the channel.
    int index = source->sourceIndex();
    fader->init(nullptr, kIT_Linear, 0.0f, 1.0f); // lets the old target go
    EXPECT_FALSE(engine->isChannelLocked(index));
    fader->modify(0.5f); // no target: nothing happens
    fader->release();
}

TEST_F(PropertyModifierTest, EngineFaderMovesTheMasterGainAndStopsAllSounds)
{
    auto* fader = new CDSoundEngineFader();
    ASSERT_TRUE(fader->init(engine, kIT_Exponential, 1.0f, 0.0f));
    // The sound loops, so it cannot reach its own end and the stopped state read later must come
    // from the fader.
    ALuint id = engine->playSound(0, 0, 1, 0, 1, true);
    fader->modify(0.5f);
    // The fall from 1 to 0 has covered 1 - 2^-5 of the way at half time, which leaves 2^-5 =
    // 0.03125.
    EXPECT_NEAR(engine->masterGain(), 1.0 - (1.0 - std::pow(2.0, -5.0)), 1e-6);
    fader->setStopTargetWhenComplete(true);
    fader->modify(1.0f);
    EXPECT_EQ(engine->masterGain(), 0.0f);
    ALint state = 0;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    fader->release();
}

TEST_F(PropertyModifierTest, LongAudioSourceFaderMovesTheVolumeAndPauses)
{
    auto* music = new CDLongAudioSource();
    auto* fader = new CDLongAudioSourceFader();
    ASSERT_TRUE(fader->init(music, kIT_Linear, 0.0f, 1.0f));
    fader->modify(0.3f);
    EXPECT_NEAR(music->volume(), 0.3f, 1e-6);
    fader->setStopTargetWhenComplete(true);
    fader->modify(1.0f);
    EXPECT_EQ(music->volume(), 1.0f);
    // For a long audio source, stopping the target when complete shows up as a pause.
    EXPECT_TRUE(music->paused());
    music->release();
    fader->release();
}

TEST_F(PropertyModifierTest, TargetsOfTheWrongKindAreRefused)
{
    auto* music = new CDLongAudioSource();
    struct Case
    {
        CDPropertyModifier* modifier;
        lyra::Ref* wrong;
    };
    // Each row pairs a modifier with a counted object of another kind. init() accepts a pointer to
    // any lyra::Ref, so the kind has to be checked at run time.
    Case cases[] = {
        {new CDSoundSourceFader(), engine},
        {new CDSoundSourcePanner(), music},
        {new CDSoundSourcePitchBender(), engine},
        {new CDSoundEngineFader(), source},
        {new CDLongAudioSourceFader(), source},
    };
    float gainBefore = engine->masterGain();
    for (Case& c : cases) {
        EXPECT_FALSE(c.modifier->init(c.wrong, kIT_Linear, 0.0f, 0.1f));
        EXPECT_EQ(c.modifier->target(), nullptr);
        // Even with the stop flag set and the time at its end, a modifier without a target must
        // touch nothing. If the refused object were kept, modify() would treat it as a type it is
        // not.
        c.modifier->setStopTargetWhenComplete(true);
        c.modifier->modify(0.5f);
        c.modifier->modify(1.0f);
        c.modifier->release();
    }
    EXPECT_EQ(engine->masterGain(), gainBefore);
    EXPECT_EQ(music->volume(), 1.0f);
    // The base modifier takes any object and changes nothing.
    auto* base = new CDPropertyModifier();
    EXPECT_TRUE(base->init(music, kIT_Linear, 0.0f, 1.0f));
    base->modify(0.5f);
    EXPECT_EQ(music->volume(), 1.0f);
    base->release();
    music->release();
}

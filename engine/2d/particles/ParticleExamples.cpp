/*
 * Builds ready-made particle effects, from fire to rain, out of one constant table of settings per
 * effect. A macro stamps out the same factory and init methods for each effect class: the
 * factories lead to initWithTotalParticles, which lets ParticleSystemQuad set up the capacity and
 * then copies the table into the system through its setters. The capacity has to be in place
 * first, because most emission rates are derived from it. All effects draw with one built-in
 * image, decoded on first need and then shared through the texture cache.
 */
#include "2d/particles/ParticleExamples.h"

#include "base/Director.h"
#include "platform/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {

namespace {

// Only a key in the texture cache, under which the decoded bytes below are stored. The lookup and
// the insertion in getDefaultTexture must use the same string, or every call would decode the
// image again.
const char* const kDefaultTextureKey = "/__firePngData";

// A 32 × 32 RGBA PNG: white everywhere, alpha 0 along the border, rising smoothly and
// radially to 255 at pixel (15, 15). Made by a small script once; kept as bytes so the
// effects need no file.
const unsigned char kFirePngData[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00,
    0x00, 0x02, 0x4d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xcd, 0x97, 0xb1, 0x4b, 0x42, 0x51, 0x14, 0x87,
    0x7d, 0x4f, 0x91, 0xc2, 0xc0, 0x14, 0x42, 0xd3, 0xc5, 0x25, 0x42, 0x28, 0x50, 0x68, 0x68, 0x08, 0xc1,
    0x47, 0x38, 0xe6, 0xe2, 0x10, 0xb9, 0x16, 0x4d, 0x0e, 0xe2, 0xd2, 0xd2, 0x28, 0x42, 0x34, 0xba, 0x85,
    0x93, 0x38, 0xb4, 0x34, 0xb9, 0x85, 0x7f, 0x80, 0x43, 0x20, 0x8e, 0x8d, 0x11, 0xb4, 0x0a, 0x4e, 0x41,
    0x60, 0xbf, 0x0b, 0x9f, 0x20, 0x69, 0x89, 0x54, 0xbc, 0x37, 0x7c, 0x1c, 0x38, 0x9c, 0xf3, 0x3b, 0xe7,
    0xdc, 0x7b, 0xdf, 0x7d, 0xef, 0xf9, 0x26, 0x93, 0x89, 0xcf, 0x4d, 0x56, 0x4d, 0xb0, 0x84, 0x0d, 0xfe,
    0x19, 0xa6, 0x3e, 0xeb, 0xbf, 0x1a, 0x30, 0xe2, 0x01, 0x11, 0x14, 0xeb, 0x22, 0x24, 0x36, 0x66, 0x08,
    0xe1, 0x0f, 0x12, 0x67, 0xff, 0x55, 0x03, 0x16, 0x82, 0x6b, 0x14, 0x8a, 0x88, 0x2d, 0x11, 0x17, 0x09,
    0x91, 0xc4, 0xc6, 0xf1, 0x47, 0x88, 0x5b, 0x23, 0xcf, 0xfa, 0x4d, 0x03, 0x36, 0x13, 0x19, 0xc1, 0xa8,
    0xd8, 0x16, 0x29, 0xb1, 0x23, 0xd2, 0x62, 0x4f, 0xec, 0x63, 0xd3, 0xf8, 0x53, 0xc4, 0x45, 0xc9, 0x0b,
    0x2e, 0x5b, 0x8d, 0x9f, 0x8a, 0x9b, 0x29, 0xc2, 0x22, 0x86, 0xb0, 0x29, 0x92, 0x15, 0x87, 0x22, 0x27,
    0xf2, 0xc2, 0xc1, 0xe6, 0xf0, 0x67, 0x89, 0x4b, 0x91, 0x17, 0x46, 0xc7, 0x5e, 0xa5, 0x81, 0x69, 0xf1,
    0x4d, 0x96, 0xd7, 0x4c, 0x96, 0x11, 0x47, 0xa2, 0x20, 0x4e, 0x44, 0x49, 0x9c, 0x8a, 0x33, 0x6c, 0x09,
    0x7f, 0x81, 0xb8, 0x0c, 0x79, 0x09, 0x74, 0xbe, 0x6d, 0x62, 0xd1, 0x9e, 0x07, 0xe9, 0xdc, 0x24, 0xef,
    0x8a, 0x03, 0x26, 0x2d, 0x8a, 0xb2, 0xb8, 0x10, 0x15, 0x51, 0x15, 0x35, 0x6c, 0x05, 0x7f, 0x99, 0x38,
    0x87, 0xbc, 0x5d, 0x74, 0xc2, 0xe8, 0x5a, 0xcb, 0x1a, 0x08, 0xb0, 0x77, 0x31, 0x26, 0x30, 0x22, 0xc7,
    0x4c, 0x78, 0x4e, 0xb1, 0x6b, 0x51, 0x17, 0x37, 0xe2, 0x16, 0x5b, 0xc7, 0x5f, 0x25, 0xae, 0x44, 0xde,
    0x01, 0x3a, 0x31, 0x74, 0x03, 0x3f, 0x35, 0x30, 0x5d, 0xfa, 0x28, 0x7b, 0x98, 0x61, 0x12, 0x23, 0x76,
    0x29, 0xae, 0x44, 0x43, 0x34, 0x45, 0x4b, 0xb4, 0x45, 0x07, 0xdb, 0xc2, 0xdf, 0x20, 0xee, 0x92, 0x3c,
    0x07, 0x9d, 0x14, 0xba, 0x73, 0x5b, 0xb1, 0x68, 0xfa, 0x6d, 0x0e, 0xd2, 0x11, 0xcb, 0x79, 0x8e, 0xa8,
    0x99, 0xf4, 0x4e, 0xdc, 0x8b, 0xae, 0x78, 0x14, 0x3d, 0x6c, 0x17, 0xff, 0x1d, 0x71, 0x57, 0xe4, 0x15,
    0xd1, 0x49, 0xa3, 0x3b, 0xb7, 0x0a, 0x5f, 0xf7, 0x3e, 0x42, 0xb7, 0x59, 0x0e, 0x54, 0x99, 0x65, 0x6d,
    0x20, 0xfe, 0x40, 0xd1, 0xbe, 0x18, 0x88, 0x21, 0xb6, 0x8f, 0xff, 0x81, 0xb8, 0x06, 0x79, 0x65, 0x74,
    0xb2, 0xe8, 0x46, 0xbe, 0x9e, 0x85, 0xd9, 0xe5, 0x5f, 0xe7, 0x32, 0xd9, 0xe1, 0x91, 0x3a, 0xe1, 0x60,
    0x5d, 0xb3, 0xbc, 0xf7, 0x14, 0x79, 0x12, 0xcf, 0xe2, 0x45, 0xbc, 0x62, 0x9f, 0xf1, 0xf7, 0x88, 0x6b,
    0x92, 0x77, 0x81, 0xce, 0x21, 0xba, 0x5b, 0xd4, 0xb1, 0x17, 0x35, 0x10, 0xe2, 0x46, 0x4b, 0xf3, 0x5c,
    0x97, 0x38, 0xdd, 0x75, 0xf6, 0xb8, 0xcb, 0xa4, 0xa6, 0xd8, 0x9b, 0x18, 0x89, 0x31, 0xf6, 0x0d, 0x7f,
    0x9f, 0xb8, 0x16, 0x79, 0x15, 0x74, 0x72, 0xe8, 0xc6, 0xa9, 0x33, 0xd7, 0x80, 0x9f, 0xfd, 0x49, 0x70,
    0xb3, 0xe5, 0x79, 0xbe, 0xab, 0xec, 0x69, 0x9b, 0xbd, 0x1e, 0x30, 0xb1, 0x29, 0xfa, 0x2e, 0x3e, 0xb0,
    0x23, 0xfc, 0x03, 0xe2, 0xda, 0xe4, 0x55, 0xd1, 0xc9, 0xa3, 0x9b, 0xa0, 0x8e, 0xff, 0xbb, 0x06, 0x92,
    0x5c, 0xaf, 0x0e, 0x97, 0x4c, 0x8d, 0x47, 0xad, 0xc3, 0xf2, 0x0e, 0x59, 0xf6, 0x31, 0xc5, 0x27, 0xd8,
    0x31, 0xfe, 0x21, 0x71, 0x1d, 0xf2, 0x6a, 0xe8, 0x38, 0xe8, 0x26, 0x97, 0x35, 0xe0, 0xda, 0x0a, 0xb8,
    0x7e, 0x06, 0x5c, 0x7f, 0x0a, 0x5c, 0xbf, 0x07, 0x5c, 0xbf, 0x09, 0x3d, 0xf1, 0x2e, 0x70, 0xfd, 0x6d,
    0xe8, 0x89, 0xef, 0x01, 0xd7, 0xbf, 0x88, 0x3c, 0xf1, 0x4d, 0xe8, 0x89, 0xaf, 0x62, 0x4f, 0xfc, 0x17,
    0x78, 0xe2, 0xcf, 0xc8, 0x33, 0xff, 0x86, 0x9e, 0xf9, 0x3b, 0xfe, 0x73, 0x3e, 0x01, 0x68, 0xcf, 0xc7,
    0xfc, 0x27, 0x06, 0xd9, 0x41, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

} // namespace

// Positions are window fractions plus points: (W·fx + x, H·fy + y).
struct ParticlePreset
{
    // The tables below fill this struct by position, so a field added, removed or moved here
    // shifts the values of every preset, often without a compile error. This first one is used by
    // create() and init(); a count passed by the caller replaces it.
    int defaultCount;
    float duration;
    Vec2 gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    float posFx, posX, posFy, posY;
    float varFx, varX, varFy, varY;
    float life, lifeVar;
    float startSize, startSizeVar;
    // Emission rate: a fixed rate when positive, else capacity / rateDivisor.
    float fixedRate;
    // Equals the mean life in most presets: capacity / life particles per second, each living that
    // long, keeps the system just about full. The explosion divides by its duration instead. It
    // must not be 0 unless fixedRate is positive, since the division would then give an infinite
    // rate.
    float rateDivisor;
    Color4F startColor, startColorVar, endColor, endColorVar;
    // Read only when additiveFirst is false; otherwise the blending was already set to additive
    // and this value has no effect.
    bool additive;
    // The Sun sets its blending before everything else, so its texture finds an additive
    // blend function and leaves opacity-modifies-RGB off.
    bool additiveFirst;
};

namespace {

// clang-format off
const ParticlePreset kFire = {250, -1, {0, 0}, 60, 20, 0, 0, 0, 0, 90, 10,
    0.5f, 0, 0, 60,  0, 40, 0, 20,  3, 0.25f, 54, 10, 0, 3,
    {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, false};
// Launched upwards at 180 against a gravity of -90, a particle without variance climbs for 2
// seconds, peaks 180 points above the emitter and falls for the remaining 1.5 seconds of its life.
const ParticlePreset kFireworks = {1500, -1, {0, -90}, 180, 50, 0, 0, 0, 0, 90, 20,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  3.5f, 1, 8, 2, 0, 3.5f,
    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.2f}, false, false};
const ParticlePreset kSun = {350, -1, {0, 0}, 20, 5, 0, 0, 0, 0, 90, 360,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  1, 0.5f, 30, 10, 0, 1,
    {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, true};
// The negative radial acceleration pulls particles back towards the emitter while the tangential
// one pushes them sideways, which bends their paths into a swirl. The rate is 200 / 4 = 50 per
// second.
const ParticlePreset kGalaxy = {200, -1, {0, 0}, 60, 10, -80, 0, 80, 0, 90, 360,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  4, 1, 37, 10, 0, 4,
    {0.12f, 0.25f, 0.76f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, false};
const ParticlePreset kFlower = {250, -1, {0, 0}, 80, 10, -60, 0, 15, 0, 90, 360,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  4, 1, 30, 10, 0, 4,
    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, false};
// Gravity outweighs the small launch speed: over a 2 second life it alone carries a particle
// ½·200·2² = 400 points to the left and as many up, which draws the tail.
const ParticlePreset kMeteor = {150, -1, {-200, 200}, 15, 5, 0, 0, 0, 0, 90, 360,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  2, 1, 60, 10, 0, 2,
    {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, false};
// Speed, angle, accelerations, life and size all have zero variance, so the particles follow one
// another along the same curve and differ only in colour. Any variance added here would blur the
// spiral.
const ParticlePreset kSpiral = {500, -1, {0, 0}, 150, 0, -380, 0, 45, 0, 90, 0,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  12, 0, 20, 0, 0, 12,
    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, false, false};
// The divisor is the duration, not the life: 700 / 0.1 = 7000 particles per second for 0.1 seconds
// sends out the whole capacity in one burst. Changing the duration alone would leave the burst
// short or cut it off at capacity.
const ParticlePreset kExplosion = {700, 0.1f, {0, 0}, 70, 40, 0, 0, 0, 0, 90, 360,
    0.5f, 0, 0.5f, 0,  0, 0, 0, 0,  5, 2, 15, 10, 0, 0.1f,
    {0.7f, 0.1f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, false, false};
const ParticlePreset kSmoke = {200, -1, {0, 0}, 25, 10, 0, 0, 0, 0, 90, 5,
    0.5f, 0, 0, 0,  0, 20, 0, 0,  4, 1, 60, 10, 0, 4,
    {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, false, false};
// The fixed rate makes the density independent of the capacity: 10 flakes per second living 45
// seconds give about 450 at once, within the default 700. A caller's count well below that limits
// the snowfall; a larger one does not thicken it. The 0 divisor is never used.
const ParticlePreset kSnow = {700, -1, {0, -1}, 5, 1, 0, 1, 0, 1, -90, 5,
    0.5f, 0, 1, 10,  0.5f, 0, 0, 0,  45, 15, 10, 5, 10, 0,
    {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, false, false};
// Also at a fixed rate: 20 drops per second living 4.5 seconds make about 90 at once, whatever
// larger capacity is asked for.
const ParticlePreset kRain = {1000, -1, {10, -10}, 130, 30, 0, 1, 0, 1, -90, 5,
    0.5f, 0, 1, 0,  0.5f, 0, 0, 0,  4.5f, 0, 4, 2, 20, 0,
    {0.7f, 0.8f, 1, 1}, {0, 0, 0, 0}, {0.7f, 0.8f, 1, 0.5f}, {0, 0, 0, 0}, false, false};
// clang-format on

// Every effect: gravity mode, end size unchanged, no spin, rotation not following the
// direction, world-space positions and no y flip; what is not listed keeps its initial 0.
void applyPreset(ParticleSystemQuad* system, const ParticlePreset& p)
{
    // Has to stay ahead of setTexture below; moved after it, the Sun would be set up like the
    // other effects.
    if (p.additiveFirst) {
        system->setBlendAdditive(true);
    }
    system->setDuration(p.duration);
    // Chosen before the gravity, speed and acceleration values that follow, since they belong to
    // this mode.
    system->setEmitterMode(ParticleSystem::Mode::GRAVITY);
    system->setGravity(p.gravity);
    system->setSpeed(p.speed);
    system->setSpeedVar(p.speedVar);
    system->setRadialAccel(p.radialAccel);
    system->setRadialAccelVar(p.radialAccelVar);
    system->setTangentialAccel(p.tangentialAccel);
    system->setTangentialAccelVar(p.tangentialAccelVar);
    system->setRotationIsDir(false);
    system->setAngle(p.angle);
    system->setAngleVar(p.angleVar);

    // The window size is read at init, so the director must exist by now, and an effect does not
    // follow a later change of the window's size.
    const Size win = Director::getInstance()->getWinSize();
    // In a 960 × 640 window the fire sits at (960·0.5 + 0, 640·0 + 60) = (480, 60) with a variance
    // of (40, 20), while the snow starts at (480, 650), 10 points above the top edge, with a
    // variance of (480, 0).
    system->setPosition(Vec2(win.width * p.posFx + p.posX, win.height * p.posFy + p.posY));
    system->setPosVar(Vec2(win.width * p.varFx + p.varX, win.height * p.varFy + p.varY));
    system->setPositionType(ParticleSystem::PositionType::WORLD_SPACE);

    system->setLife(p.life);
    system->setLifeVar(p.lifeVar);
    system->setStartSize(p.startSize);
    system->setStartSizeVar(p.startSizeVar);
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    system->setEndSizeVar(0);
    system->setStartSpin(0);
    system->setStartSpinVar(0);
    system->setEndSpin(0);
    system->setEndSpinVar(0);
    // Taken from the actual capacity, not the preset's default: fire with 250 particles emits 250
    // / 3 ≈ 83 per second, with 500 about 167. The rate is not derived again here if the capacity
    // changes later.
    system->setEmissionRate(
        p.fixedRate > 0 ? p.fixedRate : static_cast<float>(system->getTotalParticles()) / p.rateDivisor);

    system->setStartColor(p.startColor);
    system->setStartColorVar(p.startColorVar);
    system->setEndColor(p.endColor);
    system->setEndColorVar(p.endColorVar);

    // Without a texture the rest of the preset still applies and the effect's init still succeeds.
    if (Texture2D* texture = getDefaultTexture()) {
        system->setTexture(texture);
    }
    // Comes after the texture so that the preset has the last word on blending, whatever
    // setTexture chose.
    if (!p.additiveFirst) {
        system->setBlendAdditive(p.additive);
    }
}

} // namespace

// Looks the image up in the texture cache and decodes the embedded PNG only on a miss, so effects
// share one texture while the cache keeps it. Gives null when there is no director or cache, or
// when decoding fails. No reference is taken for the caller, who must retain the texture to keep
// it.
Texture2D* getDefaultTexture()
{
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    if (!cache) {
        return nullptr;
    }
    Texture2D* texture = cache->getTextureForKey(kDefaultTextureKey);
    if (texture) {
        return texture;
    }
    // On a failed decode the texture stays null from the lookup above, nothing is cached, and the
    // next call tries again.
    auto* image = new Image();
    if (image->initWithImageData(kFirePngData, static_cast<ssize_t>(sizeof(kFirePngData)))) {
        texture = cache->addImage(image, kDefaultTextureKey);
    }
    // Gives up the reference that new created, on success and failure alike; without it each cache
    // miss would leak an image.
    image->release();
    return texture;
}

// Defines all members of one effect class; preset is pasted in as the table's name. A failed init
// deletes the object directly, which is right only because autorelease has not been called yet.
// The base init must run before applyPreset, which reads the capacity. Keep // comments out of the
// body: the backslashes join the lines, so one would swallow the rest of the macro.
#define LY_DEFINE_PARTICLE_EFFECT(Effect, preset)                                                            \
    Effect* Effect::create()                                                                                 \
    {                                                                                                        \
        return createWithTotalParticles(preset.defaultCount);                                                \
    }                                                                                                        \
    Effect* Effect::createWithTotalParticles(int numberOfParticles)                                          \
    {                                                                                                        \
        auto* effect = new Effect();                                                                         \
        if (!effect->initWithTotalParticles(numberOfParticles)) {                                            \
            delete effect;                                                                                   \
            return nullptr;                                                                                  \
        }                                                                                                    \
        effect->autorelease();                                                                               \
        return effect;                                                                                       \
    }                                                                                                        \
    Effect::~Effect() = default;                                                                             \
    bool Effect::init()                                                                                      \
    {                                                                                                        \
        return initWithTotalParticles(preset.defaultCount);                                                  \
    }                                                                                                        \
    bool Effect::initWithTotalParticles(int numberOfParticles)                                               \
    {                                                                                                        \
        if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {                                \
            return false;                                                                                    \
        }                                                                                                    \
        applyPreset(this, preset);                                                                           \
        return true;                                                                                         \
    }

// One line per effect pairs a class from the header with its table. A new effect needs all three:
// the class declaration, a preset above and a line here. No semicolon follows, as the macro ends
// with a complete function.
LY_DEFINE_PARTICLE_EFFECT(ParticleFire, kFire)
LY_DEFINE_PARTICLE_EFFECT(ParticleFireworks, kFireworks)
LY_DEFINE_PARTICLE_EFFECT(ParticleSun, kSun)
LY_DEFINE_PARTICLE_EFFECT(ParticleGalaxy, kGalaxy)
LY_DEFINE_PARTICLE_EFFECT(ParticleFlower, kFlower)
LY_DEFINE_PARTICLE_EFFECT(ParticleMeteor, kMeteor)
LY_DEFINE_PARTICLE_EFFECT(ParticleSpiral, kSpiral)
LY_DEFINE_PARTICLE_EFFECT(ParticleExplosion, kExplosion)
LY_DEFINE_PARTICLE_EFFECT(ParticleSmoke, kSmoke)
LY_DEFINE_PARTICLE_EFFECT(ParticleSnow, kSnow)
LY_DEFINE_PARTICLE_EFFECT(ParticleRain, kRain)

#undef LY_DEFINE_PARTICLE_EFFECT

} // namespace lyra

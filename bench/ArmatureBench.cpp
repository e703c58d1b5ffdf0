// 200 armatures of 20 bones animating per frame through the armature runtime (player, bone
// tweens, bone transforms, skin quads) against the same key-frame interpolation and matrix
// math written directly over the same data, in the same run. Goal: ratio within 3.
//
// Reported per iteration (one frame of all armatures each way): engine_us, direct_us, ratio.
//
//     cmake --build <dir> --target armature_bench && <dir>/bench/armature_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/Skin.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "renderer/Texture2D.h"

using namespace lyra;
using namespace lystudio;

namespace {

// The key indices start at 0 and end at kDuration - 1, so the three segments between the four keys
// cover every position that Direct::frame samples.
constexpr int kArmatures = 200;
constexpr int kBones = 20;
constexpr int kDuration = 30;
constexpr int kKeys = 4;
const int kKeyIndex[kKeys] = {0, 10, 20, 29};

// Bones form a binary tree: 1 and 2 hang from 0, and 19 hangs from 9. A parent's index is lower
// than its child's, which lets Direct::frame walk the bones in index order and find the parent's
// pose ready.
int parentOf(int bone) { return bone == 0 ? -1 : (bone - 1) / 2; }

// Repeatable whole numbers from -8 to 8, so both sides animate identical data without a random
// source. Bone 1, key 2, channel 0 gives (7 + 26) % 17 - 8 = 8.
float keyValue(int bone, int key, int channel)
{
    return static_cast<float>(((bone * 7 + key * 13 + channel * 5) % 17) - 8);
}

// The set-up pose, key frames and frames shared by both sides.
void defineData()
{
    auto* armature = ArmatureData::create();
    armature->name = "bench";
    armature->dataVersion = 0.3f;
    auto* movement = MovementData::create();
    movement->name = "run";
    movement->duration = kDuration;
    movement->loop = true;
    movement->durationTo = 0;
    for (int b = 0; b < kBones; ++b) {
        auto* bone = BoneData::create();
        bone->name = "b" + std::to_string(b);
        bone->parentName = parentOf(b) < 0 ? "" : "b" + std::to_string(parentOf(b));
        // The set-up offsets are repeated in Direct's constructor; change both together or the two
        // sides no longer compute the same poses.
        bone->x = b == 0 ? 0 : 12;
        bone->y = static_cast<float>(b % 3) * 4;
        auto* display = SpriteDisplayData::create();
        // Cycles through limb0.png to limb3.png, the names under which Stage::open registers its
        // sprite frames.
        display->displayName = "limb" + std::to_string(b % 4) + ".png";
        bone->addDisplayData(display);
        armature->addBoneData(bone);

        auto* track = MovementBoneData::create();
        track->name = bone->name;
        track->duration = kDuration;
        for (int k = 0; k < kKeys; ++k) {
            auto* frame = FrameData::create();
            frame->frameIndex = kKeyIndex[k];
            frame->x = keyValue(b, k, 0);
            frame->y = keyValue(b, k, 1);
            // The factor keeps skews within 0.16 either way. skewY is the exact negative of skewX,
            // making each pose a pure rotation, and the direct matrix relies on that.
            frame->skewX = keyValue(b, k, 2) * 0.02f;
            frame->skewY = -frame->skewX;
            track->addFrameData(frame);
        }
        movement->addMovementBoneData(track);
    }
    auto* animation = AnimationData::create();
    animation->name = "bench";
    animation->addMovement(movement);
    // Armature and animation share the key "bench", the name the benchmark passes to
    // Armature::create; the movement's name "run" is what it plays.
    ArmatureDataManager::getInstance()->addArmatureData("bench", armature);
    ArmatureDataManager::getInstance()->addAnimationData("bench", animation);
}

// The direct version: plain arrays, the cached segment of each track, the same pose
// composition, matrix and quad corners.
struct Direct
{
    struct Pose
    {
        float x, y, skewX, skewY, scaleX, scaleY;
    };
    // setup and keys are read-only input. frames and segment carry playback state from one call to
    // the next for every armature. world and matrices are scratch for a single armature,
    // overwritten by the next, while quads keeps the output of all of them.
    std::vector<Pose> setup = std::vector<Pose>(kBones);
    std::vector<Pose> keys = std::vector<Pose>(kBones * kKeys);
    std::vector<float> frames = std::vector<float>(kArmatures, 0.0f);
    std::vector<int> segment = std::vector<int>(kArmatures * kBones, 0);
    std::vector<Pose> world = std::vector<Pose>(kBones);
    std::vector<float> matrices = std::vector<float>(kBones * 6);
    std::vector<float> quads = std::vector<float>(kArmatures * kBones * 8);

    Direct()
    {
        for (int b = 0; b < kBones; ++b) {
            setup[b] = {b == 0 ? 0.0f : 12.0f, static_cast<float>(b % 3) * 4, 0, 0, 1, 1};
            for (int k = 0; k < kKeys; ++k) {
                const float skew = keyValue(b, k, 2) * 0.02f;
                keys[b * kKeys + k] = {keyValue(b, k, 0), keyValue(b, k, 1), skew, -skew, 1, 1};
            }
        }
    }

    void frame()
    {
        for (int a = 0; a < kArmatures; ++a) {
            // Advances one frame per call and wraps at kDuration, so 29 is followed by 0.
            frames[a] = std::fmod(frames[a] + 1.0f, static_cast<float>(kDuration));
            // Squeezes the 30-frame loop onto the 29-frame span between first and last key: frame
            // 15 plays at 14.5. The result stays below 29, so the segment search below always
            // ends.
            const float played = frames[a] * (kDuration - 1) / kDuration;
            for (int b = 0; b < kBones; ++b) {
                int& s = segment[a * kBones + b];
                // Starts from the segment used last time, which usually still fits, and steps on
                // cyclically through 0, 1 and 2; s + 1 therefore never passes the last key.
                // Position 14.5 settles on segment 1, between keys 10 and 20.
                while (!(played >= kKeyIndex[s] && played < kKeyIndex[s + 1])) {
                    s = (s + 1) % (kKeys - 1);
                }
                // Fraction of the way through the segment: (14.5 - 10) / 10 = 0.45.
                const float t = (played - kKeyIndex[s]) / static_cast<float>(kKeyIndex[s + 1] - kKeyIndex[s]);
                const Pose& f = keys[b * kKeys + s];
                const Pose& n = keys[b * kKeys + s + 1];
                // Key positions are offsets added to the set-up position. Set-up skews are zero
                // and scales are one throughout, so those terms are left out.
                Pose p{f.x + (n.x - f.x) * t + setup[b].x, f.y + (n.y - f.y) * t + setup[b].y,
                       f.skewX + (n.skewX - f.skewX) * t, f.skewY + (n.skewY - f.skewY) * t, 1, 1};
                const int parent = parentOf(b);
                if (parent >= 0) {
                    const float* m = &matrices[parent * 6];
                    const Pose& w = world[parent];
                    // Saved because p.x is overwritten before the p.y line needs the old value.
                    const float x = p.x;
                    p.x = m[0] * x + m[2] * p.y + w.x;
                    p.y = m[1] * x + m[3] * p.y + w.y;
                    p.scaleX *= w.scaleX;
                    p.scaleY *= w.scaleY;
                    // Adding skews keeps skewY equal to -skewX down the whole chain.
                    p.skewX += w.skewX;
                    p.skewY += w.skewY;
                }
                world[b] = p;
                float* m = &matrices[b * 6];
                // Only skewX is needed: with skewY its negative, the sine and cosine of one angle
                // fill all four terms.
                const double c = std::cos(p.skewX);
                const double sn = std::sin(p.skewX);
                m[0] = static_cast<float>(p.scaleX * c);
                m[1] = static_cast<float>(-p.scaleX * sn);
                m[2] = static_cast<float>(p.scaleY * sn);
                m[3] = static_cast<float>(p.scaleY * c);
                m[4] = p.x;
                m[5] = p.y;
                float* q = &quads[(a * kBones + b) * 8];
                // Half of the 16 by 16 sprite frame on each side of the bone's origin.
                const float corners[4][2] = {{-8, -8}, {8, -8}, {-8, 8}, {8, 8}};
                for (int i = 0; i < 4; ++i) {
                    q[i * 2] = m[0] * corners[i][0] + m[2] * corners[i][1] + m[4];
                    q[i * 2 + 1] = m[1] * corners[i][0] + m[3] * corners[i][1] + m[5];
                }
            }
        }
    }
};

struct Stage
{
    Director* director = nullptr;
    Texture2D* texture = nullptr;

    bool open()
    {
        // Engine files go to a temporary directory, and headless mode is chosen before the view is
        // created.
        FileUtilsLinux::setWritableDirectory(
            (std::filesystem::temp_directory_path() / "lyra-armature-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        director = Director::getInstance();
        GLView* glview = GLView::createWithRect("armature bench", Rect(0, 0, 960, 640), 1.0f);
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        // An opaque white 64 by 16 image, four bytes per pixel.
        std::vector<uint8_t> pixels(64 * 16 * 4, 255);
        texture = new Texture2D();
        if (!texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888,
                                   64, 16, Size(64, 16))) {
            return false;
        }
        // Cuts the texture into four 16-pixel squares side by side, at x = 0, 16, 32 and 48.
        for (int i = 0; i < 4; ++i) {
            SpriteFrameCache::getInstance()->addSpriteFrame(
                SpriteFrame::createWithTexture(texture, Rect(16.0f * i, 0, 16, 16)), "limb" + std::to_string(i) + ".png");
        }
        return true;
    }

    // Call after the armatures have been released. The texture reference dropped here is the one
    // taken by new in open.
    void close()
    {
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        if (texture) {
            texture->release();
        }
        if (director) {
            director->end();
            director->mainLoop();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

// Each iteration times one frame of the engine and then one of the direct version, so both meet
// the same machine conditions. The library's own time covers the two together; read the counters
// for the comparison.
void BM_ArmaturesAgainstDirectMath(benchmark::State& state)
{
    Stage stage;
    if (!stage.open()) {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    defineData();
    std::vector<Armature*> armatures;
    std::vector<std::vector<Skin*>> skins;
    for (int a = 0; a < kArmatures; ++a) {
        Armature* armature = Armature::create("bench");
        // Keeps the armature alive whatever happens to the autorelease pool; balanced by the
        // release after the loop.
        armature->retain();
        armature->getAnimation()->play("run");
        armatures.push_back(armature);
        std::vector<Skin*> list;
        // Skins are gathered once here, keeping the bone walk and the casts out of the timed part.
        // Display nodes of other types are passed over.
        for (auto& entry : armature->getBoneDic()) {
            if (auto* skin = dynamic_cast<Skin*>(entry.second->getDisplayRenderNode())) {
                list.push_back(skin);
            }
        }
        skins.push_back(list);
    }
    Direct direct;

    using Clock = std::chrono::steady_clock;
    double engineTotal = 0;
    double directTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int a = 0; a < kArmatures; ++a) {
            armatures[a]->update(1.0f / 60.0f);
            // Nothing in this loop draws the armatures, so the skins' transform step is called by
            // hand to match the quad corners computed by the direct side.
            for (Skin* skin : skins[a]) {
                skin->updateTransform();
            }
        }
        // One reading ends the engine's span and begins the direct one.
        const auto t1 = Clock::now();
        direct.frame();
        const auto t2 = Clock::now();
        // Makes the quads count as used, so the compiler cannot drop the direct math as dead code.
        benchmark::DoNotOptimize(direct.quads.data());
        engineTotal += std::chrono::duration<double, std::micro>(t1 - t0).count();
        directTotal += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    // Totals become microseconds per iteration, that is, per frame of all 200 armatures.
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_us"] = engineTotal / n;
    state.counters["direct_us"] = directTotal / n;
    state.counters["ratio"] = directTotal > 0 ? engineTotal / directTotal : 0;

    // Armatures go before close tears down the data, frames and director they were built on.
    for (Armature* armature : armatures) {
        armature->release();
    }
    stage.close();
}

} // namespace

// Runs for at least two seconds to steady the averages.
BENCHMARK(BM_ArmaturesAgainstDirectMath)->MinTime(2.0);

BENCHMARK_MAIN();

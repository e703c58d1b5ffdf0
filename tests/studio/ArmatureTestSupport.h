// Shared fixture of the armature node tests: a sprite sheet of four solid 16 × 16 squares
// ("red.png", "green.png", "blue.png", "white.png") in the frame cache, and small builders of
// skeletons and movements registered with the data manager under one name.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "renderer/TextureCache.h"
#include "studio/StudioTestSupport.h"

namespace lyra::test {

struct KeyFrame
{
    int index;
    float x = 0;
    float y = 0;
    int display = 0;
};

struct Track
{
    std::string bone;
    std::vector<KeyFrame> frames;
};

class ArmatureTest : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        // The binary's work directory is shared by the cases running in parallel.
        dir += "/armature-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        Bytes rgba;
        const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 64; ++x) {
                const uint8_t* c = colours[x / 16];
                rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
            }
        }
        const std::string png = writePNG("rig.png", 64, 16, rgba);
        Texture2D* texture = director->getTextureCache()->addImage(png);
        ASSERT_NE(texture, nullptr);
        const char* names[4] = {"red.png", "green.png", "blue.png", "white.png"};
        for (int i = 0; i < 4; ++i) {
            SpriteFrameCache::getInstance()->addSpriteFrame(
                SpriteFrame::createWithTexture(texture, Rect(16.0f * i, 0, 16, 16)), names[i]);
        }
    }

    void TearDown() override
    {
        lystudio::ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        StudioTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    static lystudio::BoneData* bone(const std::string& name, const std::string& parent, int z,
                                    std::initializer_list<const char*> displays, float x = 0, float y = 0)
    {
        auto* data = lystudio::BoneData::create();
        data->name = name;
        data->parentName = parent;
        data->zOrder = z;
        data->x = x;
        data->y = y;
        for (const char* display : displays) {
            auto* sprite = lystudio::SpriteDisplayData::create();
            sprite->displayName = display;
            data->addDisplayData(sprite);
        }
        return data;
    }

    static lystudio::MovementData* movement(const std::string& name, int duration, bool loop, int durationTo,
                                            const std::vector<Track>& tracks)
    {
        auto* data = lystudio::MovementData::create();
        data->name = name;
        data->duration = duration;
        data->loop = loop;
        data->durationTo = durationTo;
        for (const Track& track : tracks) {
            auto* boneTrack = lystudio::MovementBoneData::create();
            boneTrack->name = track.bone;
            boneTrack->duration = static_cast<float>(duration);
            for (const KeyFrame& key : track.frames) {
                auto* frame = lystudio::FrameData::create();
                frame->frameIndex = key.index;
                frame->x = key.x;
                frame->y = key.y;
                frame->displayIndex = key.display;
                boneTrack->addFrameData(frame);
            }
            data->addMovementBoneData(boneTrack);
        }
        return data;
    }

    // Registers the skeleton and the movements under `name` (skeleton data version 0.3: key
    // frames relative to the set-up pose).
    static void define(const std::string& name, std::initializer_list<lystudio::BoneData*> bones,
                       std::initializer_list<lystudio::MovementData*> movements, float version = 0.3f)
    {
        auto* armature = lystudio::ArmatureData::create();
        armature->name = name;
        armature->dataVersion = version;
        for (lystudio::BoneData* b : bones) {
            armature->addBoneData(b);
        }
        auto* animation = lystudio::AnimationData::create();
        animation->name = name;
        for (lystudio::MovementData* m : movements) {
            animation->addMovement(m);
        }
        auto* manager = lystudio::ArmatureDataManager::getInstance();
        manager->addArmatureData(name, armature);
        manager->addAnimationData(name, animation);
    }

    // The body (red, at the origin) with its arm (green, then blue) 30 points to the right;
    // "walk" moves the body 18 points right over 10 frames and shows the blue arm from
    // frame 5; "wave" lifts the arm.
    static void defineRig(const std::string& name = "rig")
    {
        define(name, {bone("body", "", 0, {"red.png"}), bone("arm", "body", 1, {"green.png", "blue.png"}, 30, 0)},
               {movement("walk", 10, true, 0,
                         {{"body", {{0, 0, 0, 0}, {9, 18, 0, 0}}}, {"arm", {{0, 0, 0, 0}, {5, 0, 0, 1}, {9, 0, 0, 1}}}}),
                movement("wave", 4, false, 0, {{"arm", {{0, 0, 0, 0}, {3, 0, 12, 0}}}})});
    }

    static bool near(const Pixel& p, int r, int g, int b, int tolerance = 3)
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }

    static constexpr float kFrame = 1.0f / 60.0f;
};

} // namespace lyra::test

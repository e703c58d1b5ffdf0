// The scene file fuzz targets' shared driver: the bytes become a scene file in the process's
// scratch directory (beside an image and an attribute file the scenes may name), the scene
// reader builds it in both attach modes, the tree is drawn for a frame, and the triggers it
// built natively are removed again.
//
// What must hold: the reader gives a node tree or null, never a crash or a read outside a
// buffer (the sanitizers watch); members missing from their positions read as absent; the
// tree it gives can be drawn and released.
#pragma once

#include "FuzzStage.h"

#include "audio/linux/CDOpenALDevice.h"
#include "base/AutoreleasePool.h"
#include "common/ImageFixtures.h"
#include "editor-support/scene/SceneReader.h"
#include "editor-support/scene/TriggerMng.h"

#include <string>

namespace scene_fuzz {

inline lyra::Scene* stage()
{
    static lyra::Scene* scene = [] {
        // Sounds the scenes name are mixed into memory, never played on a device.
        LyraAudio::CDOpenALDevice::setKind(LyraAudio::CDOpenALDevice::Kind::LOOPBACK);
        lyra::Scene* s = lyra::fuzz::headlessStage(64, 48, 1);
        lyra::test::Bytes red;
        for (int i = 0; i < 8 * 8; ++i) {
            red.insert(red.end(), {255, 0, 0, 255});
        }
        const lyra::test::Bytes png = lyra::test::makeRGBAPNG(8, 8, red);
        const std::string dir = lyra::fuzz::scratchDirectory();
        lyra::fuzz::writeFile(dir + "red.png", png.data(), png.size());
        const std::string stats = R"({"hp": 9, "name": "bob"})";
        lyra::fuzz::writeFile(dir + "stats.json", reinterpret_cast<const uint8_t*>(stats.data()),
                              stats.size());
        return s;
    }();
    return scene;
}

inline void readScene(const uint8_t* data, size_t size, bool binary)
{
    lyra::Scene* scene = stage();
    const std::string path = lyra::fuzz::scratchDirectory() + (binary ? "scene.lsb" : "scene.json");
    lyra::fuzz::writeFile(path, data, size);
    {
        lyra::AutoreleasePool pool("scene fuzz");
        lystudio::SceneReader* reader = lystudio::SceneReader::getInstance();
        for (auto mode : {lystudio::SceneReader::AttachComponentType::EMPTY_NODE,
                          lystudio::SceneReader::AttachComponentType::RENDER_NODE}) {
            lyra::Node* root = reader->createNodeWithSceneFile(path, mode);
            if (root) {
                reader->getNodeByTag(-1);
                reader->getNodeByTag(10);
                scene->addChild(root);
                lyra::Director::getInstance()->mainLoop();
                root->removeFromParent();
            }
        }
        lystudio::TriggerMng::getInstance()->removeAll();
    }
}

} // namespace scene_fuzz

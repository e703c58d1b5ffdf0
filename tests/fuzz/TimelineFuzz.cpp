// Timeline files from untrusted bytes: the node reader builds the tree (beside a small texture
// and a nested file the documents may name), the cache reads the action, and the action plays,
// loops and jumps on the tree for a few frames.
//
// What must hold: a tree or null and an action or null, never a crash, a read outside a buffer
// or a scan without end (frames out of order, a file naming itself); what is built can be drawn,
// played and released.
#include "FuzzStage.h"

#include "base/AutoreleasePool.h"
#include "common/ImageFixtures.h"
#include "editor-support/timeline/ActionTimelineCache.h"
#include "editor-support/timeline/NodeReader.h"
#include "platform/FileUtils.h"

#include <string>

namespace {

lyra::Scene* timelineStage()
{
    static lyra::Scene* scene = [] {
        lyra::Scene* s = lyra::fuzz::headlessStage(64, 48, 1);
        lyra::test::Bytes white;
        for (int i = 0; i < 8 * 8; ++i) {
            white.insert(white.end(), {255, 255, 255, 255});
        }
        const lyra::test::Bytes png = lyra::test::makeRGBAPNG(8, 8, white);
        const std::string dir = lyra::fuzz::scratchDirectory();
        lyra::fuzz::writeFile(dir + "white.png", png.data(), png.size());
        const std::string nested =
            R"({"nodeTree": {"classname": "Sprite", "options": {"fileName": "white.png",
            "visible": true, "actionTag": 2}}, "action": {"duration": 5, "timelines": [{"frameType":
            "RotationFrame", "actionTag": 2, "frames": [{"frameIndex": 0, "tween": true}, {"frameIndex": 5,
            "rotation": 90}]}]}})";
        lyra::fuzz::writeFile(dir + "nested.json", reinterpret_cast<const uint8_t*>(nested.data()),
                              nested.size());
        lyra::FileUtils::getInstance()->addSearchPath(dir, true);
        return s;
    }();
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lystudio::timeline;
    lyra::Scene* scene = timelineStage();
    const std::string path = lyra::fuzz::scratchDirectory() + "timeline.json";
    lyra::fuzz::writeFile(path, data, size);
    {
        lyra::AutoreleasePool pool("timeline fuzz");
        ActionTimelineCache* cache = ActionTimelineCache::getInstance();
        // Every input has the same name: the cache must read each one afresh.
        cache->purge();
        lyra::Node* root = NodeReader::getInstance()->createNode(path);
        ActionTimeline* action = cache->createAction(path);
        if (root) {
            scene->addChild(root);
            if (action) {
                int events = 0;
                action->setFrameEventCallFunc([&events](Frame*) { ++events; });
                root->runAction(action);
                action->gotoFrameAndPlay(0);
                lyra::Director::getInstance()->mainLoop();
                action->gotoFrameAndPlay(2, 7, 4, false);
                lyra::Director::getInstance()->mainLoop();
                action->setTimeSpeed(25.0f);
                action->gotoFrameAndPause(action->getDuration() / 2);
                action->resume();
                lyra::Director::getInstance()->mainLoop();
            }
            lyra::Director::getInstance()->mainLoop();
            root->removeFromParent();
        }
    }
    return 0;
}

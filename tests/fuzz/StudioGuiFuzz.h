// The GUI file fuzz targets' shared driver: the bytes become a GUI file in the process's
// scratch directory (beside two small textures the files may name), the GUI reader builds it,
// the tree is drawn for a frame and every loaded action plays and jumps in time.
//
// What must hold: the reader gives a widget tree or null, never a crash or a read outside a
// buffer (the sanitizers watch); the tree it gives can be drawn, played and released.
#pragma once

#include "FuzzStage.h"

#include "base/AutoreleasePool.h"
#include "common/ImageFixtures.h"
#include "editor-support/ActionManagerEx.h"
#include "editor-support/GUIReader.h"
#include "ui/UIWidget.h"

#include <string>

namespace studio_fuzz {

inline lyra::Scene* stage()
{
    static lyra::Scene* scene = [] {
        lyra::Scene* s = lyra::fuzz::headlessStage(64, 48, 1);
        lyra::test::Bytes red;
        for (int i = 0; i < 8 * 8; ++i) {
            red.insert(red.end(), {255, 0, 0, 255});
        }
        const lyra::test::Bytes png = lyra::test::makeRGBAPNG(8, 8, red);
        lyra::fuzz::writeFile(lyra::fuzz::scratchDirectory() + "red.png", png.data(), png.size());
        return s;
    }();
    return scene;
}

inline void readGuiFile(const uint8_t* data, size_t size, bool binary)
{
    lyra::Scene* scene = stage();
    const std::string path = lyra::fuzz::scratchDirectory() + (binary ? "screen.lsb" : "screen.json");
    lyra::fuzz::writeFile(path, data, size);
    {
        lyra::AutoreleasePool pool("gui fuzz");
        lystudio::GUIReader* reader = lystudio::GUIReader::getInstance();
        lyra::ui::Widget* root =
            binary ? reader->widgetFromBinaryFile(path.c_str()) : reader->widgetFromJsonFile(path.c_str());
        if (root) {
            scene->addChild(root);
            lystudio::ActionManagerEx* manager = lystudio::ActionManagerEx::getInstance();
            for (const char* name : {"a", "b", "spin", ""}) {
                if (lystudio::ActionObject* action = manager->getActionByName(binary ? "screen.lsb" : "screen.json", name)) {
                    action->updateToFrameByTime(0.15f);
                    action->play();
                }
            }
            lyra::Director::getInstance()->mainLoop();
            lyra::Director::getInstance()->mainLoop();
            root->removeFromParent();
        }
        lystudio::ActionManagerEx::getInstance()->releaseActions();
    }
}

} // namespace studio_fuzz

// Builder files (.lybi) from untrusted bytes: the input is read as a document on a small
// headless view, with a copy of it beside it as "sub.lybi" so that a document naming the
// sub-file "sub" embeds itself; a document that reads is played and drawn.
//
// What must hold: reading the same bytes twice gives null both times or a root both times; a
// root carries its LYBAnimationManager as user object, with itself as the manager's root;
// every sequence of the document runs and the tree draws; nothing is left behind (the
// sanitizers see every node, manager and action go with the pool).
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/text/Label.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "editor-support/builder/LYBAnimationManager.h"
#include "editor-support/builder/LYBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "platform/FileUtils.h"

#include <cstdint>
#include <memory>
#include <string>

using namespace lyra;
using namespace lyra::lybuilder;

namespace {

Scene* stage()
{
    static Scene* scene = [] {
        Scene* made = fuzz::headlessStage(64, 48, 1);
        FileUtils::getInstance()->addSearchPath(fuzz::scratchDirectory());
        return made;
    }();
    return scene;
}

Node* readOnce(const uint8_t* data, size_t size)
{
    auto bytes = std::make_shared<Data>();
    if (size > 0) {
        bytes->copy(data, static_cast<ssize_t>(size));
    }
    auto* reader = new LYBReader(NodeLoaderLibrary::getInstance());
    reader->autorelease();
    return reader->readNodeGraphFromData(bytes, nullptr, Size(64, 48));
}

} // namespace

// The stage, and one system-font label drawn before any input: the font library keeps what
// it allocates on first use for the whole process, which is no leak of an input's.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Scene* scene = stage();
    AutoreleasePool pool("builder fuzz warm-up");
    Label* label = Label::createWithSystemFont("Hi", "DejaVu Sans", 9);
    scene->addChild(label);
    Director::getInstance()->mainLoop();
    label->removeFromParent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene* scene = stage();
    fuzz::writeFile(fuzz::scratchDirectory() + "sub.lybi", data, size);
    FileUtils::getInstance()->purgeCachedEntries();
    {
        AutoreleasePool pool("builder fuzz");
        Node* first = readOnce(data, size);
        Node* second = readOnce(data, size);
        FUZZ_CHECK((first == nullptr) == (second == nullptr));
        if (first != nullptr) {
            auto* manager = dynamic_cast<LYBAnimationManager*>(first->getUserObject());
            FUZZ_CHECK(manager != nullptr);
            FUZZ_CHECK(manager->getRootNode() == first);
            scene->addChild(first);
            for (LYBSequence* sequence : Vector<LYBSequence*>(manager->getSequences())) {
                manager->runAnimationsForSequenceIdTweenDuration(sequence->getSequenceId(), 0.1f);
                Director::getInstance()->mainLoop();
            }
            Director::getInstance()->mainLoop();
            first->removeFromParent();
        }
    }
    return 0;
}

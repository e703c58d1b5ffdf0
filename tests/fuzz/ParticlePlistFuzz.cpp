// Particle property lists from untrusted bytes: the fields the particle system reads, its
// emitter modes and the embedded picture (base64 of a gzip'd image), loaded as a quad
// system on a headless GL view and then run and drawn for a few frames.
//
// What must hold: a list either loads or is refused, and a loaded system keeps its live
// particles within its capacity and its cursor at the live count after every frame. The
// harness skips lists asking for more than kMaxParticles particles: the engine would ask the
// allocator for them, which is the allocator's business, not the reader's.
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/particles/ParticleSystemQuad.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <string>

using namespace lyra;

namespace {

constexpr int kMaxParticles = 20000;
constexpr int kFrames = 4;

// The director on a small headless view with a fixed frame step, made once per process.
Scene* stage()
{
    static Scene* scene = [] {
        Scene* s = fuzz::headlessStage(64, 48, 1);
        return s;
    }();
    return scene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene* scene = stage();
    Director* director = Director::getInstance();
    const std::string path = fuzz::scratchDirectory() + "particles.plist";
    fuzz::writeFile(path, data, size);

    ValueMap peek = FileUtils::getInstance()->getValueMapFromFile(path);
    const auto capacity = peek.find("maxParticles");
    if (capacity != peek.end() && capacity->second.asInt() > kMaxParticles) {
        return 0;
    }

    ParticleSystemQuad* system = ParticleSystemQuad::create(path);
    if (system) {
        // Held here: the frames drain the pool, and the scene lets go of it below.
        system->retain();
        FUZZ_CHECK(system->getTotalParticles() >= 0);
        scene->addChild(system);
        for (int frame = 0; frame < kFrames; ++frame) {
            director->mainLoop();
            if (system->getParent() != scene) {
                break; // removed itself when its particles were gone
            }
            FUZZ_CHECK(system->getParticleCount() <= system->getTotalParticles());
            FUZZ_CHECK(system->getParticleIndex() == system->getParticleCount());
        }
        if (system->getParent()) {
            system->removeFromParent();
        }
        system->updateWithNoTime();
        system->release();
    }
    director->mainLoop();
    director->getTextureCache()->removeUnusedTextures();
    return 0;
}

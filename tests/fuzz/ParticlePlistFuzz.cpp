// Particle property lists from untrusted bytes: the fields the particle system reads, its
// emitter modes and the embedded picture (base64 of a gzip'd image), loaded as a quad
// system on a headless GL view and then run and drawn for a few frames.
//
// What must hold: a list either loads or is refused, and a loaded system keeps its live
// particles within its capacity and its cursor at the live count after every frame. The
// harness skips lists asking for more than kMaxParticles particles: the engine would ask the
// allocator for them, which is the allocator's business, not the reader's.
#include "FuzzSupport.h"

#include "2d/ParticleSystemQuad.h"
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
        Director::setTimeSource([](struct timeval* tv) {
            static long long micros = 1000000;
            micros += 16667;
            tv->tv_sec = static_cast<time_t>(micros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
            return 0;
        });
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        auto* view = new LYEAGLView();
        FUZZ_CHECK(view->initWithFrame(Rect(0, 0, 64, 48), LYEAGLView::kEAGLColorFormatRGBA8,
                                       GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0));
        GLView* glview = GLView::createWithEAGLView(view);
        FUZZ_CHECK(glview != nullptr);
        Director* director = Director::getInstance();
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(64, 48, ResolutionPolicy::EXACT_FIT);
        Scene* s = Scene::create();
        s->retain();
        director->runWithScene(s);
        director->mainLoop();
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

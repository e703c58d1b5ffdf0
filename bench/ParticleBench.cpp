// Frame cost of a particle system, headless on Mesa: 10,000 live gravity-mode particles of
// one quad system on a 960 × 640 frame, updated (moved, recoloured, resized, turned, their
// quads rewritten), visited (one quad command), batched by the renderer and drawn; glFinish
// waits for the GPU so that each frame is whole.
//
// Baseline in the same binary: a plain loop over a plain array doing the same per-particle
// arithmetic and writing the same quads, with nothing of the engine around it.
//
// Reported: update_ns_per_particle (the system's update, CPU of this thread),
// bare_ns_per_particle (the plain loop), update_ratio = update / bare, and
// frame_ns_per_particle (update, visit, queueing and rendering; llvmpipe's vertex work runs
// on this thread and is included, its rasterising threads are not).
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target particle_bench && build-bench/bench/particle_bench
#include <benchmark/benchmark.h>

#include "2d/particles/ParticleExamples.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/Renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kParticles = 10000;
constexpr float kStep = 1.0f / 60.0f;

double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool openStage()
{
    FileUtilsLinux::setWritableDirectory(
        (std::filesystem::temp_directory_path() / "lyra-particle-bench").string());
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("particle bench", Rect(0, 0, kWidth, kHeight), 1.0f);
    if (!glview) {
        return false;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
    director->setProjection(Director::Projection::_2D);
    return true;
}

// 10,000 particles spread over the frame, living far longer than the run, drifting slowly.
ParticleSystemQuad* makeSystem()
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(kParticles);
    system->setTexture(getDefaultTexture());
    system->setDuration(ParticleSystem::DURATION_FOREVER);
    system->setLife(1e6f);
    system->setPosition(kWidth / 2, kHeight / 2);
    system->setPosVar(Vec2(kWidth / 2, kHeight / 2));
    system->setGravity(Vec2(0, -1));
    system->setSpeed(5);
    system->setSpeedVar(2);
    system->setRadialAccel(0.5f);
    system->setTangentialAccel(0.5f);
    system->setAngle(90);
    system->setAngleVar(360);
    system->setStartSize(6);
    system->setStartSizeVar(2);
    system->setEndSize(2);
    system->setStartSpin(0);
    system->setEndSpin(90);
    system->setStartColor(Color4F(1, 0.5f, 0.2f, 1));
    system->setEndColor(Color4F(0, 0, 0, 0));
    system->setEmissionRate(0);
    system->setPositionType(ParticleSystem::PositionType::NODE_SPACE);
    for (int i = 0; i < kParticles; ++i) {
        system->addParticle();
    }
    return system;
}

// The same particles as plain data, the same arithmetic, the same quads.
struct BareParticle
{
    float x, y, dx, dy, radial, tangential;
    float r, g, b, a, dr, dg, db, da;
    float size, dsize, rotation, drotation, ttl;
};

void bareUpdate(std::vector<BareParticle>& particles, std::vector<V3F_C4B_T2F_Quad>& quads, float dt)
{
    const float gx = 0;
    const float gy = -1;
    for (size_t i = 0; i < particles.size(); ++i) {
        BareParticle& p = particles[i];
        p.ttl -= dt;
        float rx = 0;
        float ry = 0;
        if (p.x != 0 || p.y != 0) {
            const float n = std::sqrt(p.x * p.x + p.y * p.y);
            rx = p.x / n;
            ry = p.y / n;
        }
        const float tx = -ry * p.tangential;
        const float ty = rx * p.tangential;
        p.dx += (rx * p.radial + tx + gx) * dt;
        p.dy += (ry * p.radial + ty + gy) * dt;
        p.x += p.dx * dt;
        p.y += p.dy * dt;
        p.r += p.dr * dt;
        p.g += p.dg * dt;
        p.b += p.db * dt;
        p.a += p.da * dt;
        p.size = std::max(0.0f, p.size + p.dsize * dt);
        p.rotation += p.drotation * dt;

        V3F_C4B_T2F_Quad& q = quads[i];
        const Color4B c(static_cast<uint8_t>(p.r * p.a * 255), static_cast<uint8_t>(p.g * p.a * 255),
                        static_cast<uint8_t>(p.b * p.a * 255), static_cast<uint8_t>(p.a * 255));
        q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = c;
        const float h = p.size / 2;
        const float rad = -p.rotation * 0.017453292f;
        const float cr = std::cos(rad);
        const float sr = std::sin(rad);
        q.bl.vertices.x = -h * cr + h * sr + p.x;
        q.bl.vertices.y = -h * sr - h * cr + p.y;
        q.br.vertices.x = h * cr + h * sr + p.x;
        q.br.vertices.y = h * sr - h * cr + p.y;
        q.tr.vertices.x = h * cr - h * sr + p.x;
        q.tr.vertices.y = h * sr + h * cr + p.y;
        q.tl.vertices.x = -h * cr - h * sr + p.x;
        q.tl.vertices.y = -h * sr + h * cr + p.y;
    }
}

void BM_TenThousandParticles(benchmark::State& run)
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();

    // The baseline, copied from the system's own particles so both do the same work.
    ParticleSystemQuad* system = makeSystem();
    system->retain();
    std::vector<BareParticle> bare;
    bare.reserve(kParticles);
    for (int i = 0; i < system->getParticleCount(); ++i) {
        const sParticle& s = system->getParticles()[i];
        bare.push_back({s.pos.x, s.pos.y, s.modeA.dir.x, s.modeA.dir.y, s.modeA.radialAccel,
                        s.modeA.tangentialAccel, s.color.r, s.color.g, s.color.b, s.color.a, s.deltaColor.r,
                        s.deltaColor.g, s.deltaColor.b, s.deltaColor.a, s.size, s.deltaSize, s.rotation,
                        s.deltaRotation, s.timeToLive});
    }
    std::vector<V3F_C4B_T2F_Quad> bareQuads(bare.size());
    const int bareFrames = 200;
    const double bareStart = threadCPUSeconds();
    for (int f = 0; f < bareFrames; ++f) {
        bareUpdate(bare, bareQuads, kStep);
        benchmark::DoNotOptimize(bareQuads.data());
    }
    const double bareSeconds = (threadCPUSeconds() - bareStart) / bareFrames;

    Scene* scene = Scene::create();
    scene->retain();
    scene->addChild(system);
    scene->onEnter();
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    double updateSeconds = 0;
    double frameSeconds = 0;
    for (auto _ : run) {
        const double before = threadCPUSeconds();
        system->update(kStep);
        const double updated = threadCPUSeconds();
        glClear(GL_COLOR_BUFFER_BIT);
        scene->visit();
        renderer->render();
        frameSeconds += threadCPUSeconds() - before;
        updateSeconds += updated - before;
        glFinish();
    }
    if (system->getParticleCount() != kParticles) {
        run.SkipWithError("particles died during the run");
    }

    const double frames = static_cast<double>(run.iterations());
    const double update = updateSeconds * 1e9 / frames / kParticles;
    const double bareNs = bareSeconds * 1e9 / kParticles;
    run.counters["live_particles"] = system->getParticleCount();
    run.counters["update_ns_per_particle"] = update;
    run.counters["bare_ns_per_particle"] = bareNs;
    run.counters["update_ratio"] = update / bareNs;
    run.counters["frame_ns_per_particle"] = frameSeconds * 1e9 / frames / kParticles;
    run.counters["draw_calls"] = renderer->getDrawnBatches();

    scene->onExit();
    scene->release();
    system->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_TenThousandParticles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!openStage()) {
        std::fprintf(stderr, "particle_bench: no headless OpenGL ES context\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Director* director = Director::getInstance();
    director->end();
    director->mainLoop();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}

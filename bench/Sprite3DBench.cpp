// 100 skinned bars (three bones each, the models tool's bar.l3b) animated per frame: every
// sprite runs its Animate3D under the action manager, the skin blends the bones and writes the
// matrix palette at draw time, and the renderer draws one mesh command per sprite, headless
// on Mesa; glFinish waits for the GPU so that a frame counts its whole cost.
//
// Baseline in the same run: the same curve sampling (linear translation and scale, slerp
// rotation between the bar's keys), bone and palette math over plain arrays, and the same 100
// skinned draws through the same GL program and buffers with bare GL calls.
//
// Reported: engine_us and direct_us (wall clock per frame), ratio = engine / direct, and the
// engine's draw calls in its last frame.
// Goal: within 1.5x.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target sprite3d_bench && build-bench/bench/sprite3d_bench
#include <benchmark/benchmark.h>

#include "2d/Scene.h"
#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/Mesh.h"
#include "3d/Sprite3D.h"
#include "actions/ActionComposite.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameClock.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kSprites = 100;
constexpr int kBones = 3;
constexpr float kDuration = 2.0f;

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Vec2 placeOf(int i)
{
    return Vec2(40.0f + static_cast<float>(i % 10) * 90.0f, 40.0f + static_cast<float>(i / 10) * 60.0f);
}

struct Stage
{
    Director* director = nullptr;
    Scene* scene = nullptr;
    std::string models;
    std::vector<Sprite3D*> sprites;

    bool open()
    {
        const auto scratch = std::filesystem::temp_directory_path() / "lyra-sprite3d-bench";
        FileUtilsLinux::setWritableDirectory(scratch.string());
        models = (scratch / "models").string();
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_MODELS_TOOL + " " + models;
        if (std::system(command.c_str()) != 0) {
            return false;
        }
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        director = Director::getInstance();
        GLView* glview = GLView::createWithRect("sprite3d bench", Rect(0, 0, kWidth, kHeight), 1.0f);
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        director->setProjection(Director::Projection::_2D);
        scene = Scene::create();
        director->runWithScene(scene);
        Animation3D* animation = Animation3D::create(models + "/bar.l3b");
        if (!animation) {
            return false;
        }
        for (int i = 0; i < kSprites; ++i) {
            Sprite3D* sprite = Sprite3D::create(models + "/bar.l3b");
            if (!sprite) {
                return false;
            }
            sprite->setPosition(placeOf(i));
            sprite->setScale(20);
            sprite->runAction(RepeatForever::create(Animate3D::create(animation)));
            scene->addChild(sprite);
            sprites.push_back(sprite);
        }
        FrameClock::advance(1);
        director->mainLoop();
        return true;
    }

    void close()
    {
        if (director) {
            director->end();
            director->mainLoop();
            director = nullptr;
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

// The bar's keys (tools/models/make_models.py): per bone two keys at 0 and 1 of translation,
// rotation and scale; bones chained 0 <- 1 <- 2; inverse bind poses translate by -index.
struct DirectKeys
{
    float translation[kBones][2][3];
    float rotation[kBones][2][4];
    float scale[kBones][2][3];
};

DirectKeys barKeys()
{
    DirectKeys keys{};
    const float c = std::sqrt(0.5f);
    for (int b = 0; b < kBones; ++b) {
        for (int k = 0; k < 2; ++k) {
            keys.translation[b][k][0] = b == 0 ? 0.0f : 1.0f;
            keys.rotation[b][k][3] = 1.0f;
            keys.scale[b][k][0] = keys.scale[b][k][1] = keys.scale[b][k][2] = 1.0f;
        }
    }
    keys.rotation[1][1][2] = c;
    keys.rotation[1][1][3] = c;
    return keys;
}

struct DirectDraw
{
    GLuint program = 0;
    GLint mvp = -1;
    GLint palette = -1;
    GLint color = -1;
    GLint sampler = -1;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
    GLuint texture = 0;
};

// One frame of the baseline: sample, pose, write the palettes, draw.
void directFrame(const DirectKeys& keys, const DirectDraw& draw, const Mat4& projection, float time,
                 std::vector<Vec4>& palettes)
{
    for (int i = 0; i < kSprites; ++i) {
        const float t = std::fmod(time + static_cast<float>(i) * 0.01f, kDuration) / kDuration;
        Mat4 world[kBones];
        for (int b = 0; b < kBones; ++b) {
            Vec3 move;
            Vec3 scale;
            move.x = keys.translation[b][0][0] + (keys.translation[b][1][0] - keys.translation[b][0][0]) * t;
            move.y = keys.translation[b][0][1] + (keys.translation[b][1][1] - keys.translation[b][0][1]) * t;
            move.z = keys.translation[b][0][2] + (keys.translation[b][1][2] - keys.translation[b][0][2]) * t;
            scale.x = keys.scale[b][0][0] + (keys.scale[b][1][0] - keys.scale[b][0][0]) * t;
            scale.y = keys.scale[b][0][1] + (keys.scale[b][1][1] - keys.scale[b][0][1]) * t;
            scale.z = keys.scale[b][0][2] + (keys.scale[b][1][2] - keys.scale[b][0][2]) * t;
            Quaternion rotation;
            Quaternion::slerp(Quaternion(keys.rotation[b][0]), Quaternion(keys.rotation[b][1]), t, &rotation);
            Mat4 local;
            Mat4::createTranslation(move, &local);
            local.rotate(rotation);
            local.scale(scale);
            world[b] = b == 0 ? local : world[b - 1] * local;
            Mat4 inverseBind;
            Mat4::createTranslation(-static_cast<float>(b), 0, 0, &inverseBind);
            const Mat4 joint = world[b] * inverseBind;
            Vec4* rows = &palettes[static_cast<size_t>(i * kBones * 3 + b * 3)];
            rows[0].set(joint.m[0], joint.m[4], joint.m[8], joint.m[12]);
            rows[1].set(joint.m[1], joint.m[5], joint.m[9], joint.m[13]);
            rows[2].set(joint.m[2], joint.m[6], joint.m[10], joint.m[14]);
        }
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(draw.program);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, draw.texture);
    glUniform1i(draw.sampler, 0);
    glBindBuffer(GL_ARRAY_BUFFER, draw.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indexBuffer);
    const GLsizei stride = 13 * 4;
    const GLint locations[4] = {
        glGetAttribLocation(draw.program, GLProgram::ATTRIBUTE_NAME_POSITION),
        glGetAttribLocation(draw.program, GLProgram::ATTRIBUTE_NAME_TEX_COORD),
        glGetAttribLocation(draw.program, GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT),
        glGetAttribLocation(draw.program, GLProgram::ATTRIBUTE_NAME_BLEND_INDEX),
    };
    const GLint sizes[4] = {3, 2, 4, 4};
    const intptr_t offsets[4] = {0, 12, 20, 36};
    for (int a = 0; a < 4; ++a) {
        if (locations[a] >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(locations[a]));
            glVertexAttribPointer(static_cast<GLuint>(locations[a]), sizes[a], GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsets[a]));
        }
    }
    glUniform4f(draw.color, 1, 1, 1, 1);
    for (int i = 0; i < kSprites; ++i) {
        Mat4 model;
        const Vec2 place = placeOf(i);
        Mat4::createTranslation(place.x, place.y, 0, &model);
        model.scale(20);
        const Mat4 mvp = projection * model;
        glUniformMatrix4fv(draw.mvp, 1, GL_FALSE, mvp.m);
        glUniform4fv(draw.palette, kBones * 3, &palettes[static_cast<size_t>(i * kBones * 3)].x);
        glDrawElements(GL_TRIANGLES, draw.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    for (const GLint location : locations) {
        if (location >= 0) {
            glDisableVertexAttribArray(static_cast<GLuint>(location));
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

// Opened once for the whole run: the mesh and texture caches live as long as the process and
// their GL objects belong to the context that made them.
Stage* g_stage = nullptr;

void BM_AnimatedSkinnedSprites(benchmark::State& state)
{
    if (!g_stage) {
        state.SkipWithError("no headless context or models");
        return;
    }
    Stage& stage = *g_stage;
    Sprite3D* first = stage.sprites.front();
    DirectDraw draw;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE);
    draw.program = program->getProgram();
    draw.mvp = glGetUniformLocation(draw.program, GLProgram::UNIFORM_NAME_MVP_MATRIX);
    draw.palette = glGetUniformLocation(draw.program, "u_matrixPalette");
    draw.color = glGetUniformLocation(draw.program, "u_color");
    draw.sampler = glGetUniformLocation(draw.program, "LY_Texture0");
    draw.vertexBuffer = first->getMesh()->getVertexBuffer();
    draw.indexBuffer = first->getMesh()->getIndexBuffer();
    draw.indexCount = static_cast<GLsizei>(first->getMesh()->getIndexCount());
    draw.texture = first->getTexture() ? first->getTexture()->getName() : 0;
    const DirectKeys keys = barKeys();
    const Mat4 projection = stage.director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    std::vector<Vec4> palettes(static_cast<size_t>(kSprites * kBones * 3));

    double engineSeconds = 0;
    double directSeconds = 0;
    float time = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // The headless clock stands still between frames: one refresh a frame.
        FrameClock::advance(1);
        double start = wallSeconds();
        stage.director->mainLoop();
        glFinish();
        engineSeconds += wallSeconds() - start;

        // The engine's state cache must not think its program or texture is still bound.
        GL::invalidateStateCache();
        start = wallSeconds();
        time += 1 / 60.0f;
        directFrame(keys, draw, projection, time, palettes);
        glFinish();
        directSeconds += wallSeconds() - start;
        GL::invalidateStateCache();
        benchmark::DoNotOptimize(palettes.data());
        ++frames;
    }
    if (frames > 0) {
        state.counters["engine_us"] = engineSeconds * 1e6 / static_cast<double>(frames);
        state.counters["direct_us"] = directSeconds * 1e6 / static_cast<double>(frames);
        state.counters["ratio"] = directSeconds > 0 ? engineSeconds / directSeconds : 0;
        state.counters["draw_calls"] = static_cast<double>(stage.director->getRenderer()->getDrawnBatches());
    }
}
BENCHMARK(BM_AnimatedSkinnedSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Stage stage;
    if (stage.open()) {
        g_stage = &stage;
    }
    benchmark::RunSpecifiedBenchmarks();
    g_stage = nullptr;
    stage.close();
    benchmark::Shutdown();
    return 0;
}

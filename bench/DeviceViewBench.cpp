// Device views over the game's frame: whole headless frames (960 × 640, the runner's view)
// with one of the device's views up, against frames without any in the same run. Blocks of
// frames with and without alternate, so that both meet the same load; each figure is the
// least over the rounds of a block's process CPU time per frame. "ratio" is the frame with the
// view over the frame without (goal: 2 or less: a view that does not change costs about what
// drawing its quads costs); "dimmed" is the frame with, instead of the view, the engine's own
// full-screen layer in an alert's dimming colour (an alert's backdrop alone: the two
// alerts' frames cannot cost less than this), and "with / dimmed" the view's frame over it;
// "textures made a frame" counts the drawing's texture uploads.
//
// Views: the update-failed alert (title, message, one button); the input dialog (an alert with
// a text field holding typed text, its caret blinking); the loading indicator turning, alone
// and in the game's loading overlay; a dialog of labels, fields, buttons and a picture under
// the GL view, as the account dialogs.
//
//     device_view_bench [--frames 30] [--rounds 10] [--view WORD]
//
// --view measures only the views whose name holds WORD (to profile one of them).
#include "common/SteppedFrameClock.h"
#include "common/ImageFixtures.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewDrawing.h"
#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"
#include "update/ViewController.h"

#include "2d/LayerColor.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"

#include <GLES2/gl2.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lyra;

constexpr int kWidth = 960;
constexpr int kHeight = 640;

// The account dialog's picture (absolute, so no search path is needed).
std::string g_picturePath;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A device view put up (and taken down) around a block of frames.
struct Case
{
    const char* name;
    std::function<void()> show;
};

std::shared_ptr<DeviceView> label(const std::string& text, const Rect& frame, float size)
{
    auto view = std::make_shared<DeviceView>("label", frame);
    view->text = text;
    view->fontSize = size;
    view->textColor = 0x202020;
    return view;
}

void showUpdateFailedAlert()
{
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = ViewController::kConnectFailedTitle;
    alert->message = "连接更新服务器失败";
    alert->buttons.push_back("确定");
    device_services::ShowAlert(alert);
}

void showInputDialog()
{
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "起名";
    alert->buttons = {"取消", "确定"};
    alert->textField = std::make_shared<DeviceView>("textfield", Rect(0, 0, 252, 28));
    alert->textField->placeholder = "请输入名字";
    alert->textField->text = "勇者abc";
    alert->textField->firstResponder = true;
    alert->textField->selection = text_caret::Caret{alert->textField->text.size(), alert->textField->text.size()};
    device_services::ShowAlert(alert);
}

void showIndicator()
{
    auto indicator = std::make_shared<DeviceView>("indicator", Rect(220, 140, 40, 40));
    indicator->animating = true;
    indicator->whiteText = true;
    device_view_tree::glView().addSubview(indicator);
}

// The game's loading overlay, as the update puts it up: the whole screen lightly dimmed, a
// rounded dark box with the indicator turning and a message.
void showLoadingOverlay()
{
    CCrossPlatform::StartLoading("正在更新中，请稍等");
}

void showAccountDialog()
{
    auto dialog = std::make_shared<DeviceView>("view", Rect(90, 40, 300, 240));
    dialog->red = dialog->green = dialog->blue = 0.95f;
    dialog->alpha = 1.0f;
    dialog->cornerRadius = 8.0f;
    dialog->addSubview(label("登录账号", Rect(20, 10, 260, 30), 18.0f));
    for (int i = 0; i < 2; ++i) {
        auto field = std::make_shared<DeviceView>("textfield", Rect(20, 50.0f + 44 * i, 260, 32));
        field->placeholder = i == 0 ? "账号" : "密码";
        field->text = i == 0 ? "player001" : "secret";
        field->secure = i == 1;
        dialog->addSubview(field);
    }
    for (int i = 0; i < 2; ++i) {
        auto button = std::make_shared<DeviceView>("button", Rect(20.0f + 140 * i, 150, 120, 36));
        button->text = i == 0 ? "注册" : "登录";
        button->red = 0.2f;
        button->green = 0.5f;
        button->blue = 0.9f;
        button->alpha = 1.0f;
        button->whiteText = true;
        dialog->addSubview(button);
    }
    dialog->addSubview(label("忘记密码？请联系客服。", Rect(20, 196, 260, 30), 12.0f));
    auto picture = std::make_shared<DeviceView>("image", Rect(260, 6, 32, 32));
    picture->imageName = g_picturePath;
    dialog->addSubview(picture);
    device_view_tree::glView().addSubview(dialog);
}

void takeDown()
{
    CCrossPlatform::StopLoading();
    device_services::ClearAlerts();
    device_view_tree::reset();
}

double frameSeconds(Director* director, int frames)
{
    const double start = cpuSeconds();
    for (int i = 0; i < frames; ++i) {
        director->mainLoop();
    }
    glFinish();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return (cpuSeconds() - start) / frames;
}

// The account dialog's picture, a 32 × 32 RGBA PNG.
void writePicture(const std::string& dir)
{
    test::Bytes rgba;
    for (int i = 0; i < 32 * 32; ++i) {
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i % 256), 90, 200});
    }
    g_picturePath = dir + "/device-view-bench.png";
    test::writeFileBytes(g_picturePath, test::makeRGBAPNG(32, 32, rgba));
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 30;
    int rounds = 10;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--view") == 0) {
            only = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: device_view_bench [--frames 30] [--rounds 10] [--view WORD]\n");
            return 2;
        }
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "lyra-device-view-bench").string();
    std::filesystem::create_directories(dir);
    FileUtilsLinux::setWritableDirectory(dir);
    writePicture(dir);
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    lyra::test::useSteppedFrameClock();
    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("device view bench", Rect(0, 0, kWidth, kHeight), 1.0f);
    if (!glview) {
        std::fprintf(stderr, "device_view_bench: no headless OpenGL ES context\n");
        return 1;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(40, 90, 60, 255)));
    director->runWithScene(scene);
    device_view_drawing::install();
    // The overlay tells the scripts it is up and down.
    LuaEngine::getInstance()->executeString("function showmasklayer() end function removemasklayer() end");
    frameSeconds(director, 10);

    const Case cases[] = {
        {"update-failed alert", showUpdateFailedAlert},
        {"input dialog, text typed, caret blinking", showInputDialog},
        {"loading indicator turning", showIndicator},
        {"loading overlay (dimming, box, indicator, message)", showLoadingOverlay},
        {"account dialog under the GL view", showAccountDialog},
    };
    std::printf("%d frames a block, least of %d rounds; process CPU ms per frame; ratio = with / without "
                "(goal: 2 or less)\n\n",
                frames, rounds);
    std::printf("| device view | without (ms) | with (ms) | ratio | dimmed (ms) | with / dimmed | textures made a frame "
                "|\n|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos) {
            continue;
        }
        double without = std::numeric_limits<double>::max();
        double with = std::numeric_limits<double>::max();
        double dimmed = std::numeric_limits<double>::max();
        const size_t madeBefore = device_view_drawing::texturesMade();
        for (int r = 0; r < rounds; ++r) {
            without = std::min(without, frameSeconds(director, frames));
            c.show();
            with = std::min(with, frameSeconds(director, frames));
            takeDown();
            // The engine's own full-screen fill in the alert's dimming colour: what a frame costs
            // with no more than an alert's backdrop.
            LayerColor* dim = LayerColor::create(Color4B(0, 0, 0, 102));
            scene->addChild(dim);
            dimmed = std::min(dimmed, frameSeconds(director, frames));
            scene->removeChild(dim, true);
        }
        const double made = static_cast<double>(device_view_drawing::texturesMade() - madeBefore) / (rounds * frames);
        std::printf("| %s | %.3f | %.3f | %.2f | %.3f | %.2f | %.2f |\n", c.name, without * 1e3, with * 1e3,
                    with / without, dimmed * 1e3, with / dimmed, made);
        std::fflush(stdout);
    }
    device_view_drawing::uninstall();
    director->end();
    director->mainLoop();
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::setTimeSource(nullptr);
    return 0;
}

// The demo as a tour: scripts/run plays one scene per area of the engine and keeps a picture
// of each; and the runner's Runner.capture, which keeps them, writes only under --out.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include "platform/FileFixtures.h"
#include "platform/Image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using game::test::RunResult;
using game::test::runRunner;

// Colour at design coordinates (y up).
std::vector<int> pixelAt(const lyra::Image& frame, int x, int y)
{
    const int width = frame.getWidth();
    const int height = frame.getHeight();
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (static_cast<size_t>(width) * height);
    const unsigned char* p = frame.getData() + (static_cast<size_t>(height - 1 - y) * width + x) * bytes;
    return {p[0], p[1], p[2]};
}

// A bundle in the scratch directory whose publicscript/gameconfig.lua is the script.
std::filesystem::path writeConfigBundle(const lyra::test::ScratchDir& scratch, const std::string& script)
{
    const std::filesystem::path bundle = std::filesystem::path(scratch / "bundle");
    std::filesystem::create_directories(bundle / "publicscript");
    std::ofstream(bundle / "publicscript/gameconfig.lua") << script;
    return bundle;
}

// The scenes in their order, as scripts/run plays them, and the frames the tour takes.
const std::vector<std::string> kScenes = {"01-title",   "02-widgets", "03-text",  "04-sprites",
                                          "05-drawing", "06-content", "07-online"};
constexpr int kTourFrames = 6 * 90 + 300 + 20;

TEST(RunnerTour, EveryTourSceneKeepsItsOwnPictureUnderItsCaption)
{
    lyra::test::ScratchDir scratch;
    setenv("LYRA_DEMO_TOUR", "1", 1);
    // Frame 470 is two thirds into the transition that slides the drawing scene away.
    const RunResult run = runRunner(scratch, LYRA_DEMO_BUNDLE, kTourFrames, "--every 470");
    unsetenv("LYRA_DEMO_TOUR");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("demo: tour: scene 7 online from frame ")) << run.out;

    std::vector<lyra::Image> pictures(kScenes.size());
    for (size_t i = 0; i < kScenes.size(); ++i) {
        SCOPED_TRACE(kScenes[i]);
        lyra::Image& picture = pictures[i];
        ASSERT_TRUE(picture.initWithImageFileThreadSafe(scratch / ("out/tour/" + kScenes[i] + ".png")));
        ASSERT_EQ(960, picture.getWidth());
        ASSERT_EQ(640, picture.getHeight());
        // The caption: a dark band along the top with light letters in its middle.
        int dark = 0;
        int ink = 0;
        for (int y = 594; y < 640; y += 2) {
            for (int x = 0; x < 960; x += 2) {
                const std::vector<int> c = pixelAt(picture, x, y);
                const bool edge = x < 40 || x >= 920;
                dark += edge && c[0] < 50 && c[1] < 50 && c[2] < 50 ? 1 : 0;
                ink += !edge && c[0] > 180 && c[1] > 180 && c[2] > 180 ? 1 : 0;
            }
        }
        EXPECT_EQ(dark, 2 * 20 * 23) << "the caption band's dark ends";
        EXPECT_GT(ink, 100) << "the caption's letters";
    }
    // Each scene shows something of its own below its caption: a fiftieth of the picture at least.
    for (size_t i = 0; i + 1 < pictures.size(); ++i) {
        for (size_t j = i + 1; j < pictures.size(); ++j) {
            int differing = 0;
            for (int y = 0; y < 590; y += 4) {
                for (int x = 0; x < 960; x += 4) {
                    const std::vector<int> a = pixelAt(pictures[i], x, y);
                    const std::vector<int> b = pixelAt(pictures[j], x, y);
                    differing += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 48 ? 1 : 0;
                }
            }
            EXPECT_GT(differing, 240 * 147 / 50) << kScenes[i] << " and " << kScenes[j] << " look alike";
        }
    }
    // No text runs past the frame: the columns along the left and right edges below the caption
    // hold no letters (light pixels), in any picture.
    for (size_t i = 0; i < pictures.size(); ++i) {
        int light = 0;
        for (int y = 0; y < 590; ++y) {
            for (int x : {0, 1, 2, 957, 958, 959}) {
                const std::vector<int> c = pixelAt(pictures[i], x, y);
                light += c[0] > 170 && c[1] > 170 && c[2] > 170 ? 1 : 0;
            }
        }
        EXPECT_EQ(0, light) << kScenes[i] << ": light pixels along the side edges, text past the frame";
    }
    // Each named subject is drawn at a size a person reads: within its place, a fair share of
    // the pixels differ from the scene's backdrop.
    struct Subject
    {
        size_t scene;
        const char* name;
        int left, bottom, right, top; // design coordinates
        int percent;                  // of the place at least
    };
    const Subject subjects[] = {
        {1, "the loading bar's filled part, left of its track", 490, 176, 590, 200, 50},
        {3, "the particle effect, above its name", 690, 130, 830, 260, 4},
        {4, "the snapshot", 40, 30, 320, 210, 6},
        {4, "the immediate primitives' ring", 430, 80, 530, 180, 2},
        {5, "the tile map", 20, 400, 440, 540, 80},
        {5, "the armature", 540, 390, 700, 560, 15},
        {5, "the skeleton", 820, 360, 920, 560, 15},
        {5, "the 3D models", 40, 90, 340, 300, 15},
        {5, "the physics toy", 600, 0, 820, 240, 30},
    };
    for (const Subject& subject : subjects) {
        const lyra::Image& picture = pictures[subject.scene];
        // The backdrop, where nothing stands in any scene: just below the caption band's left end.
        const std::vector<int> back = pixelAt(picture, 2, 585);
        int differing = 0;
        int all = 0;
        for (int y = subject.bottom; y < subject.top; y += 2) {
            for (int x = subject.left; x < subject.right; x += 2) {
                const std::vector<int> c = pixelAt(picture, x, y);
                differing += std::abs(c[0] - back[0]) + std::abs(c[1] - back[1]) + std::abs(c[2] - back[2]) > 40 ? 1 : 0;
                ++all;
            }
        }
        EXPECT_GE(differing * 100, subject.percent * all)
            << kScenes[subject.scene] << ": " << subject.name << " covers " << differing << " of " << all;
    }
    // The loading bar shows its real state: at 40 % its filled part stops short of the track's end.
    {
        const std::vector<int> back = pixelAt(pictures[1], 2, 585);
        const std::vector<int> end = pixelAt(pictures[1], 780, 188);
        EXPECT_LT(end[1], 120) << "the loading bar's far end looks filled";
        EXPECT_LT(std::abs(end[0] - back[0]) + std::abs(end[1] - back[1]) + std::abs(end[2] - back[2]), 60);
    }

    // The ring drawn by a script's draw handler goes where its node goes: in the transition it
    // leaves its place with the rest of its scene. (Its light blue is the ring's alone.)
    {
        lyra::Image sliding;
        ASSERT_TRUE(sliding.initWithImageFileThreadSafe(scratch / "out/frame_000470.png"));
        int ring = 0;
        for (int y = 70; y < 190; ++y) {
            for (int x = 420; x < 540; ++x) {
                const std::vector<int> c = pixelAt(sliding, x, y);
                ring += c[0] >= 110 && c[0] <= 200 && c[1] >= 205 && c[2] >= 225 ? 1 : 0;
            }
        }
        EXPECT_EQ(0, ring) << "the ring stays in place while its scene slides away";
    }

    // The last frame is still out/frame.png.
    lyra::Image last;
    EXPECT_TRUE(last.initWithImageFileThreadSafe(scratch / "out/frame.png"));
}

// A name Runner.capture refuses (outside --out, under a file, not a name, one of the runner's own
// pictures) answers nil and why, is told at the script's line even when the script ignores the
// answer, is named at the end and ends the run with status 4.
TEST(RunnerTour, RunnerCaptureWritesOnlyUnderTheOutputDirectory)
{
    lyra::test::ScratchDir scratch;
    // "shots/one.png" is written in the second frame; the fourth asks for a picture under it.
    const std::filesystem::path bundle = writeConfigBundle(scratch, R"(
function launch()
    ly.Director:getInstance():runWithScene(ly.Scene:create())
    local cases = { { "shots/one.png" }, { "../outside.png" }, { "/tmp/absolute.png" }, { 42 }, { "" },
                    { "shots/../../outside.png" }, { "frame.png" }, { "./frame_000003.png" } }
    for _, case in ipairs(cases) do
        local ok, why = Runner.capture(case[1])
        io.write("capture ", tostring(case[1]), ": ", tostring(ok), " ", tostring(why), "\n")
    end
    local updates = 0
    ly.Director:getInstance():getScheduler():scheduleScriptFunc(function()
        updates = updates + 1
        if updates == 3 then Runner.capture("shots/one.png/under.png") end -- ignored answer
    end, 0, false)
end
)");
    const RunResult run = runRunner(scratch, bundle.string(), 5, "--every 1");
    EXPECT_EQ(4, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("capture shots/one.png: true nil")) << run.out;
    const std::string inLaunch = "lyra: engine message during a script call at [string \"publicscript/gameconfig.lua\"]:7: ";
    struct Refusal
    {
        const char* name;   // as the script gave it
        const char* asked;  // as the end of the run names it
        std::string why;
        std::string told;   // the engine message's place
    };
    const std::string outside = "Runner.capture writes only under the output directory, not '";
    const Refusal refusals[] = {
        {"../outside.png", "../outside.png", outside + "../outside.png'", inLaunch},
        {"/tmp/absolute.png", "/tmp/absolute.png", outside + "/tmp/absolute.png'", inLaunch},
        {"shots/../../outside.png", "shots/../../outside.png", outside + "shots/../../outside.png'", inLaunch},
        {"42", "(a number)", "Runner.capture takes a file name", inLaunch},
        {"", "", outside + "'", inLaunch},
        {"frame.png", "frame.png", "Runner.capture: frame.png is the runner's own picture of the last frame",
         inLaunch},
        {"./frame_000003.png", "./frame_000003.png",
         "Runner.capture: frame_000003.png is a name of the pictures --every writes", inLaunch},
        {nullptr, "shots/one.png/under.png", "Runner.capture: cannot make " + (scratch / "out/shots/one.png"),
         "lyra: engine message during a script call at [string \"publicscript/gameconfig.lua\"]:13: "},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.asked);
        if (r.name) {
            EXPECT_NE(std::string::npos, run.out.find(std::string("capture ") + r.name + ": nil " + r.why)) << run.out;
        }
        EXPECT_NE(std::string::npos, run.err.find(r.told + r.why)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(std::string("\nlyra:   ") + r.asked + " (refused: " + r.why))
            << run.err;
    }
    EXPECT_NE(std::string::npos, run.err.find("lyra: 8 picture(s) the scripts asked for could not be written:"))
        << run.err;
    lyra::Image shot;
    EXPECT_TRUE(shot.initWithImageFileThreadSafe(scratch / "out/shots/one.png"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch / "outside.png")));
    // The runner's own pictures are the frames themselves, not replaced by a script's.
    lyra::Image last;
    lyra::Image third;
    ASSERT_TRUE(last.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    ASSERT_TRUE(third.initWithImageFileThreadSafe(scratch / "out/frame_000003.png"));
}

// The functions of the runner's Runner table are the ones the script reference gives it.
TEST(RunnerTour, TheRunnersTableIsTheOneTheScriptReferenceGives)
{
    lyra::test::ScratchDir scratch;
    const std::filesystem::path bundle = writeConfigBundle(scratch, R"(
function launch()
    ly.Director:getInstance():runWithScene(ly.Scene:create())
    local names = {}
    for name, value in pairs(Runner) do
        if type(value) == "function" then names[#names + 1] = name end
    end
    table.sort(names)
    io.write("runner: ", table.concat(names, " "), "\n")
end
)");
    const RunResult run = runRunner(scratch, bundle.string(), 1);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    // The rows of the reference's "Runner" table, in its section of the runner's own.
    std::ifstream reference(std::string(LYRA_DEMO_BUNDLE) + "/../../docs/script-reference.md");
    ASSERT_TRUE(reference.good());
    std::vector<std::string> documented;
    std::string line;
    bool inSection = false;
    bool inTable = false;
    while (std::getline(reference, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## The runner's table";
            inTable = false;
        } else if (line.rfind("### ", 0) == 0) {
            inTable = inSection && line == "### Runner";
        } else if (inTable && line.rfind("| `", 0) == 0) {
            documented.push_back(line.substr(3, line.find('`', 3) - 3));
        }
    }
    std::sort(documented.begin(), documented.end());
    std::string listed;
    for (const std::string& name : documented) {
        listed += (listed.empty() ? "" : " ") + name;
    }
    EXPECT_FALSE(documented.empty()) << "the reference has a section for the runner's table";
    EXPECT_NE(std::string::npos, run.out.find("runner: " + listed + "\n")) << listed << "\n" << run.out;
}

// Every picture asked of one frame is written: two of the scripts', the periodic one and the
// runner's own last frame; one that cannot be written is named and counted (status 4), and the
// runner's own frame is written or the run fails. The run's last line says why a frame was not drawn.
TEST(RunnerTour, EveryPictureOfTheLastFrameIsWrittenBesideTheRunnersOwn)
{
    lyra::test::ScratchDir scratch;
    // A function scheduled every frame is first called in the second frame: frame 3 is skipped
    // for a zero step, and the third call comes in the fifth and last frame.
    const std::filesystem::path bundle = writeConfigBundle(scratch, R"(
function launch()
    local director = ly.Director:getInstance()
    local scene = ly.Scene:create()
    local label = ly.Label:createWithSystemFont("pictures", "WenQuanYi Micro Hei", 48)
    label:setPosition(480, 320)
    scene:addChild(label)
    director:runWithScene(scene)
    local updates = 0
    director:getScheduler():scheduleScriptFunc(function()
        updates = updates + 1
        if updates == 1 then
            director:setNextDeltaTimeZero(true)
        elseif updates == 3 then
            for _, name in ipairs({ "last/a.png", "last/b.png", "blocked" }) do
                io.write("capture ", name, ": ", tostring(Runner.capture(name)), "\n")
            end
        end
    end, 0, false)
end
)");
    struct Case
    {
        const char* what;
        const char* blocked; // a directory in the way of this picture
        int status;
        const char* lastLine;
    };
    const Case cases[] = {
        {"a script's picture in the way", "out/blocked/in-the-way", 4,
         "lyra: played 5 frames, 4 drawn, 1 frame skipped by the director for a zero time step"},
        {"the runner's own picture in the way", "out/frame.png/in-the-way", 1,
         "last frame NOT written to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(std::filesystem::path(scratch / "out"));
        std::filesystem::create_directories(std::filesystem::path(scratch / c.blocked));
        const RunResult run = runRunner(scratch, bundle.string(), 5, "--every 1");
        EXPECT_EQ(c.status, run.status) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("capture last/b.png: true")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.lastLine)) << run.out;
        // The periodic pictures are numbered by presented frames: the skipped one has none.
        std::vector<std::string> names = {"out/last/a.png", "out/last/b.png", "out/frame_000004.png"};
        if (c.status == 4) {
            names.push_back("out/frame.png");
            EXPECT_NE(std::string::npos, run.err.find("lyra: 1 picture(s) the scripts asked for could not be "
                                                      "written:\nlyra:   " +
                                                      (scratch / "out/blocked") + "\n"))
                << run.err;
        } else {
            EXPECT_EQ(std::string::npos, run.err.find("could not be written")) << run.err;
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch / "out/frame_000005.png")));
        lyra::Image reference;
        ASSERT_TRUE(reference.initWithImageFileThreadSafe(scratch / "out/frame_000004.png"));
        for (const std::string& name : names) {
            lyra::Image picture;
            ASSERT_TRUE(picture.initWithImageFileThreadSafe(scratch / name)) << name;
            ASSERT_EQ(reference.getDataLen(), picture.getDataLen()) << name;
            EXPECT_TRUE(std::equal(reference.getData(), reference.getData() + reference.getDataLen(),
                                   picture.getData()))
                << name << " is not the last frame";
        }
    }
}

} // namespace

// The game's table views driven by a script through the runner (tests/game/bundles/tables): the
// calling forms and refusals of the five classes, three layers and a stock layer on screen
// dragged by the bundle's input script, and the drawn rows read back from the last frame.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include "platform/Image.h"

#include <sstream>
#include <string>
#include <vector>

namespace game_table_script_test {

std::vector<std::string> gotLines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("got ");
        if (at != std::string::npos) {
            found.push_back(line.substr(at + 4));
        }
    }
    return found;
}

TEST(GameTableScript, ScriptsBuildDragAndQueryTheTableViews)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = std::string(LYRA_TEST_BUNDLES) + "/tables";
    const game::test::RunResult run =
        game::test::runRunner(scratch, bundle, 60, "--input '" + bundle + "/input/play.txt'");
    // It passes nil objects on purpose.
    game::test::expectOnlyEngineMessagesCounted(run.status, run.out + run.err);

    const std::vector<std::string> expected = {
        // A nil data source is refused: nothing is made.
        "view nil source 0 0",
        "empty layer TableViewNLayer nil",
        // Four arguments: adjust false; the array can only be nil, so no cells.
        "four arguments ly.TableViewN 0",
        "zero cells 0",
        "A view ly.LYTableViewEx true",
        // The layer that serves as data source and delegate comes back whole.
        "A serves TableViewExLayer true true",
        "A cells 8 60 480 60",
        // nil view of tableCellAtIndex, nil area, nil touch: refused, nothing answered.
        "A refusals 0 0 0",
        "A number select 3",
        "A cell select 2",
        "A string select 2",
        "A adjust animates true",
        // The default offset 5 beside a view 200 wide: 200 - 8 - 5.
        "A slider x 187",
        "A nil slider true",
        "A slider kept true",
        "B cells true 1000 1000",
        "C view true ly.TableViewN 0 650",
        "C rect 0 0 150 120",
        "D handlers true 0",
        // The drag up ends a little past row 2: the step moves on to row 3, centred.
        "A selections select 3 2",
        "A selected 3",
        "C grew true",
        "D scrolled true",
    };
    EXPECT_EQ(expected, gotLines(run.out)) << run.out << run.err;

    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    ASSERT_EQ(960, frame.getWidth());
    ASSERT_EQ(640, frame.getHeight());
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (960u * 640u);
    auto at = [&](int x, int y) {
        const unsigned char* p = frame.getData() + (static_cast<size_t>(639 - y) * 960 + x) * bytes;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // List A, top-down: row 3 (yellow) centred in the view (design y 290..350), row 2 (blue)
    // above it, row 4 (red) below; nothing drawn outside the view.
    const struct
    {
        int y;
        std::vector<int> colour;
    } rows[] = {{320, {255, 255, 0}}, {380, {0, 0, 255}}, {260, {255, 0, 0}}, {460, {0, 0, 0}}, {180, {0, 0, 0}}};
    for (const auto& row : rows) {
        const std::vector<int> c = at(140, row.y);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(c[i], row.colour[i], 10) << "list A at y " << row.y;
        }
    }
    // List C's cells are blue, list B's green.
    EXPECT_GT(at(500, 320)[2], 200);
    EXPECT_GT(at(480, 540)[1], 200);
}

} // namespace game_table_script_test

namespace game_table_script_test {

TEST(GameTableScript, TheDemoListSnapsItsSelectionToTheCentre)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = LYRA_DEMO_BUNDLE;
    const game::test::RunResult run =
        game::test::runRunner(scratch, bundle, 90, "--input '" + bundle + "/input/list.txt'");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find("demo: list") != std::string::npos) {
            lines.push_back(line);
        }
    }
    // The first item is selected as it is placed; the drag to the left ends nearer the second.
    const std::vector<std::string> expected = {
        "demo: list selection {name=select, idx=0, cell=ly.TableViewCell}",
        "demo: list: 8 items in an extended table layer, adjust mode, view ly.LYTableViewEx, selected 0",
        "demo: list selection {name=select, idx=1, oldidx=0, cell=ly.TableViewCell}",
    };
    EXPECT_EQ(expected, lines) << run.out;

    // The second item (green, 60 wide) sits in the middle of the view (design x 600..780).
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (960u * 640u);
    auto at = [&](int x, int y) {
        const unsigned char* p = frame.getData() + (static_cast<size_t>(639 - y) * 960 + x) * bytes;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (int x : {664, 716}) {
        const std::vector<int> c = at(x, 22);
        EXPECT_TRUE(c[1] > 120 && c[0] < 100 && c[2] < 110) << "x " << x << ": " << c[0] << "," << c[1] << "," << c[2];
    }
}

} // namespace game_table_script_test

// GUI files written by the tests, read in the JSON form and as the writer's binary twin:
// version rule, design sizes, the parent-anchor shift, defaults per reader and per layout,
// the legacy reader, bad files, equal trees and pixels for both forms, clipping and touches.
#include "studio/StudioTestSupport.h"

#include "base/Log.h"

#include <sstream>

#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/ActionManagerEx.h"
#include "platform/FileUtils.h"
#include "ui/UIButton.h"
#include "ui/UICheckBox.h"
#include "ui/UIHelper.h"
#include "ui/UIImageView.h"
#include "ui/UILayout.h"
#include "ui/UIListView.h"
#include "ui/UILoadingBar.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"
#include "ui/UISlider.h"
#include "ui/UIText.h"
#include "ui/UITextAtlas.h"
#include "ui/UITextField.h"

namespace lyra::test {
namespace {

using lystudio::GUIReader;

// The tests write layouts as JSON text, read them directly or after conversion to the binary form,
// and inspect the widgets or a drawn frame. This helper puts a widget tree behind a head of other
// members; the head may not be empty, as a comma follows it. The version in the head decides
// between the legacy and the current reader. Pictures must be written to the test's directory
// before the layout that names them is read. The reader, frame cache and search paths are shared
// singletons, so the test that adds a search path restores the old list.
std::string screen(const std::string& tree, const std::string& head = R"("version": "0.3.0.0")")
{
    return "{" + head + R"(, "widgetTree": )" + tree + "}";
}

class GUIReaderTest : public StudioTest
{
protected:
    // The layout is read by its full path, so pictures written to the same directory are found
    // beside it. A null from the reader is passed on, so callers that expect a tree assert it
    // first.
    ui::Widget* json(const std::string& name, const std::string& text)
    {
        writeText(name, text);
        return GUIReader::getInstance()->widgetFromJsonFile((dir + "/" + name).c_str());
    }
    // Takes the same JSON text as json(), but has writeTwin convert it and reads the binary file
    // whose path that returns. One text can thus drive both forms.
    ui::Widget* binary(const std::string& stem, const std::string& text)
    {
        return GUIReader::getInstance()->widgetFromBinaryFile(writeTwin(stem, text).c_str());
    }
    // Searches the tree by name and casts the hit. A missing name and a widget of another class
    // both give null, so a test that dereferences the result at once relies on both being right.
    template <class T> T* find(ui::Widget* root, const char* name)
    {
        return dynamic_cast<T*>(ui::Helper::seekWidgetByName(root, name));
    }
};

TEST_F(GUIReaderTest, VersionNumbers)
{
    struct Case
    {
        const char* text;
        int number;
    };
    for (const Case& c : {Case{"1.0.0.0", 1000}, Case{"0.3.0.0", 300}, Case{"0.2.4.0", 240}, Case{"0.2.5.0", 250},
                          Case{"0.2.4.9", 249}, Case{"0.3.0", 0}, Case{"1.2.3", 0}, Case{"9999999999.0.0.0", INT_MAX}}) {
        EXPECT_EQ(GUIReader::getInstance()->getVersionInteger(c.text), c.number) << c.text;
    }
}

TEST_F(GUIReaderTest, VersionPicksTheReader)
{
    // The legacy reader knows "TextButton" but not "Button"-less "Layout"; the current one
    // knows "Layout".
    const std::string tree = R"({"classname": "Layout", "options": {"width": 5, "height": 5}})";
    EXPECT_NE(json("v300.json", screen(tree)), nullptr);
    EXPECT_NE(json("v250.json", screen(tree, R"("version": "0.2.5.0")")), nullptr);
    EXPECT_EQ(json("v249.json", screen(tree, R"("version": "0.2.4.9")")), nullptr);
    // Without a version the file is handled like an old one. The empty texture list is there only
    // to fill the head, since screen() puts a comma behind it.
    EXPECT_EQ(json("none.json", screen(tree, R"("textures": [])")), nullptr);
    const std::string legacy = R"({"classname": "Panel", "options": {"width": 5, "height": 5}})";
    EXPECT_NE(json("legacy.json", screen(legacy, R"("version": "0.2.4.9")")), nullptr);
}

// The null cases fail at different steps: opening the file, parsing it, finding the tree, finding
// a reader for the class, and binding the binary container. The last layout is odd but readable,
// so it must give a widget.
TEST_F(GUIReaderTest, BadFilesGiveNull)
{
    EXPECT_EQ(GUIReader::getInstance()->widgetFromJsonFile((dir + "/missing.json").c_str()), nullptr);
    EXPECT_EQ(GUIReader::getInstance()->widgetFromBinaryFile((dir + "/missing.lsb").c_str()), nullptr);
    EXPECT_EQ(json("broken.json", R"({"version": "0.3.0.0", "widgetTree": {"classname": "Layout")"), nullptr);
    EXPECT_EQ(json("nullroot.json", screen("null")), nullptr);
    EXPECT_EQ(json("unknown.json", screen(R"({"classname": "Nothing", "options": {}})")), nullptr);
    EXPECT_EQ(json("wrongkinds.json", R"([1, 2, 3])"), nullptr);
    writeText("empty.lsb", "");
    EXPECT_EQ(GUIReader::getInstance()->widgetFromBinaryFile((dir + "/empty.lsb").c_str()), nullptr);
    // 200 bytes are more than the container's 88-byte header, so this file cannot be refused for
    // its length alone, unlike the empty one.
    writeText("garbage.lsb", std::string(200, 'x'));
    EXPECT_EQ(GUIReader::getInstance()->widgetFromBinaryFile((dir + "/garbage.lsb").c_str()), nullptr);
    // Members of the wrong kind read as their defaults.
    ui::Widget* odd = json("odd.json", screen(R"({"classname": "Layout", "options": {"width": "wide", "name": 5,
        "tag": [1], "layoutParameter": 3, "scaleX": {}}, "children": {"not": "an array"}})"));
    ASSERT_NE(odd, nullptr);
    // 5 is not a string and [1] is not a number, so name and tag fall back to "default" and 0, and
    // the object given as scaleX leaves the scale at 1. The "children" object is no array, yet the
    // root still loads.
    EXPECT_EQ(odd->getName(), "default");
    EXPECT_EQ(odd->getTag(), 0);
    EXPECT_FLOAT_EQ(odd->getScaleX(), 1.0f);
}

TEST_F(GUIReaderTest, OldBinaryFilesAreRefusedWithTheMessage)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 5, "height": 5}})";
    std::vector<std::string> lines;
    // The sink keeps a reference to the local vector, so it has to be taken off before the test
    // ends. It is in place only around the failing read, because the comparison below expects
    // exactly one line.
    setLogSink([&](const char* line) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        lines.push_back(text);
    });
    EXPECT_EQ(binary("old", screen(tree, R"("version": "0.2.4.0")")), nullptr);
    setLogSink(nullptr);
    // A broken file, said in its line rather than raised as an engine assertion.
    EXPECT_TRUE(asserts().empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"file not read: " + dir + "/old.lsb (version \"0.2.4.0\": You current "
                                               "studio doesn't support binary format, please upgrade to the latest "
                                               "version!)"}));
    EXPECT_NE(binary("new", screen(tree)), nullptr);
}

TEST_F(GUIReaderTest, DesignSizesAndZeroSizeRoot)
{
    const std::string zeroRoot = R"({"classname": "Layout", "options": {}})";
    ui::Widget* sized = json("sized.json", screen(zeroRoot, R"("version": "0.3.0.0", "designWidth": 300, "designHeight": 120)"));
    ASSERT_NE(sized, nullptr);
    EXPECT_TRUE(sized->getContentSize().equals(Size(300, 120)));
    const std::string sizedName = dir + "/sized.json";
    // The design size is kept per file and asked for by the same full path that was used for the
    // read.
    EXPECT_TRUE(GUIReader::getInstance()->getFileDesignSize(sizedName.c_str()).equals(Size(300, 120)));

    ui::Widget* unsized = json("unsized.json", screen(zeroRoot));
    ASSERT_NE(unsized, nullptr);
    const std::string unsizedName = dir + "/unsized.json";
    EXPECT_TRUE(GUIReader::getInstance()->getFileDesignSize(unsizedName.c_str()).equals(Size(kViewW, kViewH)));

    const std::string ownSize = R"({"classname": "Layout", "options": {"width": 40, "height": 30}})";
    ui::Widget* own = json("own.json", screen(ownSize, R"("version": "0.3.0.0", "designWidth": 300, "designHeight": 120)"));
    ASSERT_NE(own, nullptr);
    // A root with a size of its own keeps it: 40 by 30 stays, although the file gives a design
    // size too.
    EXPECT_TRUE(own->getContentSize().equals(Size(40, 30)));

    // Design size after the tree in a binary file: the window size is stored and the
    // zero-size root keeps its zero size. (The size is written: a binary reader's pending
    // size carries over from the layout it read before.)
    const std::string late = R"({"version": "0.3.0.0", "widgetTree": {"classname": "Layout", "options": {"width": 0,
        "height": 0}},
        "designWidth": 300, "designHeight": 120})";
    // The text is spelled out because screen() puts its head before the tree, and this case needs
    // the design size behind it. The root stays at (0, 0) and the file reports the view size, not
    // 300 by 120.
    ui::Widget* lateRoot = GUIReader::getInstance()->widgetFromBinaryFile(writeTwin("late", late).c_str());
    ASSERT_NE(lateRoot, nullptr);
    EXPECT_TRUE(lateRoot->getContentSize().equals(Size::ZERO));
    const std::string lateName = dir + "/late.lsb";
    EXPECT_TRUE(GUIReader::getInstance()->getFileDesignSize(lateName.c_str()).equals(Size(kViewW, kViewH)));
}

// The shift is the parent's size times its anchor: 0.5 × 100 + 1 = 51 and 0.5 × 40 + 2 = 22. A
// child of a panel keeps its position as written, though size and anchor are the same, so the
// parent's class decides. The image view sets ignoreSize to false to hold its 100 by 40 without a
// picture.
TEST_F(GUIReaderTest, ChildrenOfPlainWidgetsShiftByTheAnchor)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 200, "height": 160}, "children": [
      {"classname": "ImageView", "options": {"name": "plain", "width": 100, "height": 40, "ignoreSize": false,
        "anchorPointX": 0.5, "anchorPointY": 0.5},
       "children": [{"classname": "Button", "options": {"name": "inPlain", "x": 1, "y": 2}}]},
      {"classname": "Layout", "options": {"name": "panel", "width": 100, "height": 40,
        "anchorPointX": 0.5, "anchorPointY": 0.5},
       "children": [{"classname": "Button", "options": {"name": "inPanel", "x": 1, "y": 2}}]}]})";
    for (bool bin : {false, true}) {
        SCOPED_TRACE(bin ? "binary" : "json");
        ui::Widget* root = bin ? binary("anchors", screen(tree)) : json("anchors.json", screen(tree));
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(find<ui::Button>(root, "inPlain")->getPosition().equals(Vec2(51, 22)));
        EXPECT_TRUE(find<ui::Button>(root, "inPanel")->getPosition().equals(Vec2(1, 2)));
    }
}

// Runs the common option rules on buttons. The first two have no usable name, so they are fetched
// by tag. The two forms part on an empty name, which JSON keeps as "" and the binary reader turns
// into "default".
TEST_F(GUIReaderTest, GeneralPropertyRules)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "Button", "options": {"tag": 4}},
      {"classname": "Button", "options": {"name": "", "tag": 5, "anchorPointX": 0}},
      {"classname": "Button", "options": {"name": "one", "touchAble": 1}},
      {"classname": "Button", "options": {"name": "word", "touchAble": "true"}},
      {"classname": "Button", "options": {"name": "param", "layoutParameter": {"type": 3, "marginLeft": 9}}},
      {"classname": "Button", "options": {"name": "linear", "layoutParameter": {"type": 1, "gravity": 2, "marginLeft": 9}}}]})";
    ui::Widget* j = json("general.json", screen(tree));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->getChildByTag(4)->getName(), "default");
    auto* emptyName = static_cast<ui::Widget*>(j->getChildByTag(5));
    EXPECT_EQ(emptyName->getName(), "");
    EXPECT_FLOAT_EQ(emptyName->getAnchorPoint().x, 0.0f);
    EXPECT_FLOAT_EQ(emptyName->getAnchorPoint().y, 0.5f) << "the other anchor stays";
    // Type 3 gives no layout parameter at all, so its margin is dropped with it; type 1 gives one
    // that carries the margin of 9.
    EXPECT_EQ(find<ui::Widget>(j, "param")->getLayoutParameter(), nullptr);
    ASSERT_NE(find<ui::Widget>(j, "linear")->getLayoutParameter(), nullptr);
    EXPECT_FLOAT_EQ(find<ui::Widget>(j, "linear")->getLayoutParameter()->getMargin().left, 9.0f);

    ui::Widget* b = binary("general", screen(tree));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<ui::Widget*>(b->getChildByTag(5))->getName(), "default") << "empty binary name";
    EXPECT_TRUE(find<ui::Widget>(b, "one")->isTouchEnabled());
    EXPECT_FALSE(find<ui::Widget>(b, "word")->isTouchEnabled());
    EXPECT_EQ(find<ui::Widget>(b, "param")->getLayoutParameter(), nullptr);
}

// The children give little more than a name, so what the getters return comes from the readers.
// The same tree is read in both forms because the JSON reader fills in values of its own where the
// binary reader leaves the slider and the bar as they are.
TEST_F(GUIReaderTest, ReaderDefaultsForJsonAndBinary)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "Button", "options": {"name": "button"}},
      {"classname": "Text", "options": {"name": "text"}},
      {"classname": "Slider", "options": {"name": "slider", "scale9Enable": true}},
      {"classname": "LoadingBar", "options": {"name": "bar"}},
      {"classname": "TextField", "options": {"name": "field"}},
      {"classname": "TextField", "options": {"name": "limited", "maxLength": 5, "maxLengthEnable": false}}]})";
    ui::Widget* j = json("defaults.json", screen(tree));
    ASSERT_NE(j, nullptr);
    EXPECT_FLOAT_EQ(find<ui::Button>(j, "button")->getTitleFontSize(), 14.0f);
    EXPECT_EQ(find<ui::Button>(j, "button")->getTitleFontName(), "微软雅黑");
    EXPECT_EQ(find<ui::Text>(j, "text")->getFontSize(), 20);
    EXPECT_EQ(find<ui::Text>(j, "text")->getString(), "Text Label");
    // 290 is the JSON reader's own width for a slider with scale9Enable set; in the binary form
    // the same slider stays 0 wide.
    EXPECT_FLOAT_EQ(find<ui::Slider>(j, "slider")->getContentSize().width, 290.0f);
    EXPECT_FLOAT_EQ(find<ui::LoadingBar>(j, "bar")->getPercent(), 100.0f);
    EXPECT_EQ(find<ui::TextField>(j, "field")->getStringValue(), "Text Tield");
    // With maxLengthEnable false the JSON reader does not pass on the 5. The binary reader stores
    // the 5 and leaves the limit switched off, so both getters are checked there.
    EXPECT_NE(find<ui::TextField>(j, "limited")->getMaxLength(), 5);

    ui::Widget* b = binary("defaults", screen(tree));
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(find<ui::Slider>(b, "slider")->getContentSize().width, 0.0f);
    EXPECT_FLOAT_EQ(find<ui::LoadingBar>(b, "bar")->getPercent(), ui::LoadingBar::create()->getPercent())
        << "keeps the bar's own percent";
    EXPECT_EQ(find<ui::TextField>(b, "limited")->getMaxLength(), 5);
    EXPECT_FALSE(find<ui::TextField>(b, "limited")->isMaxLengthEnabled());
}

TEST_F(GUIReaderTest, LayoutDefaults)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}})";
    auto* panel = dynamic_cast<ui::Layout*>(json("panel.json", screen(tree)));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->getBackGroundColor() == Color3B(150, 200, 255));
    EXPECT_TRUE(panel->getBackGroundStartColor() == Color3B(255, 255, 255));
    EXPECT_TRUE(panel->getBackGroundEndColor() == Color3B(150, 200, 255));
    EXPECT_EQ(panel->getBackGroundColorType(), ui::Layout::BackGroundColorType::SOLID);
    EXPECT_EQ(panel->getBackGroundColorOpacity(), 100);
    EXPECT_TRUE(panel->getBackGroundColorVector().equals(Vec2(0.0f, -0.5f)));

    auto* legacy = dynamic_cast<ui::Layout*>(
        json("legacy-panel.json", screen(R"({"classname": "Panel", "options": {"width": 10, "height": 10}})",
                                         R"("version": "0.2.0.0")")));
    ASSERT_NE(legacy, nullptr);
    EXPECT_TRUE(legacy->getBackGroundColor() == Color3B(0, 0, 0));
    EXPECT_EQ(legacy->getBackGroundColorOpacity(), 0);
}

// The options colorR, colorG, colorB and opacity are the general tint, apart from the bgColor
// options. The panel hands them to its background image as well, and the values can be asked for
// even though no image is loaded here.
TEST_F(GUIReaderTest, PanelColourTintsItsBackgroundImageToo)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10, "colorR": 10,
        "colorG": 20, "colorB": 30, "opacity": 40}})";
    auto* panel = dynamic_cast<ui::Layout*>(json("tint.json", screen(tree)));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->getColor() == Color3B(10, 20, 30));
    EXPECT_TRUE(panel->getBackGroundImageColor() == Color3B(10, 20, 30));
    EXPECT_EQ(panel->getBackGroundImageOpacity(), 40);
}

TEST_F(GUIReaderTest, TextAtlasItemsAndFontKinds)
{
    // 240 × 32 pixels of four bytes each, all opaque white. At 24 to an item the map has ten
    // cells, enough for the digits from "0" on.
    Bytes rgba(240 * 32 * 4, 255);
    writePNG("digits.png", 240, 32, rgba);
    // The current reader loads a character map only from a local file.
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "TextAtlas", "options": {"name": "local", "stringValue": "12", "itemWidth": 24, "itemHeight": 32,
        "startCharMap": "0", "charMapFileData": {"path": "digits.png", "plistFile": "", "resourceType": 0}}},
      {"classname": "TextAtlas", "options": {"name": "frame", "stringValue": "12", "itemWidth": 24, "itemHeight": 32,
        "startCharMap": "0", "charMapFileData": {"path": "digits.png", "plistFile": "", "resourceType": 1}}}]})";
    for (bool bin : {false, true}) {
        SCOPED_TRACE(bin ? "binary" : "json");
        ui::Widget* root = bin ? binary("atlas", screen(tree)) : json("atlas.json", screen(tree));
        ASSERT_NE(root, nullptr);
        // Two characters of 24 each make 48. The atlas marked with resource type 1 gets no
        // character map, so it has nothing to lay out and stays 0 wide.
        EXPECT_FLOAT_EQ(find<ui::TextAtlas>(root, "local")->getVirtualRendererSize().width, 48.0f);
        EXPECT_FLOAT_EQ(find<ui::TextAtlas>(root, "frame")->getVirtualRendererSize().width, 0.0f);
    }
    // A legacy atlas divides its item size by the content scale factor.
    const std::string legacy = R"({"classname": "Panel", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "LabelAtlas", "options": {"name": "old", "stringValue": "12", "charMapFile": "digits.png",
        "itemWidth": 24, "itemHeight": 32, "startCharMap": "0"}}]})";
    // The scale factor belongs to the shared director. It is 2 only while the file is read, and is
    // put back before the assertion, which could leave the test early.
    const float scale = director->getContentScaleFactor();
    director->setContentScaleFactor(2.0f);
    ui::Widget* old = json("legacy-atlas.json", screen(legacy, R"("version": "0.2.0.0")"));
    director->setContentScaleFactor(scale);
    ASSERT_NE(old, nullptr);
    EXPECT_FLOAT_EQ(find<ui::TextAtlas>(old, "old")->getVirtualRendererSize().width, 24.0f) << "two items 12 wide";
}

TEST_F(GUIReaderTest, ShortBinaryTextureReferenceCountsAsALocalFile)
{
    writeSquare("red.png", 8, 255, 0, 0);
    // Only the path: the resource type, read by position as the third member, is absent.
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "ImageView", "options": {"name": "image", "ignoreSize": true, "fileNameData": {"path": "red.png"}}}]})";
    ui::Widget* root = binary("short", screen(tree));
    ASSERT_NE(root, nullptr);
    // With ignoreSize true the image takes the size of its picture, so 8 by 8 shows that the file
    // was loaded although the resource type was missing.
    EXPECT_TRUE(find<ui::ImageView>(root, "image")->getContentSize().equals(Size(8, 8)));
}

TEST_F(GUIReaderTest, DeepTreesAreCutAtTheDepthLimit)
{
    std::string tree = R"({"classname": "Layout", "options": {"name": "leaf"}})";
    // Wraps the leaf from the inside out, which puts it at level 41. The checks hold only while
    // the depth limit is 40 or less; a higher limit needs more rounds here.
    for (int i = 0; i < 40; ++i) {
        tree = R"({"classname": "Layout", "options": {}, "children": [)" + tree + "]}";
    }
    for (bool bin : {false, true}) {
        if (bin) {
            // The container holds the same tree; the writer walks it breadth first.
            ui::Widget* root = binary("deep", screen(tree));
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(ui::Helper::seekWidgetByName(root, "leaf"), nullptr);
            continue;
        }
        ui::Widget* root = json("deep.json", screen(tree));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(ui::Helper::seekWidgetByName(root, "leaf"), nullptr);
        int depth = 0;
        // Follows the first child down from the root. The root is level 1 and is not counted, so a
        // tree cut at N levels gives N - 1 steps.
        for (Node* node = root; !node->getChildren().empty(); node = node->getChildren().at(0)) {
            ++depth;
        }
        EXPECT_EQ(depth, lystudio::WidgetPropertiesReader::kMaxWidgetDepth - 1);
    }
}

// The first text reports the full path because a file of that name exists beside the layout; the
// file's content plays no part in this check. The second name has no such file and is kept as
// written.
TEST_F(GUIReaderTest, FontFileBesideTheLayoutWinsOverTheName)
{
    writeText("face.ttf", "not really a font");
    const std::string tree = R"({"classname": "Layout", "options": {"width": 10, "height": 10}, "children": [
      {"classname": "Text", "options": {"name": "file", "fontName": "face.ttf"}},
      {"classname": "Text", "options": {"name": "system", "fontName": "WenQuanYi Micro Hei"}}]})";
    for (bool bin : {false, true}) {
        ui::Widget* root = bin ? binary("fonts", screen(tree)) : json("fonts.json", screen(tree));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(find<ui::Text>(root, "file")->getFontName(), dir + "/face.ttf");
        EXPECT_EQ(find<ui::Text>(root, "system")->getFontName(), "WenQuanYi Micro Hei");
    }
}

TEST_F(GUIReaderTest, LegacyClassesAndTextures)
{
    writeSquare("n.png", 8, 255, 0, 0);
    const std::string tree = R"({"classname": "Panel", "options": {"width": 100, "height": 100}, "children": [
      {"classname": "TextButton", "options": {"name": "button", "normal": "n.png", "pressed": "n.png", "disabled": "",
        "x": 10, "y": 10}, "children": [{"classname": "Label", "options": {"name": "inner", "x": 3, "y": 4}}]},
      {"classname": "ListView", "options": {"name": "list"}},
      {"classname": "PageView", "options": {"name": "pages"}}]})";
    ui::Widget* root = json("legacy.json", screen(tree, R"("version": "0.2.0.0")"));
    ASSERT_NE(root, nullptr);
    auto* button = find<ui::Button>(root, "button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1) << "no widget for list or page views";
    EXPECT_TRUE(find<ui::Text>(root, "inner")->getPosition().equals(Vec2(3, 4))) << "plain child, no shift";
    EXPECT_TRUE(button->getContentSize().equals(Size(8, 8))) << "normal texture from the layout's directory";
}

// Every key written, so that the JSON and binary forms must agree exactly. Texture references
// keep the editor's member order (path, plist file, resource type): the binary form reads them
// by position.
std::string fullScreen()
{
    // Writes the options shared by the widgets of this screen. The colour members come in as text
    // without a comma of their own, and what the caller appends must start with one. The anchor is
    // 0.5 on both axes, so x and y give the centre: the root at (100, 80) with 200 by 160 reaches
    // from (0, 0) to (200, 160).
    auto general = [](const std::string& name, int tag, int x, int y, int w, int h, const std::string& colour) {
        std::ostringstream o;
        o << R"("name": ")" << name << R"(", "tag": )" << tag << R"(, "actiontag": )" << tag
          << R"(, "x": )" << x << R"(, "y": )" << y << R"(, "width": )" << w << R"(, "height": )" << h
          << R"(, "ignoreSize": false, "sizeType": 0, "positionType": 0, "sizePercentX": 0, "sizePercentY": 0,
          "positionPercentX": 0, "positionPercentY": 0, "touchAble": true, "scaleX": 1, "scaleY": 1,
          "rotation": 0, "visible": true, "ZOrder": 0, "opacity": 255, "flipX": false, "flipY": false,
          "anchorPointX": 0.5, "anchorPointY": 0.5, )"
          << colour;
        return o.str();
    };
    const std::string white = R"("colorR": 255, "colorG": 255, "colorB": 255)";
    auto tex = [](const std::string& file) { return R"({"path": ")" + file + R"(", "plistFile": "", "resourceType": 0})"; };
    return R"({"version": "0.3.0.0", "designWidth": 200, "designHeight": 160, "textures": [],
  "widgetTree": {"classname": "Panel", "options": {)" + general("root", 1, 100, 80, 200, 160, white) +
           R"(, "adaptScreen": false, "clipAble": false, "backGroundScale9Enable": false, "bgColorR": 20,
      "bgColorG": 30, "bgColorB": 40, "bgStartColorR": 0, "bgStartColorG": 0, "bgStartColorB": 0, "bgEndColorR": 0,
      "bgEndColorG": 0, "bgEndColorB": 0, "vectorX": 0, "vectorY": -0.5, "bgColorOpacity": 255, "colorType": 1,
      "layoutType": 0, "capInsetsX": 0, "capInsetsY": 0, "capInsetsWidth": 0, "capInsetsHeight": 0},
    "children": [
      {"classname": "Button", "options": {)" + general("ok", 2, 40, 40, 40, 40, white) +
           R"(, "scale9Enable": true, "normalData": )" + tex("red.png") + R"(, "pressedData": )" + tex("green.png") +
           R"(, "disabledData": )" + tex("red.png") + R"(, "capInsetsX": 2, "capInsetsY": 2, "capInsetsWidth": 4,
        "capInsetsHeight": 4, "scale9Width": 40, "scale9Height": 40, "text": "", "textColorR": 255,
        "textColorG": 255, "textColorB": 255, "fontSize": 14, "fontName": "WenQuanYi Micro Hei"}, "children": []},
      {"classname": "ImageView", "options": {)" + general("image", 3, 120, 40, 16, 16, R"("colorR": 255, "colorG": 128, "colorB": 255)") +
           R"(, "fileNameData": )" + tex("green.png") + R"(, "scale9Enable": false}, "children": []},
      {"classname": "Panel", "options": {)" + general("box", 4, 150, 120, 30, 20, white) +
           R"(, "adaptScreen": false, "clipAble": true, "backGroundScale9Enable": false, "bgColorR": 200,
        "bgColorG": 100, "bgColorB": 0, "bgStartColorR": 0, "bgStartColorG": 0, "bgStartColorB": 0,
        "bgEndColorR": 0, "bgEndColorG": 0, "bgEndColorB": 0, "vectorX": 0, "vectorY": -0.5,
        "bgColorOpacity": 255, "colorType": 1, "layoutType": 0, "capInsetsX": 0, "capInsetsY": 0,
        "capInsetsWidth": 0, "capInsetsHeight": 0}, "children": []},
      {"classname": "LoadingBar", "options": {)" + general("bar", 5, 60, 130, 16, 16, white) +
           R"(, "textureData": )" + tex("red.png") + R"(, "scale9Enable": false, "capInsetsX": 0, "capInsetsY": 0,
        "capInsetsWidth": 0, "capInsetsHeight": 0, "direction": 0, "percent": 50}, "children": []},
      {"classname": "CheckBox", "options": {)" + general("check", 6, 20, 130, 16, 16, white) +
           R"(, "backGroundBoxData": )" + tex("green.png") + R"(, "backGroundBoxSelectedData": )" + tex("green.png") +
           R"(, "frontCrossData": )" + tex("red.png") + R"(, "backGroundBoxDisabledData": )" + tex("green.png") +
           R"(, "frontCrossDisabledData": )" + tex("red.png") + R"(}, "children": []}
    ]}})";
}

// Class, name, tag, size, position and colour of every widget, depth first.
void describe(Node* node, std::ostringstream& out)
{
    // A node that is no widget gets no line, but its children are still visited, so a widget under
    // a plain node is not missed. The button's line, for instance, holds "ok 2 40x40 @40,40" after
    // the class name.
    if (auto* widget = dynamic_cast<ui::Widget*>(node)) {
        const Color3B c = widget->getColor();
        out << widget->getDescription() << " " << widget->getName() << " " << widget->getTag() << " "
            << widget->getContentSize().width << "x" << widget->getContentSize().height << " @"
            << widget->getPosition().x << "," << widget->getPosition().y << " #" << int(c.r) << "," << int(c.g)
            << "," << int(c.b) << " o" << int(widget->getOpacity()) << "\n";
    }
    for (Node* child : node->getChildren()) {
        describe(child, out);
    }
}

TEST_F(GUIReaderTest, JsonScreenAndBinaryTwinGiveEqualTreesAndPixels)
{
    writeSquare("red.png", 8, 255, 0, 0);
    writeSquare("green.png", 8, 0, 255, 0);
    const std::string text = fullScreen();
    std::vector<std::string> trees;
    std::vector<std::vector<uint8_t>> frames;
    // Form 0 is the JSON file, 1 the stored binary and 2 the compressed one. The binary forms have
    // different stems, so neither file replaces the other.
    for (int form = 0; form < 3; ++form) {
        ui::Widget* root = form == 0 ? json("full.json", text)
                                     : GUIReader::getInstance()->widgetFromBinaryFile(
                                           writeTwin(form == 1 ? "full" : "fullz", text, form == 2).c_str());
        ASSERT_NE(root, nullptr) << form;
        std::ostringstream tree;
        // Taken before the root joins the scene, so the text shows what the reader built and not
        // what a frame changed.
        describe(root, tree);
        trees.push_back(tree.str());
        scene->addChild(root);
        frames.push_back(drawFrame());
        // Without this the next form would be drawn together with the last one, and a difference
        // between them could hide.
        root->removeFromParent();
    }
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(trees[0], trees[2]);
    // Three empty descriptions would be equal too; this line shows that the button was read with
    // its name, tag and size.
    EXPECT_NE(trees[0].find("ok 2 40x40"), std::string::npos) << trees[0];
    for (int form = 1; form < 3; ++form) {
        size_t differing = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < kViewH; ++y) {
            for (int x = 0; x < kViewW; ++x) {
                if (at(frames[0], x, y) != at(frames[form], x, y)) {
                    // The post-increment counts each differing pixel but yields 0 just once, so
                    // firstX and firstY keep the first spot for the failure message.
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0u) << "form " << form << " first at " << firstX << "," << firstY;
    }
    // The root panel's colour, the button's red, the tinted image (green times its colour).
    EXPECT_EQ(at(frames[0], 5, 5), (Pixel{20, 30, 40, 255}));
    EXPECT_EQ(at(frames[0], 40, 40), (Pixel{255, 0, 0, 255}));
    // Green (0, 255, 0) times the tint (255, 128, 255) over 255 gives (0, 128, 0).
    EXPECT_EQ(at(frames[0], 120, 40), (Pixel{0, 128, 0, 255}));
}

TEST_F(GUIReaderTest, ClipAblePanelClipsItsContent)
{
    // The inner panel covers 20 to 70 on both axes. Its red child is 150 by 100 and starts at the
    // same corner, so it reaches (170, 120) if nothing cuts it. The panel's own background opacity
    // is 0, so the red seen can only be the child's.
    auto tree = [](bool clip) {
        return std::string(R"({"classname": "Layout", "options": {"width": 200, "height": 160}, "children": [
          {"classname": "Layout", "options": {"name": "clip", "x": 20, "y": 20, "width": 50, "height": 50, "clipAble": )")
               + (clip ? "true" : "false") + R"(, "bgColorOpacity": 0},
           "children": [{"classname": "Layout", "options": {"name": "content", "width": 150, "height": 100,
             "bgColorR": 255, "bgColorG": 0, "bgColorB": 0, "bgColorOpacity": 255, "colorType": 1}}]}]})";
    };
    for (bool clip : {true, false}) {
        for (bool bin : {false, true}) {
            SCOPED_TRACE(std::string(clip ? "clipped" : "open") + (bin ? " binary" : " json"));
            const std::string name = std::string("clip") + (clip ? "1" : "0");
            ui::Widget* root = bin ? binary(name, screen(tree(clip))) : json(name + ".json", screen(tree(clip)));
            ASSERT_NE(root, nullptr);
            // The root panel draws nothing of its own colour here.
            static_cast<ui::Layout*>(root)->setBackGroundColorType(ui::Layout::BackGroundColorType::NONE);
            scene->addChild(root);
            const auto pixels = drawFrame();
            // (40, 40) lies inside the clipping panel and is red either way. (120, 90) lies
            // outside the panel but inside the child, so its red channel is 0 when clipped and 255
            // when open.
            EXPECT_EQ(at(pixels, 40, 40), (Pixel{255, 0, 0, 255}));
            EXPECT_EQ(at(pixels, 120, 90)[0], clip ? 0 : 255);
            root->removeFromParent();
        }
    }
}

TEST_F(GUIReaderTest, InjectedTouchesPressAButtonReadFromTheFile)
{
    writeSquare("red.png", 8, 255, 0, 0);
    const std::string tree = R"({"classname": "Layout", "options": {"width": 200, "height": 160}, "children": [
      {"classname": "Button", "options": {"name": "go", "x": 100, "y": 80, "touchAble": true, "scale9Enable": true,
        "scale9Width": 60, "scale9Height": 30, "normalData": {"path": "red.png", "plistFile": "", "resourceType": 0}}}]})";
    for (bool bin : {false, true}) {
        ui::Widget* root = bin ? binary("touch", screen(tree)) : json("touch.json", screen(tree));
        ASSERT_NE(root, nullptr);
        scene->addChild(root);
        // The listener holds a reference to this vector, which lasts for one round only, so the
        // screen leaves the scene before the round ends.
        std::vector<ui::Widget::TouchEventType> events;
        find<ui::Button>(root, "go")->addTouchEventListener(
            [&events](Ref*, ui::Widget::TouchEventType type) { events.push_back(type); });
        // The button is 60 by 30 around (100, 80), so it covers 70 to 130 across and 65 to 95
        // upwards. The first tap lands on its centre and gives a begin and an end; the second, at
        // (10, 10), misses and must add nothing.
        tap(100, 80);
        tap(10, 10);
        EXPECT_EQ(events, (std::vector<ui::Widget::TouchEventType>{ui::Widget::TouchEventType::BEGAN,
                                                                   ui::Widget::TouchEventType::ENDED}));
        root->removeFromParent();
    }
}

} // namespace
} // namespace lyra::test

namespace lyra::test {
namespace {

// The sheet lists of "textures": beside a JSON layout, and taken as written (through the search
// paths) in a binary one, as the page says.
TEST_F(GUIReaderTest, SheetListsAreBesideAJsonLayoutAndThroughTheSearchPathsInABinaryOne)
{
    // A sheet with a single frame, "dot", an 8 by 8 corner of the picture. The sheet names no
    // picture itself; the one written next shares its stem.
    writeText("sheet.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>frames</key><dict><key>dot</key><dict><key>frame</key><string>{{0,0},{8,8}}</string></dict></dict>
<key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>)");
    writeSquare("sheet.png", 16, 0, 0, 255);
    const std::string text = screen(R"({"classname": "ImageView", "options": {"name": "it",
        "fileNameData": {"path": "dot", "plistFile": "", "resourceType": 1}}})",
                                    R"("version": "0.3.0.0", "textures": ["sheet.plist"])");
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    // The cache must not hold "dot" before a read, or a sheet loaded earlier would pass for one
    // that this read brought in.
    frames->removeSpriteFrames();
    ASSERT_NE(json("sheets.json", text), nullptr);
    EXPECT_NE(frames->getSpriteFrameByName("dot"), nullptr) << "a JSON layout's list, beside the file";
    frames->removeSpriteFrames();
    ASSERT_NE(binary("sheets", text), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("dot"), nullptr) << "a binary layout's list, not beside the file";
    // The search paths are global, so the old list is saved here and set again below; later tests
    // would otherwise look for files in this directory too.
    const std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(dir, true);
    // Reads the very file that binary() wrote above. Only the search paths have changed, so they
    // explain the new result.
    ASSERT_NE(GUIReader::getInstance()->widgetFromBinaryFile((dir + "/sheets.lsb").c_str()), nullptr);
    EXPECT_NE(frames->getSpriteFrameByName("dot"), nullptr) << "but through the search paths";
    FileUtils::getInstance()->setSearchPaths(paths);
    frames->removeSpriteFrames();
}

// Reads one widget of each container class with just a name and a size, so the colours come from
// the class's own defaults. All four cast to a panel, which lets one loop check the common
// background; the scroll and list checks run only where the class has them.
TEST_F(GUIReaderTest, ScrollContainerDefaultsByClass)
{
    struct Case
    {
        const char* classname;
        Color3B background, start, end;
        ui::ScrollView::Direction direction;
    };
    using D = ui::ScrollView::Direction;
    const Case cases[] = {
        {"PageView", Color3B(150, 150, 100), Color3B(255, 255, 255), Color3B(255, 150, 100), D::HORIZONTAL},
        {"ListView", Color3B(150, 150, 255), Color3B(255, 255, 255), Color3B(150, 150, 255), D::HORIZONTAL},
        {"ScrollView", Color3B(255, 150, 100), Color3B(255, 255, 255), Color3B(255, 150, 100), D::VERTICAL},
        {"Layout", Color3B(150, 200, 255), Color3B(255, 255, 255), Color3B(150, 200, 255), D::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        const std::string tree = std::string(R"({"classname": ")") + c.classname
                                 + R"(", "options": {"name": "it", "width": 50, "height": 40}})";
        auto* panel = dynamic_cast<ui::Layout*>(json(std::string(c.classname) + ".json", screen(tree)));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->getBackGroundColor() == c.background);
        EXPECT_TRUE(panel->getBackGroundStartColor() == c.start);
        EXPECT_TRUE(panel->getBackGroundEndColor() == c.end);
        EXPECT_EQ(panel->getBackGroundColorOpacity(), 100);
        auto* scroll = dynamic_cast<ui::ScrollView*>(panel);
        auto* list = dynamic_cast<ui::ListView*>(panel);
        if (scroll && !dynamic_cast<ui::PageView*>(panel)) {
            // The page view reads as a plain panel and keeps its own direction.
            EXPECT_EQ(scroll->getDirection(), list ? D::HORIZONTAL : D::VERTICAL);
            EXPECT_TRUE(scroll->getInnerContainerSize().equals(Size(200, 200)));
            EXPECT_FALSE(scroll->isBounceEnabled());
        }
        if (list) {
            EXPECT_FLOAT_EQ(list->getItemsMargin(), 0.0f);
        }
    }

    // The binary form has no class defaults: absent inner sizes ask for (0, 0), which the
    // scroll view widens to its own size.
    const std::string tree = R"({"classname": "ScrollView", "options": {"name": "it", "width": 50, "height": 40,
        "bounceEnable": 1, "direction": 2}})";
    auto* scroll = dynamic_cast<ui::ScrollView*>(binary("scroll-bare", screen(tree)));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->getInnerContainerSize().equals(Size(50, 40)));
    EXPECT_EQ(scroll->getDirection(), D::HORIZONTAL);
    EXPECT_TRUE(scroll->isBounceEnabled());
    EXPECT_TRUE(scroll->getBackGroundColor() == Color3B(0, 0, 0));
}

// Each container adopts children in its own way. The page view takes only panels, so its three
// children become two pages; the list accepts a button, a text and a panel alike as items; the
// scroll view puts its child into the inner container.
TEST_F(GUIReaderTest, ContainersTakeTheirChildrenAsPagesAndItems)
{
    const std::string tree = R"({"classname": "Layout", "options": {"width": 200, "height": 160}, "children": [
      {"classname": "PageView", "options": {"name": "pages", "width": 80, "height": 60}, "children": [
        {"classname": "Layout", "options": {"name": "page1", "width": 80, "height": 60}},
        {"classname": "Button", "options": {"name": "stray"}},
        {"classname": "Layout", "options": {"name": "page2", "width": 80, "height": 60}}]},
      {"classname": "ListView", "options": {"name": "list", "width": 60, "height": 90, "direction": 1,
        "itemMargin": 4, "innerWidth": 60, "innerHeight": 300}, "children": [
        {"classname": "Button", "options": {"name": "item1", "width": 60, "height": 20}},
        {"classname": "Text", "options": {"name": "item2"}},
        {"classname": "Layout", "options": {"name": "item3", "width": 60, "height": 20}}]},
      {"classname": "ScrollView", "options": {"name": "scroll", "width": 50, "height": 50, "innerWidth": 50,
        "innerHeight": 120}, "children": [{"classname": "Layout", "options": {"name": "inside"}}]}]})";
    for (bool bin : {false, true}) {
        SCOPED_TRACE(bin ? "binary" : "json");
        ui::Widget* root = bin ? binary("containers", screen(tree)) : json("containers.json", screen(tree));
        ASSERT_NE(root, nullptr);
        auto* pages = find<ui::PageView>(root, "pages");
        ASSERT_NE(pages, nullptr);
        ASSERT_EQ(pages->getPages().size(), 2);
        EXPECT_EQ(pages->getPages().at(0)->getName(), "page1");
        EXPECT_EQ(pages->getPages().at(1)->getName(), "page2");
        EXPECT_EQ(ui::Helper::seekWidgetByName(root, "stray"), nullptr) << "only panels become pages";
        auto* list = find<ui::ListView>(root, "list");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getItems().size(), 3);
        EXPECT_EQ(list->getItems().at(1)->getName(), "item2");
        // The file's 1 means vertical. A JSON list without the option is horizontal, so this also
        // shows that the value was read.
        EXPECT_EQ(list->getDirection(), ui::ScrollView::Direction::VERTICAL);
        EXPECT_FLOAT_EQ(list->getItemsMargin(), 4.0f);
        auto* scroll = find<ui::ScrollView>(root, "scroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->getInnerContainerSize().equals(Size(50, 120)));
        // The parent is the inner container and not the scroll view itself, so the child moves
        // with the content when it is scrolled.
        EXPECT_EQ(find<ui::Layout>(root, "inside")->getParent(), scroll->getInnerContainer());
    }
}

// The legacy name "DragPanel" yields a scroll view. Its clipAble false is not followed, and its
// child keeps (3, 4) inside the inner container.
TEST_F(GUIReaderTest, LegacyScrollViewsAndDragPanels)
{
    const std::string tree = R"({"classname": "Panel", "options": {"width": 100, "height": 100}, "children": [
      {"classname": "DragPanel", "options": {"name": "drag", "width": 40, "height": 40, "innerWidth": 40,
        "innerHeight": 90, "direction": 2, "bounceEnable": true, "clipAble": false},
        "children": [{"classname": "TextButton", "options": {"name": "inner", "x": 3, "y": 4}}]},
      {"classname": "ScrollView", "options": {"name": "scroll", "width": 30, "height": 30, "colorR": 10}}]})";
    ui::Widget* root = json("legacy-scroll.json", screen(tree, R"("version": "0.2.0.0")"));
    ASSERT_NE(root, nullptr);
    auto* drag = find<ui::ScrollView>(root, "drag");
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->getInnerContainerSize().equals(Size(40, 90)));
    EXPECT_EQ(drag->getDirection(), ui::ScrollView::Direction::HORIZONTAL);
    EXPECT_TRUE(drag->isBounceEnabled());
    EXPECT_TRUE(drag->isClippingEnabled()) << "a scroll view keeps its clipping";
    EXPECT_TRUE(drag->getBackGroundColor() == Color3B(0, 0, 0));
    auto* inner = find<ui::Button>(root, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getParent(), drag->getInnerContainer());
    EXPECT_TRUE(inner->getPosition().equals(Vec2(3, 4)));
    auto* scroll = find<ui::ScrollView>(root, "scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getDirection(), ui::ScrollView::Direction::NONE) << "absent numbers count as 0";
    EXPECT_TRUE(scroll->getColor() == Color3B(10, 255, 255));
}

// A screen holding a scroll view, a list and a page view, every key written.
std::string scrollingScreen()
{
    // Writes a complete option set for a solid panel in the colour r, g, b. The anchor is 0, so x
    // and y are the lower left corner, unlike in fullScreen(), and the areas can be read off the
    // numbers directly. The text has no closing brace, so a container can append its scroll
    // options.
    auto panel = [](const std::string& name, int x, int y, int w, int h, int r, int g, int b) {
        std::ostringstream o;
        o << R"("name": ")" << name << R"(", "tag": 1, "actiontag": 1, "x": )" << x << R"(, "y": )" << y
          << R"(, "width": )" << w << R"(, "height": )" << h
          << R"(, "ignoreSize": false, "sizeType": 0, "positionType": 0, "sizePercentX": 0, "sizePercentY": 0,
          "positionPercentX": 0, "positionPercentY": 0, "touchAble": true, "scaleX": 1, "scaleY": 1, "rotation": 0,
          "visible": true, "ZOrder": 0, "opacity": 255, "flipX": false, "flipY": false, "anchorPointX": 0,
          "anchorPointY": 0, "colorR": 255, "colorG": 255, "colorB": 255, "adaptScreen": false, "clipAble": false,
          "backGroundScale9Enable": false, "bgColorR": )" << r << R"(, "bgColorG": )" << g << R"(, "bgColorB": )" << b
          << R"(, "bgStartColorR": 0, "bgStartColorG": 0, "bgStartColorB": 0, "bgEndColorR": 0, "bgEndColorG": 0,
          "bgEndColorB": 0, "vectorX": 0, "vectorY": -0.5, "bgColorOpacity": 255, "colorType": 1, "layoutType": 0,
          "capInsetsX": 0, "capInsetsY": 0, "capInsetsWidth": 0, "capInsetsHeight": 0)";
        return o.str();
    };
    auto leaf = [&](const std::string& name, int x, int y, int w, int h, int r, int g, int b) {
        return R"({"classname": "Panel", "options": {)" + panel(name, x, y, w, h, r, g, b) + R"(}, "children": []})";
    };
    // The scroll content is 150 high in a view of 50: "far" fills its top third, 100 to 150, and
    // "near" lies at 10 to 30, close to the bottom. The list is 100 high for two items of 20 with
    // a margin of 5. The panels all differ in colour, so one pixel tells which of them is on top
    // there.
    return R"({"version": "0.3.0.0", "designWidth": 200, "designHeight": 160, "textures": [],
  "widgetTree": {"classname": "Panel", "options": {)" + panel("root", 0, 0, 200, 160, 20, 30, 40) + R"(},
    "children": [
      {"classname": "ScrollView", "options": {)" + panel("scroll", 10, 10, 50, 50, 0, 0, 255) +
           R"(, "innerWidth": 50, "innerHeight": 150, "direction": 1, "bounceEnable": true}, "children": [)" +
           leaf("far", 0, 100, 50, 50, 255, 255, 0) + "," + leaf("near", 10, 10, 20, 20, 255, 0, 0) + R"(]},
      {"classname": "ListView", "options": {)" + panel("list", 70, 10, 40, 100, 0, 255, 0) +
           R"(, "innerWidth": 40, "innerHeight": 100, "direction": 1, "bounceEnable": false, "gravity": 2,
        "itemMargin": 5}, "children": [)" + leaf("item1", 0, 0, 30, 20, 255, 0, 255) + "," +
           leaf("item2", 0, 0, 30, 20, 0, 255, 255) + R"(]},
      {"classname": "PageView", "options": {)" + panel("pages", 120, 10, 60, 60, 128, 128, 128) + R"(}, "children": [)" +
           leaf("page1", 0, 0, 60, 60, 255, 128, 0) + "," + leaf("page2", 0, 0, 60, 60, 0, 128, 255) + R"(]}
    ]}})";
}

TEST_F(GUIReaderTest, ScrollingScreenAndBinaryTwinGiveEqualTreesAndPixels)
{
    const std::string text = scrollingScreen();
    std::vector<std::string> trees;
    std::vector<std::vector<uint8_t>> frames;
    for (int form = 0; form < 3; ++form) {
        ui::Widget* root = form == 0 ? json("scrolling.json", text)
                                     : GUIReader::getInstance()->widgetFromBinaryFile(
                                           writeTwin(form == 1 ? "scrolling" : "scrollingz", text, form == 2).c_str());
        ASSERT_NE(root, nullptr) << form;
        scene->addChild(root);
        frames.push_back(drawFrame());
        // After a frame, so that the list and pages have laid out their children.
        std::ostringstream tree;
        describe(root, tree);
        trees.push_back(tree.str());
        root->removeFromParent();
    }
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(trees[0], trees[2]);
    for (int form = 1; form < 3; ++form) {
        size_t differing = 0;
        for (int y = 0; y < kViewH; ++y) {
            for (int x = 0; x < kViewW; ++x) {
                differing += at(frames[0], x, y) != at(frames[form], x, y);
            }
        }
        EXPECT_EQ(differing, 0u) << "form " << form;
    }
    // The JSON frame stands for all three, as the loop above compares the other two with it. The
    // scroll view starts at (10, 10) and shows its content from height 100 on, so the screen point
    // (35, 35) is (25, 125) in the content, inside "far".
    const auto& f = frames[0];
    // The scroll view shows the top of its inner container: the far panel, not the near one
    // below its view.
    EXPECT_EQ(at(f, 35, 35), (Pixel{255, 255, 0, 255}));
    // The list stacks its items from the top with the margin between them.
    EXPECT_EQ(at(f, 80, 100), (Pixel{255, 0, 255, 255}));
    // The list's top edge is at 10 + 100 = 110. Item 1 takes 90 to 110, the margin 85 to 90 and
    // item 2 takes 65 to 85, so the heights 100, 87 and 80 fall into item 1, the gap and item 2.
    EXPECT_EQ(at(f, 80, 80), (Pixel{0, 255, 255, 255}));
    EXPECT_EQ(at(f, 80, 87), (Pixel{0, 255, 0, 255})) << "the margin shows the list's own colour";
    // The page view shows its first page.
    EXPECT_EQ(at(f, 150, 40), (Pixel{255, 128, 0, 255}));
}

} // namespace
} // namespace lyra::test

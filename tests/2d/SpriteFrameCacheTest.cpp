// Sprite frames and sprite sheets: the four sheet formats from plists and pictures made by
// the tests, aliases, content scale, which sheet wins, the texture a sheet names, the
// removals, and malformed sheets.
#include "SpriteTestSupport.h"

#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Log.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <algorithm>

namespace lyra::test {
namespace {

// Forms one name and dictionary pair for a sheet's "frames" dictionary. The text is joined as it
// stands, without escaping, so name and body must already be valid plist XML. Several results can
// be concatenated to put more than one frame in a sheet.
std::string frameEntry(const std::string& name, const std::string& body)
{
    return "<key>" + name + "</key><dict>" + body + "</dict>";
}

// Wraps the entries in the top-level keys of a sheet, without an enclosing dictionary. With empty
// metadata the whole "metadata" key is left out rather than written empty, so such a sheet states
// neither a format nor a texture name and exercises the reader's defaults.
std::string sheet(const std::string& frames, const std::string& metadata = std::string())
{
    std::string body = "<key>frames</key><dict>" + frames + "</dict>";
    if (!metadata.empty()) {
        body += "<key>metadata</key><dict>" + metadata + "</dict>";
    }
    return body;
}

class SpriteFrameCacheTest : public SpriteDirectorTest
{
protected:
    // The cache and the file search paths are reached through singletons and would outlive the
    // test, so both are reset here. Otherwise frames, remembered sheet names or a search path set
    // by one test could decide what the next one finds.
    void TearDown() override
    {
        SpriteFrameCache::destroyInstance();
        FileUtils::getInstance()->setSearchPaths({});
        SpriteDirectorTest::TearDown();
    }
    // Asks for the instance on every call instead of keeping a pointer, since TearDown destroys
    // it.
    SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }
};

TEST_F(SpriteFrameCacheTest, FramesConvertBetweenPointsAndPixels)
{
    Texture2D* texture = director->getTextureCache()->addImage(writePNG("frame.png", 128, 64));
    ASSERT_NE(texture, nullptr);
    // With a factor of 2, one point is two pixels, so the pixel and point getters below must give
    // different numbers.
    director->setContentScaleFactor(2);
    // This longer form takes its rect, offset and original size in pixels. The point getters
    // divide by the factor: the 64 x 32 rect becomes 32 x 16, the offset (4, -2) becomes (2, -1)
    // and the size 80 x 40 becomes 40 x 20.
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 64, 32), true, Vec2(4, -2), Size(80, 40));
    EXPECT_EQ(frame->getRectInPixels(), Rect(0, 0, 64, 32));
    EXPECT_EQ(frame->getRect(), Rect(0, 0, 32, 16));
    EXPECT_EQ(frame->getOffset(), Vec2(2, -1));
    EXPECT_EQ(frame->getOriginalSize(), Size(40, 20));
    EXPECT_TRUE(frame->isRotated());
    EXPECT_EQ(frame->getTexture(), texture);

    // Points in the two-argument forms.
    SpriteFrame* inPoints = SpriteFrame::createWithTexture(texture, Rect(1, 2, 10, 20));
    // Every part of the rect is doubled, the origin included: (1, 2, 10, 20) becomes (2, 4, 20,
    // 40). No original size was passed, so it follows the rect's size, here 20 x 40 pixels.
    EXPECT_EQ(inPoints->getRectInPixels(), Rect(2, 4, 20, 40));
    EXPECT_EQ(inPoints->getOriginalSizeInPixels(), Size(20, 40));
    // Setters convert in both directions. An offset of 3 points reads back as 6 pixels, and a rect
    // set as 8 pixels wide reads back as 4 points.
    inPoints->setOffset(Vec2(3, 3));
    EXPECT_EQ(inPoints->getOffsetInPixels(), Vec2(6, 6));
    inPoints->setRectInPixels(Rect(0, 0, 8, 8));
    EXPECT_EQ(inPoints->getRect(), Rect(0, 0, 4, 4));

    // A frame from a file name asks the texture cache each time; its clone keeps everything.
    const std::string path = writePNG("byname.png", 4, 4);
    SpriteFrame* byName = SpriteFrame::create(path, Rect(0, 0, 4, 4), false, Vec2(1, 1), Size(6, 6));
    // The frame was given only a path. Asking for its texture yields one that the texture cache
    // then also holds under that path.
    Texture2D* loaded = byName->getTexture();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(path), loaded);
    auto* copy = static_cast<SpriteFrame*>(frame->clone());
    EXPECT_EQ(copy->getRectInPixels(), frame->getRectInPixels());
    EXPECT_EQ(copy->getOffsetInPixels(), frame->getOffsetInPixels());
    EXPECT_EQ(copy->getOriginalSizeInPixels(), frame->getOriginalSizeInPixels());
    EXPECT_TRUE(copy->isRotated());
    EXPECT_EQ(copy->getTexture(), texture);
    // An empty file name gives a frame without a texture rather than no frame at all. The alias
    // test uses such a frame where only the name matters.
    EXPECT_EQ(SpriteFrame::create("", Rect())->getTexture(), nullptr);
    // Back to 1, where points and pixels are the same number.
    director->setContentScaleFactor(1);
}

TEST_F(SpriteFrameCacheTest, EveryFormatReadsItsFrames)
{
    // The pictures must exist before the sheets are added, because adding a sheet also loads its
    // texture. None of these sheets names one, so each takes the picture with its own base name:
    // f0.plist uses f0.png.
    writePNG("f0.png", 256, 64);
    writePNG("f1.png", 256, 64);
    writePNG("f2.png", 256, 64);
    writePNG("f3.png", 256, 64);
    // No metadata means format 0, where each number has its own key. The original size loses its
    // sign and its fraction: -64 is expected as 64 and 48.9 as 48. The rect and the offset keep
    // theirs, as y = 2.5 and offsetY = -2 show.
    cache()->addSpriteFramesWithFile(writePlist(
        "f0.plist", sheet(frameEntry("zero.png", "<key>x</key><integer>1</integer><key>y</key><real>2.5</real>"
                                                 "<key>width</key><integer>30</integer><key>height</key><integer>40</integer>"
                                                 "<key>offsetX</key><real>1.5</real><key>offsetY</key><integer>-2</integer>"
                                                 "<key>originalWidth</key><integer>-64</integer>"
                                                 "<key>originalHeight</key><real>48.9</real>"))));
    // Format 1 packs the numbers into strings. The "rotated" key is set to true on purpose: this
    // format does not read it, and the table below expects false.
    cache()->addSpriteFramesWithFile(
        writePlist("f1.plist", sheet(frameEntry("one.png", "<key>frame</key><string>{{1,2},{3,4}}</string>"
                                                           "<key>rotated</key><true/>"
                                                           "<key>offset</key><string>{5,6}</string>"
                                                           "<key>sourceSize</key><string>{7,8}</string>"),
                                     "<key>format</key><integer>1</integer>")));
    // The same entry body as for format 1, with only the format number changed, so the rotation
    // that now appears is due to the format alone.
    cache()->addSpriteFramesWithFile(
        writePlist("f2.plist", sheet(frameEntry("two.png", "<key>frame</key><string>{{1,2},{3,4}}</string>"
                                                           "<key>rotated</key><true/>"
                                                           "<key>offset</key><string>{5,6}</string>"
                                                           "<key>sourceSize</key><string>{7,8}</string>"),
                                     "<key>format</key><integer>2</integer>")));
    // Format 3 takes the position from "textureRect" but the size from "spriteSize". The 99 x 99
    // is a decoy: the expected rect is (10, 20, 30, 40). The alias "third" must lead to the same
    // values as "three.png".
    cache()->addSpriteFramesWithFile(writePlist(
        "f3.plist", sheet(frameEntry("three.png", "<key>spriteSize</key><string>{30,40}</string>"
                                                  "<key>spriteOffset</key><string>{1,-1}</string>"
                                                  "<key>spriteSourceSize</key><string>{32,44}</string>"
                                                  "<key>textureRect</key><string>{{10,20},{99,99}}</string>"
                                                  "<key>textureRotated</key><true/>"
                                                  "<key>aliases</key><array><string>third</string></array>"),
                          "<key>format</key><integer>3</integer>")));

    // Expected values are in pixels, to match the InPixels getters used in the loop.
    struct Case
    {
        const char* name;
        Rect rect;
        bool rotated;
        Vec2 offset;
        Size original;
    };
    const std::vector<Case> cases = {
        {"zero.png", Rect(1, 2.5f, 30, 40), false, Vec2(1.5f, -2), Size(64, 48)},
        {"one.png", Rect(1, 2, 3, 4), false, Vec2(5, 6), Size(7, 8)},
        {"two.png", Rect(1, 2, 3, 4), true, Vec2(5, 6), Size(7, 8)},
        {"three.png", Rect(10, 20, 30, 40), true, Vec2(1, -1), Size(32, 44)},
        {"third", Rect(10, 20, 30, 40), true, Vec2(1, -1), Size(32, 44)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteFrame* frame = cache()->getSpriteFrameByName(c.name);
        // Ends the test at the first missing frame, since the checks after it dereference the
        // pointer. The trace above names the case that failed.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getRectInPixels(), c.rect);
        EXPECT_EQ(frame->isRotated(), c.rotated);
        EXPECT_EQ(frame->getOffsetInPixels(), c.offset);
        EXPECT_EQ(frame->getOriginalSizeInPixels(), c.original);
        ASSERT_NE(frame->getTexture(), nullptr);
        // All four pictures are 256 pixels wide, so this shows that the sheet's own picture was
        // loaded.
        EXPECT_EQ(frame->getTexture()->getPixelsWide(), 256);
    }
    EXPECT_EQ(cache()->getSpriteFrameByName("nothing"), nullptr);
}

TEST_F(SpriteFrameCacheTest, ContentScaleHalvesPointRects)
{
    writePNG("scaled.png", 64, 32);
    // The factor is set before the sheet is read. The rect in the sheet counts as pixels, so 64 x
    // 32 must come out as 32 x 16 points.
    director->setContentScaleFactor(2);
    cache()->addSpriteFramesWithFile(writePlist(
        "scaled.plist", sheet(frameEntry("s.png", "<key>frame</key><string>{{0,0},{64,32}}</string>"),
                              "<key>format</key><integer>2</integer>")));
    SpriteFrame* frame = cache()->getSpriteFrameByName("s.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getRect(), Rect(0, 0, 32, 16));
    director->setContentScaleFactor(1);
}

TEST_F(SpriteFrameCacheTest, TheFirstSheetWinsAndSheetsLoadOnce)
{
    // The pictures differ in width so that a frame's texture tells which sheet it came from: 16
    // for a, 32 for b.
    writePNG("a.png", 16, 16);
    writePNG("b.png", 32, 32);
    const std::string entry = "<key>frame</key><string>{{0,0},{4,4}}</string>";
    const std::string a = writePlist("a.plist", sheet(frameEntry("icon.png", entry) + frameEntry("a-only.png", entry),
                                                      "<key>format</key><integer>1</integer>"));
    const std::string b = writePlist("b.plist", sheet(frameEntry("icon.png", entry) + frameEntry("b-only.png", entry),
                                                      "<key>format</key><integer>1</integer>"));
    // Both sheets hold "icon.png". The second sheet must leave the existing frame alone and still
    // add "b-only.png", which is new.
    cache()->addSpriteFramesWithFile(a);
    cache()->addSpriteFramesWithFile(b);
    EXPECT_EQ(cache()->getSpriteFrameByName("icon.png")->getTexture()->getPixelsWide(), 16);
    EXPECT_EQ(cache()->getSpriteFrameByName("b-only.png")->getTexture()->getPixelsWide(), 32);
    EXPECT_TRUE(cache()->isSpriteFramesWithFileLoaded(a));

    // Loaded once: a changed file is not read again until something was removed as unused.
    writePlist("a.plist", sheet(frameEntry("late.png", entry), "<key>format</key><integer>1</integer>"));
    // The file now holds only "late.png", but its name is still remembered as loaded, so this call
    // adds nothing.
    cache()->addSpriteFramesWithFile(a);
    EXPECT_EQ(cache()->getSpriteFrameByName("late.png"), nullptr);
    SpriteFrame* kept = cache()->getSpriteFrameByName("b-only.png");
    // Gives the frame an owner besides the cache, which is what must save it from the removal of
    // unused frames. The release at the end of the test balances it.
    kept->retain();
    // The frames' factories autoreleased them: only after the pool drains is the cache alone.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // "icon.png" is held by the cache alone and goes, while "b-only.png" stays as the same object.
    // Since something was removed, the loaded names are forgotten too, so the next add reads the
    // changed a.plist and finds "late.png".
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->getSpriteFrameByName("icon.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("b-only.png"), kept);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(a));
    cache()->addSpriteFramesWithFile(a);
    EXPECT_NE(cache()->getSpriteFrameByName("late.png"), nullptr);
    kept->release();
}

TEST_F(SpriteFrameCacheTest, TheTextureComesFromTheSheetOrTheCaller)
{
    // "textureFileName" is relative to the sheet's directory.
    writePNG("ui/sheet.png", 8, 8);
    // Lets the sheets below be named relative to the test directory, as in "ui/a.plist".
    FileUtils::getInstance()->setSearchPaths({dir});
    writePlist("ui/a.plist", sheet(frameEntry("ui-frame", "<key>frame</key><string>{{0,0},{8,8}}</string>"),
                                   "<key>format</key><integer>1</integer>"
                                   "<key>textureFileName</key><string>sheet.png</string>"));
    cache()->addSpriteFramesWithFile("ui/a.plist");
    ASSERT_NE(cache()->getSpriteFrameByName("ui-frame"), nullptr);
    // The texture is looked up by its full path, which proves that "sheet.png" was resolved inside
    // ui and not at the top of the search path.
    EXPECT_EQ(cache()->getSpriteFrameByName("ui-frame")->getTexture(),
              director->getTextureCache()->getTextureForKey(dir + "/ui/sheet.png"));

    // Without metadata the texture is the sheet's name with ".png".
    writePNG("ui/common.png", 4, 4);
    writePlist("ui/common.plist", sheet(frameEntry("common", "<key>x</key><integer>0</integer>")));
    cache()->addSpriteFramesWithFile("ui/common.plist");
    EXPECT_NE(cache()->getSpriteFrameByName("common"), nullptr);

    // A texture that does not load adds nothing and is not remembered.
    std::remove((dir + "/ui/missing.png").c_str());
    writePlist("ui/missing.plist", sheet(frameEntry("missing", "<key>x</key><integer>0</integer>")));
    // The picture was deleted just above, in case an earlier run left one, so this load must fail.
    // Because the sheet is not remembered, the same call succeeds once the picture is written.
    cache()->addSpriteFramesWithFile("ui/missing.plist");
    EXPECT_EQ(cache()->getSpriteFrameByName("missing"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded("ui/missing.plist"));
    writePNG("ui/missing.png", 4, 4);
    cache()->addSpriteFramesWithFile("ui/missing.plist");
    EXPECT_NE(cache()->getSpriteFrameByName("missing"), nullptr);

    // The caller names the texture, by file or as a texture.
    writePlist("named.plist", sheet(frameEntry("named", "<key>x</key><integer>0</integer>")));
    // No named.png is written here, so the frame depends on the texture passed in. The width of 8
    // identifies ui/sheet.png.
    cache()->addSpriteFramesWithFile(dir + "/named.plist", dir + "/ui/sheet.png");
    EXPECT_EQ(cache()->getSpriteFrameByName("named")->getTexture()->getPixelsWide(), 8);
    // An empty texture name is reported through an engine assertion. The support code records the
    // message and the test runs on, so the last entry can be compared.
    cache()->addSpriteFramesWithFile(dir + "/named.plist", std::string());
    EXPECT_EQ(asserts().back(), "texture name should not be null");
    Texture2D* texture = director->getTextureCache()->addImage(dir + "/ui/common.png");
    writePlist("given.plist", sheet(frameEntry("given", "<key>x</key><integer>0</integer>")));
    cache()->addSpriteFramesWithFile(dir + "/given.plist", texture);
    EXPECT_EQ(cache()->getSpriteFrameByName("given")->getTexture(), texture);
    cache()->addSpriteFramesWithFile("");
    EXPECT_EQ(asserts().back(), "plist filename should not be nullptr");
}

TEST_F(SpriteFrameCacheTest, AliasesAndRemovals)
{
    writePNG("al.png", 16, 16);
    const std::string path = writePlist(
        "al.plist",
        sheet(frameEntry("hero.png", "<key>spriteSize</key><string>{4,4}</string>"
                                     "<key>textureRect</key><string>{{0,0},{4,4}}</string>"
                                     "<key>aliases</key><array><string>hero</string><string>player</string></array>") +
                  frameEntry("foe.png", "<key>spriteSize</key><string>{2,2}</string>"),
              "<key>format</key><integer>3</integer>"));
    cache()->addSpriteFramesWithFile(path);
    // Aliases are further names for one object, not copies, hence the pointer comparisons.
    SpriteFrame* hero = cache()->getSpriteFrameByName("hero.png");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("hero"), hero);
    EXPECT_EQ(cache()->getSpriteFrameByName("player"), hero);
    // A format 3 entry without "aliases" still gives its frame.
    EXPECT_NE(cache()->getSpriteFrameByName("foe.png"), nullptr);

    // Removing by an alias takes away the frame stored under its real name, so all its names stop
    // finding it. The sheet is forgotten as well, which allows it to be loaded again.
    cache()->removeSpriteFrameByName("hero");
    EXPECT_EQ(cache()->getSpriteFrameByName("hero.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("hero"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));
    // The alias itself outlived the removal: once any frame is stored as "hero.png", "hero" finds
    // it again without the sheet being read.
    cache()->addSpriteFrame(SpriteFrame::create("", Rect(0, 0, 1, 1)), "hero.png");
    EXPECT_NE(cache()->getSpriteFrameByName("hero"), nullptr);
    // An empty name must simply return. The assertion checked below belongs to the null frame.
    cache()->removeSpriteFrameByName("");
    cache()->addSpriteFrame(nullptr, "x");
    EXPECT_EQ(asserts().back(), "Object is nullptr!");

    // From a file: its frames go, its name is forgotten, aliases stay.
    cache()->addSpriteFramesWithFile(path);
    cache()->removeSpriteFramesFromFile(path);
    EXPECT_EQ(cache()->getSpriteFrameByName("foe.png"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));
    // A sheet that does not exist has nothing to remove, and the call only has to return.
    cache()->removeSpriteFramesFromFile(dir + "/no-such.plist");

    // From a texture: frames that know it only by file name are asked for it.
    cache()->addSpriteFramesWithFile(path);
    Texture2D* texture = cache()->getSpriteFrameByName("foe.png")->getTexture();
    const std::string other = writePNG("other.png", 2, 2);
    // This frame holds a path, not a texture. When asked, it resolves to the al.png texture
    // already in the cache, so it matches and is removed. The frame named "other" resolves to a
    // different texture and stays.
    cache()->addSpriteFrame(SpriteFrame::create(dir + "/al.png", Rect(0, 0, 1, 1)), "by-name");
    cache()->addSpriteFrame(SpriteFrame::create(other, Rect(0, 0, 1, 1)), "other");
    cache()->removeSpriteFramesFromTexture(texture);
    EXPECT_EQ(cache()->getSpriteFrameByName("foe.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("by-name"), nullptr);
    EXPECT_NE(cache()->getSpriteFrameByName("other"), nullptr);
    // Removal by texture leaves the sheet marked as loaded, unlike removal by name or by file.
    EXPECT_TRUE(cache()->isSpriteFramesWithFileLoaded(path));

    cache()->removeSpriteFrames();
    EXPECT_EQ(cache()->getSpriteFrameByName("other"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));
}

TEST_F(SpriteFrameCacheTest, MalformedSheetsLoadWhatTheyCan)
{
    writePNG("bad.png", 8, 8);
    // Each pair is a label for the trace and a sheet body. The order matters, because entries 4
    // and 5 are used again by index further down.
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"no frames", "<key>metadata</key><dict><key>format</key><integer>2</integer></dict>"},
        {"frames not a dictionary", "<key>frames</key><string>oops</string>"},
        {"format 7", sheet(frameEntry("seven", "<key>x</key><integer>0</integer>"),
                           "<key>format</key><integer>7</integer>")},
        {"format -1", sheet(frameEntry("minus", "<key>x</key><integer>0</integer>"),
                            "<key>format</key><integer>-1</integer>")},
        {"entry not a dictionary", sheet("<key>plain</key><string>x</string>" +
                                         frameEntry("good", "<key>frame</key><string>{{0,0},{2,2}}</string>"),
                                         "<key>format</key><integer>1</integer>")},
        {"bad strings", sheet(frameEntry("garbled", "<key>frame</key><string>{{1,x},{2</string>"
                                                    "<key>offset</key><array/>"),
                              "<key>format</key><integer>2</integer>")},
    };
    std::vector<std::string> lines;
    // Collects the log lines without their trailing newlines, so they can be compared whole. For a
    // line of newlines only, the search returns npos, adding 1 wraps to 0, and the stored text is
    // empty.
    setLogSink([&lines](const char* line) {
        std::string text = line;
        lines.push_back(text.substr(0, text.find_last_not_of('\n') + 1));
    });
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.first);
        cache()->addSpriteFramesWithFile(writePlist("bad.plist", s.second));
        // Every body is written to the same bad.plist. Without this removal the name could stay
        // remembered as loaded and the next body would never be read.
        cache()->removeSpriteFrames();
    }
    // The sink refers to the local vector, so it must be taken out before that vector goes out of
    // scope.
    setLogSink(nullptr);
    // Format 7 and -1 are said in a line naming the sheet (no engine assertion) and store
    // nothing; a garbled rect reads as zeros.
    EXPECT_TRUE(asserts().empty());
    const std::string bad = dir + "/bad.plist";
    // The count must be exactly 1: the rejected sheet is reported, and reported only once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "file not read: " + bad + " (its metadata format 7 is not one the reader reads (0 to 3))"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "file not read: " + bad + " (its metadata format -1 is not one the reader reads (0 to 3))"),
              1);
    // The loop removed its frames, so the last body is loaded again to look at its result. The
    // frame exists although its rect string cannot be parsed.
    cache()->addSpriteFramesWithFile(writePlist("bad.plist", sheets[5].second));
    ASSERT_NE(cache()->getSpriteFrameByName("garbled"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("garbled")->getRectInPixels(), Rect(0, 0, 0, 0));
    cache()->removeSpriteFrames();
    // One bad entry does not spoil the sheet: the string under "plain" is skipped and "good"
    // beside it still loads.
    cache()->addSpriteFramesWithFile(writePlist("bad.plist", sheets[4].second));
    EXPECT_NE(cache()->getSpriteFrameByName("good"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("plain"), nullptr);
    // A name without an extension and without a texture name loads nothing.
    cache()->addSpriteFramesWithFile(dir + "/noextension");
}

TEST_F(SpriteFrameCacheTest, TheDirectorsPurgeAndEnd)
{
    writePNG("purge.png", 8, 8);
    cache()->addSpriteFramesWithFile(writePlist(
        "purge.plist", sheet(frameEntry("p", "<key>x</key><integer>0</integer>"))));
    ASSERT_NE(cache()->getSpriteFrameByName("p"), nullptr);
    // Drains the autorelease pool so that the cache is the frame's only holder. The purge drops
    // only unused frames, so a reference left in the pool would keep "p" alive, and its texture
    // with it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    director->purgeCachedData();
    EXPECT_EQ(cache()->getSpriteFrameByName("p"), nullptr);
    // The texture nothing holds any more went with the same purge.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(dir + "/purge.png"), nullptr);
}

} // namespace
} // namespace lyra::test

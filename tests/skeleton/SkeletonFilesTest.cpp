// The atlas and skeleton file readers on the tool's character and on small texts made here.
#include "skeleton/SkeletonTestSupport.h"

#include "skeleton/SkeletonRuntime.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace lyra;
using namespace lyra::test;

namespace {

// Adds readers for texts held in memory to the drawing fixture, so that a case can be written out
// beside its expected result.
class SkeletonFiles : public SkeletonDrawTest
{
protected:
    spAtlas* readAtlasText(const std::string& text)
    {
        // The directory is where the page images are looked for: "hero2.png" must exist there,
        // while "nothere.png" in the failing case must not.
        return spAtlas_readAtlas(text.c_str(), static_cast<int>(text.size()), skeletonFilesDir().c_str());
    }

    // The tool's skeleton file, with `edit` applied to its text.
    spSkeletonData* readJson(spSkeletonJson* json, const std::string& text) { return spSkeletonJson_readSkeletonData(json, text.c_str()); }
};

// A complete page header of name, format, filter and repeat. It ends in a newline, so a region can
// be appended directly. The image named here has to exist, or even a correct region would fail to
// read.
const char* const kPage = "hero2.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";

} // namespace

// Reads the tool's atlas from its file and samples one page setting or region for each rule of the
// format.
TEST_F(SkeletonFiles, AtlasOfTheToolHasPagesRegionsAndTables)
{
    spAtlas* atlas = spAtlas_readAtlasFile((skeletonFilesDir() + "/images/hero.atlas").c_str());
    ASSERT_NE(atlas, nullptr);
    spAtlasPage* first = atlas->pages;
    ASSERT_NE(first, nullptr);
    spAtlasPage* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->name, "hero.png");
    EXPECT_EQ(first->format, 6);
    EXPECT_EQ(first->minFilter, 6); // "MipMap" matches the last name beginning with it
    EXPECT_EQ(first->magFilter, 1);
    EXPECT_EQ(first->uWrap, 0);
    EXPECT_EQ(second->uWrap, 2); // "x": repeat across, clamp down
    EXPECT_EQ(second->vWrap, 1);
    // The u and v checks below divide by this page size.
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 32);
    ASSERT_NE(first->rendererObject, nullptr);

    spAtlasRegion* head = spAtlas_findRegion(atlas, "head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->rotate, 1);
    // The region starts at x 20 and is 12 high. Being rotated, it covers 12 pixels across the
    // page, so u2 is (20 + 12) / 64.
    EXPECT_FLOAT_EQ(head->u, 20 / 64.0f);
    EXPECT_FLOAT_EQ(head->u2, 32 / 64.0f); // rotated: x + height
    EXPECT_FLOAT_EQ(head->v2, 16 / 32.0f);
    spAtlasRegion* arm = spAtlas_findRegion(atlas, "arm");
    // Splits and pads are optional and null when absent. This region has the first without the
    // second, so the reader must not take the next line for pads.
    ASSERT_NE(arm->splits, nullptr);
    EXPECT_EQ(arm->pads, nullptr);
    EXPECT_EQ(arm->originalWidth, 8); // the line after the splits is the untrimmed size
    EXPECT_EQ(arm->originalHeight, 20);
    spAtlasRegion* glow = spAtlas_findRegion(atlas, "glow");
    ASSERT_NE(glow->pads, nullptr);
    EXPECT_EQ(glow->page, second); // regions after the blank line belong to the second page
    EXPECT_EQ(glow->index, -1);
    // Pages and regions belong to the atlas, so none of the pointers taken above may be used after
    // this.
    spAtlas_dispose(atlas);
}

// A fault anywhere in the text must give no atlas at all, not one with the regions read so far.
TEST_F(SkeletonFiles, AtlasTextsThatFailOrPass)
{
    struct Case
    {
        const char* name;
        // The whole atlas text, page header included.
        std::string text;
        bool ok;
    } cases[] = {
        {"single filter value", "hero2.png\nformat: RGBA8888\nfilter: Linear\nrepeat: none\n", false},
        {"format without colon", "hero2.png\nformat RGBA8888\nfilter: Linear,Linear\nrepeat: none\n", false},
        {"page image missing", "nothere.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n", false},
        {"three-value position",
         std::string(kPage) + "r\n rotate: t\n xy: 1, 2, 3\n size: 2, 2\n orig: 2, 2\n offset: 0, 0\n index: 3\n", false},
        {"truncated region", std::string(kPage) + "r\n rotate: t\n xy: 1, 2\n", false},
        {"crlf and a last line without newline",
         std::string("hero2.png\r\nformat: RGBA8888\r\nfilter: Linear,Linear\r\nrepeat: none\r\n") +
             "r\r\n rotate: t\r\n xy: 1, 2\r\n size: 2, 4\r\n orig: 2, 4\r\n offset: 1, 1\r\n index: 3",
         true},
    };
    for (const Case& c : cases) {
        spAtlas* atlas = readAtlasText(c.text);
        EXPECT_EQ(atlas != nullptr, c.ok) << c.name;
        // The values below are those of the one passing text. Another passing case would need a
        // region "r" with rotate "t", index 3 and x offset 1 as well.
        if (atlas && c.ok) {
            spAtlasRegion* r = spAtlas_findRegion(atlas, "r");
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->rotate, 1) << "\"t\" counts as true";
            EXPECT_EQ(r->index, 3);
            EXPECT_EQ(r->offsetX, 1);
        }
        // Also reached with null after each failing text, so disposing of null has to be allowed.
        spAtlas_dispose(atlas);
    }
    EXPECT_EQ(spAtlas_readAtlasFile((skeletonFilesDir() + "/none.atlas").c_str()), nullptr);

    // Lines are taken by their place, whatever word stands before the colon: a size written
    // before the corner is read as the corner.
    spAtlas* swapped =
        readAtlasText(std::string(kPage) +
                      "r\n rotate: false\n size: 5, 6\n xy: 1, 2\n orig: 1, 2\n offset: 0, 0\n index: -1\n");
    ASSERT_NE(swapped, nullptr);
    spAtlasRegion* r = spAtlas_findRegion(swapped, "r");
    ASSERT_NE(r, nullptr);
    // "size: 5, 6" stands where the corner belongs and becomes x and y, and "xy: 1, 2" becomes the
    // width and height.
    EXPECT_EQ(r->x, 5);
    EXPECT_EQ(r->y, 6);
    EXPECT_EQ(r->width, 1);
    EXPECT_EQ(r->height, 2);
    spAtlas_dispose(swapped);
}

// Follows the tool's file through the reader: the setup data first, then the "walk" animation,
// whose timelines are reached by their index.
TEST_F(SkeletonFiles, ToolSkeletonReadsWithItsSkinsEventsAndAnimations)
{
    spAtlas* atlas = spAtlas_readAtlasFile((skeletonFilesDir() + "/hero.atlas").c_str());
    ASSERT_NE(atlas, nullptr);
    // The reader is made on an atlas because region attachments are looked up there by name, so
    // the atlas has to be read first.
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    spSkeletonData* data = spSkeletonJson_readSkeletonDataFile(json, (skeletonFilesDir() + "/hero.json").c_str());
    ASSERT_NE(data, nullptr) << (json->error ? json->error : "");
    EXPECT_EQ(json->error, nullptr) << std::string(json->error ? json->error : "");
    EXPECT_EQ(data->bonesCount, 7);
    EXPECT_EQ(data->slotsCount, 7);
    EXPECT_EQ(data->skinsCount, 2);
    ASSERT_NE(data->defaultSkin, nullptr);
    // Skin names are compared with their case, unlike the JSON keys: "Rotation", "Parent" and
    // "Width" are found below although they are written with capitals.
    EXPECT_STREQ(data->defaultSkin->name, "default"); // "Default" is another skin
    EXPECT_FLOAT_EQ(spSkeletonData_findBone(data, "legL")->rotation, -90); // key "Rotation"
    EXPECT_EQ(spSkeletonData_findBone(data, "hip")->parent, data->bones[0]); // key "Parent"
    EXPECT_EQ(data->slots[5]->additiveBlending, 1);

    // Found in the skin by the key, in the atlas by the "name".
    spAttachment* aura = spSkin_getAttachment(data->defaultSkin, 5, "aura");
    ASSERT_NE(aura, nullptr);
    EXPECT_STREQ(aura->name, "glow");
    EXPECT_FLOAT_EQ(reinterpret_cast<spRegionAttachment*>(aura)->width, 8); // key "Width"
    spAttachment* box = spSkin_getAttachment(data->defaultSkin, 6, "box");
    ASSERT_NE(box, nullptr);
    // The type is checked before the cast below, which is only right for a bounding box.
    EXPECT_EQ(box->type, SP_ATTACHMENT_BOUNDING_BOX);
    // Counts numbers and not corners: 8 is four pairs of x and y.
    EXPECT_EQ(reinterpret_cast<spBoundingBoxAttachment*>(box)->verticesCount, 8);

    spEventData* step = spSkeletonData_findEvent(data, "step");
    ASSERT_NE(step, nullptr);
    // The definition's own values, which an event key takes over where it gives none.
    EXPECT_EQ(step->intValue, 1);
    EXPECT_STREQ(step->stringValue, "left");

    spAnimation* walk = spSkeletonData_findAnimation(data, "walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_FLOAT_EQ(walk->duration, 1);
    // Must stop the test on another count, since the timelines are reached by fixed indexes up to
    // 7.
    ASSERT_EQ(walk->timelinesCount, 8);
    // Bone timelines, slot timelines, events, draw order.
    EXPECT_EQ(walk->timelines[6]->type, SP_TIMELINE_EVENT);
    EXPECT_EQ(walk->timelines[7]->type, SP_TIMELINE_DRAWORDER);
    const auto* events = reinterpret_cast<const spEventTimeline*>(walk->timelines[6]);
    EXPECT_STREQ(events->events[0]->stringValue, "left"); // the definition's default
    EXPECT_STREQ(events->events[1]->stringValue, "right");
    // This key brings its own number and text, which win over the definition's 1 and "left".
    EXPECT_EQ(events->events[1]->intValue, 2);
    const auto* order = reinterpret_cast<const spDrawOrderTimeline*>(walk->timelines[7]);
    // Each entry is the slot drawn at that place. Slot 2 moves two places later, from 2 to 4, and
    // slots 3 and 4 move up to fill the gap.
    const int expected[] = {0, 1, 3, 4, 2, 5, 6};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(order->drawOrders[0][i], expected[i]) << i;
    }
    // A key without offsets holds a null array instead of a copy, which stands for the setup
    // order.
    EXPECT_EQ(order->drawOrders[1], nullptr);
    const auto* colour = reinterpret_cast<const spCurveTimeline*>(walk->timelines[4]);
    EXPECT_EQ(colour->super.type, SP_TIMELINE_COLOR);
    // A colour key takes five numbers, the time and then red, green, blue and alpha. Index 7 is
    // therefore the green of the second key.
    EXPECT_FLOAT_EQ(colour->frames[7], 128 / 255.0f);
    const auto* legL = reinterpret_cast<const spCurveTimeline*>(walk->timelines[0]);
    // The curve numbers come six to a key, so index 0 belongs to the first key and index 6 to the
    // second.
    EXPECT_NE(legL->curves[0], 0); // Bézier
    EXPECT_EQ(legL->curves[6], -1); // stepped

    // Taken down in the reverse of the order of making: the data was read through the reader, and
    // the reader was made on the atlas.
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
}

// Lengths in the world must follow the scale, while angles and factors must not, or a scaled
// skeleton would bend or grow twice.
TEST_F(SkeletonFiles, ScaleHalvesLengthsPositionsSizesAndTranslationsOnly)
{
    spAtlas* atlas = spAtlas_readAtlasFile((skeletonFilesDir() + "/hero.atlas").c_str());
    ASSERT_NE(atlas, nullptr);
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    // Set before reading, because the scale is applied while the values are read and not
    // afterwards.
    json->scale = 0.5f;
    const std::string text =
        R"({"bones":[{"name":"root","length":10,"x":4,"y":-6,"rotation":30,"scaleX":2}],
            "slots":[{"name":"s","bone":"root"}],
            "skins":{"default":{"s":{"body":{},"box":{"type":"boundingbox","vertices":[2,4]}}}},
            "animations":{"a":{"bones":{"root":{"translate":[{"time":0,"x":8,"y":2}],
                                                 "scale":[{"time":0,"x":3,"y":3}]}}}}})";
    spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text.c_str());
    ASSERT_NE(data, nullptr) << json->error;
    // Halved are the length 10 to 5, x from 4 to 2 and y from -6 to -3. The rotation of 30 and the
    // scale of 2 stay.
    EXPECT_FLOAT_EQ(data->bones[0]->length, 5);
    EXPECT_FLOAT_EQ(data->bones[0]->x, 2);
    EXPECT_FLOAT_EQ(data->bones[0]->y, -3);
    EXPECT_FLOAT_EQ(data->bones[0]->rotation, 30);
    EXPECT_FLOAT_EQ(data->bones[0]->scaleX, 2);
    auto* body = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "body"));
    EXPECT_FLOAT_EQ(body->width, 16); // the default 32, halved
    auto* box = reinterpret_cast<spBoundingBoxAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "box"));
    // The second number of the box, 4 in the text, halved.
    EXPECT_FLOAT_EQ(box->vertices[1], 2);
    // The timelines follow the order of the keys in the text, "translate" before "scale".
    const auto* translate = reinterpret_cast<const spCurveTimeline*>(data->animations[0]->timelines[0]);
    const auto* scale = reinterpret_cast<const spCurveTimeline*>(data->animations[0]->timelines[1]);
    // Index 0 is the key's time and 1 its x: the translation of 8 becomes 4, while the scale of 3
    // is kept.
    EXPECT_FLOAT_EQ(translate->frames[1], 4);
    EXPECT_FLOAT_EQ(scale->frames[1], 3);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
}

// A fault in the setup data gives no skeleton at all. A fault in an animation costs only that
// animation: the data is returned and the error is set all the same.
TEST_F(SkeletonFiles, ErrorsKeepTheirTextsAndFailingAnimationsAreDropped)
{
    spAtlas* atlas = spAtlas_readAtlasFile((skeletonFilesDir() + "/hero.atlas").c_str());
    ASSERT_NE(atlas, nullptr);
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    // The shared start of most cases, without the outer braces so that more members can follow.
    // Slots a, b and c have the indexes 0, 1 and 2, on which the draw order cases rest: c with
    // offset 5 would land at 7, outside the three places.
    const std::string bones = R"("bones":[{"name":"root"}],"slots":[{"name":"a","bone":"root"},{"name":"b","bone":"root"},{"name":"c","bone":"root"}])";
    struct Case
    {
        const char* name;
        std::string text;
        // Can be set although data is returned, so a caller can't take a non-null result to mean
        // that there was no error.
        const char* error; // null: reads
        int animations;    // animations kept; -1: no skeleton data
    } cases[] = {
        {"not JSON", "{\"bones\": [} ", "Invalid skeleton JSON: } ", -1},
        {"no bones", "{}", "Missing required member: bones", -1},
        {"parent", R"({"bones":[{"name":"a","parent":"zz"}]})", "Parent bone not found: zz", -1},
        {"slot bone", R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"q"}]})", "spSlot bone not found: q", -1},
        {"attachment type", "{" + bones + R"(,"skins":{"default":{"a":{"x":{"type":"mesh"}}}}})",
         "Unknown attachment type: mesh", -1},
        {"region sequence", "{" + bones + R"(,"skins":{"default":{"a":{"x":{"type":"regionsequence"}}}}})",
         "Unknown attachment type: 1", -1},
        {"region", "{" + bones + R"(,"skins":{"default":{"a":{"nope":{}}}}})", "Region not found: nope", -1},
        {"box without vertices", "{" + bones + R"(,"skins":{"default":{"a":{"x":{"type":"boundingbox"}}}}})",
         "Missing required member: vertices", -1},
        {"missing bone in one animation",
         "{" + bones + R"(,"animations":{"bad":{"bones":{"zz":{}}},"good":{}}})", "spBone not found: zz", 1},
        {"bone timeline", "{" + bones + R"(,"animations":{"x":{"bones":{"root":{"spin":[]}}}}})",
         "Invalid timeline type for a bone: spin", 0},
        {"slot", "{" + bones + R"(,"animations":{"x":{"slots":{"zz":{}}}}})", "Slot not found: zz", 0},
        {"slot timeline", "{" + bones + R"(,"animations":{"x":{"slots":{"a":{"mesh":[]}}}}})",
         "Invalid timeline type for a slot: mesh", 0},
        {"event", "{" + bones + R"(,"animations":{"x":{"events":[{"name":"e"}]}}})", "Event not found: e", 0},
        {"short curve",
         "{" + bones + R"(,"animations":{"x":{"bones":{"root":{"rotate":[{"time":0,"curve":[0.1,0.2,0.3]},{"time":1}]}}}}})",
         "Curve needs four numbers: root", 0},
        {"offset out of range",
         "{" + bones + R"(,"animations":{"x":{"drawOrder":[{"offsets":[{"slot":"c","offset":5}]}]}}})",
         "Invalid draw order offset: c", 0},
        {"offsets out of order",
         "{" + bones + R"(,"animations":{"x":{"drawOrder":[{"offsets":[{"slot":"c","offset":-1},{"slot":"a","offset":1}]}]}}})",
         "Invalid draw order offset: a", 0},
        {"colour frame without colour",
         "{" + bones + R"(,"animations":{"x":{"slots":{"a":{"color":[{"time":0}]}}}}})",
         "Missing required member color: a", 0},
        {"draw order b+1", "{" + bones + R"(,"animations":{"x":{"drawOrder":[{"offsets":[{"slot":"b","offset":1}]}]}}})",
         nullptr, 1},
    };
    for (const Case& c : cases) {
        // One reader serves all the cases, so each read has to clear the error of the one before.
        // The last case, which expects none, follows a failing one.
        spSkeletonData* data = spSkeletonJson_readSkeletonData(json, c.text.c_str());
        if (c.error) {
            ASSERT_NE(json->error, nullptr) << c.name;
            // The whole text is compared, with the name of the member at fault. For text that
            // isn't JSON it ends with the rest of the input from the place where parsing stopped.
            EXPECT_STREQ(json->error, c.error) << c.name;
        } else {
            EXPECT_EQ(json->error, nullptr) << c.name << ": " << json->error;
        }
        if (c.animations < 0) {
            EXPECT_EQ(data, nullptr) << c.name;
        } else {
            ASSERT_NE(data, nullptr) << c.name;
            // In the case with one missing bone, "bad" is dropped and "good" kept, which leaves 1.
            // Where the only animation fails, 0 are left.
            EXPECT_EQ(data->animationsCount, c.animations) << c.name;
        }
        if (data && std::string(c.name) == "draw order b+1") {
            // Slot b moves from place 1 to 2 and c takes the free place, so the order is 0, 2, 1.
            const auto* t = reinterpret_cast<const spDrawOrderTimeline*>(data->animations[0]->timelines[0]);
            EXPECT_EQ(t->drawOrders[0][0], 0);
            EXPECT_EQ(t->drawOrders[0][1], 2);
            EXPECT_EQ(t->drawOrders[0][2], 1);
        }
        // Null for the cases without data, which the call has to accept.
        spSkeletonData_dispose(data);
    }
    // A missing file reports through the same error field, with the path in the text.
    EXPECT_EQ(spSkeletonJson_readSkeletonDataFile(json, "/no/such.json"), nullptr);
    EXPECT_STREQ(json->error, "Unable to read skeleton file: /no/such.json");
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
}

// Pins what this parser accepts beyond strict JSON, because skeleton files may depend on it, and
// where it stops.
TEST(SkeletonJsonParser, DialectNumbersStringsAndDepth)
{
    Json* root = Json_create("\x01 {\"A\":0123, \"b\":-1.5e1, \"c\":\"x\\u00e9\\ud83d\\ude00\\u0000\\qy\", \"d\":truex}");
    // "truex": the container sees the x and fails there.
    EXPECT_EQ(root, nullptr);
    ASSERT_NE(Json_getError(), nullptr);
    // The error points into the text at the place of failure. Reaching the "x" also shows that the
    // control byte at the start was skipped like white space and that 0123 was accepted.
    EXPECT_EQ(Json_getError()[0], 'x');

    // Text after the closing brace, here "tail", is ignored.
    root = Json_create("{\"A\":0123, \"b\":-1.5e1, \"c\":\"x\\u00e9\\ud83d\\ude00\\u0000\\qy\", \"n\":null, \"t\":true} tail");
    ASSERT_NE(root, nullptr);
    // A leading zero is allowed and does not mean octal: 0123 reads as 123. The key is found as
    // "a" although it is written "A".
    EXPECT_EQ(Json_getInt(root, "a", 0), 123);
    EXPECT_FLOAT_EQ(Json_getFloat(root, "B", 0), -15);
    EXPECT_EQ(Json_getInt(root, "b", 0), -15);
    EXPECT_STREQ(Json_getString(root, "c", nullptr), "x\xc3\xa9\xf0\x9f\x98\x80qy");
    EXPECT_EQ(Json_getString(root, "n", "dflt"), nullptr); // present, not a string
    // The default is used only when the key is absent; the null value above is present and does
    // not bring it in.
    EXPECT_STREQ(Json_getString(root, "zz", "dflt"), "dflt");
    EXPECT_EQ(Json_getItem(root, "t")->valueInt, 1);
    Json_dispose(root);

    // Nesting far deeper than any skeleton file is a parse error, not a stack overflow.
    std::string deep(100000, '[');
    // The depth limit lies somewhere between 200 levels, which must still read, and 100,000, which
    // must fail.
    EXPECT_EQ(Json_create(deep.c_str()), nullptr);
    EXPECT_NE(Json_getError(), nullptr);
    std::string ok = std::string(200, '[') + std::string(200, ']');
    Json* nested = Json_create(ok.c_str());
    EXPECT_NE(nested, nullptr);
    Json_dispose(nested);
}

namespace {

// Bytes the skeleton runtime asks its allocation hook for.
size_t g_skeletonBytes = 0;

// Adds up what is asked for and never takes anything off when memory is freed. An array that grows
// counts at each of its sizes, which makes the sum a measure of copying work, not of memory in
// use.
void* countingMalloc(size_t size)
{
    g_skeletonBytes += size;
    // Plain malloc, so blocks made while the hook is set can be freed after it is taken off.
    return std::malloc(size);
}

// The CPU time this thread has used, in seconds: other processes do not count in it.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds and nanoseconds are joined: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

// A file of 160,000 bones in one parent chain, a slot and a skin attachment on each, one
// animation keying every bone, and 20,000 events keyed once each: read, made into a skeleton
// and posed, its names are found through indexes made once and its arrays grow by doubling.
// Read the old way (an array copied whole for each item, each name searched from the start)
// this is more than 100 GB copied and tens of billions of comparisons, minutes of work.
TEST_F(SkeletonFiles, LargeFilesAreReadAndPosedInWorkLinearInTheirSize)
{
    constexpr int kBones = 160000;
    constexpr int kEvents = 20000;
    // Makes the names, so that id('b', 7) is "b7". Bone, slot and attachment i share their number,
    // which ties them together in the text.
    const auto id = [](char kind, int i) { return std::string(1, kind) + std::to_string(i); };
    // The first bone is written apart because it has no parent, and the loop can then begin each
    // item with a comma.
    std::string text = R"({"bones":[{"name":"b0"})";
    for (int i = 1; i < kBones; ++i) {
        // Each bone lies 1 to the right of its parent, so the last one's world x is its depth in
        // the chain.
        text += R"(,{"name":")" + id('b', i) + R"(","parent":")" + id('b', i - 1) + R"(","x":1})";
    }
    text += R"(],"slots":[)";
    for (int i = 0; i < kBones; ++i) {
        // The setup pose looks this attachment up in the default skin by slot and name, so each
        // slot adds one more search by name.
        text += std::string(i ? "," : "") + R"({"name":")" + id('s', i) + R"(","bone":")" + id('b', i) +
                R"(","attachment":")" + id('a', i) + R"("})";
    }
    text += R"(],"skins":{"default":{)";
    for (int i = 0; i < kBones; ++i) {
        // The smallest useful box, a triangle of three corners, which keeps the text short.
        text += std::string(i ? "," : "") + "\"" + id('s', i) + R"(":{")" + id('a', i) +
                R"(":{"type":"boundingbox","vertices":[0,0,1,0,1,1]}})";
    }
    text += R"(}},"events":{)";
    for (int i = 0; i < kEvents; ++i) {
        text += std::string(i ? "," : "") + "\"" + id('e', i) + R"(":{"int":)" + std::to_string(i) + "}";
    }
    text += R"(},"animations":{"walk":{"bones":{)";
    for (int i = 0; i < kBones; ++i) {
        // One key on one timeline for each bone.
        text += std::string(i ? "," : "") + "\"" + id('b', i) + R"(":{"rotate":[{"time":0,"angle":1}]})";
    }
    text += R"(},"events":[)";
    for (int i = 0; i < kEvents; ++i) {
        // The events are keyed from the last to the first, so a search from the start of the list
        // would find the first keys only at its far end.
        text += std::string(i ? "," : "") + R"({"time":0,"name":")" + id('e', kEvents - 1 - i) + "\"}";
    }
    // Closes the event list, the animation, the animations and the file.
    text += "]}}}";

    spAtlas* atlas = spAtlas_readAtlasFile((skeletonFilesDir() + "/hero.atlas").c_str());
    ASSERT_NE(atlas, nullptr);
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    // Set to zero after the atlas and the reader are made, so that only reading, building and
    // posing are counted.
    g_skeletonBytes = 0;
    _spSetMalloc(countingMalloc);
    const double start = threadSeconds();
    spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text.c_str());
    // A failed read gives null here instead of stopping the test, because the hook has to be taken
    // off before any check can return early.
    spSkeleton* skeleton = data ? spSkeleton_create(data) : nullptr;
    if (skeleton) {
        // The setup pose comes first, since it fills in the bones' local values from which the
        // world transforms are computed, each parent before its children.
        spSkeleton_setToSetupPose(skeleton);
        spSkeleton_updateWorldTransform(skeleton);
    }
    const double used = threadSeconds() - start;
    // Takes the counting hook off before the checks, so later tests are not counted even if one of
    // these returns early.
    _spSetMalloc(nullptr);
    const size_t bytes = g_skeletonBytes;

    ASSERT_NE(data, nullptr) << (json->error ? json->error : "");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(data->bonesCount, kBones);
    EXPECT_EQ(data->bones[kBones - 1]->parent, data->bones[kBones - 2]);
    EXPECT_EQ(skeleton->bones[kBones - 1]->parent, skeleton->bones[kBones - 2]);
    EXPECT_EQ(skeleton->slots[kBones - 1]->bone, skeleton->bones[kBones - 1]);
    ASSERT_NE(skeleton->slots[kBones - 1]->attachment, nullptr);
    EXPECT_STREQ(skeleton->slots[kBones - 1]->attachment->name, id('a', kBones - 1).c_str());
    // The sum of 159,999 steps of 1. Whole numbers of this size are exact in a float, so no
    // rounding builds up along the chain.
    EXPECT_FLOAT_EQ(skeleton->bones[kBones - 1]->worldX, static_cast<float>(kBones - 1));
    ASSERT_EQ(data->animationsCount, 1);
    // One rotation timeline for each bone and a single one for all the events.
    EXPECT_EQ(data->animations[0]->timelinesCount, kBones + 1);
    // Counted work: what the runtime allocated, a few kilobytes per bone read once.
    EXPECT_LT(bytes, size_t(16384) * kBones) << "bytes allocated";
    // A loose limit, meant to tell linear work from minutes of searching and not to measure speed.
    // The byte limit above, 16,384 for each of 160,000 bones, comes to about 2.6 GB.
    EXPECT_LT(used, 120.0) << "seconds of CPU time";

    // The skeleton goes first, because it points into the data it was made from.
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
}

// The armature file reader on the three encodings: the XML attribute rules, the JSON version
// rules, the container, the config-file list, and the tool's armature decoding to the same
// data from every form. Bad input registers nothing and loses nothing stored before.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <tinyxml2.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/AutoreleasePool.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/DataReaderHelper.h"
#include "studio/StudioTestSupport.h"

namespace lyra::test {

using namespace lystudio;

// Feeds hand-written documents and the tool's generated files through the reader, then compares
// what lands in the ArmatureDataManager registry with worked values. Text goes in through
// decode(), which calls the reader's static decoders directly, or through addDataFromFile(), which
// also picks the form by extension and remembers the path. Results are never returned by the
// reader: each test looks them up by name in the registry, the one piece of state the tests share.
// It is destroyed after each test, and also in the middle of those that decode the same names
// several times, so no pointer taken from it should be used past that point.
class ArmatureReaderTest : public StudioTest
{
protected:
    // Without this the armatures of one test would still be found by the next, and checks such as
    // getArmatureDatas().size() == 1 would depend on the order in which the tests run.
    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        StudioTest::TearDown();
    }

    // Fetched anew on each call and not kept in a member, because several tests destroy the
    // instance halfway and go on with a fresh one.
    static ArmatureDataManager* manager() { return ArmatureDataManager::getInstance(); }

    // Decodes a document of the given form straight from memory, as a synchronous read does.
    static void decode(const std::string& form, const std::string& text, const std::string& filename = "mem")
    {
        // Only the file name is filled in. No base path is set, so display names that a real read
        // would prefix with the file's directory come out bare: "p.plist" stays "p.plist" even for
        // "dir/file.json".
        DataReaderHelper::_DataInfo info;
        info.filename = filename;
        if (form == "xml") {
            DataReaderHelper::addDataFromCache(text, &info);
        } else if (form == "json") {
            DataReaderHelper::addDataFromJsonCache(text, &info);
        } else {
            // Whatever is neither "xml" nor "json" lands here, so a misspelt form is decoded as
            // binary. The length is passed along with the pointer because the container may hold
            // zero bytes.
            DataReaderHelper::addDataFromBinaryCache(text.data(), text.size(), &info);
        }
    }

    // Runs the Python tool in a child process and returns the directory it was told to write to. A
    // failing tool is reported by a non-fatal check, so the path is returned either way and the
    // caller then finds no files there.
    std::string makeArmatureFiles()
    {
        const std::string out = dir + "/armature";
        // Both macros must expand to strings. The single quotes keep an output directory with
        // spaces in it as one argument of the shell command.
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_ARMATURE_TOOL + " '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    static std::string readFile(const std::string& path)
    {
        // Binary mode keeps the bytes of the container as they are on disk. A file that can't be
        // opened yields an empty string, not an error.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

namespace {

// Looks up one key frame by names, giving null when the animation, the movement or the bone's
// track is absent. The index is handed on unchecked, so callers pass one that the document in the
// test really has.
FrameData* frameOf(const char* animation, const char* movement, const char* bone, int index)
{
    AnimationData* data = ArmatureDataManager::getInstance()->getAnimationData(animation);
    if (data == nullptr || data->getMovement(movement) == nullptr
        || data->getMovement(movement)->getMovementBoneData(bone) == nullptr) {
        // Callers meet this null with ASSERT_NE on the first frame they take from a document,
        // which stops the test before the later lookups are dereferenced.
        return nullptr;
    }
    return data->getMovement(movement)->getMovementBoneData(bone)->getFrameData(index);
}

} // namespace

TEST_F(ArmatureReaderTest, XmlAttributesFollowTheirRules)
{
    // Version 1.5 lies below 2.0, so positions and pivots are read from the plain x, y, pX and pY.
    // The attributes are chosen so that a misread shows: two tracks share one name, the angles
    // cross the half turn, and several frames leave attributes out to bring up the defaults.
    decode("xml", R"(<skeleton version="1.5">
<armatures><armature name="a">
  <b name="root" z="3"><d name="root.png"/><d name="inner" isArmature="1"/></b>
  <b name="child" parent="root"/>
</armature></armatures>
<animations><animation name="a">
  <mov name="m" dr="10" to="2" drTW="12" lp="0" twE="2">
    <b name="root" sc="2" dl="1.25">
      <f x="5" y="10" kX="90" kY="90" cX="2" cY="3" dr="3" dI="1" z="4" twR="1.5" bd="8" evt="e" mov="walk" sd="s" sdE="se" tweenFrame="false" twE="NaN"/>
      <f kX="170" dr="2" bd="4" twE="2"><colorTransform aM="50" a="10" rM="100" r="0" gM="0" g="20" bM="100" b="0"/></f>
      <f kX="-170" dr="5" bd="3" twE="7"><colorTransform aM="50"/></f>
    </b>
    <b name="root" sc="9"/>
    <b name="other" dl="0.5"><f bd="0"/><f bd="5"/></b>
  </mov>
  <mov name="plain"/>
</animation></animations>
<TextureAtlas><SubTexture name="t" width="40" height="20" pX="10" pY="5">
  <con><con_vt x="1" y="2"/><con_vt x="3" y="4"/><con_vt x="5" y="6"/></con>
</SubTexture><SubTexture name="empty"/></TextureAtlas>
</skeleton>)");

    ArmatureData* armature = manager()->getArmatureData("a");
    ASSERT_NE(armature, nullptr);
    BoneData* root = armature->getBoneData("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->zOrder, 3);
    // A bone without a parent attribute gets an empty name, which is how a root bone is told from
    // a child.
    EXPECT_EQ(root->parentName, "");
    EXPECT_EQ(armature->getBoneData("child")->parentName, "root");
    // Displays keep the document's order, since frames refer to them by index (dI="1" on the first
    // frame means "inner"). The isArmature attribute alone turns the second one from a sprite into
    // a nested armature.
    ASSERT_EQ(root->displays.size(), 2);
    EXPECT_EQ(root->getDisplayData(0)->displayType, DISPLAY_SPRITE);
    EXPECT_EQ(root->getDisplayData(0)->displayName, "root.png");
    EXPECT_EQ(root->getDisplayData(1)->displayType, DISPLAY_ARMATURE);
    EXPECT_EQ(root->getDisplayData(1)->displayName, "inner");

    MovementData* movement = manager()->getAnimationData("a")->getMovement("m");
    ASSERT_NE(movement, nullptr);
    EXPECT_EQ(movement->duration, 10);
    EXPECT_EQ(movement->durationTo, 2);
    EXPECT_EQ(movement->durationTween, 12);
    EXPECT_FALSE(movement->loop);
    // The XML form stores the easing code 2 as 3, here for the movement and below for the second
    // frame. Code 7 on the third frame passes through unchanged, and so does the movement's code 4
    // in the JSON test.
    EXPECT_EQ(movement->easing, 3);
    // A movement with no lp attribute loops; only "m", which says lp="0", does not.
    EXPECT_TRUE(manager()->getAnimationData("a")->getMovement("plain")->loop);
    EXPECT_EQ(manager()->getAnimationData("a")->movementNames, (std::vector<std::string>{"m", "plain"}));

    MovementBoneData* track = movement->getMovementBoneData("root");
    // The second "root" track is skipped.
    EXPECT_EQ(track->scale, 2.0f);
    // XML delays are stored less one: 1.25 becomes 0.25 and 0.5 becomes -0.5. The JSON form takes
    // the value as it is, so the same 0.5 stays 0.5 there.
    EXPECT_FLOAT_EQ(track->delay, 0.25f);
    EXPECT_FLOAT_EQ(movement->getMovementBoneData("other")->delay, -0.5f);
    // The track's length is the sum of its frames' dr values, 3 + 2 + 5 = 10.
    EXPECT_EQ(track->duration, 10.0f);
    // Three frames are written and a fourth is added by the reader: a copy of the last one placed
    // at the track's end.
    ASSERT_EQ(track->frames.size(), 4);

    FrameData* first = track->getFrameData(0);
    EXPECT_EQ(first->x, 5.0f);
    // The y axis is flipped on reading, so 10 in the file is -10 in the data.
    EXPECT_EQ(first->y, -10.0f);
    // Turned back a full turn by the unwrapping of the frames after it (90, 170, -170).
    EXPECT_NEAR(first->skewX, 1.5707963 - 6.283185307179586, 1e-5);
    // kY changes sign on reading while kX keeps it, so 90 degrees gives minus half pi. The
    // following frames have no kY and read 0, a step of only 90 degrees, so nothing is unwrapped
    // here.
    EXPECT_FLOAT_EQ(first->skewY, -1.5707963f);
    EXPECT_EQ(first->scaleX, 2.0f);
    EXPECT_EQ(first->scaleY, 3.0f);
    EXPECT_EQ(first->displayIndex, 1);
    EXPECT_EQ(first->zOrder, 4);
    EXPECT_EQ(first->extraTurns, 1.5f);
    // The XML form names a blend mode by a single code, which the reader turns into a source and
    // destination pair: 8 gives (770, 1), 4 gives (1, 771), 3 gives (774, 771), 5 gives (1, 769)
    // and 0 gives (770, 771). JSON writes the two factors out as bd_src and bd_dst.
    EXPECT_EQ(first->blendFunc, (BlendFunc{770, 1}));
    EXPECT_EQ(first->eventName, "e");
    EXPECT_EQ(first->movementName, "walk");
    EXPECT_EQ(first->soundName, "s");
    EXPECT_EQ(first->soundEffectName, "se");
    EXPECT_FALSE(first->tweened);
    // The text "NaN" in twE is not a number to convert; it is stored as code 0.
    EXPECT_EQ(first->easing, 0);
    // Colour is switched on by a colorTransform child, which this frame lacks.
    EXPECT_FALSE(first->useColor);

    // Start frames from durations 3, 2, 5, then the closing copy at 10.
    const int starts[] = {0, 3, 5, 10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(track->getFrameData(i)->frameIndex, starts[i]) << i;
    }
    // Unwrapping works from the back: 170 against -170 is more than half a turn, so the second
    // frame becomes -190, and then 90 against -190 is again too far, so the first becomes -270.
    // That is why a jump between the last two frames changes the first one as well.
    FrameData* second = track->getFrameData(1);
    FrameData* third = track->getFrameData(2);
    EXPECT_EQ(second->blendFunc, (BlendFunc{1, 771}));
    EXPECT_EQ(third->blendFunc, (BlendFunc{774, 771}));
    EXPECT_EQ(second->easing, 3);
    EXPECT_EQ(third->easing, 7);
    // 170 then -170 degrees: the earlier frame is turned a full turn back.
    EXPECT_NEAR(second->skewX, 170 * 0.017453292 - 6.283185307179586, 1e-5);
    EXPECT_NEAR(third->skewX, -170 * 0.017453292, 1e-5);
    EXPECT_TRUE(second->useColor);
    // A channel is its multiplier in percent of 255 plus its offset, cut to a whole number: 50% is
    // 127.5, plus 10 is 137.5, stored as 137. Green has a multiplier of 0 and so shows the offset
    // 20 alone.
    EXPECT_EQ(second->a, 137);
    EXPECT_EQ(second->r, 255);
    EXPECT_EQ(second->g, 20);
    EXPECT_EQ(second->b, 255);
    // Missing multipliers read 100 and missing offsets 0: the absent channels stay full.
    EXPECT_EQ(third->a, 127);
    EXPECT_EQ(third->r, 255);
    EXPECT_EQ(third->g, 255);
    EXPECT_EQ(third->b, 255);
    FrameData* closing = track->getFrameData(3);
    // The closing copy keeps the duration 5 of the frame it was made from, although it starts at
    // the very end of the track.
    EXPECT_EQ(closing->duration, third->duration);
    EXPECT_EQ(closing->skewX, third->skewX);
    EXPECT_EQ(closing->blendFunc, third->blendFunc);

    MovementBoneData* other = movement->getMovementBoneData("other");
    EXPECT_EQ(other->getFrameData(0)->blendFunc, (BlendFunc{770, 771}));
    EXPECT_EQ(other->getFrameData(1)->blendFunc, (BlendFunc{1, 769}));

    TextureData* texture = manager()->getTextureData("t");
    ASSERT_NE(texture, nullptr);
    // Pivots become fractions of the texture's size, with y measured from the other edge: 10 / 40
    // = 0.25 and (20 - 5) / 20 = 0.75.
    EXPECT_FLOAT_EQ(texture->pivotX, 0.25f);
    EXPECT_FLOAT_EQ(texture->pivotY, 0.75f);
    ASSERT_EQ(texture->contours.size(), 1);
    // Contour points keep their order and have y negated. The JSON reader does the opposite: it
    // reverses the order and leaves y alone.
    EXPECT_EQ(texture->getContourData(0)->vertices,
              (std::vector<Vec2>{Vec2(1, -2), Vec2(3, -4), Vec2(5, -6)}));
    // This texture has no width, height or pivot; it reports the centre, not the result of
    // dividing by a zero width.
    EXPECT_EQ(manager()->getTextureData("empty")->pivotX, 0.5f);
}

// The arm's track stands before the track of its parent in the document, so the conversion can't
// rely on the parent having been read first. The parent's name comes from the armature's bone and
// not from the track. The leftover x="999" and pX="9" must be ignored at version 2.0.
TEST_F(ArmatureReaderTest, XmlTrackIsConvertedIntoItsParentsSpace)
{
    // From version 2.0 positions come from the "lyra_" attributes.
    decode("xml", R"(<skeleton version="2.0">
<armatures><armature name="p"><b name="root"/><b name="arm" parent="root"/></armature></armatures>
<animations><animation name="p"><mov name="m">
  <b name="arm"><f lyra_x="14" lyra_y="-3" x="999" dr="2"/><f lyra_x="10" lyra_y="0" dr="2"/></b>
  <b name="root"><f lyra_x="4" lyra_y="-3" dr="2"/><f lyra_x="0" lyra_y="0" kX="90" kY="90" dr="2"/></b>
</mov></animation></animations>
<TextureAtlas><SubTexture name="t" width="10" height="10" lyra_pX="2" lyra_pY="4" pX="9"/></TextureAtlas>
</skeleton>)");
    FrameData* first = frameOf("p", "m", "arm", 0);
    ASSERT_NE(first, nullptr);
    // Armature-space (14, 3) under a parent at (4, 3) is (10, 0) relative to it.
    EXPECT_NEAR(first->x, 10, 1e-4);
    // The file's y of -3 is flipped to 3 for both bones before the parent's position is taken off,
    // so the difference is 0.
    EXPECT_NEAR(first->y, 0, 1e-4);
    // Under a parent turned a quarter, armature-space (10, 0) lies on the parent's -y axis.
    FrameData* second = frameOf("p", "m", "arm", 1);
    // Both bones are at y = 0 here and the parent at the origin, so the whole distance of 10 moves
    // from x to y through the rotation alone. Magnitudes are compared for y and the skew, which
    // leaves the sign convention open.
    EXPECT_NEAR(second->x, 0, 1e-4);
    EXPECT_NEAR(std::fabs(second->y), 10, 1e-4);
    EXPECT_NEAR(std::fabs(second->skewX), 1.5707963, 1e-5);
    // The parent's own track is not converted.
    EXPECT_EQ(frameOf("p", "m", "root", 0)->x, 4);
    // Computed as in the older form but from the prefixed attributes: 2 / 10 = 0.2 and (10 - 4) /
    // 10 = 0.6. Reading pX instead would give 0.9.
    EXPECT_FLOAT_EQ(manager()->getTextureData("t")->pivotX, 0.2f);
    EXPECT_FLOAT_EQ(manager()->getTextureData("t")->pivotY, 0.6f);
}

TEST_F(ArmatureReaderTest, JsonVersionRules)
{
    // Each frame carries both dr and fi with values that disagree, so the start frames tell which
    // was used: 0, 3, 5 from the durations or 0, 4, 9 from the indices. The third frame has no kX
    // and reads 0; that is less than half a turn from -3, so only the first frame is ever
    // unwrapped.
    const char* frames = R"("frame_data": [{"dr": 3, "fi": 0, "kX": 3.0}, {"dr": 2, "fi": 4, "kX": -3.0},
        {"dr": 5, "fi": 9, "twEP": [0.5, "x", 2], "bd_src": 1, "bd_dst": 771, "tweenFrame": false}])";
    for (const char* version : {"0.2", "0.3", "1.0"}) {
        // Each pass uses the name "v" again, so the registry is emptied to make sure the checks
        // read this version's data and not that of the pass before.
        ArmatureDataManager::destroyInstance();
        // The document starts with a UTF-8 byte order mark, which the reader has to step over
        // before parsing.
        decode("json", std::string("\xEF\xBB\xBF") + R"({"armature_data": [{"name": "v", "version": )" + version
                           + R"(}], "animation_data": [{"name": "v", "mov_data": [
            {"name": "m", "sc": 2, "lp": false, "twE": 4, "mov_bone_data": [{"name": "b", "dl": 0.5, )"
                           + frames + R"(}]},
            {"name": "timed", "dr": 8, "sc": 2}]}]})");
        SCOPED_TRACE(version);
        // Rounded to float as the reader's version is, so that "0.3" equals 0.3f and falls into
        // the newer branch of the comparisons below.
        const float v = static_cast<float>(std::atof(version));
        AnimationData* animation = manager()->getAnimationData("v");
        ASSERT_NE(animation, nullptr);
        EXPECT_FLOAT_EQ(manager()->getArmatureData("v")->dataVersion, v);
        MovementData* movement = animation->getMovement("m");
        // "sc" counts only next to "dr".
        EXPECT_EQ(movement->scale, 1.0f);
        EXPECT_EQ(animation->getMovement("timed")->scale, 2.0f);
        EXPECT_FALSE(movement->loop);
        EXPECT_EQ(movement->easing, 4);
        MovementBoneData* track = movement->getMovementBoneData("b");
        EXPECT_EQ(track->delay, 0.5f);
        FrameData* last = track->getFrameData(2);
        // A list entry of the wrong kind is not dropped: "x" reads 0 and still takes its place, so
        // the count stays 3 and the 2 after it keeps its index.
        ASSERT_EQ(last->easingParamCount, 3);
        EXPECT_EQ(last->easingParams[0], 0.5f);
        EXPECT_EQ(last->easingParams[1], 0.0f);
        EXPECT_EQ(last->easingParams[2], 2.0f);
        EXPECT_EQ(last->blendFunc, (BlendFunc{1, 771}));
        EXPECT_FALSE(last->tweened);
        // Older files are timed by adding up dr, and they get the closing copy at 3 + 2 + 5 = 10.
        // From 0.3 on the indices are taken as written and no copy is added.
        if (v < 0.3f) {
            ASSERT_EQ(track->frames.size(), 4);
            const int starts[] = {0, 3, 5, 10};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(track->getFrameData(i)->frameIndex, starts[i]);
            }
            EXPECT_EQ(track->duration, 10.0f);
            EXPECT_EQ(track->getFrameData(3)->easingParamCount, 3);
            // Compares the pointers and not the numbers: the closing copy must have an array of
            // its own, not share that of the frame it was copied from.
            EXPECT_NE(track->getFrameData(3)->easingParams, last->easingParams);
        } else {
            ASSERT_EQ(track->frames.size(), 3);
            EXPECT_EQ(track->getFrameData(1)->frameIndex, 4);
            EXPECT_EQ(track->getFrameData(2)->frameIndex, 9);
            // dr is 3 in the document but is not read at this version, so the duration stays at 1.
            EXPECT_EQ(track->getFrameData(0)->duration, 1);
        }
        // Below 1.0 the jump from 3 to -3 radians is unwrapped.
        EXPECT_NEAR(track->getFrameData(0)->skewX, v < 1.0f ? 3.0 - 6.283185307179586 : 3.0, 1e-5);
    }
}

TEST_F(ArmatureReaderTest, JsonNodesDisplaysTexturesAndWrongKinds)
{
    // The content scale of 2 applies to positions only. Several values have the wrong kind on
    // purpose (a number for parent, strings for y and r), and the displays run through the known
    // types, an unknown one and the forms that skin_data can take.
    decode("json", R"({"content_scale": 2, "armature_data": [{"name": "n", "version": 1.1, "bone_data": [
        {"name": "b", "parent": 7, "x": 3, "y": "4", "z": 2, "kX": 0.5, "cX": 2, "color": {"a": 10, "r": "x"},
         "display_data": [
            {"name": "s.png", "displayType": 0},
            {"name": "e.png", "displayType": 0, "skin_data": []},
            {"name": "k.png", "displayType": 0, "skin_data": [{"x": 1, "y": 2}]},
            {"name": "nested", "displayType": 1},
            {"plist": "p.plist", "displayType": 2},
            {"name": "odd", "displayType": 7}]}]}],
      "texture_data": [{"name": "t", "width": 4, "height": 5, "pX": 0.1, "pY": 0.2,
        "contour_data": [{"vertex": [{"x": 1, "y": 1}, {"x": 2, "y": 2}, {"x": 3, "y": 3}]}]}]})",
           "dir/file.json");
    // The base path is taken from the file name only on real reads; decode() passes none.
    BoneData* bone = manager()->getArmatureData("n")->getBoneData("b");
    ASSERT_NE(bone, nullptr);
    // A value of the wrong kind reads as if it were absent: parent 7 gives an empty name, y "4"
    // gives 0, and the colour's r "x" gives 255.
    EXPECT_EQ(bone->parentName, "");
    // 3 times the content scale of 2; the skew and the scale below are left as written.
    EXPECT_EQ(bone->x, 6.0f);
    EXPECT_EQ(bone->y, 0.0f);
    EXPECT_EQ(bone->zOrder, 2);
    EXPECT_EQ(bone->skewX, 0.5f);
    EXPECT_EQ(bone->scaleX, 2.0f);
    EXPECT_TRUE(bone->useColor);
    EXPECT_EQ(bone->a, 10);
    EXPECT_EQ(bone->r, 255);
    ASSERT_EQ(bone->displays.size(), 6);
    // The static casts hold because displayType 0 creates sprite data. For the unknown type
    // further down a dynamic_cast checks this instead.
    auto* plain = static_cast<SpriteDisplayData*>(bone->getDisplayData(0));
    auto* empty = static_cast<SpriteDisplayData*>(bone->getDisplayData(1));
    auto* skinned = static_cast<SpriteDisplayData*>(bone->getDisplayData(2));
    EXPECT_EQ(plain->skinData.skewX, 0.0f);
    EXPECT_EQ(empty->skinData.skewX, 0.0f);
    EXPECT_EQ(skinned->skinData.x, 2.0f);
    EXPECT_EQ(skinned->skinData.y, 4.0f);
    // A skin entry that lacks kX reads 1 for it, while a display with no skin_data, or with an
    // empty list, keeps 0 as checked above.
    EXPECT_EQ(skinned->skinData.skewX, 1.0f);
    EXPECT_EQ(bone->getDisplayData(3)->displayType, DISPLAY_ARMATURE);
    EXPECT_EQ(bone->getDisplayData(3)->displayName, "nested");
    EXPECT_EQ(bone->getDisplayData(4)->displayType, DISPLAY_PARTICLE);
    // A particle display takes its name from the plist key and not from name.
    EXPECT_EQ(bone->getDisplayData(4)->displayName, "p.plist");
    // An unknown display type falls back to sprite data. It keeps its number 7, but its name is
    // not read.
    EXPECT_NE(dynamic_cast<SpriteDisplayData*>(bone->getDisplayData(5)), nullptr);
    EXPECT_EQ(bone->getDisplayData(5)->displayType, 7);
    EXPECT_EQ(bone->getDisplayData(5)->displayName, "");

    TextureData* texture = manager()->getTextureData("t");
    // JSON pivots are already fractions, so neither the size nor the content scale touches them.
    EXPECT_EQ(texture->pivotX, 0.1f);
    EXPECT_EQ(texture->getContourData(0)->vertices, (std::vector<Vec2>{Vec2(3, 3), Vec2(2, 2), Vec2(1, 1)}));

    // Below 1.1 the colour comes from a node's first element; an object node has none.
    decode("json", R"({"armature_data": [{"name": "old", "version": 1.0, "bone_data": [
        {"name": "b", "color": {"a": 1}}]}]})");
    EXPECT_FALSE(manager()->getArmatureData("old")->getBoneData("b")->useColor);
}

TEST_F(ArmatureReaderTest, BadDocumentsRegisterNothingAndLoseNothing)
{
    // Something valid to lose: most of the damaged text documents reuse or break off near this
    // name, and a reader that registered early would replace the entry or add to it.
    decode("json", R"({"armature_data": [{"name": "kept"}]})");
    ASSERT_NE(manager()->getArmatureData("kept"), nullptr);
    const std::string good = readFile(makeArmatureFiles() + "/robot.lsb");
    struct Case
    {
        const char* form;
        std::string text;
    };
    // Each form is broken off midway and also given as empty text, and JSON gets a root of the
    // wrong kind too. The 40-byte cut of the container ends before the table offsets, which start
    // at byte 64, while the half-length cut leaves the header whole but its contents short.
    const std::vector<Case> cases = {
        {"json", R"({"armature_data": [{"name": "kept", "bone_data": [)"},
        {"json", ""},
        {"json", "[1, 2]"},
        {"xml", "<skeleton><armatures><armature name=\"kept\">"},
        {"xml", ""},
        {"lsb", good.substr(0, good.size() / 2)},
        {"lsb", good.substr(0, 40)},
        {"lsb", ""},
    };
    for (const Case& c : cases) {
        decode(c.form, c.text);
        EXPECT_EQ(manager()->getArmatureDatas().size(), 1u) << c.form << " " << c.text.size();
        EXPECT_EQ(manager()->getArmatureData("kept")->getBoneData("b"), nullptr);
    }
    // Every damaged byte of the header's table offsets is refused or read safely.
    for (std::size_t offset = 64; offset < 88; ++offset) {
        // Starts from the good bytes on every round, so exactly one byte differs. XOR with a value
        // other than zero changes that byte whatever it held.
        std::string damaged = good;
        damaged[offset] = static_cast<char>(damaged[offset] ^ 0x5A);
        // No result is checked here, since a damaged offset may still decode to something. What
        // counts is that each call returns, and that "kept" is still there after the loop.
        decode("lsb", damaged);
    }
    EXPECT_NE(manager()->getArmatureData("kept"), nullptr);
    // A broken file is said in its line, never as an engine assertion (which a script's
    // handler would meet as its error).
    for (const std::string& message : asserts()) {
        EXPECT_NE(message, "XML error  or  XML is empty.");
    }
}

TEST_F(ArmatureReaderTest, ConfigFileListReadsEachPathOnce)
{
    const std::string path = writeText("once.json", R"({"armature_data": [{"name": "once"}]})");
    DataReaderHelper* reader = DataReaderHelper::getInstance();
    reader->addDataFromFile(path);
    ASSERT_NE(manager()->getArmatureData("once"), nullptr);
    // Taking the armature out of the registry does not make the reader forget the path, so the
    // second read of the same file does nothing and the name stays absent.
    manager()->removeArmatureData("once");
    reader->addDataFromFile(path);
    EXPECT_EQ(manager()->getArmatureData("once"), nullptr);
    // Drops the path from the list; only now does the same file get read again.
    reader->removeConfigFile(path);
    reader->addDataFromFile(path);
    EXPECT_NE(manager()->getArmatureData("once"), nullptr);

    // Unknown extensions and unreadable files read nothing.
    const std::string other = writeText("once.txt", R"({"armature_data": [{"name": "txt"}]})");
    // The content is valid JSON with a name of its own, so the extension alone is what keeps it
    // from being read.
    reader->addDataFromFile(other);
    reader->addDataFromFile(dir + "/missing.json");
    reader->addDataFromFile(dir + "/missing.xml");
    EXPECT_EQ(manager()->getArmatureData("txt"), nullptr);
    EXPECT_EQ(manager()->getArmatureDatas().size(), 1u);
}

namespace {

// Structural equality of two registries, with float tolerance for the XML form's degrees and
// armature-space round trip.
void expectNear(float a, float b, const std::string& what) { EXPECT_NEAR(a, b, 2e-3) << what; }

// Values that go through degrees or a change of space are compared with a tolerance, the rest
// exactly. Only the fields listed here are covered, so a field added to FrameData has to be added
// here to count in the comparison. Neither pointer may be null.
void expectSameFrame(FrameData* a, FrameData* b, const std::string& what)
{
    expectNear(a->x, b->x, what + " x");
    expectNear(a->y, b->y, what + " y");
    expectNear(a->skewX, b->skewX, what + " skewX");
    expectNear(a->skewY, b->skewY, what + " skewY");
    expectNear(a->scaleX, b->scaleX, what + " scaleX");
    expectNear(a->scaleY, b->scaleY, what + " scaleY");
    EXPECT_EQ(a->zOrder, b->zOrder) << what;
    EXPECT_EQ(a->frameIndex, b->frameIndex) << what;
    EXPECT_EQ(a->duration, b->duration) << what;
    EXPECT_EQ(a->displayIndex, b->displayIndex) << what;
    EXPECT_EQ(a->easing, b->easing) << what;
    EXPECT_EQ(a->blendFunc, b->blendFunc) << what;
    EXPECT_EQ(a->tweened, b->tweened) << what;
    EXPECT_EQ(a->eventName, b->eventName) << what;
    EXPECT_EQ(a->useColor, b->useColor) << what;
    EXPECT_EQ(a->a, b->a) << what;
    EXPECT_EQ(a->r, b->r) << what;
    EXPECT_EQ(a->easingParamCount, b->easingParamCount) << what;
    // A difference in the counts above is non-fatal and the code runs on, so the loop stops at the
    // shorter of the two arrays.
    for (int i = 0; i < std::min(a->easingParamCount, b->easingParamCount); ++i) {
        EXPECT_EQ(a->easingParams[i], b->easingParams[i]) << what;
    }
}

// Copies of the three maps and not references to them: the registry is destroyed before the next
// file is read, and the data in the first snapshot has to outlive that.
struct Snapshot
{
    Map<std::string, ArmatureData*> armatures;
    Map<std::string, AnimationData*> animations;
    Map<std::string, TextureData*> textures;
};

Snapshot take()
{
    ArmatureDataManager* m = ArmatureDataManager::getInstance();
    return {m->getArmatureDatas(), m->getAnimationDatas(), m->getTextureDatas()};
}

// Sizes are compared first and then each name in a is looked up in b; with equal sizes, finding
// them all proves that neither side has an extra. A failed ASSERT leaves only this function, so
// the caller goes on to its next pair.
void expectSame(const Snapshot& a, const Snapshot& b, const std::string& label)
{
    ASSERT_EQ(a.armatures.size(), b.armatures.size()) << label;
    ASSERT_EQ(a.animations.size(), b.animations.size()) << label;
    ASSERT_EQ(a.textures.size(), b.textures.size()) << label;
    for (const auto& [name, armature] : a.armatures) {
        ArmatureData* other = b.armatures.at(name);
        ASSERT_NE(other, nullptr) << label << " " << name;
        ASSERT_EQ(armature->bones.size(), other->bones.size()) << label;
        for (const auto& [boneName, bone] : armature->bones) {
            BoneData* otherBone = other->getBoneData(boneName);
            ASSERT_NE(otherBone, nullptr) << label << " " << boneName;
            EXPECT_EQ(bone->parentName, otherBone->parentName) << label;
            EXPECT_EQ(bone->zOrder, otherBone->zOrder) << label;
            EXPECT_EQ(bone->useColor, otherBone->useColor) << label;
            EXPECT_EQ(bone->r, otherBone->r) << label;
            ASSERT_EQ(bone->displays.size(), otherBone->displays.size()) << label << " " << boneName;
            // Compared by position, not by name, because frames pick displays by index.
            for (ssize_t i = 0; i < bone->displays.size(); ++i) {
                DisplayData* d = bone->getDisplayData(static_cast<int>(i));
                DisplayData* e = otherBone->getDisplayData(static_cast<int>(i));
                EXPECT_EQ(d->displayType, e->displayType) << label;
                EXPECT_EQ(d->displayName, e->displayName) << label;
                auto* ds = dynamic_cast<SpriteDisplayData*>(d);
                auto* es = dynamic_cast<SpriteDisplayData*>(e);
                // Both must be sprite data or neither, after which testing one of the two pointers
                // is enough.
                ASSERT_EQ(ds == nullptr, es == nullptr) << label;
                if (ds != nullptr) {
                    expectNear(ds->skinData.x, es->skinData.x, label + " skin x");
                    expectNear(ds->skinData.skewX, es->skinData.skewX, label + " skin skewX");
                }
            }
        }
    }
    for (const auto& [name, animation] : a.animations) {
        AnimationData* other = b.animations.at(name);
        ASSERT_NE(other, nullptr) << label;
        // The lists are compared with their order, which the walk over the movements map below
        // would not notice.
        EXPECT_EQ(animation->movementNames, other->movementNames) << label;
        for (const auto& [movementName, movement] : animation->movements) {
            MovementData* otherMovement = other->getMovement(movementName);
            ASSERT_NE(otherMovement, nullptr) << label;
            EXPECT_EQ(movement->duration, otherMovement->duration) << label;
            EXPECT_EQ(movement->durationTo, otherMovement->durationTo) << label;
            EXPECT_EQ(movement->durationTween, otherMovement->durationTween) << label;
            EXPECT_EQ(movement->loop, otherMovement->loop) << label;
            EXPECT_EQ(movement->easing, otherMovement->easing) << label;
            EXPECT_EQ(movement->scale, otherMovement->scale) << label;
            ASSERT_EQ(movement->boneMovements.size(), otherMovement->boneMovements.size()) << label;
            for (const auto& [trackName, track] : movement->boneMovements) {
                MovementBoneData* otherTrack = otherMovement->getMovementBoneData(trackName);
                ASSERT_NE(otherTrack, nullptr) << label;
                const std::string what = label + " " + movementName + "/" + trackName;
                expectNear(track->delay, otherTrack->delay, what + " delay");
                EXPECT_EQ(track->duration, otherTrack->duration) << what;
                // Fatal, because the loop indexes both tracks up to the length of the first.
                ASSERT_EQ(track->frames.size(), otherTrack->frames.size()) << what;
                for (ssize_t i = 0; i < track->frames.size(); ++i) {
                    expectSameFrame(track->getFrameData(static_cast<int>(i)),
                                    otherTrack->getFrameData(static_cast<int>(i)), what + " #" + std::to_string(i));
                }
            }
        }
    }
    for (const auto& [name, texture] : a.textures) {
        TextureData* other = b.textures.at(name);
        ASSERT_NE(other, nullptr) << label;
        expectNear(texture->pivotX, other->pivotX, label + " " + name + " pivotX");
        expectNear(texture->pivotY, other->pivotY, label + " " + name + " pivotY");
        ASSERT_EQ(texture->contours.size(), other->contours.size()) << label;
        for (ssize_t i = 0; i < texture->contours.size(); ++i) {
            // Exact and in order. As the XML reader negates y and the JSON reader reverses the
            // points, the tool has to write each form differently for the results to meet.
            EXPECT_EQ(texture->getContourData(static_cast<int>(i))->vertices,
                      other->getContourData(static_cast<int>(i))->vertices)
                << label << " " << name;
        }
    }
}

} // namespace

TEST_F(ArmatureReaderTest, EveryFormOfTheToolsArmatureGivesTheSameData)
{
    const std::string out = makeArmatureFiles();
    struct Group
    {
        std::vector<std::string> files;
    };
    // Files are compared only within their group, each against the group's first. The second group
    // is the one whose richer contents are checked after the loop; its .ExportJson file also
    // covers a further extension.
    for (const Group& group : {Group{{"robot.xml", "robot_v02.json", "robot_v02.lsb"}},
                               Group{{"robot.ExportJson", "robot.lsb"}}}) {
        std::vector<Snapshot> snapshots;
        for (const std::string& file : group.files) {
            // Every form registers the same name "robot", so without this a file that failed to
            // load would pass with the data of the one before it.
            ArmatureDataManager::destroyInstance();
            DataReaderHelper::getInstance()->addDataFromFile(out + "/" + file);
            ASSERT_NE(manager()->getArmatureData("robot"), nullptr) << file;
            ASSERT_NE(manager()->getAnimationData("robot"), nullptr) << file;
            snapshots.push_back(take());
        }
        for (std::size_t i = 1; i < snapshots.size(); ++i) {
            expectSame(snapshots[0], snapshots[i], group.files[0] + " vs " + group.files[i]);
        }
    }
    // The rich form really carries what the comparison covers.
    FrameData* head = frameOf("robot", "idle", "head", 0);
    // The registry still holds the last file of the last group, robot.lsb, and the checks from
    // here on read that. They look for values other than the defaults, as two files that both lost
    // a field would compare equal.
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->useColor);
    EXPECT_EQ(head->a, 128);
    auto* skin = static_cast<SpriteDisplayData*>(manager()->getArmatureData("robot")->getBoneData("arm")->getDisplayData(0));
    EXPECT_EQ(skin->skinData.x, 1.5f);
    // On a real read the plist name gets the directory of the file in front of it, unlike in
    // decode(). The forms agree on it because they all lie in the same directory.
    EXPECT_EQ(manager()->getArmatureData("robot")->getBoneData("head")->getDisplayData(1)->displayName,
              out + "/robot_spark.plist");
    EXPECT_EQ(frameOf("robot", "wave", "arm", 0)->easingParamCount, 2);
    EXPECT_EQ(manager()->getTextureData("robot_head")->getContourData(0)->vertices.size(), 3u);
}

namespace {

// Attribute reads of the XML reader, counted through the library's own function.
std::atomic<long> g_attributeReads{0};

} // namespace

} // namespace lyra::test

// Counts each read and hands it to the library's definition.
const char* tinyxml2::XMLElement::Attribute(const char* name, const char* value) const
{
    using Real = const char* (*)(const tinyxml2::XMLElement*, const char*, const char*);
    // Finds the definition that comes after this one in the search order of the dynamic linker, so
    // tinyxml2 has to be a shared library. The mangled name spells out the exact signature; if
    // that changes, the lookup gives null and the call below fails. A member function is called
    // here through a plain pointer with the object as first argument, as the Itanium C++ ABI lays
    // it out.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZNK8tinyxml210XMLElement9AttributeEPKcS2_"));
    ++lyra::test::g_attributeReads;
    return real(this, name, value);
}

namespace lyra::test {

TEST_F(ArmatureReaderTest, XmlTracksFindTheirParentsByNameOnce)
{
    // 2,000 bones, each the parent of the next, with a track each in one movement: the old
    // reader scanned the movement's tracks for each track's parent, some two million reads.
    constexpr int kBones = 2000;
    std::ostringstream xml;
    xml << R"(<skeleton version="2.0"><armatures><armature name="chain">)";
    for (int i = 0; i < kBones; ++i) {
        xml << "<b name=\"b" << i << "\"" << (i > 0 ? " parent=\"b" + std::to_string(i - 1) + "\"" : "") << "/>";
    }
    xml << R"(</armature></armatures><animations><animation name="chain"><mov name="m" dr="2">)";
    // Tracks are written from the last bone to the first, so each one comes before its parent's
    // track and the parent can't simply be remembered from earlier in the pass.
    for (int i = kBones - 1; i >= 0; --i) {
        xml << "<b name=\"b" << i << "\"><f dr=\"2\" lyra_x=\"" << i << "\"/></b>";
    }
    xml << "</mov></animation></animations></skeleton>";
    const std::string text = xml.str();
    // Decodes the armature alone first, by cutting the text before the animations and closing the
    // root element again.
    decode("xml", text.substr(0, text.find("<animations>")) + "</skeleton>");
    // Counting starts with the full document, whose bones are read once more. The limit below is
    // 50 x 2,000 = 100,000 reads, far under the two million of a scan, so it leaves room for new
    // attributes but not for a search per track.
    g_attributeReads = 0;
    decode("xml", text);
    MovementData* movement = manager()->getAnimationData("chain")->getMovement("m");
    ASSERT_NE(movement, nullptr);
    // All tracks must have arrived, or a reader that dropped some would pass the limit on reads.
    EXPECT_EQ(movement->boneMovements.size(), kBones);
    // Each track, frame and bone is read a few dozen times at most, whatever the count.
    EXPECT_LT(g_attributeReads.load(), 50L * kBones) << "attribute reads";
}

TEST_F(ArmatureReaderTest, NumbersAreBroughtIntoTheirFieldsRanges)
{
    // Colours, durations, frame indices, z orders and easing codes at the ends of int's range,
    // in each encoding, then played: nothing overflows, and each field holds a value of its range.
    const std::string json = R"({"armature_data": [{"name": "n", "version": 2.0, "bone_data": [
        {"name": "b", "z": 2147483647, "color": {"a": -2147483648, "r": 2147483647, "g": 300, "b": -5}}]}],
      "animation_data": [{"name": "n", "mov_data": [{"name": "m", "dr": 2147483647, "to": -2147483648,
        "drTW": 2147483647, "twE": 1000000, "mov_bone_data": [{"name": "b", "frame_data": [
          {"fi": 0, "z": -2147483648, "twE": -2147483648, "color": {"a": -2147483648, "r": 0, "g": 0, "b": 0}},
          {"fi": 2147483647, "twE": 77, "color": {"a": 2147483647, "r": 255, "g": 255, "b": 255}}]}]}]}]})";
    // Some values here don't even fit an int as text, such as twE="99999999999", and the
    // multipliers of 100,000,000,000 leave its range once turned into a channel. Two frames of
    // 2147483647 would also overflow the running sum of start frames unless each is limited before
    // it is added.
    const std::string xml = R"(<skeleton version="2.0"><armatures><armature name="n">
        <b name="b" z="2147483647"/></armature></armatures>
      <animations><animation name="n"><mov name="m" dr="2147483647" to="-2147483648" drTW="2147483647" twE="1000000">
        <b name="b"><f dr="2147483647" z="-2147483648" twE="-2147483648"><colorTransform aM="-100000000000" a="0"/></f>
          <f dr="2147483647" twE="99999999999"><colorTransform aM="100000000000"/></f></b>
      </mov></animation></animations></skeleton>)";
    for (const auto& [form, text] : {std::pair<std::string, std::string>{"json", json}, {"xml", xml}}) {
        SCOPED_TRACE(form);
        ArmatureDataManager::destroyInstance();
        decode(form, text);
        BoneData* bone = manager()->getArmatureData("n")->getBoneData("b");
        ASSERT_NE(bone, nullptr);
        // The common limit is 1 << 24, or 16,777,216, up to which a float holds every whole number
        // exactly. Sums of a few such values also stay well inside int.
        EXPECT_LE(std::abs(bone->zOrder), 1 << 24);
        for (int channel : {bone->a, bone->r, bone->g, bone->b}) {
            EXPECT_TRUE(channel >= 0 && channel <= 255) << channel;
        }
        MovementData* movement = manager()->getAnimationData("n")->getMovement("m");
        for (int frames : {movement->duration, movement->durationTo, movement->durationTween}) {
            EXPECT_TRUE(frames >= 0 && frames <= 1 << 24) << frames;
        }
        // The code 1000000 names no curve. It is replaced on reading, so the stored field already
        // holds what will be played.
        EXPECT_EQ(movement->easing, tweenfunc::Sine_EaseInOut) << "an unknown code plays as the curves' fallback";
        // In the XML form this also visits the closing copy, whose start is the sum of the two
        // limited durations and has to be limited itself.
        for (FrameData* frame : movement->getMovementBoneData("b")->frames) {
            EXPECT_TRUE(frame->frameIndex >= 0 && frame->frameIndex <= 1 << 24) << frame->frameIndex;
            EXPECT_TRUE(frame->duration >= 0 && frame->duration <= 1 << 24) << frame->duration;
            EXPECT_TRUE(frame->easing >= tweenfunc::CUSTOM_EASING && frame->easing <= tweenfunc::Bounce_EaseInOut)
                << frame->easing;
            EXPECT_LE(std::abs(frame->zOrder), 1 << 24);
            for (int channel : {frame->a, frame->r, frame->g, frame->b}) {
                EXPECT_TRUE(channel >= 0 && channel <= 255) << channel;
            }
        }
        // Played across both key frames and far past the end.
        Armature* armature = Armature::create("n");
        armature->getAnimation()->play("m");
        for (int i = 0; i < 4; ++i) {
            // Small steps blend between key frames whose alpha values were written at opposite
            // ends of int; the difference between the two would overflow had they been stored as
            // read.
            armature->update(1.0f / 60);
        }
        armature->getAnimation()->gotoAndPlay(1 << 23);
        armature->update(1.0f / 60);
        // The pose after blending and not a stored frame, so this checks that the interpolation
        // stays in range as well as the reader.
        const FrameData* pose = armature->getBone("b")->getTweenData();
        EXPECT_TRUE(pose->a >= 0 && pose->a <= 255) << pose->a;
    }
}

} // namespace lyra::test

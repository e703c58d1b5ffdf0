// Texture atlases: editing the quad array (insert, update, remove, move, resize) without
// ever writing past it, uploading lazily, and drawing alone or through a batch command
// between quad commands.
#include "BatchTestSupport.h"

#include "renderer/BatchCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/TextureAtlas.h"

#include <string>

namespace lyra::test {
namespace {

// A quad that knows its name: its x position is the letter's code.
V3F_C4B_T2F_Quad labelled(char name)
{
    // 'A' has code 65, so its quad starts at x = 65. names() turns that x back into the letter.
    return makeQuad(static_cast<float>(name), 0, 1, 1, Color4B(255, 255, 255, 255));
}

// The names of quads [0, count); '.' for an all-zero quad. Reading leaves the dirty flag.
std::string names(TextureAtlas* atlas, ssize_t count)
{
    std::string text;
    // getQuads() hands out a writable array and marks the atlas dirty, so the flag is saved before
    // the call and put back after it. Without this, looking at the names would spoil the tests
    // that check isDirty().
    const bool dirty = atlas->isDirty();
    const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
    atlas->setDirty(dirty);
    // Nothing here checks `count` against the array. It may exceed the total, to look at unused
    // slots, but must not exceed the capacity.
    for (ssize_t i = 0; i < count; ++i) {
        const float x = quads[i].bl.vertices.x;
        // A zero x alone is not enough for a dot: the whole quad must be zero. A half-cleared quad
        // comes out as a null character and fails the comparison.
        text += x == 0 && sameQuad(quads[i], V3F_C4B_T2F_Quad()) ? '.' : static_cast<char>(x);
    }
    return text;
}

std::string names(TextureAtlas* atlas)
{
    return names(atlas, atlas->getTotalQuads());
}

class TextureAtlasTest : public BatchGLTest
{
protected:
    // An atlas of that capacity holding the named quads.
    TextureAtlas* atlasWith(const std::string& quads, ssize_t capacity)
    {
        TextureAtlas* atlas = TextureAtlas::createWithTexture(white, capacity);
        // The ASSERT macros need a function that returns void, so a failed creation is passed on
        // as null and the calling test asserts on it.
        if (!atlas) {
            return nullptr;
        }
        for (size_t i = 0; i < quads.size(); ++i) {
            V3F_C4B_T2F_Quad quad = labelled(quads[i]);
            // Writing at index i also raises the total to i + 1, so the atlas ends up counting
            // exactly the named quads.
            atlas->updateQuad(&quad, static_cast<ssize_t>(i));
        }
        return atlas;
    }
};

TEST_P(TextureAtlasTest, CreationTakesTheTextureAndEmptyArrays)
{
    const unsigned int references = white->getReferenceCount();
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 4);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getCapacity(), 4);
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    EXPECT_EQ(atlas->getTexture(), white);
    EXPECT_EQ(white->getReferenceCount(), references + 1);
    EXPECT_TRUE(atlas->isDirty());
    // The total is 0, but all four slots exist already and must read as zero rather than as
    // leftover memory.
    EXPECT_EQ(names(atlas, 4), "....");
    EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = 0>");

    Texture2D* other = makeTexture2D(1, 1, std::vector<uint8_t>(4, 255));
    atlas->setTexture(other);
    // Replacing the texture must give back the reference taken at creation, so the count returns
    // to its starting value.
    EXPECT_EQ(white->getReferenceCount(), references);
    EXPECT_EQ(atlas->getTexture(), other);

    EXPECT_EQ(TextureAtlas::createWithTexture(white, -1), nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>{"Capacity must be >= 0"});
    // An empty atlas is allowed.
    TextureAtlas* empty = TextureAtlas::createWithTexture(white, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getCapacity(), 0);
}

TEST_P(TextureAtlasTest, MovingABlockShiftsTheQuadsBetween)
{
    struct Case
    {
        const char* before;
        ssize_t oldIndex;
        ssize_t amount;
        ssize_t newIndex;
        const char* after;
    };
    // `newIndex` is where the block starts once the move is done. For {"ABCDE", 1, 2, 2}, lifting
    // out BC leaves ADE, and putting it back at index 2 gives ADBCE. The last case moves a block
    // onto itself and must not even set the dirty flag.
    for (const Case& c : std::vector<Case>{
             {"ABCD", 2, 1, 0, "CABD"},
             {"ABCD", 0, 1, 2, "BCAD"},
             {"ABCDE", 3, 2, 0, "DEABC"},
             {"ABCDE", 0, 2, 3, "CDEAB"},
             {"ABCDE", 1, 2, 2, "ADBCE"},
             {"ABCD", 1, 2, 1, "ABCD"},
         }) {
        // Capacity 6 leaves at least one spare slot after the letters. The comparison covers those
        // slots as well, so a move that writes past the used quads shows up.
        TextureAtlas* atlas = atlasWith(c.before, 6);
        ASSERT_NE(atlas, nullptr);
        atlas->setDirty(false);
        atlas->moveQuadsFromIndex(c.oldIndex, c.amount, c.newIndex);
        EXPECT_EQ(names(atlas, 6), std::string(c.after) + std::string(6 - std::strlen(c.after), '.'))
            << c.before;
        EXPECT_EQ(atlas->isDirty(), c.oldIndex != c.newIndex) << c.before;
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_P(TextureAtlasTest, MovesOutsideTheUsedQuadsAreReportedAndChangeNothing)
{
    TextureAtlas* atlas = atlasWith("ABCD", 6);
    ASSERT_NE(atlas, nullptr);
    struct Case
    {
        ssize_t oldIndex;
        ssize_t amount;
        ssize_t newIndex;
        const char* message;
    };
    // With four used quads, {0, 2, 3} would end at 3 + 2 = 5 and {4, 1, 0} starts at the first
    // unused slot. In {3, 3, 0} the destination fits, but the source would end at 6. Its empty
    // message means that only the unchanged contents are checked.
    for (const Case& c : std::vector<Case>{
             {-1, 1, 0, "values must be >= 0"},
             {0, -1, 0, "values must be >= 0"},
             {0, 1, -2, "values must be >= 0"},
             {0, 2, 3, "insertQuadFromIndex:atIndex: Invalid index"},
             {4, 1, 0, "insertQuadFromIndex:atIndex: Invalid index"},
             // The block would run past the used quads.
             {3, 3, 0, ""},
         }) {
        const std::vector<std::string> before = asserts();
        atlas->moveQuadsFromIndex(c.oldIndex, c.amount, c.newIndex);
        EXPECT_EQ(names(atlas, 6), "ABCD..") << c.oldIndex << " " << c.amount << " " << c.newIndex;
        if (c.message[0]) {
            // Neighbouring cases expect the same text, so back() alone could match the previous
            // case's message. The list must have grown first.
            ASSERT_GT(asserts().size(), before.size());
            EXPECT_EQ(asserts().back(), c.message);
        }
    }

    // The tail move: total and dirty stay for the caller to adjust.
    atlas->setDirty(false);
    // This form moves everything from index 1 to the end of the used quads, so BCD goes to slots 2
    // to 4. Slot 1 keeps its old B, which gives ABBCD with the total still 4.
    atlas->moveQuadsFromIndex(1, 2);
    EXPECT_EQ(names(atlas, 6), "ABBCD.");
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_FALSE(atlas->isDirty());
    // Four quads moved to index 3 would end at 7, past the capacity of 6.
    atlas->moveQuadsFromIndex(0, 3);
    EXPECT_EQ(asserts().back(), "moveQuadsFromIndex move is out of bounds");
    atlas->moveQuadsFromIndex(-1, 3);
    EXPECT_EQ(asserts().back(), "values must be >= 0");
    EXPECT_EQ(names(atlas, 6), "ABBCD.");
}

TEST_P(TextureAtlasTest, InsertingShiftsUpAndAFullAtlasRefuses)
{
    TextureAtlas* atlas = atlasWith("ABC", 4);
    ASSERT_NE(atlas, nullptr);
    V3F_C4B_T2F_Quad x = labelled('X');
    atlas->setDirty(false);
    atlas->insertQuad(&x, 1);
    EXPECT_EQ(names(atlas), "AXBC");
    EXPECT_TRUE(atlas->isDirty());

    V3F_C4B_T2F_Quad y = labelled('Y');
    // The insert above filled the fourth and last slot. A refused insert must leave both the total
    // and the order alone, or the last quad would be lost.
    atlas->insertQuad(&y, 0);
    EXPECT_EQ(asserts(), std::vector<std::string>{"invalid totalQuads"});
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_EQ(names(atlas), "AXBC");

    // Index 4 equals the total and is the first bad one. The atlas is still full here, yet the
    // last message must be about the index.
    for (ssize_t index : {ssize_t(-1), ssize_t(4)}) {
        atlas->insertQuad(&y, index);
        EXPECT_EQ(asserts().back(), "insertQuadWithTexture: Invalid index");
    }
    EXPECT_EQ(names(atlas), "AXBC");
}

TEST_P(TextureAtlasTest, UpdatingPastTheEndRaisesTheTotal)
{
    TextureAtlas* atlas = atlasWith("AB", 8);
    ASSERT_NE(atlas, nullptr);
    V3F_C4B_T2F_Quad f = labelled('F');
    // Index 5 lifts the total from 2 to 6. Slots 2 to 4 are now counted although nobody wrote
    // them, so they have to be zero.
    atlas->updateQuad(&f, 5);
    EXPECT_EQ(atlas->getTotalQuads(), 6);
    EXPECT_EQ(names(atlas), "AB...F");

    for (ssize_t index : {ssize_t(-1), ssize_t(8)}) {
        atlas->updateQuad(&f, index);
        EXPECT_EQ(asserts().back(), "updateQuadWithTexture: Invalid index");
    }
    EXPECT_EQ(atlas->getTotalQuads(), 6);
    EXPECT_EQ(names(atlas, 8), "AB...F..");
}

TEST_P(TextureAtlasTest, RemovingShiftsDownAndBadRangesChangeNothing)
{
    TextureAtlas* atlas = atlasWith("ABCDE", 6);
    ASSERT_NE(atlas, nullptr);
    atlas->removeQuadAtIndex(1);
    EXPECT_EQ(names(atlas), "ACDE");
    atlas->removeQuadsAtIndex(1, 2);
    EXPECT_EQ(names(atlas), "AE");
    EXPECT_TRUE(asserts().empty());

    // Two quads are left, so index 2 is the first one out of range.
    atlas->removeQuadAtIndex(2);
    EXPECT_EQ(asserts().back(), "removeQuadAtIndex: Invalid index");
    atlas->removeQuadAtIndex(-1);
    EXPECT_EQ(asserts().back(), "removeQuadAtIndex: Invalid index");
    // {1, 2} ends at 3, past the total of 2. In {-1, 1} and {0, -1} the sums are 0 and -1, which
    // an upper bound alone would let through, so negative values need their own check.
    for (auto range : std::vector<std::pair<ssize_t, ssize_t>>{{1, 2}, {-1, 1}, {0, -1}}) {
        atlas->removeQuadsAtIndex(range.first, range.second);
        EXPECT_EQ(asserts().back(), "removeQuadAtIndex: index + amount out of bounds");
    }
    EXPECT_EQ(names(atlas), "AE");

    atlas->setDirty(false);
    atlas->removeAllQuads();
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    // Removing everything does not ask for an upload, as a total of 0 leaves nothing to draw.
    EXPECT_FALSE(atlas->isDirty());
}

TEST_P(TextureAtlasTest, ResizingKeepsTheFirstQuadsAndZeroesTheRest)
{
    TextureAtlas* atlas = atlasWith("ABCDEFG", 10);
    ASSERT_NE(atlas, nullptr);
    // Shrinking below the total of 7 drops E, F and G and lowers the total to 4. Growing again
    // must not bring them back: the added slots read as zero.
    ASSERT_TRUE(atlas->resizeCapacity(4));
    EXPECT_EQ(atlas->getCapacity(), 4);
    EXPECT_EQ(names(atlas), "ABCD");
    ASSERT_TRUE(atlas->resizeCapacity(10));
    EXPECT_EQ(atlas->getTotalQuads(), 4);
    EXPECT_EQ(names(atlas, 10), "ABCD......");
    EXPECT_TRUE(atlas->resizeCapacity(10));

    EXPECT_FALSE(atlas->resizeCapacity(-3));
    EXPECT_EQ(asserts(), std::vector<std::string>{"capacity >= 0"});
    EXPECT_EQ(atlas->getCapacity(), 10);

    // A capacity of 0 is valid, and the atlas must be able to grow from it again.
    ASSERT_TRUE(atlas->resizeCapacity(0));
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    ASSERT_TRUE(atlas->resizeCapacity(3));
    EXPECT_EQ(names(atlas, 3), "...");
}

TEST_P(TextureAtlasTest, CountsAndEmptyQuadsStayInsideTheArray)
{
    TextureAtlas* atlas = atlasWith("ABCD", 6);
    ASSERT_NE(atlas, nullptr);
    // Clearing blanks slots 1 and 2 in place. Nothing shifts, and the total stays 4.
    atlas->fillWithEmptyQuadsFromIndex(1, 2);
    EXPECT_EQ(names(atlas), "A..D");
    // Far past the end: only the slots that exist are cleared.
    atlas->fillWithEmptyQuadsFromIndex(3, 1000);
    EXPECT_EQ(names(atlas, 6), "A.....");
    atlas->fillWithEmptyQuadsFromIndex(-1, 1);
    EXPECT_EQ(asserts().back(), "values must be >= 0");

    atlas->increaseTotalQuadsWith(1);
    EXPECT_EQ(atlas->getTotalQuads(), 5);
    atlas->increaseTotalQuadsWith(-1);
    EXPECT_EQ(asserts().back(), "amount >= 0");
    // Never counted past the capacity, or a draw would read past the array.
    atlas->increaseTotalQuadsWith(100);
    // 5 + 100 is cut to the capacity of 6.
    EXPECT_EQ(atlas->getTotalQuads(), 6);
}

TEST_P(TextureAtlasTest, DrawingUploadsOnlyAfterEdits)
{
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 4);
    ASSERT_NE(atlas, nullptr);
    V3F_C4B_T2F_Quad quad = makeQuad(0, 0, 16, 16, Color4B(0, 255, 0, 255));
    atlas->updateQuad(&quad, 0);
    // drawQuads() draws with the program that is current, so the state is applied first. Blending
    // with one and zero makes each quad replace the pixels under it, which keeps the expected
    // colours exact.
    state->apply(Mat4::IDENTITY);
    GL::blendFunc(GL_ONE, GL_ZERO);

    // The plain path refills the range with glBufferSubData; the VAO path orphans the
    // storage (glBufferData without data) and maps it.
    const char* upload = GetParam() ? "glBufferData" : "glBufferSubData";
    {
        // Each recorder lives in its own block, so its counts belong to that block's calls alone.
        GLCallRecorder calls;
        atlas->drawQuads();
        EXPECT_EQ(calls.count(upload, GL_ARRAY_BUFFER), 1) << calls.describe();
        EXPECT_EQ(calls.count("glDrawElements"), 1);
    }
    EXPECT_FALSE(atlas->isDirty());
    expectPixelNear(viewPixel(8, 8), {0, 255, 0, 255});
    {
        GLCallRecorder calls;
        atlas->drawQuads();
        EXPECT_EQ(calls.count(upload, GL_ARRAY_BUFFER), 0) << calls.describe();
        EXPECT_EQ(calls.count("glDrawElements"), 1);
    }
    {
        GLCallRecorder calls;
        // The colour is written straight into the array, with no update call. Getting the array is
        // what marks the atlas dirty and causes the upload.
        atlas->getQuads()[0].bl.colors = Color4B(255, 0, 0, 255);
        atlas->drawQuads();
        EXPECT_EQ(calls.count(upload, GL_ARRAY_BUFFER), 1);
    }

    // Nothing to draw: no GL call at all.
    atlas->removeAllQuads();
    {
        GLCallRecorder calls;
        atlas->drawQuads();
        atlas->drawNumberOfQuads(0, 2);
        EXPECT_EQ(calls.total(), 0u) << calls.describe();
    }
    {
        GLCallRecorder calls;
        // The arguments are the number of quads and then the start. A negative start is reported
        // even when the number is 0, so that check cannot sit behind the early exit for empty
        // draws.
        atlas->drawNumberOfQuads(-1, 0);
        atlas->drawNumberOfQuads(1, -1);
        EXPECT_EQ(calls.total(), 0u);
    }
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "numberOfQuads and start must be >= 0"));
}

TEST_P(TextureAtlasTest, DrawingARangeUsesItsOwnIndicesAndCountsTheBatch)
{
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 3);
    ASSERT_NE(atlas, nullptr);
    const Color4B colors[3] = {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        V3F_C4B_T2F_Quad quad = makeQuad(static_cast<float>(i) * 16, 0, 16, 16, colors[i]);
        atlas->updateQuad(&quad, i);
    }
    state->apply(Mat4::IDENTITY);
    GL::blendFunc(GL_ONE, GL_ZERO);
    renderer->render(); // zeroes the counters
    GLCallRecorder calls;
    atlas->drawNumberOfQuads(1, 1);
    // A range reaching past the capacity is cut at it; the quads the first draw did not
    // upload are uploaded now.
    atlas->drawNumberOfQuads(5, 2);
    ASSERT_EQ(calls.count("glDrawElements"), 2);
    EXPECT_EQ(calls.calls().back().args[1], 6);
    // Quad 0 is in the atlas but in neither range, so its place stays empty.
    expectPixelNear(viewPixel(8, 8), {0, 0, 0, 0});
    expectPixelNear(viewPixel(24, 8), {0, 255, 0, 255});
    expectPixelNear(viewPixel(40, 8), {0, 0, 255, 255});
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Vertices are counted as 6 per quad, one per index, so two quads give 12.
    EXPECT_EQ(renderer->getDrawnVertices(), 12);
}

TEST_P(TextureAtlasTest, ResizedAtlasesDrawEveryQuad)
{
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 1);
    ASSERT_NE(atlas, nullptr);
    V3F_C4B_T2F_Quad first = makeQuad(0, 0, 8, 8, Color4B(255, 0, 0, 255));
    atlas->updateQuad(&first, 0);
    ASSERT_TRUE(atlas->resizeCapacity(5));
    V3F_C4B_T2F_Quad last = makeQuad(40, 0, 8, 8, Color4B(0, 0, 255, 255));
    // Slot 4 did not exist when the atlas was made for one quad. It shows only if the GL side has
    // grown with the array.
    atlas->updateQuad(&last, 4);
    state->apply(Mat4::IDENTITY);
    GL::blendFunc(GL_ONE, GL_ZERO);
    atlas->drawQuads();
    expectPixelNear(viewPixel(4, 4), {255, 0, 0, 255});
    expectPixelNear(viewPixel(44, 4), {0, 0, 255, 255});
}

// Indices are 16 bits and reach 16,384 quads from a base vertex: a larger atlas draws each
// such range from its own base, so quads past 16,383 show in their own places instead of
// wrapping onto the first ones. Capacities past the largest are refused, and a refused
// resize keeps what was there.
TEST_P(TextureAtlasTest, AtlasesPastTheIndexRangeDrawEveryQuadInItsPlace)
{
    EXPECT_EQ(TextureAtlas::createWithTexture(white, TextureAtlas::kMaxCapacity + 1), nullptr);

    TextureAtlas* atlas = atlasWith("AB", 4);
    ASSERT_NE(atlas, nullptr);
    EXPECT_FALSE(atlas->resizeCapacity(TextureAtlas::kMaxCapacity + 1));
    EXPECT_EQ(atlas->getCapacity(), 4);
    EXPECT_EQ(names(atlas, 4), "AB..");

    struct Case
    {
        ssize_t index;
        float x;
        Color4B colour;
    } cases[] = {{0, 0, Color4B(255, 0, 0, 255)},
                 {16383, 16, Color4B(0, 255, 0, 255)},
                 {16384, 32, Color4B(0, 0, 255, 255)},
                 {39999, 48, Color4B(255, 255, 0, 255)}};
    // Made small and grown past the range, as batches grow.
    TextureAtlas* large = TextureAtlas::createWithTexture(white, 100);
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(large->resizeCapacity(40000));
    for (const Case& c : cases) {
        V3F_C4B_T2F_Quad quad = makeQuad(c.x, 0, 8, 8, c.colour);
        large->updateQuad(&quad, c.index);
    }
    EXPECT_EQ(large->getTotalQuads(), 40000);
    state->apply(Mat4::IDENTITY);
    GL::blendFunc(GL_ONE, GL_ZERO);
    {
        GLCallRecorder calls;
        large->drawQuads();
        // 40,000 is 16,384 + 16,384 + 7,232, hence three draws.
        EXPECT_EQ(calls.count("glDrawElements"), 3) << "one draw per 16,384 quads";
    }
    for (const Case& c : cases) {
        expectPixelNear(viewPixel(static_cast<int>(c.x) + 4, 4), {c.colour.r, c.colour.g, c.colour.b, 255});
    }
    // A range that starts past the first 16,384 quads.
    glClearColor(0, 0, 0, 0);
    // The full draw above painted all four squares, so they are wiped before testing which ones
    // the range brings back.
    glClear(GL_COLOR_BUFFER_BIT);
    // 23,616 quads from 16,384 on reach exactly to 40,000. The range holds the cases at 16384 and
    // 39999 and leaves out the first two.
    large->drawNumberOfQuads(23616, 16384);
    expectPixelNear(viewPixel(4, 4), {0, 0, 0, 0});
    expectPixelNear(viewPixel(20, 4), {0, 0, 0, 0});
    expectPixelNear(viewPixel(36, 4), {0, 0, 255, 255});
    expectPixelNear(viewPixel(52, 4), {255, 255, 0, 255});
    EXPECT_TRUE(asserts().empty());
}

TEST_P(TextureAtlasTest, ABatchCommandDrawsTheAtlasInItsPlaceAmongQuads)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    ASSERT_NE(program, nullptr);
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 2);
    ASSERT_NE(atlas, nullptr);
    // In the atlas's local space; the command moves it right by 16.
    V3F_C4B_T2F_Quad green = makeQuad(0, 0, 32, 32, Color4B(0, 255, 0, 255));
    atlas->updateQuad(&green, 0);
    Mat4 moved;
    Mat4::createTranslation(16, 0, 0, &moved);
    BatchCommand batch;
    EXPECT_EQ(batch.getType(), RenderCommand::Type::BATCH_COMMAND);
    batch.init(0, program, BlendFunc::DISABLE, atlas, moved);
    EXPECT_EQ(batch.getTextureID(), white->getName());

    V3F_C4B_T2F_Quad under = makeQuad(0, 0, 64, 48, Color4B(255, 0, 0, 255));
    V3F_C4B_T2F_Quad over = makeQuad(24, 8, 8, 8, Color4B(0, 0, 255, 255));
    QuadCommand first;
    QuadCommand last;
    first.init(0, white->getName(), state, BlendFunc::DISABLE, &under, 1, Mat4::IDENTITY);
    last.init(0, white->getName(), state, BlendFunc::DISABLE, &over, 1, Mat4::IDENTITY);

    GLCallRecorder calls;
    // The renderer is given pointers, so the commands and their quads must stay alive until
    // render() returns. The two quad commands share texture, state and blending, but must not be
    // merged across the batch between them.
    renderer->addCommand(&first);
    renderer->addCommand(&batch);
    renderer->addCommand(&last);
    renderer->render();
    EXPECT_EQ(calls.count("glDrawElements"), 3) << calls.describe();
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    // Three single quads at 6 vertices each, the atlas's quad included.
    EXPECT_EQ(renderer->getDrawnVertices(), 18);
    // The green quad covers x 16 to 48 once moved. Without the command's matrix it would cover
    // this pixel, which has to stay red. The two checks below find green over red and blue over
    // green, so the order of adding is kept.
    expectPixelNear(viewPixel(4, 4), {255, 0, 0, 255});
    expectPixelNear(viewPixel(20, 20), {0, 255, 0, 255});
    expectPixelNear(viewPixel(28, 12), {0, 0, 255, 255});
    EXPECT_TRUE(asserts().empty());
}

TEST_P(TextureAtlasTest, ABatchCommandWithoutProgramOrAtlasIsReportedAndDrawsNothing)
{
    TextureAtlas* atlas = atlasWith("AB", 2);
    ASSERT_NE(atlas, nullptr);
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    BatchCommand noShader;
    noShader.init(0, nullptr, BlendFunc::DISABLE, atlas, Mat4::IDENTITY);
    BatchCommand noAtlas;
    noAtlas.init(0, program, BlendFunc::DISABLE, nullptr, Mat4::IDENTITY);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"shader cannot be nill", "textureAtlas cannot be nill"}));
    EXPECT_EQ(noAtlas.getTextureID(), 0u);

    GLCallRecorder calls;
    // Both commands are run directly, without the renderer, so a recorded GL call could only come
    // from them. init() has already reported the missing parts, and execute() must cope with them.
    noShader.execute();
    noAtlas.execute();
    EXPECT_EQ(calls.total(), 0u);
}

// Each test above runs twice: with false for the plain buffer path and with true for the VAO path.
INSTANTIATE_TEST_SUITE_P(BothPaths, TextureAtlasTest, ::testing::Bool(), vaoPathName);

} // namespace
} // namespace lyra::test

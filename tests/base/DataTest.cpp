/*
 * Checks who owns the bytes of a Data: copying gives it a buffer of its own, moving passes the
 * buffer on and leaves the source empty, and fastSet adopts a malloc buffer without copying it.
 * Being empty is one state, a null pointer with size 0, which expectEmpty tests as a whole. The
 * fixture installs a fake script engine, so a refused size shows up as a logged assertion and an
 * empty log shows that an input was accepted quietly.
 */
#include "base/Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

using namespace lyra;

namespace {

class DataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new test::FakeScriptEngine(&log));
    }
    // The engine writes into the fixture's log, so it is taken out of the global manager before
    // the fixture is destroyed.
    void TearDown() override { ScriptEngineManager::getInstance()->setScriptEngine(nullptr); }

    // Makes a buffer fit for fastSet, which takes over malloc memory. It carries no terminator, so
    // the length has to be passed along separately.
    static unsigned char* mallocBytes(const std::string& text)
    {
        auto* p = static_cast<unsigned char*>(std::malloc(text.size()));
        std::memcpy(p, text.data(), text.size());
        return p;
    }
    static std::string bytesOf(const Data& d)
    {
        return std::string(reinterpret_cast<const char*>(d.getBytes()),
                           static_cast<std::size_t>(d.getSize()));
    }

    test::FakeScriptLog log;
};

void expectEmpty(const Data& d)
{
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(nullptr, d.getBytes());
    EXPECT_EQ(0, d.getSize());
}

TEST_F(DataTest, CopyDuplicatesTheBytes)
{
    unsigned char source[] = {1, 2, 3, 4};
    Data d;
    d.copy(source, 4);
    ASSERT_FALSE(d.isNull());
    EXPECT_NE(source, d.getBytes());
    EXPECT_EQ(4, d.getSize());
    source[0] = 9;
    EXPECT_EQ(1, d.getBytes()[0]);
    EXPECT_EQ(0, std::memcmp(d.getBytes() + 1, source + 1, 3));

    // Replacing the contents frees the old buffer (checked by the sanitizer build).
    d.copy(source, 2);
    EXPECT_EQ(2, d.getSize());
    EXPECT_EQ(9, d.getBytes()[0]);
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(DataTest, CopyOfNothingLeavesItEmpty)
{
    const unsigned char source[] = {1, 2, 3};
    // The object is filled first, so a size of 0 or -1 must drop the three bytes it holds, not
    // merely skip the copy.
    for (ssize_t size : {ssize_t(0), ssize_t(-1)}) {
        Data d;
        d.copy(source, 3);
        d.copy(source, size);
        expectEmpty(d);
    }
    Data fromNull;
    fromNull.copy(nullptr, 5);
    expectEmpty(fromNull);
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(DataTest, CopyFromItsOwnBuffer)
{
    Data d;
    d.fastSet(mallocBytes("abcdef"), 6);
    // The source lies inside the buffer being replaced, so its bytes must be taken before that
    // buffer is freed. Three bytes from offset 2 of "abcdef" are "cde".
    d.copy(d.getBytes() + 2, 3);
    EXPECT_EQ("cde", bytesOf(d));
}

TEST_F(DataTest, SizeBeyondTheSizeFieldIsRefused)
{
    const unsigned char one = 7;
    Data d;
    // A single byte can stand behind this huge size only because the call is refused before it
    // reads the source.
    d.copy(&one, Data::kMaxSize + 1);
    expectEmpty(d);
    EXPECT_EQ(std::vector<std::string>{"Data::copy: refused more bytes than a Data holds; it is left empty"},
              log.offeredAsserts);

    Data kept;
    kept.copy(&one, 1);
    unsigned char* held = kept.getBytes();
    // Unlike a refused copy, which leaves the object empty, a refused fastSet keeps the old buffer
    // and size.
    kept.fastSet(mallocBytes("x"), Data::kMaxSize + 1);
    EXPECT_EQ(held, kept.getBytes());
    EXPECT_EQ(1, kept.getSize());
    // The refused copy above logged the first entry.
    EXPECT_EQ(2u, log.offeredAsserts.size());
}

TEST_F(DataTest, CopyConstructionAndAssignmentAreDeep)
{
    Data a;
    a.fastSet(mallocBytes("hello"), 5);
    Data b(a);
    EXPECT_NE(a.getBytes(), b.getBytes());
    EXPECT_EQ("hello", bytesOf(b));

    Data c;
    c.fastSet(mallocBytes("xy"), 2);
    c = a;
    EXPECT_NE(a.getBytes(), c.getBytes());
    EXPECT_EQ("hello", bytesOf(c));

    Data& alias = c;
    // Self-assignment must not free the buffer before copying from it.
    c = alias;
    EXPECT_EQ("hello", bytesOf(c));

    Data fromEmpty(Data::Null);
    expectEmpty(fromEmpty);
}

TEST_F(DataTest, MovesHandTheBufferOver)
{
    Data a;
    a.fastSet(mallocBytes("move"), 4);
    // Kept to tell a handed-over buffer from an equal copy: the address must stay the same through
    // both moves.
    unsigned char* buffer = a.getBytes();

    Data b(std::move(a));
    EXPECT_EQ(buffer, b.getBytes());
    EXPECT_EQ(4, b.getSize());
    expectEmpty(a); // NOLINT(bugprone-use-after-move)

    Data c;
    c.fastSet(mallocBytes("old"), 3);
    c = std::move(b);
    EXPECT_EQ(buffer, c.getBytes());
    EXPECT_EQ("move", bytesOf(c));
    expectEmpty(b); // NOLINT(bugprone-use-after-move)

    Data& alias = c;
    // Source and target are one object here, so releasing the target or emptying the source would
    // lose the bytes.
    c = std::move(alias);
    EXPECT_EQ(buffer, c.getBytes());
    EXPECT_EQ(4, c.getSize());
}

TEST_F(DataTest, FastSetAdoptsMallocBuffer)
{
    unsigned char* buffer = mallocBytes("abc");
    {
        Data d;
        d.fastSet(buffer, 3);
        EXPECT_EQ(buffer, d.getBytes());
        EXPECT_EQ(3, d.getSize());
        EXPECT_FALSE(d.isNull());
    } // freed here; the sanitizer build reports a leak or a double free otherwise

    Data zeroSize;
    // A size of 0 makes the object empty even though the pointer is not null.
    zeroSize.fastSet(mallocBytes("z"), 0);
    expectEmpty(zeroSize);

    Data nullBytes;
    nullBytes.fastSet(nullptr, 10);
    expectEmpty(nullBytes);
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(DataTest, ClearAndSharedEmptyInstance)
{
    Data d;
    d.fastSet(mallocBytes("abc"), 3);
    d.clear();
    expectEmpty(d);
    expectEmpty(Data::Null);
}

} // namespace

// The binary container read back from files our writer made: names, kinds and values of
// every node role, the boolean and "null" text rules, stored and compressed bodies, binding
// once, and corrupted files refused without reading outside the buffer.
#include "studio/StudioTestSupport.h"

#include <cstring>
#include <map>

#include "editor-support/CocoLoader.h"

namespace lyra::test {
namespace {

using lystudio::CocoLoader;
using lystudio::stExpCocoNode;

// Sends one small JSON document through the binary writer, stored or compressed, and checks what
// the loader gives back. Some tests walk the nodes from the root through child arrays; the boolean
// and damage tests edit bytes and look again. A loader must be bound with ReadCocoBinBuff before
// its nodes are asked for anything, and the accessors take that same loader. The byte buffer has
// to outlive the loader, because a stored body is read where it lies. Two tests count on the nine
// members of this document.
const char* const kDocument = R"({
  "version": "0.3.0.0",
  "flag": true,
  "off": false,
  "count": 42,
  "ratio": 0.25,
  "label": "null",
  "nothing": null,
  "list": [1, "two", {"inner": "x"}, [3]],
  "child": {"name": "kid"}
})";

// The root's members by name.
std::map<std::string, stExpCocoNode*> members(CocoLoader& loader, stExpCocoNode* node)
{
    // The pointers kept here lead into the loader's node table, so they are good only while the
    // loader and its buffer live. If a name occurred twice, the last node would win.
    std::map<std::string, stExpCocoNode*> out;
    stExpCocoNode* children = node->GetChildArray(&loader);
    for (int i = 0; i < node->GetChildNum(); ++i) {
        out[children[i].GetName(&loader)] = &children[i];
    }
    return out;
}

class CocoLoaderTest : public StudioTest
{
protected:
    // The two forms get different stems, so neither file overwrites the other. Each call returns a
    // new byte vector that a test may change.
    Bytes packed(bool compress)
    {
        return readFileBytes(writeTwin(compress ? "doc-z" : "doc", kDocument, compress));
    }
};

TEST_F(CocoLoaderTest, RoundTripGivesNamesKindsAndValuesOfEveryRole)
{
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "stored");
        Bytes file = packed(compress);
        CocoLoader loader;
        ASSERT_TRUE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(file.data()), file.size()));
        stExpCocoNode* root = loader.GetRootCocoNode();
        // The kind numbers seen in this test are 0 null, 1 false, 2 true, 3 object, 4 array, 5
        // string and 6 number.
        EXPECT_EQ(root->GetType(&loader), 3);
        // An object whose value text is empty is named after its description.
        EXPECT_STREQ(root->GetName(&loader), "root");
        auto m = members(loader, root);
        // Looking up an absent name in the map would insert a null pointer, and the next call
        // would go through it, so the count is asserted first.
        ASSERT_EQ(m.size(), 9u);
        EXPECT_STREQ(m["version"]->GetValue(&loader), "0.3.0.0");
        EXPECT_EQ(m["version"]->GetType(&loader), 5);
        EXPECT_EQ(m["flag"]->GetType(&loader), 2);
        EXPECT_EQ(m["off"]->GetType(&loader), 1);
        EXPECT_EQ(m["count"]->GetType(&loader), 6);
        EXPECT_STREQ(m["count"]->GetValue(&loader), "42");
        EXPECT_STREQ(m["ratio"]->GetValue(&loader), "0.25");
        EXPECT_EQ(m["nothing"]->GetType(&loader), 0);
        // A non-string "null" is left alone; a string "null" reads as empty, every time.
        EXPECT_STREQ(m["nothing"]->GetValue(&loader), "null");
        EXPECT_STREQ(m["label"]->GetValue(&loader), "");
        EXPECT_STREQ(m["label"]->GetValue(&loader), "");

        stExpCocoNode* list = m["list"];
        EXPECT_EQ(list->GetType(&loader), 4);
        ASSERT_EQ(list->GetChildNum(), 4);
        stExpCocoNode* items = list->GetChildArray(&loader);
        EXPECT_EQ(items[0].GetType(&loader), 6);
        EXPECT_STREQ(items[0].GetValue(&loader), "1");
        EXPECT_EQ(items[0].GetChildNum(), 0) << "a scalar has no children";
        EXPECT_EQ(items[1].GetType(&loader), 5);
        EXPECT_STREQ(items[1].GetValue(&loader), "two");
        EXPECT_EQ(items[2].GetType(&loader), 3);
        EXPECT_STREQ(members(loader, &items[2])["inner"]->GetValue(&loader), "x");
        EXPECT_EQ(items[3].GetType(&loader), 4);
        ASSERT_EQ(items[3].GetChildNum(), 1);
        EXPECT_STREQ(items[3].GetChildArray(&loader)[0].GetValue(&loader), "3");

        EXPECT_EQ(m["child"]->GetType(&loader), 3);
        EXPECT_STREQ(members(loader, m["child"])["name"]->GetValue(&loader), "kid");
    }
}

TEST_F(CocoLoaderTest, StoredBodyIsReadInPlaceAndCompressedOneIsACopy)
{
    Bytes stored = packed(false);
    Bytes compressed = packed(true);
    const Bytes compressedBefore = compressed;
    {
        CocoLoader loader;
        ASSERT_TRUE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(stored.data()), stored.size()));
        const char* text = members(loader, loader.GetRootCocoNode())["version"]->GetValue(&loader);
        EXPECT_GE(text, reinterpret_cast<char*>(stored.data()));
        EXPECT_LT(text, reinterpret_cast<char*>(stored.data() + stored.size()));
    }
    {
        CocoLoader loader;
        ASSERT_TRUE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(compressed.data()), compressed.size()));
        auto m = members(loader, loader.GetRootCocoNode());
        const char* text = m["version"]->GetValue(&loader);
        EXPECT_TRUE(text < reinterpret_cast<char*>(compressed.data())
                    || text >= reinterpret_cast<char*>(compressed.data() + compressed.size()));
        m["label"]->GetValue(&loader);
    }
    EXPECT_EQ(compressed, compressedBefore) << "blanking a \"null\" text writes the inflated copy only";
}

TEST_F(CocoLoaderTest, SecondBindingChangesNothing)
{
    Bytes first = packed(false);
    Bytes other = readFileBytes(writeTwin("other", R"({"only": 1})"));
    CocoLoader loader;
    ASSERT_TRUE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(first.data()), first.size()));
    stExpCocoNode* root = loader.GetRootCocoNode();
    // The second call still reports success, yet the root and its nine members are those of the
    // first buffer; the other file has just one member.
    EXPECT_TRUE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(other.data()), other.size()));
    EXPECT_EQ(loader.GetRootCocoNode(), root);
    EXPECT_EQ(root->GetChildNum(), 9);
}

TEST_F(CocoLoaderTest, BooleanTextsDecideTheKind)
{
    Bytes file = readFileBytes(writeTwin("bools", R"({"a": true, "b": false})"));
    // Rewrite the two value texts ("1" and "0", each a one-byte string) into the texts the
    // editor may leave: a leading "0" is false, anything else (the empty text included) true.
    CocoLoader probe;
    ASSERT_TRUE(probe.ReadCocoBinBuff(reinterpret_cast<char*>(file.data()), file.size()));
    auto m = members(probe, probe.GetRootCocoNode());
    char* yes = m["a"]->GetValue(&probe);
    char* no = m["b"]->GetValue(&probe);
    EXPECT_EQ(m["a"]->GetType(&probe), 2);
    EXPECT_EQ(m["b"]->GetType(&probe), 1);
    // GetValue returned a pointer into the loader's own text, so writing here changes what GetType
    // reads next. The kind is worked out from the text at each call: "1" gives 2, the empty text
    // gives 2, "0" gives 1.
    yes[0] = '\0';
    EXPECT_EQ(m["a"]->GetType(&probe), 2) << "the empty text is true";
    yes[0] = '0';
    EXPECT_EQ(m["a"]->GetType(&probe), 1);
    no[0] = 'f';
    EXPECT_EQ(m["b"]->GetType(&probe), 2) << "a text not starting with 0 is true";
}

TEST_F(CocoLoaderTest, DamagedFilesAreRefused)
{
    const Bytes good = packed(false);
    const Bytes goodZ = packed(true);
    std::vector<std::pair<std::string, Bytes>> cases;
    // The first three cuts end inside the 88-byte header. The other two keep the header whole and
    // shorten the body behind it, the last by a single byte.
    for (size_t cut : {size_t(0), size_t(40), size_t(87), good.size() / 2, good.size() - 1}) {
        cases.emplace_back("stored cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut));
    }
    cases.emplace_back("compressed cut", Bytes(goodZ.begin(), goodZ.end() - 5));
    auto patched = [&](const Bytes& base, size_t at, uint32_t value) {
        Bytes b = base;
        putLE32(b, at, value);
        return b;
    };
    cases.emplace_back("body larger than the file", patched(good, 64, uint32_t(good.size())));
    cases.emplace_back("inflated size not the declared one", patched(goodZ, 64, 10));
    // Adding the 88-byte header to this size in 32 bits would wrap round to 72, which looks small
    // enough to pass a length check.
    cases.emplace_back("huge declared body", patched(goodZ, 64, 0xFFFFFFF0u));
    cases.emplace_back("node table past the body", patched(good, 80, 0x7FFFFFFFu));
    cases.emplace_back("string table past the body", patched(good, 84, 0x7FFFFFFFu));
    {
        // The root's children offset pointing back at the root itself.
        Bytes b = good;
        // Bytes 80 to 83 hold the node table's offset, lowest byte first, counted from the end of
        // the 88-byte header. The bytes 10 02 00 00 in hex mean 528, which puts the table at 616.
        // The cast keeps the top byte from being shifted into the sign of an int.
        const uint32_t nodeTable = 88 + (b[80] | b[81] << 8 | b[82] << 16 | uint32_t(b[83]) << 24);
        putLE32(b, nodeTable + 12, 0);
        cases.emplace_back("child range looping back", b);
    }
    {
        Bytes b = good;
        const uint32_t nodeTable = 88 + (b[80] | b[81] << 8 | b[82] << 16 | uint32_t(b[83]) << 24);
        // The first two bytes of a node select its description; 0x7000 is 28672, far above what
        // this small document needs.
        putLE16(b, nodeTable, 0x7000);
        cases.emplace_back("object description out of range", b);
    }
    {
        Bytes b = good;
        // The last byte of the good file ends its last string; with it overwritten, that string
        // would run past the buffer.
        b.back() = 'x';
        cases.emplace_back("unterminated string table", b);
    }
    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CocoLoader loader;
        EXPECT_FALSE(loader.ReadCocoBinBuff(reinterpret_cast<char*>(bytes.data()), bytes.size()));
        EXPECT_FALSE(loader.IsBound());
    }
    // Bytes flipped one at a time all through the tables: bound or refused, never a read
    // outside the buffer (the sanitizers watch).
    for (size_t at = 64; at < good.size(); at += 3) {
        Bytes b = good;
        // XOR with 0xA5 flips four bits, so the byte is certain to change: 0x00 becomes 0xA5. Each
        // round starts from a new copy, so damage never adds up.
        b[at] ^= 0xA5;
        CocoLoader loader;
        if (loader.ReadCocoBinBuff(reinterpret_cast<char*>(b.data()), b.size())) {
            stExpCocoNode* root = loader.GetRootCocoNode();
            // The explicit stack reaches every node below the root. The walk would not end if a
            // file with a child loop had been accepted.
            std::vector<stExpCocoNode*> stack{root};
            while (!stack.empty()) {
                stExpCocoNode* node = stack.back();
                stack.pop_back();
                node->GetType(&loader);
                node->GetName(&loader);
                node->GetValue(&loader);
                stExpCocoNode* children = node->GetChildArray(&loader);
                for (int i = 0; i < node->GetChildNum(); ++i) {
                    stack.push_back(&children[i]);
                }
            }
        }
    }
}

} // namespace
} // namespace lyra::test

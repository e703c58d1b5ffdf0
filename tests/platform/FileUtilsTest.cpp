/*
 * Checks how a FileUtilsLinux object turns a name into a full path and what it then reads from
 * that path. A name passes through the lookup dictionary, then through each search path combined
 * with each resolution directory, and a hit is kept in a cache until a setter or a purge empties
 * it. Later tests build on that lookup to read plain files, scrambled files made by the project's
 * Python tool, and ZIP entries. The fixture sets up the device directories before it builds the
 * object under test, because initialising that object reads them. The bundle directory, writable
 * directory and popup flag are shared by the whole process, so tests that change them have to
 * think of the next test.
 */
#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "ZipFixtures.h"
#include "base/Data.h"
#include "base/Value.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// The device class with its cache and protected hooks opened up for inspection; built and
// initialised like the singleton.
class ProbeFileUtils : public FileUtilsLinux
{
public:
    // init() runs here rather than in the test body, so the bundle and writable directories must
    // be in place before the object is constructed.
    ProbeFileUtils() { init(); }
    const std::unordered_map<std::string, std::string>& cache() const { return _fullPathCache; }
    bool existsInternal(const std::string& path) const { return isFileExistInternal(path); }
};

class FileUtilsTest : public ::testing::Test
{
protected:
    // Must stay declared before `files`: members are constructed in declaration order, and the
    // constructor of `files` already builds its search paths from the writable directory.
    // Destruction runs the other way, so the directories also outlive the object.
    DeviceDirs dirs;
    ProbeFileUtils files;

    // `dirs.writable` carries no trailing slash, so the slash is added here; the result matches
    // the first search path that init() sets up.
    std::string resources(const std::string& relative) const
    {
        return dirs.writable + "/Resources/" + relative;
    }
    std::string bundled(const std::string& relative) const { return dirs.bundle + "/" + relative; }
};

// Returns what the action printed to standard output. GoogleTest allows one such capture at a
// time, so calls must not be nested, and expectations that fail inside the action print into the
// captured text too.
std::string captureLog(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST_F(FileUtilsTest, InitPutsWritableResourcesAndLyDirectoryFirst)
{
    // The empty entry that ends each list means no prefix: as a search path it leads to the bundle
    // itself, as a resolution to the plain directory of the name.
    EXPECT_EQ(files.getSearchPaths(), (std::vector<std::string>{dirs.writable + "/Resources/", ""}));
    EXPECT_EQ(files.getSearchResolutionsOrder(), (std::vector<std::string>{"ly/", ""}));

    FileUtils* shared = FileUtils::getInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, FileUtils::getInstance());
    EXPECT_NE(dynamic_cast<FileUtilsLinux*>(shared), nullptr);
    EXPECT_EQ(shared->getSearchPaths(), files.getSearchPaths());
    // Drops the shared object so that a later test gets a fresh one, initialised with its own
    // directories.
    FileUtils::destroyInstance();
}

TEST_F(FileUtilsTest, ResolutionOrderIsWritableLyThenPlainThenBundleLyThenPlain)
{
    // The resolution directory goes between the directory part and the file name, so "ui/a.png"
    // becomes "ui/ly/a.png". Both resolutions are tried in one search path before the next search
    // path has its turn.
    const std::vector<std::string> candidates = {resources("ui/ly/a.png"), resources("ui/a.png"),
                                                 bundled("ui/ly/a.png"), bundled("ui/a.png")};
    for (const auto& path : candidates) {
        // Each file holds its own path as its content, so reading it back shows which of the four
        // was opened, not just which path was returned.
        writeFile(path, path);
    }
    // Each candidate wins while the ones before it are gone.
    for (const auto& expected : candidates) {
        // Without the purge the path found in the previous round would come from the cache,
        // although that file has just been removed.
        files.purgeCachedEntries();
        EXPECT_EQ(files.fullPathForFilename("ui/a.png"), expected);
        EXPECT_EQ(files.getStringFromFile("ui/a.png"), expected);
        std::remove(expected.c_str());
    }
}

TEST_F(FileUtilsTest, MissingNameComesBackUnchangedAndIsNotCached)
{
    EXPECT_EQ(files.fullPathForFilename("ui/missing.png"), "ui/missing.png");
    EXPECT_FALSE(files.isFileExist("ui/missing.png"));
    // A miss must leave no entry behind, or the name would stay unresolved after the file arrives,
    // as the end of this test checks.
    EXPECT_TRUE(files.cache().empty());

    EXPECT_TRUE(files.getDataFromFile("ui/missing.png", false, kFileSizeHint).isNull());
    EXPECT_TRUE(files.getDataFromFile("ui/missing.png", true, kFileSizeHint).isNull());
    EXPECT_EQ(files.getStringFromFile("ui/missing.png"), "");
    // Starts at a value no result would give, so the zero below proves that the failed read wrote
    // the size itself.
    ssize_t size = 99;
    EXPECT_EQ(files.getFileData("ui/missing.png", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(files.getValueMapFromFile("ui/missing.png").empty());
    EXPECT_TRUE(files.cache().empty());

    // Not cached, so a file that arrives later (an update) is found.
    writeFile(bundled("ui/missing.png"), "now here");
    EXPECT_EQ(files.fullPathForFilename("ui/missing.png"), bundled("ui/missing.png"));
}

TEST_F(FileUtilsTest, EmptyAndAbsoluteNamesBypassTheSearch)
{
    EXPECT_EQ(files.fullPathForFilename(""), "");
    EXPECT_FALSE(files.isFileExist(""));
    // An absolute name comes back as given whether or not the file exists; only isFileExist tells
    // the two cases apart. Neither kind of name enters the cache.
    EXPECT_EQ(files.fullPathForFilename("/no/such/file"), "/no/such/file");
    EXPECT_FALSE(files.isFileExist("/no/such/file"));
    writeFile(bundled("abs.txt"), "x");
    EXPECT_EQ(files.fullPathForFilename(bundled("abs.txt")), bundled("abs.txt"));
    EXPECT_TRUE(files.isFileExist(bundled("abs.txt")));
    EXPECT_TRUE(files.cache().empty());
}

TEST_F(FileUtilsTest, AddedSearchPathWaitsForPurgeButSetSearchPathsResolvesAnew)
{
    writeFile(bundled("a.png"), "bundle");
    writeFile(dirs.scratch() / "front/a.png", "front");
    EXPECT_EQ(files.fullPathForFilename("a.png"), bundled("a.png"));

    // The path goes to the front of the list at once, but "a.png" is already cached with its
    // bundle path, and adding a path does not touch the cache. The new path takes effect for this
    // name only after the purge.
    files.addSearchPath(dirs.scratch() / "front", true);
    EXPECT_EQ(files.getSearchPaths().front(), dirs.scratch() / "front/");
    EXPECT_EQ(files.fullPathForFilename("a.png"), bundled("a.png"));
    files.purgeCachedEntries();
    EXPECT_EQ(files.fullPathForFilename("a.png"), dirs.scratch() / "front/a.png");

    // An empty list still ends up with the empty entry, so the bundle stays reachable. The cache
    // is emptied as well: otherwise the path in "front", where the file still exists, would be
    // returned.
    files.setSearchPaths({});
    EXPECT_EQ(files.getSearchPaths(), std::vector<std::string>{""});
    EXPECT_EQ(files.fullPathForFilename("a.png"), bundled("a.png"));
}

TEST_F(FileUtilsTest, IsFileExistCachesWhatItFinds)
{
    writeFile(bundled("ui/b.png"), "b");
    EXPECT_TRUE(files.isFileExist("ui/b.png"));
    EXPECT_EQ(files.cache().at("ui/b.png"), bundled("ui/b.png"));
    std::remove(bundled("ui/b.png").c_str());
    // The file is gone, but the cached entry answers without looking at the disk. Code that
    // deletes a file has to purge before it asks again.
    EXPECT_TRUE(files.isFileExist("ui/b.png"));
    files.purgeCachedEntries();
    EXPECT_FALSE(files.isFileExist("ui/b.png"));
}

TEST_F(FileUtilsTest, SearchListsAreNormalised)
{
    struct Case
    {
        std::vector<std::string> given;
        std::vector<std::string> paths;
    };
    // Each entry gets a trailing slash if it lacks one, and an empty entry is appended unless one
    // was given. In the second case the empty entry keeps its place at the front, so the order
    // chosen by the caller stands.
    const std::vector<Case> pathCases = {
        {{"a", "/abs/b"}, {"a/", "/abs/b/", ""}},
        {{"", "x/"}, {"", "x/"}},
        {{"/only/"}, {"/only/", ""}},
    };
    for (const auto& c : pathCases) {
        files.setSearchPaths(c.given);
        EXPECT_EQ(files.getSearchPaths(), c.paths);
    }

    const std::vector<Case> resolutionCases = {
        {{"hd"}, {"hd/", ""}},
        {{"", "sd/"}, {"", "sd/"}},
        {{}, {""}},
    };
    for (const auto& c : resolutionCases) {
        files.setSearchResolutionsOrder(c.given);
        EXPECT_EQ(files.getSearchResolutionsOrder(), c.paths);
    }
    // The loop above left the list as a single empty entry. Adding "x" in front and "y" at the
    // back gives "x/", "", "y/": adders append the slash, but do not move the empty entry back to
    // the end.
    files.addSearchResolutionsOrder("x", true);
    files.addSearchResolutionsOrder("y");
    EXPECT_EQ(files.getSearchResolutionsOrder(), (std::vector<std::string>{"x/", "", "y/"}));
    files.addSearchPath("rel");
    EXPECT_EQ(files.getSearchPaths().back(), "rel/");
}

TEST_F(FileUtilsTest, SettersEmptyTheCacheAndAddersKeepIt)
{
    writeFile(bundled("c.png"), "c");
    files.fullPathForFilename("c.png");
    files.addSearchResolutionsOrder("hd", true);
    files.addSearchPath("/elsewhere");
    // The entry cached before the two adders ran is still there, so neither of them emptied the
    // cache.
    EXPECT_EQ(files.cache().size(), 1u);
    files.setSearchResolutionsOrder({"hd"});
    EXPECT_TRUE(files.cache().empty());
    files.fullPathForFilename("c.png");
    // Even an empty dictionary empties the cache, since cached paths were found through the
    // dictionary that it replaces.
    files.setFilenameLookupDictionary(ValueMap());
    EXPECT_TRUE(files.cache().empty());
}

TEST_F(FileUtilsTest, RelativeSearchPathsAndResolutionDirectoriesLookInsideTheBundle)
{
    writeFile(bundled("pack/ui/hd/icon.png"), "hd icon");
    files.setSearchPaths({"pack"});
    files.setSearchResolutionsOrder({"hd"});
    // Traced: the bundle, then "pack/" from the search path, "ui/" from the name, "hd/" from the
    // resolution, and "icon.png". The empty result below shows that the same call without "hd/"
    // does not fall back to it, as the resolution loop belongs to the caller.
    EXPECT_EQ(files.fullPathForFilename("ui/icon.png"), bundled("pack/ui/hd/icon.png"));
    EXPECT_EQ(files.getPathForFilename("ui/icon.png", "hd/", "pack/"), bundled("pack/ui/hd/icon.png"));
    EXPECT_EQ(files.getPathForFilename("ui/icon.png", "", "pack/"), "");
}

TEST_F(FileUtilsTest, DeviceExistenceLooksInTheBundleForRelativePaths)
{
    writeFile(bundled("sub/a.png"), "a");
    writeFile(dirs.scratch() / "abs/a.png", "a");
    EXPECT_TRUE(files.existsInternal("sub/a.png"));
    // This check does not go through the search paths or resolutions: a relative name is looked up
    // directly under the bundle, so a file in "sub" is not found by its bare name.
    EXPECT_FALSE(files.existsInternal("a.png"));
    EXPECT_FALSE(files.existsInternal(""));
    EXPECT_TRUE(files.existsInternal(dirs.scratch() / "abs/a.png"));
    EXPECT_FALSE(files.existsInternal(dirs.scratch() / "abs/b.png"));

    // The directory may come with or without its slash. The result is the full path only when the
    // file exists; a missing file or an empty file name gives an empty string, even when the
    // directory itself is there.
    EXPECT_EQ(files.getFullPathForDirectoryAndFilename("sub/", "a.png"), bundled("sub/a.png"));
    EXPECT_EQ(files.getFullPathForDirectoryAndFilename("sub", "a.png"), bundled("sub/a.png"));
    EXPECT_EQ(files.getFullPathForDirectoryAndFilename("", "a.png"), "");
    EXPECT_EQ(files.getFullPathForDirectoryAndFilename(dirs.scratch() / "abs/", "a.png"),
              dirs.scratch() / "abs/a.png");
    EXPECT_EQ(files.getFullPathForDirectoryAndFilename(dirs.scratch() / "abs/", ""), "");
}

TEST_F(FileUtilsTest, LookupDictionarySearchesTheReplacementButCachesTheAskedName)
{
    writeFile(bundled("real.png"), "real");
    ValueMap lookup;
    lookup["logo.png"] = Value("real.png");
    files.setFilenameLookupDictionary(lookup);

    EXPECT_EQ(files.getNewFilename("logo.png"), "real.png");
    EXPECT_EQ(files.getNewFilename("other.png"), "other.png");
    EXPECT_EQ(files.fullPathForFilename("logo.png"), bundled("real.png"));
    // The cache key is the name that was asked for, not its replacement, so a repeated request for
    // "logo.png" hits directly.
    EXPECT_EQ(files.cache().count("logo.png"), 1u);
    EXPECT_EQ(files.cache().count("real.png"), 0u);
    // Takes the directory of the second argument and appends the name after the dictionary has
    // replaced it. Nothing checks that the file exists: no "maps/real.png" was written here. With
    // no directory in the second argument, the name stands alone.
    EXPECT_EQ(files.fullPathFromRelativeFile("logo.png", "maps/level.tmx"), "maps/real.png");
    EXPECT_EQ(files.fullPathFromRelativeFile("b.png", "level.tmx"), "b.png");
    EXPECT_EQ(files.fullPathFromRelativeFile("b.png", "/abs/dir/x.plist"), "/abs/dir/b.png");
}

TEST_F(FileUtilsTest, LookupDictionaryFileNeedsVersionOne)
{
    writeFile(bundled("new.png"), "new");
    // Builds a lookup file whose version element is passed in whole, tags included, and whose
    // "filenames" part can be left out, so that each rejected file differs from the accepted one
    // in a single respect.
    auto lookupFile = [](const std::string& version, bool withFilenames) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>metadata</key><dict><key>version</key>" +
               version + "</dict>" +
               (withFilenames ? "<key>filenames</key><dict><key>old.png</key><string>new.png</string></dict>"
                              : "") +
               "</dict></plist>";
    };
    writeFile(bundled("v2.plist"), lookupFile("<integer>2</integer>", true));
    writeFile(bundled("nofiles.plist"), lookupFile("<integer>1</integer>", false));
    writeFile(bundled("broken.plist"), "<plist><dict><key>metadata</key>");
    writeFile(bundled("v1.plist"), lookupFile("<integer>1</integer>", true));

    // These fail for different reasons: a version other than 1, no "filenames" dictionary, XML
    // that breaks off, and no file. In each case the name must still map to itself.
    for (const char* rejected : {"v2.plist", "nofiles.plist", "broken.plist", "absent.plist"}) {
        files.loadFilenameLookupDictionaryFromFile(rejected);
        EXPECT_EQ(files.getNewFilename("old.png"), "old.png") << rejected;
    }
    files.loadFilenameLookupDictionaryFromFile("v1.plist");
    EXPECT_EQ(files.getNewFilename("old.png"), "new.png");
    EXPECT_EQ(files.fullPathForFilename("old.png"), bundled("new.png"));
    // A later bad file leaves the loaded dictionary in place.
    files.loadFilenameLookupDictionaryFromFile("v2.plist");
    EXPECT_EQ(files.getNewFilename("old.png"), "new.png");
}

TEST_F(FileUtilsTest, WholeFileReadersKeepBytesAndStopTextAtNul)
{
    // The length is given explicitly because a string made from the literal alone would end at the
    // NUL after "ab". The seven bytes also include a line feed and a byte above 127, which a text
    // conversion could alter.
    const std::string bytes("ab\0cd\n\xff", 7);
    writeFile(bundled("nul.bin"), bytes);
    writeFile(bundled("empty.txt"), "");

    Data data = files.getDataFromFile("nul.bin", false, kFileSizeHint);
    ASSERT_EQ(data.getSize(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), 7), bytes);
    EXPECT_EQ(files.getStringFromFile("nul.bin"), "ab");

    // An empty file gives null data, just as a missing one does, so callers cannot tell the two
    // apart by the result.
    EXPECT_TRUE(files.getDataFromFile("empty.txt", false, kFileSizeHint).isNull());
    EXPECT_EQ(files.getStringFromFile("empty.txt"), "");
    EXPECT_TRUE(files.getDataFromFile("", false, kFileSizeHint).isNull());
    // A directory is not a file to read.
    makeDirs(bundled("folder"));
    EXPECT_TRUE(files.getDataFromFile("folder", false, kFileSizeHint).isNull());
}

TEST_F(FileUtilsTest, GetFileDataReturnsAnArrayBufferOrInvalidParameters)
{
    writeFile(bundled("data.bin"), "0123456789");
    ssize_t size = -1;
    unsigned char* buffer = files.getFileData("data.bin", "rb", &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    // The caller owns the buffer and must free it with delete[], not free().
    delete[] buffer;

    size = 7;
    // Each of the three calls breaks one precondition: an empty name, a null mode, a null size
    // pointer. Each logs one assertion line and returns null instead of ending the process, so the
    // log must hold exactly three lines.
    std::string log = captureLog([&] {
        EXPECT_EQ(files.getFileData("", "rb", &size), nullptr);
        EXPECT_EQ(files.getFileData("data.bin", nullptr, &size), nullptr);
        EXPECT_EQ(files.getFileData("data.bin", "rb", nullptr), nullptr);
    });
    EXPECT_EQ(log, "lyra: Assert failed: Invalid parameters.\n"
                   "lyra: Assert failed: Invalid parameters.\n"
                   "lyra: Assert failed: Invalid parameters.\n");
    makeDirs(bundled("dir.bin"));
    EXPECT_EQ(files.getFileData("dir.bin", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
}

// --- Scrambled resources ------------------------------------------------------------

std::string binaryPayload(size_t length)
{
    std::string payload;
    // The fixed start value makes the payload the same on each run, and the unsigned 32-bit
    // arithmetic wraps in a defined way.
    uint32_t state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        // Bytes 0, 3, 6 and so on come from the generator's top eight bits, the others from the
        // alphabet: byte 1 is 'b', byte 2 is 'c'. The mix leaves zlib something to compress,
        // without shrinking the payload to almost nothing.
        payload += static_cast<char>((i % 3 == 0) ? (state >> 24) : 'a' + (i % 26));
    }
    return payload;
}

// The tool lives at tools/scramble in the source tree, two levels above this file.
std::string scrambleTool()
{
#ifdef LYRA_SCRAMBLE_TOOL
    return LYRA_SCRAMBLE_TOOL;
#else
    std::string source = __FILE__;
    // Three cuts are needed because the first removes only the file name; the next two remove
    // "platform" and "tests". From "/src/tests/platform/FileUtilsTest.cpp" this leaves "/src".
    for (int level = 0; level < 3; ++level) {
        source = source.substr(0, source.rfind('/'));
    }
    return source + "/tools/scramble";
#endif
}

// The system interpreter starts fastest; version-manager shims on PATH can take seconds.
std::string python3()
{
    if (fileExists("/usr/bin/python3")) {
        return "/usr/bin/python3";
    }
#ifdef LYRA_PYTHON3
    return LYRA_PYTHON3;
#else
    return "python3";
#endif
}

// Runs the project's tool; false when it fails.
bool scramble(const std::string& input, const std::string& output, const std::string& name)
{
    // The single quotes keep spaces in paths together for the shell, so none of the arguments may
    // contain a single quote itself.
    std::string command =
        python3() + " '" + scrambleTool() + "' --name '" + name + "' '" + input + "' '" + output + "'";
    return std::system(command.c_str()) == 0;
}

// Adds a way to put tool-made files into the bundle. The name that determines the key and the
// place where the file lands are separate arguments, so a test can make the two disagree.
class ScrambledFileTest : public FileUtilsTest
{
protected:
    // Scrambles `payload` for `name` and puts it in the bundle under `placedAs`.
    void placeScrambled(const std::string& payload, const std::string& name, const std::string& placedAs)
    {
        std::string plain = dirs.scratch() / "plain.bin";
        writeFile(plain, payload);
        makeDirs(bundled(placedAs).substr(0, bundled(placedAs).rfind('/')));
        // A failure here returns only from this helper. The calling test is marked as failed but
        // carries on with its next line.
        ASSERT_TRUE(scramble(plain, bundled(placedAs), name));
    }
};

TEST_F(ScrambledFileTest, ToolOutputRoundTripsForEveryKindOfName)
{
    // Keyed by the character before the last dot, by the default seed (no dot after the
    // first character), and unkeyed (at most four characters).
    const std::vector<std::string> names = {"scripts/main.lua", "scripts/readme", ".profile",
                                            "a.b.c.txt",        "ab.d/lib",       "x.lu"};
    const std::string payload = binaryPayload(70000);
    for (const auto& name : names) {
        placeScrambled(payload, name, name);
        Data data = files.getDataFromFile(name, true, kFileSizeHint);
        ASSERT_EQ(data.getSize(), static_cast<ssize_t>(payload.size())) << name;
        // The size is passed explicitly, because the payload may contain zero bytes that would
        // otherwise end the comparison early. The terminator checked below lies one past the
        // reported size and is not counted in it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), data.getSize()), payload) << name;
        // Loaders treat the result as text.
        EXPECT_EQ(data.getBytes()[data.getSize()], 0) << name;
        // A tiny hint only means more growing.
        Data small = files.getDataFromFile(name, true, 16);
        EXPECT_EQ(small.getSize(), data.getSize()) << name;
    }
}

TEST_F(ScrambledFileTest, ShortNamesAreOnlyCompressed)
{
    placeScrambled("short name payload", "x.lu", "x.lu");
    const std::string raw = readFile(bundled("x.lu"));
    ASSERT_GT(raw.size(), 2u);
    EXPECT_EQ(raw[0], '~');
    // Must hold the room available on the way in, and receives the number of bytes written on the
    // way out. 64 is ample for the 18 characters of the payload.
    uLongf length = 64;
    std::vector<unsigned char> out(length);
    // The marker is not part of the zlib stream, hence the one byte skipped. That plain uncompress
    // succeeds shows that no key was applied to a four-character name.
    ASSERT_EQ(uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(raw.data() + 1), raw.size() - 1),
              Z_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), length), "short name payload");
}

TEST_F(ScrambledFileTest, DecodeFlagAndMarkerDecideWhetherToUnscramble)
{
    placeScrambled("print('hi')", "scripts/main.lua", "scripts/main.lua");
    const std::string raw = readFile(bundled("scripts/main.lua"));

    Data still = files.getDataFromFile("scripts/main.lua", false, kFileSizeHint);
    // Without the flag the bytes arrive exactly as stored, marker included. The second half of the
    // test is the reverse: the flag is set, but the file does not start with the marker, so it is
    // returned unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(still.getBytes()), still.getSize()), raw);

    writeFile(bundled("scripts/plain.lua"), "print('plain')");
    Data plain = files.getDataFromFile("scripts/plain.lua", true, kFileSizeHint);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.getBytes()), plain.getSize()), "print('plain')");
}

TEST_F(ScrambledFileTest, TheValueComesFromTheNameAsAsked)
{
    // Scrambled for main.lua but read as other.lua: the seed differs, the stream is garbage.
    placeScrambled("print('hi')", "scripts/main.lua", "scripts/other.lua");
    // The seeds are 'n' and 'r', so the byte at offset 1 is scrambled with 0xDE and unscrambled
    // with 0xF2. A usual zlib first byte of 0x78 would come back as 0x54, whose low four bits are
    // not the deflate method, and the failed inflate gives null data rather than garbage.
    EXPECT_TRUE(files.getDataFromFile("scripts/other.lua", true, kFileSizeHint).isNull());
}

// The tool and the reader share their constants, so a mistake made in both would pass the
// round trips above. Here the unscrambling values are worked out by hand from the format's
// description (each byte: the previous one, the seed first, XOR 0xA7 then plus 0x3D; the seed
// is the character before the last "." at index 1 or more, else 0x5F; names of at most four
// characters get zero) and written out; the scrambled bytes are made here with zlib. Both
// the reader and the tool must agree with them.
TEST_F(ScrambledFileTest, BytesMadeFromTheFormatDescriptionReadBackAndMatchTheTool)
{
    struct Case
    {
        const char* name;
        unsigned char value[4];
    };
    // The first row worked through: 'n' is 0x6E, XOR 0xA7 gives 0xC9, plus 0x3D gives 0x106, of
    // which the byte 0x06 is kept. That byte is the next input: 0x06 gives 0xA1, then 0xDE, and so
    // on to 0xB6 and 0x4E.
    const Case cases[] = {
        {"scripts/main.lua", {0x06, 0xDE, 0xB6, 0x4E}}, // seed 'n'
        {"a.b.c.txt", {0x01, 0xE3, 0x81, 0x63}},        // seed 'c': the last dot counts
        {"ab.d/lib", {0x02, 0xE2, 0x82, 0x62}},         // seed 'b': a dot in a directory too
        {"a.lua", {0x03, 0xE1, 0x83, 0x61}},            // five characters: keyed
        {"scripts/readme", {0x35, 0xCF, 0xA5, 0x3F}},   // no dot: the default seed
        {".profile", {0x35, 0xCF, 0xA5, 0x3F}},         // a dot at index 0 only: the default seed
        {"x.lu", {0x00, 0x00, 0x00, 0x00}},             // four characters: unkeyed
    };
    const std::string payload = binaryPayload(5000);
    // compressBound gives the worst-case size, which compress2 needs as room. It then stores the
    // real size in the same variable, and the string is cut to that before use.
    uLongf compressedSize = compressBound(static_cast<uLong>(payload.size()));
    std::string compressed(compressedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&compressed[0]), &compressedSize,
                        reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), 6),
              Z_OK);
    compressed.resize(compressedSize);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader: offset i of the file is XORed with byte (i mod 4), the marker stays plain.
        std::string scrambled = "~" + compressed;
        // The index counts from the start of the file, marker included. So the first compressed
        // byte uses value[1], and value[0] is first used at offset 4.
        for (size_t i = 1; i < scrambled.size(); ++i) {
            scrambled[i] = static_cast<char>(static_cast<unsigned char>(scrambled[i]) ^ c.value[i % 4]);
        }
        makeDirs(bundled(c.name).substr(0, bundled(c.name).rfind('/')));
        writeFile(bundled(c.name), scrambled);
        Data data = files.getDataFromFile(c.name, true, kFileSizeHint);
        ASSERT_EQ(data.getSize(), static_cast<ssize_t>(payload.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), data.getSize()), payload);

        // The tool: undoing the same value leaves the marker and a zlib stream of the payload.
        placeScrambled(payload, c.name, c.name);
        // The tool wrote over the file made by hand, under the same name, so the reader's check
        // above has to come first.
        std::string tool = readFile(bundled(c.name));
        ASSERT_GT(tool.size(), 1u);
        EXPECT_EQ(tool[0], '~');
        for (size_t i = 1; i < tool.size(); ++i) {
            // XOR with the same byte undoes itself, so this is the same step that scrambled the
            // file made by hand.
            tool[i] = static_cast<char>(static_cast<unsigned char>(tool[i]) ^ c.value[i % 4]);
        }
        // Room for exactly the payload: a longer stream makes uncompress fail, and a shorter one
        // shows in the comparison after the resize. The payloads are compared rather than the
        // compressed bytes, which may differ between zlib builds and levels.
        uLongf length = static_cast<uLongf>(payload.size());
        std::string inflated(length, '\0');
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &length,
                             reinterpret_cast<const Bytef*>(tool.data() + 1), static_cast<uLong>(tool.size() - 1)),
                  Z_OK);
        inflated.resize(length);
        EXPECT_EQ(inflated, payload);
    }
}

TEST_F(ScrambledFileTest, DamagedFilesGiveNullData)
{
    const std::string payload = binaryPayload(20000);
    placeScrambled(payload, "scripts/main.lua", "scripts/main.lua");
    const std::string raw = readFile(bundled("scripts/main.lua"));

    struct Damage
    {
        const char* what;
        std::string bytes;
    };
    std::string flipped = raw;
    // Changes sixteen bytes starting a third of the way in, past the marker and the stream header,
    // so the damage has to be noticed while inflating. XOR with a value other than zero changes
    // each of them.
    for (size_t i = raw.size() / 3; i < raw.size() / 3 + 16; ++i) {
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    }
    // The last case is the subtle one. A zlib stream ends with a four-byte checksum, so cutting
    // two bytes leaves the compressed content whole. Null is expected even so: reading must reach
    // the proper end of the stream, not merely produce all the bytes.
    const std::vector<Damage> damages = {
        {"truncated", raw.substr(0, raw.size() / 2)},
        {"marker only", "~"},
        {"garbage after marker", "~" + std::string(200, '\x13')},
        {"bytes flipped", flipped},
        {"trailer cut", raw.substr(0, raw.size() - 2)},
    };
    for (const auto& damage : damages) {
        writeFile(bundled("scripts/main.lua"), damage.bytes);
        EXPECT_TRUE(files.getDataFromFile("scripts/main.lua", true, kFileSizeHint).isNull()) << damage.what;
    }
}

// --- ZIP entries -------------------------------------------------------------------

TEST_F(FileUtilsTest, ZipEntriesAreReadWholeOrNotAtAll)
{
    const std::string big = binaryPayload(50000);
    ZipEntry stored{"hello.txt", "hello zip"};
    ZipEntry deflated{"dir/Data.bin", big, true};
    ZipEntry empty{"empty.txt", ""};
    ZipEntry badCrc{"bad_crc.txt", "checksum will not match", false, true};
    // Carries the number 100 beside 50000 bytes of data; this is the entry that must be refused
    // with the size assertion below.
    ZipEntry shortEntry{"short.bin", big, true, false, 100};
    const std::string archive = dirs.scratch() / "pack.zip";
    // Good and bad entries share one archive, which also shows that a bad entry does not keep its
    // neighbours from being read.
    writeFile(archive, makeZip({stored, deflated, empty, badCrc, shortEntry}));

    ssize_t size = -1;
    unsigned char* buffer = files.getFileDataFromZip(archive, "hello.txt", &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "hello zip");
    delete[] buffer;

    buffer = files.getFileDataFromZip(archive, "dir/Data.bin", &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), big);
    delete[] buffer;
    // The buffer is already freed by its owner at this point. This call receives only the names,
    // not the buffer, so it does not take the place of delete[].
    FileUtils::releaseFileDataFromZip(archive, "dir/Data.bin");

    buffer = files.getFileDataFromZip(archive, "empty.txt", &size);
    EXPECT_EQ(size, 0);
    // The pointer is not checked for the empty entry, only its size; delete[] accepts null as
    // well.
    delete[] buffer;

    struct Refused
    {
        std::string archive;
        std::string entry;
        const char* log;
    };
    // Only the entry with the wrong size logs anything. A missing name, a bad checksum, an empty
    // or absent archive path and a directory in place of the archive are refused silently.
    const std::vector<Refused> refused = {
        {archive, "dir/data.bin", ""}, // names are case-sensitive
        {archive, "absent.txt", ""},
        {archive, "bad_crc.txt", ""},
        {archive, "short.bin", "lyra: Assert failed: the file size is wrong\n"},
        {"", "hello.txt", ""},
        {dirs.scratch() / "none.zip", "hello.txt", ""},
        {bundled("."), "hello.txt", ""},
    };
    writeFile(dirs.scratch() / "not-a.zip", "PK but not really an archive");
    for (const auto& r : refused) {
        // Reset in each round, so that the zero expected below must come from this call and not
        // from the one before.
        size = 123;
        std::string log = captureLog([&] { buffer = files.getFileDataFromZip(r.archive, r.entry, &size); });
        EXPECT_EQ(buffer, nullptr) << r.entry;
        EXPECT_EQ(size, 0) << r.entry;
        EXPECT_EQ(log, r.log) << r.entry;
        delete[] buffer;
    }
    EXPECT_EQ(files.getFileDataFromZip(dirs.scratch() / "not-a.zip", "hello.txt", &size), nullptr);
}

// An archive from another writer (Python's zipfile, through tools/zipwrite) with an entry in a
// method nothing here decodes: its compressed bytes are never handed out as the file, while
// the archive's other entries read as usual.
TEST_F(FileUtilsTest, ZipEntriesNothingDecodesAreNotHandedOut)
{
    // zipwrite lies in the same directory as the scramble tool, so its path is derived from that
    // one and follows the same build setting.
    const std::string tools = scrambleTool().substr(0, scrambleTool().rfind('/'));
    const std::string archive = dirs.scratch() / "bzip2.zip";
    const std::string command = python3() + " '" + tools + "/zipwrite' '" + archive +
                                "' 'bzip2:hello.txt:hello world\\n' 'deflated:plain.txt:plain text'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Bzip2 data starts with these characters at its largest block size. Finding them proves that
    // the entry is really compressed that way; otherwise the refusal below would prove nothing
    // about undecodable methods.
    ASSERT_NE(readFile(archive).find("BZh9"), std::string::npos) << "the entry is bzip2 data";

    ssize_t size = 123;
    unsigned char* buffer = files.getFileDataFromZip(archive, "hello.txt", &size);
    // Compared as text rather than against null, so that a failure prints the bytes that were
    // wrongly handed out.
    EXPECT_EQ(buffer == nullptr ? std::string("(null)") : std::string(reinterpret_cast<char*>(buffer), size),
              "(null)");
    EXPECT_EQ(size, 0);
    delete[] buffer;

    buffer = files.getFileDataFromZip(archive, "plain.txt", &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "plain text");
    delete[] buffer;
}

// --- Device directories ------------------------------------------------------------

TEST_F(FileUtilsTest, WritablePathEndsWithSlashAndExists)
{
    const std::string nested = dirs.scratch() / "deep/er/store";
    FileUtilsLinux::setWritableDirectory(nested);
    EXPECT_EQ(files.getWritablePath(), nested + "/");
    EXPECT_TRUE(fileExists(nested));

    // The default follows the data-home convention, one directory per bundle: named after
    // the bundle's directory and a digest of its path, the same for the same bundle.
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv call below may invalidate the pointer that getenv returned. The
    // pointer is used later only to tell whether the variable was set at all.
    std::string previous = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", (dirs.scratch() / "xdg").c_str(), 1);
    FileUtilsLinux::setWritableDirectory("");
    const std::string savedBundle = FileUtilsLinux::getBundleDirectory();
    std::vector<std::string> defaults;
    // The second bundle has the same directory name as the first but another path, so only the
    // digest differs. The third repeats the first, and the fourth is the same directory spelled
    // with ".." and a trailing slash, which must be resolved before the digest is taken.
    for (const char* bundle : {"one/game", "two/game", "one/game", "one/../one/game/"}) {
        // create_directories returns false when the directory already exists, as in the third and
        // fourth rounds, so an existing directory is accepted too.
        ASSERT_TRUE(std::filesystem::create_directories(dirs.scratch() / bundle) ||
                    std::filesystem::is_directory(dirs.scratch() / bundle));
        FileUtilsLinux::setBundleDirectory(dirs.scratch() / bundle);
        const std::string path = files.getWritablePath();
        EXPECT_EQ(FileUtilsLinux::getWritableDirectory(), path);
        const std::string prefix = dirs.scratch() / "xdg/lyra/game-";
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        ASSERT_EQ(0u, path.rfind(prefix, 0)) << path;
        EXPECT_EQ(prefix.size() + 9, path.size()) << "eight hex digits and the slash: " << path;
        EXPECT_TRUE(fileExists(path));
        defaults.push_back(path);
    }
    EXPECT_NE(defaults[0], defaults[1]);
    EXPECT_EQ(defaults[0], defaults[2]);
    EXPECT_EQ(defaults[0], defaults[3]);
    // The bundle directory and the environment variable belong to the whole process, so both are
    // put back, followed by the writable directory of the fixture.
    FileUtilsLinux::setBundleDirectory(savedBundle);
    if (saved) {
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    FileUtilsLinux::setWritableDirectory(dirs.writable);
}

TEST_F(FileUtilsTest, CommandLineSetsBundleAndWritableDirectories)
{
    const std::string bundle = dirs.scratch() / "cli-bundle";
    const std::string writable = dirs.scratch() / "cli-writable";
    const std::string writableOption = "--writable=" + writable;
    // Covers both spellings, a value in the next argument and one after "=". "--frames 3" must be
    // passed over, and "--bundlex" must not be taken for "--bundle" merely because it starts the
    // same way.
    const char* argv[] = {"lyra",     "--frames", "3", "--bundle", bundle.c_str(), writableOption.c_str(),
                          "--bundlex"};
    EXPECT_TRUE(FileUtilsLinux::applyCommandLine(7, argv));
    EXPECT_EQ(FileUtilsLinux::getBundleDirectory(), bundle + "/");
    EXPECT_EQ(files.getWritablePath(), writable + "/");

    const char* dangling[] = {"lyra", "--bundle"};
    // An option without its value makes the call return false and leaves the bundle directory from
    // the earlier call in place.
    EXPECT_FALSE(FileUtilsLinux::applyCommandLine(2, dangling));
    EXPECT_EQ(FileUtilsLinux::getBundleDirectory(), bundle + "/");

    // Relative directories are taken from the working directory; empty restores the default.
    FileUtilsLinux::setBundleDirectory("");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    // The default is built from the working directory at the time of the run, so the expected path
    // is built from it as well.
    EXPECT_EQ(FileUtilsLinux::getBundleDirectory(), std::string(cwd) + "/samples/demo/");
}

TEST_F(FileUtilsTest, PopupFlagIsStoredProcessWide)
{
    EXPECT_TRUE(files.isPopupNotify());
    files.setPopupNotify(false);
    // Set through the test's own object and read through the singleton, which shows that the flag
    // does not belong to either instance. It is therefore set back to true before the test ends.
    EXPECT_FALSE(FileUtils::getInstance()->isPopupNotify());
    files.setPopupNotify(true);
    FileUtils::destroyInstance();
}

TEST_F(FileUtilsTest, AFileReadBrokenOrInPartIsSaidOnceWithWhatWasWrong)
{
    // Four calls give three lines. The second repeats the first exactly and is dropped; the third
    // differs in kind and the fourth in its reason, so each of them is logged although the path is
    // the same.
    const std::string log = captureLog([] {
        FileUtils::noteFileNotRead("ui/cut.json", "the JSON ends at byte 12");
        FileUtils::noteFileNotRead("ui/cut.json", "the JSON ends at byte 12");
        FileUtils::noteFileReadInPart("ui/cut.json", "the JSON ends at byte 12");
        FileUtils::noteFileNotRead("ui/cut.json", "the JSON ends at byte 13");
    });
    EXPECT_EQ(log, "lyra: file not read: ui/cut.json (the JSON ends at byte 12)\n"
                   "lyra: file read in part: ui/cut.json (the JSON ends at byte 12)\n"
                   "lyra: file not read: ui/cut.json (the JSON ends at byte 13)\n");
}

} // namespace
} // namespace lyra::test

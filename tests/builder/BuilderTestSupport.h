// What the builder tests share: documents written by the project's writer tool
// (tools/builder/make_lybi.py) into a directory of this process, the tool's sheet, animation
// and font beside them, a director on a headless RGBA8 view stepping 1/60 s per frame, and
// the engine's log lines and assertions recorded.
#pragma once

#include <gtest/gtest.h>

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "platform/GLTestSupport.h"

#include "base/Log.h"
#include "base/ScriptSupport.h"
#include "editor-support/builder/LYBAnimationManager.h"
#include "editor-support/builder/LYBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "platform/FileUtils.h"
#include "platform/linux/LYEAGLView.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace lyra::lybuilder {

// Points a reader at bytes without reading a document, for the primitive decoders.
class LYBReaderTestAccess
{
public:
    // The bytes are copied into a Data of their own before the reader gets them, so the caller's
    // vector need not outlive this call.
    static void start(LYBReader* reader, const std::vector<unsigned char>& bytes)
    {
        auto data = std::make_shared<Data>();
        data->copy(bytes.data(), static_cast<ssize_t>(bytes.size()));
        reader->startRead(data);
    }
    static int byteIndex(LYBReader* reader) { return reader->_currentByte; }
    static int bitIndex(LYBReader* reader) { return reader->_currentBit; }
    // What the reader takes a node's class to hold: (placeholder, listener, assigner).
    static std::tuple<bool, NodeLoaderListener*, LYBMemberVariableAssigner*> hooksOf(LYBReader* reader, Node* node)
    {
        // The class is worked out once and passed to both lookups, so the three answers describe
        // the same classification of the node.
        const LYBReader::NodeClass nodeClass = reader->classOf(node);
        return {nodeClass.placeholder, LYBReader::listenerOf(node, nodeClass),
                LYBReader::assignerOf(node, nodeClass)};
    }
    // Somewhere inside the bytes, possibly after a fault.
    static void moveTo(LYBReader* reader, int byte, int bit, bool failed)
    {
        reader->_currentByte = byte;
        reader->_currentBit = bit;
        reader->_failed = failed;
        // Runs last so that it sees the new position and fault state rather than the ones the
        // reader had before.
        reader->refreshInlineSize();
    }
};

} // namespace lyra::lybuilder

namespace lyra::test {

// This process's directory of generated files (absolute), with the tool's pictures in it.
inline const std::string& builderDir()
{
    // Filled on the first call and kept for the process, so the tool's asset run happens once
    // however many tests ask. The name is stored even after a failure, which is therefore reported
    // once and not tried again.
    static std::string dir;
    if (dir.empty()) {
        char cwd[4096];
        const std::string work = testWorkDir();
        // A relative work directory is put under the current one: "out" becomes
        // "<cwd>/out/builder-XXXXXX". The result goes to the file search path and onto the tool's
        // command line.
        std::string pattern =
            (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/builder-XXXXXX";
        // mkdtemp replaces the six X in place, so the pattern has to be a writable buffer and
        // holds the real name afterwards.
        if (mkdtemp(&pattern[0]) == nullptr) {
            ADD_FAILURE() << "no scratch directory " << pattern;
        }
        dir = pattern;
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_LYBI_TOOL + " --assets " + dir;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the writer failed: " << command;
        }
    }
    return dir;
}

inline bool writeText(const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends as given. A file that cannot be opened leaves the stream failed,
    // and the function then returns false.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

inline std::vector<unsigned char> readBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the JSON description as name.json and the document as name.lybi; the document's
// path.
inline std::string makeDocument(const std::string& name, const std::string& json)
{
    // The name picks both files, so two tests in one process that use the same name overwrite each
    // other's document.
    const std::string base = builderDir() + "/" + name;
    EXPECT_TRUE(writeText(base + ".json", json));
    const std::string command =
        std::string(LYRA_PYTHON3) + " " + LYRA_LYBI_TOOL + " " + base + ".json " + base + ".lybi";
    // A failing tool is reported with its command but does not stop the test; the path is returned
    // all the same.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base + ".lybi";
}

inline std::shared_ptr<Data> dataOf(const std::vector<unsigned char>& bytes)
{
    auto data = std::make_shared<Data>();
    // An empty vector may hand out a null pointer, so the Data is then left as constructed.
    if (!bytes.empty()) {
        data->copy(bytes.data(), static_cast<ssize_t>(bytes.size()));
    }
    return data;
}

class BuilderTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    BuilderTest() : ClockedDirectorTest("builder tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        // The fake engine writes into scriptLog, which is what asserted() searches later.
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        glview = startHeadlessScene(kWidth, kHeight, 2);
        ASSERT_NE(glview, nullptr);
        // Lets documents name their sheet and sounds without a directory, as in "lyb_sheet.plist".
        // The first test to get here also causes the directory to be made.
        FileUtils::getInstance()->addSearchPath(builderDir());
        setLogSink([this](const char* line) {
            std::lock_guard<std::mutex> lock(_logMutex);
            _logLines.emplace_back(line);
        });
    }

    void TearDown() override
    {
        // The sink holds this fixture's pointer, so it is taken away before anything else is torn
        // down.
        setLogSink(nullptr);
        // The scale is static and would otherwise carry over from one test into the next.
        lybuilder::LYBReader::setResolutionScale(1.0f);
        ClockedDirectorTest::TearDown();
        // Removed after the base teardown, so the script engine is still in place while that runs.
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    bool logged(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(_logMutex);
        for (const std::string& line : _logLines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool asserted(const std::string& message) const { return scriptLog.offered(message); }

    // Reads a document with a fresh reader over the shared library.
    Node* read(const std::string& path, Ref* owner = nullptr)
    {
        auto* reader = new lybuilder::LYBReader(lybuilder::NodeLoaderLibrary::getInstance());
        reader->autorelease();
        return reader->readNodeGraphFromFile(path.c_str(), owner);
    }

    Node* read(const std::string& path, const Size& parentSize)
    {
        auto* reader = new lybuilder::LYBReader(lybuilder::NodeLoaderLibrary::getInstance());
        reader->autorelease();
        return reader->readNodeGraphFromFile(path.c_str(), nullptr, parentSize);
    }

    static lybuilder::LYBAnimationManager* managerOf(Node* root)
    {
        // The animation manager travels as the root's user object. The result is null when there
        // is none or it has another type; the root itself must not be null.
        return dynamic_cast<lybuilder::LYBAnimationManager*>(root->getUserObject());
    }

    void runFrames(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            director->mainLoop();
        }
    }

    std::vector<uint8_t> drawFrame()
    {
        // Drawing also moves the clock on by one frame, so running actions advance before the
        // pixels are read.
        director->mainLoop();
        std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        EXPECT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        return pixels;
    }

    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        // Flips y, which callers count upwards from the bottom as node positions are: y 60 reads
        // row 120 - 1 - 60 = 59.
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }

    GLView* glview = nullptr;
    FakeScriptLog scriptLog;

private:
    // Guards _logLines, which the sink appends to while logged() may be searching.
    std::mutex _logMutex;
    std::vector<std::string> _logLines;
};

} // namespace lyra::test

// A node's program and program state: the shared state of a program, taken by setGLProgram,
// on a real headless OpenGL ES context.
#include <gtest/gtest.h>

#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"

namespace lyra::test {
namespace {

const char* const kVertex = R"(
attribute vec4 a_position;
void main()
{
    gl_Position = a_position;
}
)";

const char* const kRedFragment = R"(
void main()
{
    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
}
)";

const char* const kGreenFragment = R"(
void main()
{
    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);
}
)";

class NodeProgramTest : public HeadlessGLTest
{
protected:
    void SetUp() override
    {
        HeadlessGLTest::SetUp();
        // Declines every assertion, so that the messages are recorded.
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        red = GLProgram::createWithByteArrays(kVertex, kRedFragment);
        green = GLProgram::createWithByteArrays(kVertex, kGreenFragment);
        ASSERT_NE(red, nullptr);
        ASSERT_NE(green, nullptr);
    }

    void TearDown() override
    {
        // The shared states keep their programs, whose GL names belong to this context.
        PoolManager::getInstance()->getCurrentPool()->clear();
        GLProgramStateCache::destroyInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return scriptLog.offeredAsserts; }

    FakeScriptLog scriptLog;
    GLProgram* red = nullptr;
    GLProgram* green = nullptr;
};

TEST_F(NodeProgramTest, SetGLProgramTakesTheProgramsSharedState)
{
    Node* first = Node::create();
    Node* second = Node::create();
    EXPECT_EQ(first->getGLProgram(), nullptr);

    first->setGLProgram(red);
    second->setGLProgram(red);
    ASSERT_NE(first->getGLProgramState(), nullptr);
    EXPECT_EQ(first->getGLProgram(), red);
    // One state for every user of the program.
    EXPECT_EQ(first->getGLProgramState(), second->getGLProgramState());
    EXPECT_EQ(first->getGLProgramState(), GLProgramState::getOrCreateWithGLProgram(red));

    // The program in use again keeps the state the node has, even a private one.
    GLProgramState* own = GLProgramState::create(red);
    first->setGLProgramState(own);
    first->setGLProgram(red);
    EXPECT_EQ(first->getGLProgramState(), own);

    // Another program swaps the state, and the node holds its own reference to it.
    first->setGLProgram(green);
    EXPECT_EQ(first->getGLProgram(), green);
    GLProgramState* greenState = first->getGLProgramState();
    const unsigned int refs = greenState->getReferenceCount();
    second->setGLProgram(green);
    EXPECT_EQ(greenState->getReferenceCount(), refs + 1);
    EXPECT_TRUE(asserts().empty());

    // A null program is reported by the cache and leaves the node without a state.
    first->setGLProgram(nullptr);
    EXPECT_EQ(first->getGLProgramState(), nullptr);
    EXPECT_EQ(first->getGLProgram(), nullptr);
    EXPECT_EQ(greenState->getReferenceCount(), refs);
    EXPECT_EQ(asserts(), std::vector<std::string>{"invalid shader"});
}

} // namespace
} // namespace lyra::test

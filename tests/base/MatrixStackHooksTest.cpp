/*
 * Checks that the kmGL entry points reach a matrix stack only through the installed hooks. Hooks
 * backed by a small fake stack are installed, the entry points are called, and the tests then
 * compare the fake's matrices, the stack types it recorded and the captured assert messages. The
 * installed hooks outlive a single test, so the fixture puts empty ones back after each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "math/MatrixStackHooks.h"

namespace lyra {
namespace {

// A stand-in for the director's stacks: the model-view stack plus a record of the stack
// types the entry points asked for.
struct FakeStacks
{
    // Starts with one matrix so that back() is valid before the first push; pops must not
    // outnumber pushes.
    std::vector<Mat4> modelView{Mat4::IDENTITY};
    std::vector<int> types;
};
// The hooks capture nothing and find the stacks through this pointer, so it must be set before any
// of them runs.
FakeStacks* g_stacks = nullptr;

MatrixStackHooks fakeHooks()
{
    MatrixStackHooks hooks;
    hooks.pushMatrix = [](int type) {
        g_stacks->types.push_back(type);
        g_stacks->modelView.push_back(g_stacks->modelView.back());
    };
    hooks.popMatrix = [](int type) {
        g_stacks->types.push_back(type);
        g_stacks->modelView.pop_back();
    };
    hooks.loadMatrix = [](int type, const Mat4& m) {
        g_stacks->types.push_back(type);
        g_stacks->modelView.back() = m;
    };
    hooks.multiplyMatrix = [](int type, const Mat4& m) {
        g_stacks->types.push_back(type);
        g_stacks->modelView.back() = g_stacks->modelView.back() * m;
    };
    return hooks;
}

class MatrixStackHooksTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        g_stacks = &stacks;
    }
    void TearDown() override
    {
        // Uninstalled before the pointer is cleared, so no hook is left that would dereference
        // null.
        setMatrixStackHooks(MatrixStackHooks());
        g_stacks = nullptr;
        AssertRecorder::TearDown();
    }
    FakeStacks stacks;
};

TEST_F(MatrixStackHooksTest, EntryPointsActOnTheModelViewStack)
{
    setMatrixStackHooks(fakeHooks());
    kmGLPushMatrix();
    kmGLTranslatef(1, 2, 3);
    kmGLTranslatef(10, 0, 0);
    ASSERT_EQ(stacks.modelView.size(), 2u);
    Mat4 expected;
    // The translations multiply onto the pushed copy and add up: (1, 2, 3) and (10, 0, 0) give
    // (11, 2, 3).
    Mat4::createTranslation(11, 2, 3, &expected);
    EXPECT_EQ(stacks.modelView.back(), expected);

    Mat4 loaded(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    kmGLLoadMatrix(&loaded);
    EXPECT_EQ(stacks.modelView.back(), loaded);
    kmGLPopMatrix();
    ASSERT_EQ(stacks.modelView.size(), 1u);
    // The identity is back because the load replaced only the pushed copy.
    EXPECT_EQ(stacks.modelView.back(), Mat4::IDENTITY);

    // One entry of type 0 for each call: push, two translates, load, pop.
    EXPECT_EQ(stacks.types, std::vector<int>(5, 0));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(MatrixStackHooksTest, NullMatrixIsRefusedWithAMessage)
{
    setMatrixStackHooks(fakeHooks());
    kmGLLoadMatrix(nullptr);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "kmGLLoadMatrix: refused a null matrix; the top of the stack is kept");
    // No hook ran, so the null was caught before reaching the stack.
    EXPECT_TRUE(stacks.types.empty());
    EXPECT_EQ(stacks.modelView.back(), Mat4::IDENTITY);
}

TEST_F(MatrixStackHooksTest, WithoutADirectorEachCallReportsAndDoesNothing)
{
    const std::string message = "Director is null when seting matrix stack";
    const Mat4 m;
    testing::internal::CaptureStdout();
    kmGLPushMatrix();
    kmGLPopMatrix();
    // A valid matrix, so the report can only concern the absent hooks.
    kmGLLoadMatrix(&m);
    kmGLTranslatef(1, 2, 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(asserts(), std::vector<std::string>(4, message));
    std::string line = "lyra: Assert failed: " + message + "\n";
    EXPECT_EQ(out, line + line + line + line);
    EXPECT_TRUE(stacks.types.empty());

    // Hooks installed and then removed again, as when the director is destroyed.
    setMatrixStackHooks(fakeHooks());
    setMatrixStackHooks(MatrixStackHooks());
    // Drops the four earlier messages, leaving just the next push to be counted.
    clearAsserts();
    kmGLPushMatrix();
    EXPECT_EQ(asserts(), std::vector<std::string>(1, message));
    EXPECT_TRUE(stacks.types.empty());
}

} // namespace
} // namespace lyra

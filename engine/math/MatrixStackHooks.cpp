/*
 * Forwards the legacy stack calls to the function pointers that setMatrixStackHooks last stored in
 * one process-wide table. Each entry point looks up its own pointer at call time and, if that is
 * set, passes it the fixed stack type.
 */
#include "math/MatrixStackHooks.h"

#include "base/Macros.h"

namespace lyra {

namespace {

constexpr const char* kNoDirectorMessage = "Director is null when seting matrix stack";

MatrixStackHooks& hooks()
{
    static MatrixStackHooks installed;
    return installed;
}

} // namespace

void setMatrixStackHooks(const MatrixStackHooks& newHooks)
{
    // Replaces the whole table, so a member left null in newHooks disables that operation instead
    // of keeping the earlier pointer.
    hooks() = newHooks;
}

void kmGLPushMatrix()
{
    auto push = hooks().pushMatrix;
    LYASSERT(push, kNoDirectorMessage);
    if (!push) {
        return;
    }
    push(kLegacyMatrixStackType);
}

void kmGLPopMatrix()
{
    auto pop = hooks().popMatrix;
    LYASSERT(pop, kNoDirectorMessage);
    if (!pop) {
        return;
    }
    pop(kLegacyMatrixStackType);
}

void kmGLLoadMatrix(const Mat4* pIn)
{
    LYASSERT(pIn, "kmGLLoadMatrix: refused a null matrix; the top of the stack is kept");
    // pIn is dereferenced for the hook's reference parameter, so null has to stop here.
    if (!pIn) {
        return;
    }
    auto load = hooks().loadMatrix;
    LYASSERT(load, kNoDirectorMessage);
    if (!load) {
        return;
    }
    load(kLegacyMatrixStackType, *pIn);
}

void kmGLTranslatef(float x, float y, float z)
{
    auto multiply = hooks().multiplyMatrix;
    LYASSERT(multiply, kNoDirectorMessage);
    if (!multiply) {
        return;
    }
    Mat4 mat;
    Mat4::createTranslation(Vec3(x, y, z), &mat);
    multiply(kLegacyMatrixStackType, mat);
}

} // namespace lyra

// The legacy matrix-stack entry points that the scripts' old matrix API calls, and the hook
// through which they reach the director's matrix stacks.
//
// The math library sits below the director, so it cannot call it directly. The director
// installs its stack operations here when it is created and clears them (setMatrixStackHooks
// with an empty table) when it is destroyed. While no hooks are installed each entry point
// raises the engine assertion "Director is null when seting matrix stack" and does nothing.
#pragma once

#include "math/Mat4.h"

namespace lyra {

// The stack the entry points act on. It is the model-view stack (the director's matrix
// stack type 0) and nothing in the engine changes it.
constexpr int kLegacyMatrixStackType = 0;

// The director's operations on the top of a matrix stack; stackType is the director's
// matrix stack type. A null member counts as a missing director for that operation.
struct MatrixStackHooks
{
    void (*pushMatrix)(int stackType) = nullptr;
    void (*popMatrix)(int stackType) = nullptr;
    void (*loadMatrix)(int stackType, const Mat4& mat) = nullptr;
    void (*multiplyMatrix)(int stackType, const Mat4& mat) = nullptr;
};

// Installs (or, with an empty table, removes) the director's stack operations. Main thread only.
void setMatrixStackHooks(const MatrixStackHooks& hooks);

// Push a copy of the top of the model-view stack.
void kmGLPushMatrix();
// Pop the top of the model-view stack.
void kmGLPopMatrix();
// Replace the top with *pIn; a null pIn asserts with an empty message and loads nothing.
void kmGLLoadMatrix(const Mat4* pIn);
// Post-multiply the top by the translation (x, y, z).
void kmGLTranslatef(float x, float y, float z);

} // namespace lyra

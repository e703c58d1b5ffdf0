/*
 * Looks the program up in the map first; only a miss constructs, initialises and stores a state,
 * which later requests for the same program then receive.
 */
#include "renderer/GLProgramStateCache.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"

#include <new>

namespace lyra {

GLProgramStateCache* GLProgramStateCache::s_instance = nullptr;

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance) {
        s_instance = new (std::nothrow) GLProgramStateCache();
    }
    return s_instance;
}

void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    if (GLProgramState* state = _glProgramStates.at(program)) {
        return state;
    }

    auto* state = new (std::nothrow) GLProgramState();
    if (!state) {
        return nullptr;
    }
    // init refuses a null program, so the new state is released here and nothing is stored under
    // the null key.
    if (!state->init(program)) {
        state->release();
        return nullptr;
    }
    _glProgramStates.insert(program, state);
    // The map's reference is now the only one.
    state->release();
    return state;
}

} // namespace lyra

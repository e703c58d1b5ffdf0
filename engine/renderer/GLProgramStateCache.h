// The shared program states: exactly one per program, handed to every node that draws with
// that program and does not need values of its own.
//
// A plain process-wide singleton (not reference counted). It holds the one reference on each
// state it made, and keeps every state until it is destroyed itself. Main (GL) thread only.
#pragma once

#include "base/Map.h"

namespace lyra {

class GLProgram;
class GLProgramState;

class GLProgramStateCache
{
public:
    static GLProgramStateCache* getInstance();
    // Releases every state and deletes the cache; the next getInstance starts empty.
    static void destroyInstance();

    // The program's state, made and stored on first request; null for a null program.
    GLProgramState* getGLProgramState(GLProgram* program);

    // The number of states held.
    ssize_t size() const { return _glProgramStates.size(); }

protected:
    GLProgramStateCache() = default;
    ~GLProgramStateCache() = default;

    Map<GLProgram*, GLProgramState*> _glProgramStates;

    static GLProgramStateCache* s_instance;
};

} // namespace lyra

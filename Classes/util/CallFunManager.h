// Scripts park Lua functions here under small integer indices (1, 2, 3, ... in
// registration order, never reused, never removed). A handle is the integer reference the
// script host gives a Lua function. Main thread only.
#pragma once

class CallFunManager
{
public:
    // The handle's index; a new one for a handle seen for the first time.
    static int setFunction(int handle);
    // The handle stored under the index, or 0.
    static int getFunction(int index);
    // The index of the handle, or 0.
    static int getIndex(int handle);
};

/*
 * Gives each script handle a small stable index and translates both ways through two maps that
 * setFunction fills together. Entries stay for the life of the process.
 */
#include "util/CallFunManager.h"

#include <map>

namespace {
struct Registry
{
    std::map<int, int> indexOfHandle;
    std::map<int, int> handleOfIndex;
    int counter = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

int CallFunManager::setFunction(int handle)
{
    Registry& r = registry();
    auto it = r.indexOfHandle.find(handle);
    if (it != r.indexOfHandle.end()) {
        return it->second;
    }
    // Incremented before use, so indices start at 1 and 0 is free to mean "not found" in both
    // lookups.
    ++r.counter;
    r.indexOfHandle[handle] = r.counter;
    r.handleOfIndex[r.counter] = handle;
    return r.counter;
}

int CallFunManager::getFunction(int index)
{
    Registry& r = registry();
    auto it = r.handleOfIndex.find(index);
    return it == r.handleOfIndex.end() ? 0 : it->second;
}

int CallFunManager::getIndex(int handle)
{
    Registry& r = registry();
    auto it = r.indexOfHandle.find(handle);
    return it == r.indexOfHandle.end() ? 0 : it->second;
}

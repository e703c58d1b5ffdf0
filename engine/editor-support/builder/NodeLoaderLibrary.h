// Maps the class names of builder records ("LYSprite", ...) to their loaders, each retained.
// The shared library (getInstance) is made on first use with the fourteen default loaders
// and lives for the whole run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/Ref.h"

namespace lyra::lybuilder {

class NodeLoader;

class NodeLoaderLibrary : public Ref
{
public:
    static NodeLoaderLibrary* getInstance();
    // An empty, autoreleased library.
    static NodeLoaderLibrary* library();

    NodeLoaderLibrary() = default;
    ~NodeLoaderLibrary() override;

    void registerDefaultNodeLoaders();
    // A name already registered keeps its earlier loader.
    void registerNodeLoader(const char* className, NodeLoader* nodeLoader);
    // Null when none is registered under the name.
    NodeLoader* getNodeLoader(const char* className) const;
    void purge(bool releaseNodeLoaders);
    // Changes whenever a loader is registered or the library purged: a loader found before
    // is still the one registered, and still held, while it stays the same.
    uint64_t getGeneration() const { return _generation; }

private:
    std::map<std::string, NodeLoader*> _nodeLoaders;
    uint64_t _generation = 0;
};

} // namespace lyra::lybuilder

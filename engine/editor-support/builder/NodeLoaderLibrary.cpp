/*
 * Keeps a table from class name to loader and fills it with the default set. Registering retains a
 * loader only when its name is new, and purging can give those references back, so each entry
 * stands for one retain. Both steps move the generation counter, by which a caller that kept a
 * loader pointer can tell that it must look it up again.
 */
#include "editor-support/builder/NodeLoaderLibrary.h"

#include "editor-support/builder/NodeLoaders.h"

namespace lyra::lybuilder {

NodeLoaderLibrary* NodeLoaderLibrary::getInstance()
{
    // The initializer of a function-local static runs once, even with concurrent first calls, so
    // callers get the library only after the defaults are in.
    static NodeLoaderLibrary* shared = [] {
        auto* library = new NodeLoaderLibrary();
        library->registerDefaultNodeLoaders();
        return library;
    }();
    return shared;
}

NodeLoaderLibrary* NodeLoaderLibrary::library()
{
    auto* library = new NodeLoaderLibrary();
    library->autorelease();
    return library;
}

NodeLoaderLibrary::~NodeLoaderLibrary()
{
    purge(true);
}

void NodeLoaderLibrary::registerDefaultNodeLoaders()
{
    registerNodeLoader("LYNode", NodeLoader::loader());
    registerNodeLoader("LYLayer", LayerLoader::loader());
    registerNodeLoader("LYLayerColor", LayerColorLoader::loader());
    registerNodeLoader("LYLayerGradient", LayerGradientLoader::loader());
    registerNodeLoader("LYSprite", SpriteLoader::loader());
    registerNodeLoader("LYLabelBMFont", LabelBMFontLoader::loader());
    registerNodeLoader("LYLabelTTF", LabelTTFLoader::loader());
    registerNodeLoader("LYScale9Sprite", Scale9SpriteLoader::loader());
    registerNodeLoader("LYScrollView", ScrollViewLoader::loader());
    registerNodeLoader("LYBFile", LYBFileLoader::loader());
    registerNodeLoader("LYMenu", MenuLoader::loader());
    registerNodeLoader("LYMenuItemImage", MenuItemImageLoader::loader());
    registerNodeLoader("LYControlButton", ControlButtonLoader::loader());
    registerNodeLoader("LYParticleSystemQuad", ParticleSystemQuadLoader::loader());
}

void NodeLoaderLibrary::registerNodeLoader(const char* className, NodeLoader* nodeLoader)
{
    if (className == nullptr || nodeLoader == nullptr) {
        return;
    }
    // Counted even when the name turns out to be taken: the number may move without a change to
    // the table, but not the other way round.
    ++_generation;
    auto placed = _nodeLoaders.emplace(className, nodeLoader);
    if (placed.second) {
        nodeLoader->retain();
    }
}

NodeLoader* NodeLoaderLibrary::getNodeLoader(const char* className) const
{
    if (className == nullptr) {
        return nullptr;
    }
    auto found = _nodeLoaders.find(className);
    return found == _nodeLoaders.end() ? nullptr : found->second;
}

void NodeLoaderLibrary::purge(bool releaseNodeLoaders)
{
    // Taken out first: a loader's destructor may reach the library.
    std::map<std::string, NodeLoader*> loaders;
    loaders.swap(_nodeLoaders);
    // Moved before the releases, so code reached from a loader's destructor sees an empty table
    // and a new generation.
    ++_generation;
    if (releaseNodeLoaders) {
        for (auto& entry : loaders) {
            entry.second->release();
        }
    }
}

} // namespace lyra::lybuilder

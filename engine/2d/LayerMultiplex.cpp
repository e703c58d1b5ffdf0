#include "2d/LayerMultiplex.h"

#include "base/Director.h"
#include "base/Macros.h"
#include "base/RefHolding.h"
#include "base/StringUtils.h"

namespace lyra {

namespace {

constexpr const char* kMultiplexHoldsItself = "A layer multiplex cannot hold itself or a node that holds it";

constexpr const char* kInvalidSwitchIndex = "Invalid index in MultiplexLayer switchTo message";

} // namespace

LayerMultiplex::LayerMultiplex() : _enabledLayer(0) {}

LayerMultiplex::~LayerMultiplex()
{
    // Cleanup handlers run any code, adding layers to this list included: the list is taken
    // out before they run, and whatever they add meanwhile goes the same way.
    while (!_layers.empty()) {
        std::vector<Layer*> layers;
        layers.swap(_layers);
        for (Layer* layer : layers) {
            // A layer a script put into another tree is that tree's to clean up, when it
            // leaves it; this one cleans up only what it alone shows.
            if (layer && ownsCleanupOf(layer)) {
                layer->cleanup();
            }
        }
        for (Layer* layer : layers) {
            LY_SAFE_RELEASE(layer);
        }
    }
}

LayerMultiplex* LayerMultiplex::create()
{
    LayerMultiplex* multiplex = new LayerMultiplex();
    if (multiplex->init()) {
        multiplex->autorelease();
        return multiplex;
    }
    delete multiplex;
    return nullptr;
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& arrayOfLayers)
{
    LayerMultiplex* multiplex = new LayerMultiplex();
    if (multiplex->initWithArray(arrayOfLayers)) {
        multiplex->autorelease();
        return multiplex;
    }
    delete multiplex;
    return nullptr;
}

bool LayerMultiplex::init()
{
    if (!Layer::init()) {
        return false;
    }
    _enabledLayer = 0;
    return true;
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& arrayOfLayers)
{
    if (!Layer::init()) {
        return false;
    }
    _layers.reserve(_layers.size() + static_cast<size_t>(arrayOfLayers.size()));
    for (Layer* layer : arrayOfLayers) {
        if (refusesRing(this, layer, kMultiplexHoldsItself)) {
            continue;
        }
        layer->retain();
        _layers.push_back(layer);
    }
    _enabledLayer = 0;
    if (_layers.empty()) {
        LYASSERT(false, "index out of range in getObjectAtIndex()");
        return true;
    }
    addChild(_layers[0]);
    return true;
}

void LayerMultiplex::addLayer(Layer* layer)
{
    if (!layer) {
        LYASSERT(false, "The object should not be nullptr");
        return;
    }
    if (refusesRing(this, layer, kMultiplexHoldsItself)) {
        return;
    }
    layer->retain();
    _layers.push_back(layer);
}

void LayerMultiplex::appendHeldReferences(std::vector<const Ref*>& held) const
{
    held.insert(held.end(), _layers.begin(), _layers.end());
}

Layer* LayerMultiplex::getLayerAt(int n) const
{
    if (n < 0 || static_cast<size_t>(n) >= _layers.size()) {
        return nullptr;
    }
    return _layers[static_cast<size_t>(n)];
}

bool LayerMultiplex::checkSwitchTarget(int n) const
{
    if (!getLayerAt(n)) {
        LYASSERT(false, kInvalidSwitchIndex);
        return false;
    }
    return true;
}

void LayerMultiplex::switchTo(int n)
{
    if (!checkSwitchTarget(n)) {
        return;
    }
    switchLayer(n, false);
}

void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (!checkSwitchTarget(n)) {
        return;
    }
    // Releasing the shown layer would empty the very slot it is asked to show.
    if (n == _enabledLayer) {
        LYASSERT(false, kInvalidSwitchIndex);
        return;
    }
    switchLayer(n, true);
}

void LayerMultiplex::switchLayer(int n, bool releaseCurrent)
{
    // Both held across the switch: the removal's exit and cleanup callbacks may run any code,
    // taking this multiplex off the parent that holds its last reference included.
    retain();
    Layer* next = _layers[static_cast<size_t>(n)];
    next->retain();

    const int shown = _enabledLayer;
    if (Layer* current = getLayerAt(shown)) {
        removeChild(current, true);
        // Only while the slot still holds it: the exit callbacks may have switched already.
        if (releaseCurrent && getLayerAt(shown) == current) {
            _layers[static_cast<size_t>(shown)] = nullptr;
            current->release();
        }
    }

    _enabledLayer = n;
    addChild(next);
    next->release();
    release();
}

std::string LayerMultiplex::getDescription() const
{
    return StringUtils::format("<LayerMultiplex | Tag = %d, Layers = %d", _tag,
                               static_cast<int>(_layers.size()));
}

} // namespace lyra

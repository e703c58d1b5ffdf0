// A layer that shows one of several layers at a time.
//
// The multiplex keeps a list of layers (one reference each) and has at most one of them as
// its child: the enabled one. Switching removes the shown layer with cleanup (its actions and
// scheduled callbacks end) and adds the chosen one. switchToAndReleaseMe also drops the list's
// reference on the layer it hides and leaves its slot empty; an empty slot can never be
// shown again. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "2d/Layer.h"
#include "base/Vector.h"

namespace lyra {

class LayerMultiplex : public Layer
{
public:
    // An empty multiplex of the window's size, autoreleased; null when init fails.
    static LayerMultiplex* create();
    // A multiplex holding the layers and showing the first, autoreleased; null when init fails.
    static LayerMultiplex* createWithArray(const Vector<Layer*>& arrayOfLayers);

    // Cleans up every layer of the list, then releases them.
    ~LayerMultiplex() override;

    // "<LayerMultiplex | Tag = %d, Layers = %d", counting empty slots.
    std::string getDescription() const override;
    // The window's size, no layers, none shown; true.
    bool init() override;
    // The window's size; the list takes the layers and the first is shown. Without layers the
    // list reports "index out of range in getObjectAtIndex()" and nothing is shown; true.
    bool initWithArray(const Vector<Layer*>& arrayOfLayers);

    // Appends the layer without showing it; a null layer is reported ("The object should not
    // be nullptr") and not added.
    void addLayer(Layer* layer);

    // Shows layer n in place of the shown one. An index at or past the end of the list, or of
    // an emptied slot, is reported ("Invalid index in MultiplexLayer switchTo message") and
    // changes nothing.
    void switchTo(int n);
    // Like switchTo, and the list lets go of the layer that was shown. Also refused when n is
    // the shown layer, whose slot this call would empty.
    void switchToAndReleaseMe(int n);

    // The index of the shown layer.
    int getEnabledLayer() const { return _enabledLayer; }
    // The number of slots, empty ones included.
    ssize_t getLayerCount() const { return static_cast<ssize_t>(_layers.size()); }
    // The layer in slot n; null for an emptied slot or an index out of range.
    Layer* getLayerAt(int n) const;

protected:
    LayerMultiplex();

    // Whether n names a slot that holds a layer; reports the switch message otherwise.
    bool checkSwitchTarget(int n) const;
    // Takes the shown layer off and puts layer n on, optionally releasing the old one.
    void switchLayer(int n, bool releaseCurrent);
    // Its layers, shown or not: a layer that holds the multiplex would keep both alive.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    int32_t _enabledLayer;
    // One reference per non-empty slot. A plain array because a slot can be empty, which the
    // engine's retaining vector never holds.
    std::vector<Layer*> _layers;

private:
    LayerMultiplex(const LayerMultiplex&) = delete;
    LayerMultiplex& operator=(const LayerMultiplex&) = delete;
};

} // namespace lyra

// One layer of a TMX map as read: its cells' global tile ids and its settings. The record
// owns its tile array (malloc'ed) until a layer node takes it over.
#pragma once

#include "base/Ref.h"
#include "base/Value.h"
#include "math/Geometry.h"
#include "math/Vec2.h"
#include <cstdint>
#include <string>

namespace lyra {

// A float from a map or a script as an int: NaN gives 0, values beyond the int range its ends.
inline int tmxClampToInt(float value)
{
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483520.0f) {
        return 2147483647;
    }
    if (value <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return static_cast<int>(value);
}

class TMXLayerInfo : public Ref
{
public:
    TMXLayerInfo();
    ~TMXLayerInfo() override;

    void setProperties(ValueMap properties) { _properties = std::move(properties); }
    ValueMap& getProperties() { return _properties; }

    // The number of cells of the layer size, or 0 when the size is negative or the layer
    // would need more than kMaxCells cells (a map no device could hold, or a hostile file).
    size_t cellCount() const;
    static constexpr size_t kMaxCells = size_t(1) << 24;

    ValueMap _properties;
    std::string _name;
    Size _layerSize;
    uint32_t* _tiles;
    bool _visible;
    unsigned char _opacity;
    bool _ownTiles;
    Vec2 _offset;
};

} // namespace lyra

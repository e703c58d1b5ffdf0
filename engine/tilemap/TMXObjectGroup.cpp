/*
 * Looks up a group's properties and objects by name, returning each result by value.
 */
#include "tilemap/TMXObjectGroup.h"

namespace lyra {

TMXObjectGroup::TMXObjectGroup() : _positionOffset(Vec2::ZERO) {}

TMXObjectGroup::~TMXObjectGroup() = default;

Value TMXObjectGroup::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

ValueMap TMXObjectGroup::getObject(const std::string& objectName) const
{
    for (const Value& object : _objects) {
        // Entries that are not maps hold no name to compare, so they are passed over before
        // asValueMap is called on them.
        if (object.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& map = object.asValueMap();
        auto it = map.find("name");
        if (it != map.end() && it->second.asString() == objectName) {
            return map;
        }
    }
    return ValueMap();
}

} // namespace lyra

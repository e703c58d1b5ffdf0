// A group of free-standing objects of a TMX map (spawn points, areas, paths), each a map of
// its attributes and properties.
#pragma once

#include "base/Ref.h"
#include "base/Value.h"
#include "math/Vec2.h"
#include <string>

namespace lyra {

class TMXObjectGroup : public Ref
{
public:
    TMXObjectGroup();
    ~TMXObjectGroup() override;

    const std::string& getGroupName() const { return _groupName; }
    void setGroupName(const std::string& groupName) { _groupName = groupName; }
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setPositionOffset(const Vec2& offset) { _positionOffset = offset; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueVector& getObjects() { return _objects; }
    void setObjects(const ValueVector& objects) { _objects = objects; }

    // The property, or an empty value.
    Value getProperty(const std::string& propertyName) const;
    // A copy of the first object named exactly so; an empty map when none is.
    ValueMap getObject(const std::string& objectName) const;

protected:
    std::string _groupName;
    Vec2 _positionOffset;
    ValueMap _properties;
    ValueVector _objects;
};

} // namespace lyra

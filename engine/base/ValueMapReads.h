// Typed lookups in a ValueMap read from a file: a missing key or one of another type gives
// null, never an assertion, so malformed files cannot stop a reader.
#pragma once

#include "base/Value.h"

namespace lyra::valuemap {

inline const Value* find(const ValueMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

inline const ValueMap* mapOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return (value && value->getType() == Value::Type::MAP) ? &value->asValueMap() : nullptr;
}

inline const ValueVector* vectorOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return (value && value->getType() == Value::Type::VECTOR) ? &value->asValueVector() : nullptr;
}

// Only a scalar entry: a malformed file may put a nested container where a number or a name
// belongs.
inline const Value* scalarOf(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    if (!value || value->getType() == Value::Type::VECTOR || value->getType() == Value::Type::MAP ||
        value->getType() == Value::Type::INT_KEY_MAP) {
        return nullptr;
    }
    return value;
}

} // namespace lyra::valuemap

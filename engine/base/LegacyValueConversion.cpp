/*
 * Copies a Value tree depth first: visitDict and visitArray pass each element to convertValue,
 * which calls them again for nested containers and makes a string otherwise.
 */
#include "base/LegacyValueConversion.h"

#include "base/LyArray.h"
#include "base/LyDictionary.h"
#include "base/LyString.h"

namespace lyra {

namespace {

// A new object with one reference, which the caller hands to its container and then drops.
Ref* convertValue(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::VECTOR:
        return visitArray(value.asValueVector());
    case Value::Type::MAP:
        return visitDict(value.asValueMap());
    default:
        return new __String(value.asString());
    }
}

} // namespace

__Dictionary* visitDict(const ValueMap& dict)
{
    auto* ret = new __Dictionary();
    for (const auto& entry : dict) {
        Ref* child = convertValue(entry.second);
        ret->setObject(child, entry.first);
        // Drops the creation reference, leaving the child to the dictionary; a child it did not
        // take is destroyed here.
        child->release();
    }
    return ret;
}

__Array* visitArray(const ValueVector& array)
{
    auto* ret = new __Array();
    // Needed before the loop, because an __Array without storage refuses every addObject.
    ret->init();
    for (const auto& value : array) {
        Ref* child = convertValue(value);
        ret->addObject(child);
        child->release();
    }
    return ret;
}

} // namespace lyra

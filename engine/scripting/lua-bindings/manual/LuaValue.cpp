/*
 * Builds, copies and frees values that carry a type tag, a union field and, for objects, a
 * separately allocated type name. The factories fill a default value by hand, while copying and
 * assignment go through copy() and release(), which both switch on the tag, so the tag must always
 * match the union member in use. A new kind that owns memory needs a case in both switches. The
 * getters check the tag before they read the union.
 */
#include "scripting/lua-bindings/manual/LuaValue.h"

#include "base/Ref.h"

namespace lyra {

namespace {

// Getters that return references fall back to these, since a reference to a temporary would
// dangle.
const std::string kEmptyString;
const LuaValueDict kEmptyDict;
const LuaValueArray kEmptyArray;

} // namespace

LuaValue LuaValue::intValue(int intValue)
{
    LuaValue value;
    value._type = LuaValueTypeInt;
    value._field.intValue = intValue;
    return value;
}

LuaValue LuaValue::floatValue(float floatValue)
{
    LuaValue value;
    value._type = LuaValueTypeFloat;
    value._field.floatValue = floatValue;
    return value;
}

LuaValue LuaValue::booleanValue(bool booleanValue)
{
    LuaValue value;
    value._type = LuaValueTypeBoolean;
    value._field.booleanValue = booleanValue;
    return value;
}

LuaValue LuaValue::stringValue(const char* stringValue)
{
    LuaValue value;
    value._type = LuaValueTypeString;
    value._field.stringValue = new std::string(stringValue ? stringValue : "");
    return value;
}

LuaValue LuaValue::stringValue(const std::string& stringValue)
{
    LuaValue value;
    value._type = LuaValueTypeString;
    value._field.stringValue = new std::string(stringValue);
    return value;
}

LuaValue LuaValue::dictValue(const LuaValueDict& dictValue)
{
    LuaValue value;
    value._type = LuaValueTypeDict;
    // Copying the map copies each nested LuaValue in turn, so later changes to the caller's
    // dictionary don't show here.
    value._field.dictValue = new LuaValueDict(dictValue);
    return value;
}

LuaValue LuaValue::arrayValue(const LuaValueArray& arrayValue)
{
    LuaValue value;
    value._type = LuaValueTypeArray;
    value._field.arrayValue = new LuaValueArray(arrayValue);
    return value;
}

LuaValue LuaValue::lyobjectValue(Ref* lyobjectValue, const char* objectTypename)
{
    return LuaValue::lyobjectValue(lyobjectValue, std::string(objectTypename ? objectTypename : ""));
}

LuaValue LuaValue::lyobjectValue(Ref* lyobjectValue, const std::string& objectTypename)
{
    LuaValue value;
    value._type = LuaValueTypeObject;
    value._field.lyobjectValue = lyobjectValue;
    if (lyobjectValue) {
        // Balanced by the release() of this value; each copy takes a further reference of its own.
        lyobjectValue->retain();
    }
    value._lyobjectType = new std::string(objectTypename);
    return value;
}

LuaValue::LuaValue() : _type(LuaValueTypeInt), _lyobjectType(nullptr)
{
    _field.intValue = 0;
}

LuaValue::LuaValue(const LuaValue& rhs) : _type(LuaValueTypeInt), _lyobjectType(nullptr)
{
    // copy() overwrites the field without freeing it, so it must start from a value that owns
    // nothing.
    _field.intValue = 0;
    copy(rhs);
}

LuaValue& LuaValue::operator=(const LuaValue& rhs)
{
    if (this != &rhs) {
        // Copy first: rhs may live inside what this value is about to release.
        LuaValue copied(rhs);
        // The temporary also keeps a shared object alive here: with a count of 2, one from each
        // side, it goes to 3, then 2 on release, 3 on copy, and back to 2 when the temporary ends.
        release();
        copy(copied);
    }
    return *this;
}

LuaValue::~LuaValue()
{
    release();
}

void LuaValue::copy(const LuaValue& rhs)
{
    _type = rhs._type;
    switch (rhs._type) {
    case LuaValueTypeString:
        _field.stringValue = new std::string(*rhs._field.stringValue);
        break;
    case LuaValueTypeDict:
        _field.dictValue = new LuaValueDict(*rhs._field.dictValue);
        break;
    case LuaValueTypeArray:
        _field.arrayValue = new LuaValueArray(*rhs._field.arrayValue);
        break;
    case LuaValueTypeObject:
        _field.lyobjectValue = rhs._field.lyobjectValue;
        if (_field.lyobjectValue) {
            _field.lyobjectValue->retain();
        }
        _lyobjectType = new std::string(rhs._lyobjectType ? *rhs._lyobjectType : std::string());
        break;
    default:
        // The remaining kinds sit wholly inside the union, so assigning it is enough.
        _field = rhs._field;
        break;
    }
}

// Gives up what the tag says is owned and leaves the integer 0, so a further call frees nothing
// twice.
void LuaValue::release()
{
    switch (_type) {
    case LuaValueTypeString:
        delete _field.stringValue;
        break;
    case LuaValueTypeDict:
        delete _field.dictValue;
        break;
    case LuaValueTypeArray:
        delete _field.arrayValue;
        break;
    case LuaValueTypeObject:
        if (_field.lyobjectValue) {
            _field.lyobjectValue->release();
        }
        delete _lyobjectType;
        _lyobjectType = nullptr;
        break;
    default:
        break;
    }
    _type = LuaValueTypeInt;
    _field.intValue = 0;
}

const std::string& LuaValue::getObjectTypename() const
{
    return (_type == LuaValueTypeObject && _lyobjectType) ? *_lyobjectType : kEmptyString;
}

int LuaValue::getIntValue() const
{
    // Kinds are not converted: floatValue(3.0f).getIntValue() gives 0, not 3.
    return _type == LuaValueTypeInt ? _field.intValue : 0;
}

float LuaValue::getFloatValue() const
{
    return _type == LuaValueTypeFloat ? _field.floatValue : 0.0f;
}

bool LuaValue::getBooleanValue() const
{
    return _type == LuaValueTypeBoolean ? _field.booleanValue : false;
}

const std::string& LuaValue::getStringValue() const
{
    // The reference points into this value's own string and ends when the value is assigned to or
    // destroyed.
    return _type == LuaValueTypeString ? *_field.stringValue : kEmptyString;
}

const LuaValueDict& LuaValue::getDictValue() const
{
    return _type == LuaValueTypeDict ? *_field.dictValue : kEmptyDict;
}

const LuaValueArray& LuaValue::getArrayValue() const
{
    return _type == LuaValueTypeArray ? *_field.arrayValue : kEmptyArray;
}

Ref* LuaValue::getObject() const
{
    // The pointer is lent without a retain; a caller that keeps it past this value's life must
    // retain it. Null can mean another kind or a null object.
    return _type == LuaValueTypeObject ? _field.lyobjectValue : nullptr;
}

} // namespace lyra

// A tagged value in which native code prepares arguments for Lua functions without touching
// the Lua stack: an integer, a float, a boolean, a string, a dictionary or an array of further
// values, or an engine object with its Lua type name. LuaStack::pushLuaValue pushes it as
// the matching Lua value.
//
// A value owns its string, dictionary and array (copies are deep) and holds one reference to
// its object for as long as it lives, so the object outlives every value that holds it.
#pragma once

#include <list>
#include <map>
#include <string>

namespace lyra {

class Ref;
class LuaValue;

using LuaValueDict = std::map<std::string, LuaValue>;
using LuaValueArray = std::list<LuaValue>;

enum LuaValueType : int
{
    LuaValueTypeInt = 0,
    LuaValueTypeFloat = 1,
    LuaValueTypeBoolean = 2,
    LuaValueTypeString = 3,
    LuaValueTypeDict = 4,
    LuaValueTypeArray = 5,
    LuaValueTypeObject = 6,
};

union LuaValueField {
    int intValue;
    float floatValue;
    bool booleanValue;
    std::string* stringValue;
    LuaValueDict* dictValue;
    LuaValueArray* arrayValue;
    Ref* lyobjectValue;
};

class LuaValue
{
public:
    static LuaValue intValue(int intValue);
    static LuaValue floatValue(float floatValue);
    static LuaValue booleanValue(bool booleanValue);
    // A null text gives the empty string.
    static LuaValue stringValue(const char* stringValue);
    static LuaValue stringValue(const std::string& stringValue);
    static LuaValue dictValue(const LuaValueDict& dictValue);
    static LuaValue arrayValue(const LuaValueArray& arrayValue);
    // Retains the object (a null object is kept as null); a null type name is kept as "".
    static LuaValue lyobjectValue(Ref* lyobjectValue, const char* objectTypename);
    static LuaValue lyobjectValue(Ref* lyobjectValue, const std::string& objectTypename);

    // The integer 0 without a type name.
    LuaValue();
    LuaValue(const LuaValue& rhs);
    LuaValue& operator=(const LuaValue& rhs);
    ~LuaValue();

    LuaValueType getType() const { return _type; }
    // The Lua type name of an object value; "" for the other kinds.
    const std::string& getObjectTypename() const;

    // Each getter reads its own kind and gives 0, false, "" or an empty container for a value
    // of another kind.
    int getIntValue() const;
    float getFloatValue() const;
    bool getBooleanValue() const;
    const std::string& getStringValue() const;
    const LuaValueDict& getDictValue() const;
    const LuaValueArray& getArrayValue() const;
    Ref* getObject() const;

private:
    void copy(const LuaValue& rhs);
    void release();

    LuaValueField _field;
    LuaValueType _type;
    std::string* _lyobjectType;
};

} // namespace lyra

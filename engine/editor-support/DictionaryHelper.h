// Every read of an editor JSON document goes through this accessor, so that every key has the
// same missing rule: a missing or null member, a value that is not an object or array where
// one is needed, an index out of range, or a member of another kind than the read asks for
// yields the caller's default (or the null value for sub-values). No read ever reaches one of
// RapidJSON's unchecked accessors with the wrong kind.
#pragma once

#include "editor-support/StudioJson.h"

namespace lystudio {

class DictionaryHelper
{
public:
    static DictionaryHelper* getInstance();
    static void destroyInstance();

    DictionaryHelper() = default;
    ~DictionaryHelper() = default;

    // The member (the null value when missing or when the value is not an object).
    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, const char* key);
    // Element idx of the member (null value when the member is no array or idx is out of range).
    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, const char* key, int idx);
    // Element idx of the value.
    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, int idx);

    int getIntValue_json(const rapidjson::Value& root, const char* key, int def = 0);
    float getFloatValue_json(const rapidjson::Value& root, const char* key, float def = 0.0f);
    // True only for the literal true; a present member of any other value is false.
    bool getBooleanValue_json(const rapidjson::Value& root, const char* key, bool def = false);
    const char* getStringValue_json(const rapidjson::Value& root, const char* key, const char* def = nullptr);
    int getArrayCount_json(const rapidjson::Value& root, const char* key, int def = 0);

    float getFloatValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                      float def = 0.0f);
    const char* getStringValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                             const char* def = nullptr);
    const rapidjson::Value& getDictionaryFromArray_json(const rapidjson::Value& root, const char* key, int idx);

    bool checkObjectExist_json(const rapidjson::Value& root);
    // True when the value is an object holding the key (a member holding null counts).
    bool checkObjectExist_json(const rapidjson::Value& root, const char* key);
    bool checkObjectExist_json(const rapidjson::Value& root, int index);

    // A number member as an int: fractions truncate, values beyond int's range clamp.
    static int toInt(const rapidjson::Value& value, int def);

private:
    static DictionaryHelper* s_sharedHelper;
};

} // namespace lystudio

/*
 * Looks up members and elements in RapidJSON trees and converts them to plain C++ values. Key
 * lookups end in findMember and index lookups in element, and the typed getters test the kind
 * before they convert. A lookup that misses returns a reference to one shared null value, which
 * later lookups treat like another miss, so a key step and an index step can be chained without a
 * check between them. The object itself carries no data, only the shared pointer to it.
 */
#include "editor-support/DictionaryHelper.h"

#include <climits>
#include <cmath>

namespace lystudio {

namespace {

const rapidjson::Value& nullValue()
{
    // Misses are returned by reference, so the null value has to outlive the call; a static does,
    // where a local would leave the caller with a dangling reference.
    static const rapidjson::Value kNull;
    return kNull;
}

// The member of key, or null when root is not an object or lacks the key.
const rapidjson::Value* findMember(const rapidjson::Value& root, const char* key)
{
    // FindMember may be called on an object only, so the kind is tested first.
    if (!root.IsObject() || key == nullptr) {
        return nullptr;
    }
    auto it = root.FindMember(key);
    return it == root.MemberEnd() ? nullptr : &it->value;
}

// The member when present in the helper's sense: root not null and the member not null.
const rapidjson::Value* presentMember(const rapidjson::Value& root, const char* key)
{
    const rapidjson::Value* member = findMember(root, key);
    return member != nullptr && !member->IsNull() ? member : nullptr;
}

const rapidjson::Value& element(const rapidjson::Value& array, int idx)
{
    // SizeType is unsigned, so a negative index is refused before the cast.
    if (!array.IsArray() || idx < 0 || static_cast<rapidjson::SizeType>(idx) >= array.Size()) {
        return nullValue();
    }
    return array[static_cast<rapidjson::SizeType>(idx)];
}

} // namespace

DictionaryHelper* DictionaryHelper::s_sharedHelper = nullptr;

DictionaryHelper* DictionaryHelper::getInstance()
{
    if (!s_sharedHelper) {
        s_sharedHelper = new DictionaryHelper();
    }
    return s_sharedHelper;
}

void DictionaryHelper::destroyInstance()
{
    // Deleting null does nothing, so a second call does no harm. With the pointer cleared, the
    // next getInstance builds a new helper.
    delete s_sharedHelper;
    s_sharedHelper = nullptr;
}

int DictionaryHelper::toInt(const rapidjson::Value& value, int def)
{
    // An int is returned as it is and other numbers go through double: 2.9 gives 2, -2.9 gives -2
    // and 3000000000 gives INT_MAX.
    if (value.IsInt()) {
        return value.GetInt();
    }
    if (!value.IsNumber()) {
        return def;
    }
    const double d = value.GetDouble();
    // NaN fails both range tests below and would reach the cast, whose result is undefined for it.
    if (std::isnan(d)) {
        return def;
    }
    // Casting a double outside int's range is undefined too, so both ends are clamped before the
    // cast.
    if (d >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (d <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(d);
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, const char* key)
{
    // A member that holds null is returned as itself; to the caller it reads the same as a missing
    // one.
    const rapidjson::Value* member = findMember(root, key);
    return member ? *member : nullValue();
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, const char* key,
                                                                int idx)
{
    return element(getSubDictionary_json(root, key), idx);
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, int idx)
{
    return element(root, idx);
}

int DictionaryHelper::getIntValue_json(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* member = presentMember(root, key);
    // The default also covers a member that is no number: the string "5" gives def, not 5.
    return member ? toInt(*member, def) : def;
}

float DictionaryHelper::getFloatValue_json(const rapidjson::Value& root, const char* key, float def)
{
    const rapidjson::Value* member = presentMember(root, key);
    if (!member || !member->IsNumber()) {
        return def;
    }
    // GetDouble takes integers as well, so a member written as 3 reads as 3.0f.
    return static_cast<float>(member->GetDouble());
}

bool DictionaryHelper::getBooleanValue_json(const rapidjson::Value& root, const char* key, bool def)
{
    const rapidjson::Value* member = presentMember(root, key);
    // The default is for a missing or null member only: with def true, a member holding 1 still
    // gives false.
    return member ? member->IsTrue() : def;
}

const char* DictionaryHelper::getStringValue_json(const rapidjson::Value& root, const char* key, const char* def)
{
    const rapidjson::Value* member = presentMember(root, key);
    // The text belongs to the JSON document, so the pointer is good only while that document lives
    // and the member is unchanged.
    return member && member->IsString() ? member->GetString() : def;
}

int DictionaryHelper::getArrayCount_json(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* member = presentMember(root, key);
    // An empty array gives 0, not def; def means there was no array to count.
    return member && member->IsArray() ? static_cast<int>(member->Size()) : def;
}

float DictionaryHelper::getFloatValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                                    float def)
{
    const rapidjson::Value& value = element(getSubDictionary_json(root, arrayKey), idx);
    return value.IsNumber() ? static_cast<float>(value.GetDouble()) : def;
}

const char* DictionaryHelper::getStringValueFromArray_json(const rapidjson::Value& root, const char* arrayKey,
                                                           int idx, const char* def)
{
    const rapidjson::Value& value = element(getSubDictionary_json(root, arrayKey), idx);
    return value.IsString() ? value.GetString() : def;
}

const rapidjson::Value& DictionaryHelper::getDictionaryFromArray_json(const rapidjson::Value& root,
                                                                      const char* key, int idx)
{
    return element(getSubDictionary_json(root, key), idx);
}

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root)
{
    return !root.IsNull();
}

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root, const char* key)
{
    return findMember(root, key) != nullptr;
}

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root, int index)
{
    // Only the range is tested, so an element that holds null counts as existing. With three
    // elements, index 2 exists and index 3 does not.
    return root.IsArray() && index >= 0 && static_cast<rapidjson::SizeType>(index) < root.Size();
}

} // namespace lystudio

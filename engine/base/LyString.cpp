/*
 * Builds reference-counted strings and reads their text as numbers, a truth value or an ordering.
 * createWithData and clone both end in create, which autoreleases the new object, so a caller that
 * keeps one must retain it. The readings parse the text afresh on each call.
 */
#include "base/LyString.h"

#include <cstdlib>
#include <cstring>

#include "base/DataVisitor.h"
#include "base/StringUtils.h"

namespace lyra {

__String* __String::create(const std::string& str)
{
    auto* ret = new __String(str);
    ret->autorelease();
    return ret;
}

__String* __String::createWithData(const unsigned char* data, size_t len)
{
    // For the largest size_t, len + 1 would wrap to 0 and the terminator would land outside the
    // block.
    if (data == nullptr || len == static_cast<size_t>(-1)) {
        return nullptr;
    }
    // The terminated copy makes the first zero byte the end of the text, as for a C string.
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    if (len > 0) {
        memcpy(copy, data, len);
    }
    copy[len] = '\0';
    __String* ret = __String::create(std::string(copy));
    free(copy);
    return ret;
}

__String::__String() = default;

// A std::string must not be built from a null pointer.
__String::__String(const char* str) : _string(str ? str : "") {}

__String::__String(const std::string& str) : _string(str) {}

__String::~__String() = default;

bool __String::isEqual(const Ref* object) const
{
    const auto* other = dynamic_cast<const __String*>(object);
    return other != nullptr && other->_string == _string;
}

void __String::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__String* __String::clone() const
{
    return __String::create(_string);
}

int __String::intValue() const
{
    return _string.empty() ? 0 : atoi(_string.c_str());
}

unsigned int __String::uintValue() const
{
    return _string.empty() ? 0u : static_cast<unsigned int>(atoi(_string.c_str()));
}

float __String::floatValue() const
{
    return _string.empty() ? 0.0f : static_cast<float>(utils::atof(_string.c_str()));
}

double __String::doubleValue() const
{
    return _string.empty() ? 0.0 : utils::atof(_string.c_str());
}

bool __String::boolValue() const
{
    return !(_string.empty() || _string == "0" || _string == "false");
}

int __String::compare(const char* str) const
{
    // strcmp stops at a zero byte, so a text of "a", a zero byte and "b" equals "a" here, though
    // isEqual tells the two apart.
    return strcmp(_string.c_str(), str ? str : "");
}

} // namespace lyra

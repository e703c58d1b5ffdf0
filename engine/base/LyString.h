// A reference-counted byte string (UTF-8 in practice) with numeric and boolean readings.
//
// One of the legacy containers kept for the deprecated script API, the builder-file reader
// and game code. Owned like any Ref: create… returns an autoreleased string, containers
// retain what they hold.
#pragma once

#include <cstddef>
#include <string>

#include "base/Ref.h"

namespace lyra {

class DataVisitor;

class __String : public Ref, public Clonable
{
public:
    // Autoreleased; never null.
    static __String* create(const std::string& str);
    // The bytes up to the first zero byte among the len given (the rest is lost); null for
    // null data or when the copy cannot be allocated. Autoreleased.
    static __String* createWithData(const unsigned char* data, size_t len);
    // The text FileUtils reads from the file (empty when unreadable); autoreleased, never
    // null. Implemented by the platform module, which owns file access.
    static __String* createWithContentsOfFile(const std::string& filename);

    __String();
    explicit __String(const char* str);
    explicit __String(const std::string& str);
    ~__String() override;

    // True only for another __String with byte-identical text; false for null.
    virtual bool isEqual(const Ref* object) const;
    // Hands the string to the visitor's overload for __String.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased string with the same text.
    __String* clone() const override;

    const char* getCString() const { return _string.c_str(); }
    const std::string& getString() const { return _string; }
    // In bytes.
    size_t length() const { return _string.length(); }

    // 0 for an empty string; otherwise atoi: leading blanks skipped, stops at a non-digit.
    int intValue() const;
    // The atoi value taken as unsigned, so "-1" reads 4294967295.
    unsigned int uintValue() const;
    // 0 for an empty string; otherwise the engine's locale-independent parser.
    float floatValue() const;
    double doubleValue() const;
    // False for "", "0" and "false" exactly; true for every other text.
    bool boolValue() const;
    // strcmp of the text with str; a null str compares as the empty text.
    int compare(const char* str) const;

private:
    std::string _string;
};

} // namespace lyra

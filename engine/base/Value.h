// The engine's tagged value: property lists, configuration keys and values exchanged with
// the scripts all travel as Value trees.
//
// A Value is a plain value type, not reference counted. Scalars live inline; a string or a
// container is owned through one heap pointer that a copy duplicates deeply and a move hands
// over. ValueVector, ValueMap and ValueMapIntKey are its array and dictionary forms; the
// shared empty instances (Value::Null, ValueVectorNull, ValueMapNull, ValueMapIntKeyNull) are
// what lookups elsewhere return when nothing is found.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

class Value
{
public:
    enum class Type : int
    {
        NONE = 0,
        BYTE,
        INTEGER,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    static const Value Null;

    Value();
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    // A null pointer gives the empty string.
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    // Scalar conversions. A container value reports "Only base type (bool, string, float,
    // double, int) could be converted" and gives 0, false or the empty string.
    unsigned char asByte() const;
    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // The owned container. On a value of another type the matching "The value type isn't
    // Type::..." assertion is reported and the result is an empty stand-in: the shared null
    // container for the read-only forms, a scratch container (emptied on every such call) for
    // the mutable ones. The value itself is left as it was.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    // A line feed followed by the tab-indented text of the value tree.
    std::string getDescription() const;

    // Frees an owned string or container and leaves the value NONE.
    void clear();
    // Makes the value the given type; a value already of that type is left alone (a
    // container keeps its contents). Strings and containers start empty.
    void reset(Type type);

private:
    union Field {
        unsigned char byteVal;
        int intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    bool isContainer() const;
    void reportIfContainer() const;
    void zeroField();
    void takeOver(Value& other);
    template <typename C> C*& containerSlot();
    template <typename C> void copyContainerIn(Type type, const C& source);
    template <typename C> void moveContainerIn(Type type, C&& source);

    Field _field;
    Type _type;
};

} // namespace lyra

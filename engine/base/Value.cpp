/*
 * Implements a tagged value that holds nothing, a byte, a number, a boolean, or a heap-allocated
 * string, vector or map of its own. `_type` says which member of `_field` is live, so the two
 * change together: clear() and reset() free what was owned, while a move hands the pointer on and
 * leaves its source NONE. Container assignments go through copyContainerIn() and
 * moveContainerIn(), which secure the source before anything is freed. The scalar readers convert
 * on each call and leave the value as it is; the container accessors return references to the
 * owned object, or to an empty fallback on a type mismatch. getDescription() walks the tree
 * recursively.
 */
#include "base/Value.h"

#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace lyra {

const Value Value::Null;
// The const container accessors return these on a type mismatch, so the reference they hand out
// stays valid after the call.
const ValueVector ValueVectorNull;
const ValueMap ValueMapNull;
const ValueMapIntKey ValueMapIntKeyNull;

namespace {

constexpr const char* kOnlyBaseTypeMessage =
    "Only base type (bool, string, float, double, int) could be converted";
// Used with std::fixed, so these count digits after the decimal point, not significant digits.
constexpr int kFloatStringPrecision = 7;
constexpr int kDoubleStringPrecision = 16;
// Maps made by a Value start with this maximum load factor; copies keep their source's.
constexpr float kNewMapMaxLoadFactor = 1.0f;

// A vector has no load factor. This overload and the empty setter below let the copy and move
// templates treat vectors and maps alike; the 0 is ignored.
float maxLoadFactorOf(const ValueVector&)
{
    return 0.0f;
}
float maxLoadFactorOf(const ValueMap& m)
{
    return m.max_load_factor();
}
float maxLoadFactorOf(const ValueMapIntKey& m)
{
    return m.max_load_factor();
}

void setMaxLoadFactor(ValueVector&, float) {}
void setMaxLoadFactor(ValueMap& m, float f)
{
    m.max_load_factor(f);
}
void setMaxLoadFactor(ValueMapIntKey& m, float f)
{
    m.max_load_factor(f);
}

// The copy is deep: copying the elements runs Value's copy constructor on each nested value, which
// comes back here for nested containers. The caller owns the result.
template <typename C> C* copyOf(const C& source)
{
    C* copy = new C(source);
    setMaxLoadFactor(*copy, maxLoadFactorOf(source));
    return copy;
}

// Takes the source's contents and keeps its maximum load factor.
template <typename C> C* movedOf(C&& source)
{
    // Read before the move, which may leave the source with another load factor.
    const float loadFactor = maxLoadFactorOf(source);
    C* moved = new C(std::move(source));
    setMaxLoadFactor(*moved, loadFactor);
    return moved;
}

template <typename C> C* newContainer()
{
    C* made = new C();
    setMaxLoadFactor(*made, kNewMapMaxLoadFactor);
    return made;
}

// The count must not be negative: the cast would turn -1 into a huge length.
void appendTabs(std::string& out, int count)
{
    out.append(static_cast<std::size_t>(count), '\t');
}

// Declared ahead because appendEntry() and appendDescription() call each other, one level deeper
// each time.
void appendDescription(const Value& v, int depth, std::string& out);

// A nested container starts on a line of its own, indented to its depth.
void openBlock(const char* bracket, int depth, std::string& out)
{
    if (depth > 0) {
        out += '\n';
    }
    appendTabs(out, depth);
    out += bracket;
}

void closeBlock(const char* bracket, int depth, std::string& out)
{
    appendTabs(out, depth);
    out += bracket;
}

// One "key: value" line of a container, one level deeper than the container.
void appendEntry(const std::string& key, const Value& value, int depth, std::string& out)
{
    appendTabs(out, depth + 1);
    out += key;
    out += ": ";
    appendDescription(value, depth + 1, out);
}

void appendDescription(const Value& v, int depth, std::string& out)
{
    switch (v.getType()) {
    case Value::Type::NONE:
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BOOLEAN:
    case Value::Type::STRING:
        // A NONE value converts to empty text, so its entry shows the key and nothing after it.
        out += v.asString();
        out += '\n';
        break;
    case Value::Type::VECTOR: {
        openBlock("[\n", depth, out);
        int index = 0;
        for (const Value& element : v.asValueVector()) {
            appendEntry(std::to_string(index), element, depth, out);
            ++index;
        }
        closeBlock("]\n", depth, out);
        break;
    }
    case Value::Type::MAP:
        openBlock("{\n", depth, out);
        // The map is a hash container, so entries come in its iteration order, and two maps with
        // equal contents may be described in different orders.
        for (const auto& entry : v.asValueMap()) {
            appendEntry(entry.first, entry.second, depth, out);
        }
        closeBlock("}\n", depth, out);
        break;
    case Value::Type::INT_KEY_MAP:
        openBlock("{\n", depth, out);
        for (const auto& entry : v.asIntKeyMap()) {
            appendEntry(std::to_string(entry.first), entry.second, depth, out);
        }
        closeBlock("}\n", depth, out);
        break;
    default:
        LYASSERT(false, "Invalid type!");
        break;
    }
}

} // namespace

// These specialisations return the pointer member itself and do not look at `_type`. A caller must
// check or set the type first, as copyContainerIn() and moveContainerIn() do.
template <> ValueVector*& Value::containerSlot<ValueVector>()
{
    return _field.vectorVal;
}

template <> ValueMap*& Value::containerSlot<ValueMap>()
{
    return _field.mapVal;
}

template <> ValueMapIntKey*& Value::containerSlot<ValueMapIntKey>()
{
    return _field.intKeyMapVal;
}

Value::Value() : _type(Type::NONE)
{
    zeroField();
}

// The whole field is zeroed before the small member is set, so the bytes that member does not
// cover are defined when the field is later copied as a whole.
Value::Value(unsigned char v) : _type(Type::BYTE)
{
    zeroField();
    _field.byteVal = v;
}

Value::Value(int v) : _type(Type::INTEGER)
{
    zeroField();
    _field.intVal = v;
}

Value::Value(float v) : _type(Type::FLOAT)
{
    zeroField();
    _field.floatVal = v;
}

Value::Value(double v) : _type(Type::DOUBLE)
{
    zeroField();
    _field.doubleVal = v;
}

Value::Value(bool v) : _type(Type::BOOLEAN)
{
    zeroField();
    _field.boolVal = v;
}

// A null pointer becomes an empty string, not a NONE value.
Value::Value(const char* v) : _type(Type::NONE)
{
    zeroField();
    _field.strVal = new std::string(v ? v : "");
    _type = Type::STRING;
}

Value::Value(const std::string& v) : _type(Type::NONE)
{
    zeroField();
    _field.strVal = new std::string(v);
    _type = Type::STRING;
}

Value::Value(const ValueVector& v) : _type(Type::NONE)
{
    zeroField();
    _field.vectorVal = new ValueVector(v);
    _type = Type::VECTOR;
}

Value::Value(ValueVector&& v) : _type(Type::NONE)
{
    zeroField();
    _field.vectorVal = new ValueVector(std::move(v));
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v) : _type(Type::NONE)
{
    zeroField();
    _field.mapVal = copyOf(v);
    _type = Type::MAP;
}

Value::Value(ValueMap&& v) : _type(Type::NONE)
{
    zeroField();
    _field.mapVal = movedOf(std::move(v));
    _type = Type::MAP;
}

Value::Value(const ValueMapIntKey& v) : _type(Type::NONE)
{
    zeroField();
    _field.intKeyMapVal = copyOf(v);
    _type = Type::INT_KEY_MAP;
}

Value::Value(ValueMapIntKey&& v) : _type(Type::NONE)
{
    zeroField();
    _field.intKeyMapVal = movedOf(std::move(v));
    _type = Type::INT_KEY_MAP;
}

Value::Value(const Value& other) : _type(Type::NONE)
{
    zeroField();
    switch (other._type) {
    case Type::STRING:
        _field.strVal = new std::string(*other._field.strVal);
        break;
    case Type::VECTOR:
        _field.vectorVal = copyOf(*other._field.vectorVal);
        break;
    case Type::MAP:
        _field.mapVal = copyOf(*other._field.mapVal);
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = copyOf(*other._field.intKeyMapVal);
        break;
    default:
        // Scalars and NONE own no memory, so copying the field as a whole is enough. A type that
        // owned a pointer would need a case of its own above, or two values would delete the same
        // object.
        _field = other._field;
        break;
    }
    _type = other._type;
}

Value::Value(Value&& other) noexcept : _type(Type::NONE)
{
    zeroField();
    takeOver(other);
}

Value::~Value()
{
    clear();
}

// A source may live inside this value's own tree (a = a.asValueVector()[0]). Every
// assignment therefore reads or copies the source before anything this value owns is freed.
Value& Value::operator=(const Value& other)
{
    if (this == &other) {
        return *this;
    }
    switch (other._type) {
    case Type::STRING:
        // The string assignment copies the text before it clears this value, so a string from
        // inside this value's own tree can be the source.
        return *this = *other._field.strVal;
    case Type::VECTOR:
        copyContainerIn(Type::VECTOR, *other._field.vectorVal);
        return *this;
    case Type::MAP:
        copyContainerIn(Type::MAP, *other._field.mapVal);
        return *this;
    case Type::INT_KEY_MAP:
        copyContainerIn(Type::INT_KEY_MAP, *other._field.intKeyMapVal);
        return *this;
    default: {
        // Copied out first: when `other` is an element of this value's container, reset() destroys
        // it.
        const Field field = other._field;
        reset(other._type);
        _field = field;
        return *this;
    }
    }
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    const Field field = other._field;
    const Type type = other._type;
    // The source is emptied before clear(). If it lies inside this value's tree, clear() destroys
    // it, and a source still holding its pointer would delete what this value is about to take.
    other.zeroField();
    other._type = Type::NONE;
    clear();
    _field = field;
    _type = type;
    return *this;
}

Value& Value::operator=(unsigned char v)
{
    // Frees a string or container held until now. When the type is already BYTE nothing is reset
    // and the next line just overwrites the old byte.
    reset(Type::BYTE);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Type::INTEGER);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Type::FLOAT);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v)
{
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v)
{
    // The temporary string copies the characters first, so `v` may point into this value's own
    // text. Null becomes an empty string.
    return *this = std::string(v ? v : "");
}

Value& Value::operator=(const std::string& v)
{
    if (_type == Type::STRING) {
        *_field.strVal = v;
        return *this;
    }
    // Allocated before clear() for two reasons: `v` may be a string inside the tree being freed,
    // and if the allocation throws, this value is still unchanged.
    std::string* text = new std::string(v);
    clear();
    _field.strVal = text;
    _type = Type::STRING;
    return *this;
}

Value& Value::operator=(const ValueVector& v)
{
    copyContainerIn(Type::VECTOR, v);
    return *this;
}

Value& Value::operator=(ValueVector&& v)
{
    moveContainerIn<ValueVector>(Type::VECTOR, std::move(v));
    return *this;
}

Value& Value::operator=(const ValueMap& v)
{
    copyContainerIn(Type::MAP, v);
    return *this;
}

Value& Value::operator=(ValueMap&& v)
{
    moveContainerIn<ValueMap>(Type::MAP, std::move(v));
    return *this;
}

Value& Value::operator=(const ValueMapIntKey& v)
{
    copyContainerIn(Type::INT_KEY_MAP, v);
    return *this;
}

Value& Value::operator=(ValueMapIntKey&& v)
{
    moveContainerIn<ValueMapIntKey>(Type::INT_KEY_MAP, std::move(v));
    return *this;
}

template <typename C> void Value::copyContainerIn(Type type, const C& source)
{
    // Assigning a value's own container to itself leaves it as it is.
    if (_type == type && containerSlot<C>() == &source) {
        return;
    }
    if (isContainer()) {
        // The source may be part of what reset() or the assignment is about to free.
        C copy(source);
        setMaxLoadFactor(copy, maxLoadFactorOf(source));
        moveContainerIn<C>(type, std::move(copy));
        return;
    }
    // This value owns no container here, so the source cannot be part of it and can be copied
    // straight into the new, empty one.
    reset(type);
    C& mine = *containerSlot<C>();
    mine = source;
    setMaxLoadFactor(mine, maxLoadFactorOf(source));
}

template <typename C> void Value::moveContainerIn(Type type, C&& source)
{
    // Without this check, a container moved onto itself would go through `taken` and be reassigned
    // for nothing.
    if (_type == type && containerSlot<C>() == &source) {
        return;
    }
    // Both the load factor and the contents are taken out before reset(). With `a` a vector whose
    // first element is a vector, moving that inner vector into `a` destroys the element, and so
    // the source, when `a` is refilled; by then `taken` holds the contents.
    const float loadFactor = maxLoadFactorOf(source);
    C taken(std::move(source));
    // An owned container of the same type is kept and refilled, as a copy assignment does.
    reset(type);
    C& mine = *containerSlot<C>();
    mine = std::move(taken);
    setMaxLoadFactor(mine, loadFactor);
}

// Frees nothing. An owned pointer must already have been saved or handed on, or it leaks.
void Value::zeroField()
{
    std::memset(&_field, 0, sizeof(_field));
}

// Overwrites this value's field without freeing it, so this value must own nothing when it is
// called; the move constructor zeroes the field just before.
void Value::takeOver(Value& other)
{
    _field = other._field;
    _type = other._type;
    other.zeroField();
    other._type = Type::NONE;
}

bool Value::isContainer() const
{
    return _type == Type::VECTOR || _type == Type::MAP || _type == Type::INT_KEY_MAP;
}

void Value::clear()
{
    // The value is made NONE before the delete, so while nested values are being destroyed it no
    // longer refers to the dying object, and a second clear() does nothing.
    const Field field = _field;
    const Type type = _type;
    zeroField();
    _type = Type::NONE;
    switch (type) {
    case Type::STRING:
        delete field.strVal;
        break;
    case Type::VECTOR:
        delete field.vectorVal;
        break;
    case Type::MAP:
        delete field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete field.intKeyMapVal;
        break;
    default:
        break;
    }
}

void Value::reset(Type type)
{
    // The same type keeps its contents: reset(Type::INTEGER) on a 5 leaves 5, and a vector keeps
    // its elements. Callers therefore always assign the new contents afterwards.
    if (_type == type) {
        return;
    }
    clear();
    switch (type) {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = newContainer<ValueMap>();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = newContainer<ValueMapIntKey>();
        break;
    default:
        break;
    }
    // Set last, so if an allocation above throws, the value stays NONE with a zeroed field.
    _type = type;
}

// Where control returns from LYASSERT, a container falls to the default case of the calling
// converter and reads as 0, false or empty text.
void Value::reportIfContainer() const
{
    if (isContainer()) {
        LYASSERT(false, kOnlyBaseTypeMessage);
    }
}

unsigned char Value::asByte() const
{
    reportIfContainer();
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // Keeps the low eight bits: 300 gives 44 and -1 gives 255. Floats, doubles and strings
        // become an int first and are then cut the same way.
        return static_cast<unsigned char>(_field.intVal);
    case Type::FLOAT:
        return static_cast<unsigned char>(truncateSaturating<int>(_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(truncateSaturating<int>(_field.doubleVal));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(std::atoi(_field.strVal->c_str()));
    default:
        return 0;
    }
}

int Value::asInt() const
{
    reportIfContainer();
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        return truncateSaturating<int>(_field.floatVal);
    case Type::DOUBLE:
        return truncateSaturating<int>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        // Reads the leading decimal integer: "12abc" gives 12, "3.9" gives 3, and "true" gives 0
        // although asBool() reads that text as true.
        return std::atoi(_field.strVal->c_str());
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    reportIfContainer();
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // A float holds whole numbers exactly only up to 16777216, so 16777217 comes back as
        // 16777216.
        return static_cast<float>(_field.intVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        return static_cast<float>(utils::atof(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    reportIfContainer();
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        // Widening keeps the float's rounding: a stored 0.1f reads as about 0.100000001, not as
        // the double 0.1.
        return _field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return utils::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    reportIfContainer();
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Compares the exact text and parses no number: "0" and "false" are false, but "0.0" and
        // "False" are true.
        return *_field.strVal != "0" && *_field.strVal != "false";
    default:
        return false;
    }
}

std::string Value::asString() const
{
    reportIfContainer();
    // A stream is made only for the numbers: strings, by far the commonest, are returned as
    // they are.
    switch (_type) {
    case Type::BYTE:
        // A byte becomes the one character with that code, not its digits: 65 gives "A".
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    case Type::INTEGER:
    case Type::FLOAT:
    case Type::DOUBLE:
        break;
    default:
        return std::string();
    }
    std::ostringstream stream;
    if (_type == Type::INTEGER) {
        stream << _field.intVal;
    } else if (_type == Type::FLOAT) {
        // Fixed notation pads and cuts to the set digits: 1.5f gives "1.5000000", and 0.00000001f
        // gives "0.0000000", so a tiny value does not survive a round trip through text.
        stream << std::fixed << std::setprecision(kFloatStringPrecision) << _field.floatVal;
    } else {
        stream << std::fixed << std::setprecision(kDoubleStringPrecision) << _field.doubleVal;
    }
    return stream.str();
}

namespace {

// One container per type, shared by every mismatched call and emptied each time. What a caller
// writes into it reaches no Value and is gone at the next mismatch.
template <typename C> C& scratch()
{
    static C container;
    container.clear();
    return container;
}

} // namespace

// Does not convert: a NONE value stays NONE, and elements added through the returned reference are
// lost. Assign a ValueVector first, then fill it through this reference.
ValueVector& Value::asValueVector()
{
    if (_type != Type::VECTOR) {
        LYASSERT(false, "The value type isn't Type::VECTOR");
        return scratch<ValueVector>();
    }
    return *_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    if (_type != Type::VECTOR) {
        LYASSERT(false, "The value type isn't Type::VECTOR");
        return ValueVectorNull;
    }
    return *_field.vectorVal;
}

ValueMap& Value::asValueMap()
{
    if (_type != Type::MAP) {
        LYASSERT(false, "The value type isn't Type::MAP");
        return scratch<ValueMap>();
    }
    return *_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    if (_type != Type::MAP) {
        LYASSERT(false, "The value type isn't Type::MAP");
        return ValueMapNull;
    }
    return *_field.mapVal;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    if (_type != Type::INT_KEY_MAP) {
        LYASSERT(false, "The value type isn't Type::INT_KEY_MAP");
        return scratch<ValueMapIntKey>();
    }
    return *_field.intKeyMapVal;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    if (_type != Type::INT_KEY_MAP) {
        LYASSERT(false, "The value type isn't Type::INT_KEY_MAP");
        return ValueMapIntKeyNull;
    }
    return *_field.intKeyMapVal;
}

std::string Value::getDescription() const
{
    // The text starts with a line break, so it begins on its own line in a log. A vector holding
    // the integer 5 gives a blank start, "[", a tab with "0: 5", and "]", each on its own line.
    std::string text("\n");
    appendDescription(*this, 0, text);
    return text;
}

} // namespace lyra

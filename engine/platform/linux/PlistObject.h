// The device's property-list objects and their XML file form.
//
// FileUtilsLinux reads property lists into this tree and writes them from it; the tree
// stands in for the platform's own objects (strings, the two boolean numbers, integer
// and real numbers, dates, data blocks, dictionaries, arrays). The type tables that turn
// these objects into Values and back live with FileUtilsLinux; this class only knows the
// XML format. A PlistObject owns its children by value; copies are deep.
//
// Reading is lenient below the document level, like the conversions that follow it: an
// element whose name the format does not define, or a number whose text does not parse,
// becomes an UNKNOWN object (the conversions leave those out), a dictionary key given as
// another element than <key> is kept as a non-string key, and a key without a value is
// dropped. Only a document that is not well-formed XML, or has no object at all, fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class PlistObject
{
public:
    enum class Kind
    {
        STRING,
        BOOLEAN,
        INTEGER, // 64-bit, as the format keeps integers
        FLOAT,   // a real number made from a 32-bit float (written as <real>)
        DOUBLE,  // a real number; every <real> of a file reads as this
        DATE,    // kept as the text of the file
        DATA,    // decoded bytes
        DICTIONARY,
        ARRAY,
        UNKNOWN, // an element the format does not define, or one that did not parse
    };

    // An empty string.
    PlistObject();

    static PlistObject makeString(std::string text);
    static PlistObject makeBoolean(bool value);
    static PlistObject makeInteger(int64_t value);
    static PlistObject makeFloat(float value);
    static PlistObject makeDouble(double value);
    static PlistObject makeDate(std::string text);
    static PlistObject makeData(std::vector<unsigned char> bytes);
    static PlistObject makeDictionary();
    static PlistObject makeArray();
    static PlistObject makeUnknown(std::string elementName);

    Kind getKind() const { return _kind; }
    bool isString() const { return _kind == Kind::STRING; }

    // STRING and DATE: the text; UNKNOWN: the element name; otherwise empty.
    const std::string& getText() const { return _text; }
    bool getBool() const { return _bool; }
    int64_t getInteger() const { return _integer; }
    float getFloat() const { return _float; }
    double getDouble() const { return _double; }
    const std::vector<unsigned char>& getData() const { return _data; }

    // The object as text, used where a string is expected and another kind is found (for
    // example a non-string dictionary key): strings and dates as they are, booleans as 1 or
    // 0, numbers in the shortest decimal form that reads back to the same value, data,
    // containers and unknown elements as an empty text.
    std::string getDescription() const;

    // Dictionary access. Entries keep the order in which they were read or set.
    size_t getCount() const;
    const PlistObject& keyAt(size_t index) const { return _keys[index]; }
    const PlistObject& valueAt(size_t index) const { return _values[index]; }
    // Sets the value under a key; a string key already present has its value replaced in
    // place. Does nothing unless this object is a dictionary.
    void setObject(PlistObject key, PlistObject value);

    // Array access.
    const PlistObject& itemAt(size_t index) const { return _values[index]; }
    // Appends an element. Does nothing unless this object is an array.
    void addObject(PlistObject item);

    // Parses a property list document. Returns false, leaving `out` untouched, when the
    // bytes are not well-formed XML or hold no object.
    static bool parseXML(const char* bytes, size_t length, PlistObject& out);

    // The document for this object as the root, with dictionary keys in sorted order.
    // Carriage returns, and every character of a text made only of whitespace, are
    // written as character references so that the text reads back unchanged.
    std::string toXML() const;
    // Writes toXML() to `path` durably under the file's lock between processes (see
    // FileReplace.h): a new file gets mode 0644, a replaced one keeps its mode. Returns
    // false, leaving any existing file as it was, when any step fails.
    bool writeFile(const std::string& path) const;

private:
    explicit PlistObject(Kind kind);

    Kind _kind;
    bool _bool = false;
    int64_t _integer = 0;
    float _float = 0.0f;
    double _double = 0.0;
    std::string _text;
    std::vector<unsigned char> _data;
    // Dictionaries use both vectors (keys[i] maps to values[i]); arrays use _values only.
    std::vector<PlistObject> _keys;
    std::vector<PlistObject> _values;
    // A dictionary's string keys and their places in _keys: a key set again is found without
    // a walk over the others, so reading and writing N keys stays linear. Keys of other kinds
    // are never replaced, so they are not in it.
    std::unordered_map<std::string, size_t> _stringKeys;
};

} // namespace lyra

#include "platform/linux/PlistObject.h"

#include "base/base64.h"
#include "platform/FileReplace.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Encoded data is broken into lines of this many characters so that large blocks stay
// readable in an editor; the reader skips the line breaks.
constexpr size_t kBase64LineLength = 68;

std::string trimmed(const char* text)
{
    if (!text) {
        return std::string();
    }
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') {
        ++begin;
    }
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) {
        --end;
    }
    return std::string(begin, end);
}

// All text directly inside an element (text and CDATA nodes, in order); comments and
// nested elements contribute nothing.
std::string elementText(const tinyxml2::XMLElement* element)
{
    std::string text;
    for (const tinyxml2::XMLNode* node = element->FirstChild(); node; node = node->NextSibling()) {
        if (const tinyxml2::XMLText* run = node->ToText()) {
            text += run->Value();
        }
    }
    return text;
}

// Decimal or 0x-prefixed hexadecimal, with an optional sign. Magnitudes up to 2^64 - 1
// are accepted (the format allows unsigned 64-bit values) and kept as their bit pattern.
bool parseInteger(const std::string& text, int64_t& out)
{
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p == end) {
        return false;
    }
    uint64_t magnitude = 0;
    auto result = std::from_chars(p, end, magnitude, base);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    if (negative) {
        if (magnitude > (uint64_t(1) << 63)) {
            return false;
        }
        out = static_cast<int64_t>(0 - magnitude);
    } else {
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Locale-independent, so a host that changes LC_NUMERIC reads and writes the same files.
bool parseReal(const std::string& text, double& out)
{
    const char* p = text.data();
    const char* end = p + text.size();
    if (p != end && *p == '+') {
        ++p;
    }
    if (p == end) {
        return false;
    }
    auto result = std::from_chars(p, end, out);
    return result.ec == std::errc() && result.ptr == end;
}

std::string formatDouble(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+infinity" : "-infinity";
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string encodeBase64(const std::vector<unsigned char>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 48 + 2);
    size_t lineLength = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        size_t available = std::min<size_t>(3, bytes.size() - i);
        if (available > 1) {
            group |= uint32_t(bytes[i + 1]) << 8;
        }
        if (available > 2) {
            group |= bytes[i + 2];
        }
        if (lineLength == kBase64LineLength) {
            out += '\n';
            lineLength = 0;
        }
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += available > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += available > 2 ? kBase64Alphabet[group & 63] : '=';
        lineLength += 4;
    }
    return out;
}

PlistObject readElement(const tinyxml2::XMLElement* element);

PlistObject readDictionary(const tinyxml2::XMLElement* element)
{
    PlistObject dict = PlistObject::makeDictionary();
    const tinyxml2::XMLElement* child = element->FirstChildElement();
    while (child) {
        const tinyxml2::XMLElement* valueElement = child->NextSiblingElement();
        if (!valueElement) {
            // A key without a value carries nothing to store.
            break;
        }
        PlistObject key = std::strcmp(child->Name(), "key") == 0 ? PlistObject::makeString(elementText(child))
                                                                 : readElement(child);
        dict.setObject(std::move(key), readElement(valueElement));
        child = valueElement->NextSiblingElement();
    }
    return dict;
}

PlistObject readElement(const tinyxml2::XMLElement* element)
{
    const char* name = element->Name();
    if (std::strcmp(name, "string") == 0 || std::strcmp(name, "key") == 0) {
        return PlistObject::makeString(elementText(element));
    }
    if (std::strcmp(name, "true") == 0) {
        return PlistObject::makeBoolean(true);
    }
    if (std::strcmp(name, "false") == 0) {
        return PlistObject::makeBoolean(false);
    }
    if (std::strcmp(name, "integer") == 0) {
        int64_t value = 0;
        if (parseInteger(trimmed(elementText(element).c_str()), value)) {
            return PlistObject::makeInteger(value);
        }
        return PlistObject::makeUnknown(name);
    }
    if (std::strcmp(name, "real") == 0) {
        double value = 0.0;
        if (parseReal(trimmed(elementText(element).c_str()), value)) {
            return PlistObject::makeDouble(value);
        }
        return PlistObject::makeUnknown(name);
    }
    if (std::strcmp(name, "date") == 0) {
        return PlistObject::makeDate(trimmed(elementText(element).c_str()));
    }
    if (std::strcmp(name, "data") == 0) {
        std::string text = elementText(element);
        unsigned char* decoded = nullptr;
        int length = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned int>(text.size()), &decoded);
        std::vector<unsigned char> bytes;
        if (length > 0 && decoded) {
            bytes.assign(decoded, decoded + length);
        }
        std::free(decoded);
        return PlistObject::makeData(std::move(bytes));
    }
    if (std::strcmp(name, "dict") == 0) {
        return readDictionary(element);
    }
    if (std::strcmp(name, "array") == 0) {
        PlistObject array = PlistObject::makeArray();
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            array.addObject(readElement(child));
        }
        return array;
    }
    return PlistObject::makeUnknown(name);
}

// tinyxml2 reads every line break as "\n" (a carriage return is lost) and drops text made
// only of whitespace, so text written plainly would not read back as it was: " " would
// come back empty. Such characters are written as character references, which the reader
// turns back into the very bytes after those two steps.
class PlistPrinter : public tinyxml2::XMLPrinter
{
public:
    // The bytes the reader counts as whitespace, whatever the C locale says.
    static bool isXMLSpace(unsigned char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    void pushExactText(const std::string& text)
    {
        bool blank = !text.empty();
        for (unsigned char c : text) {
            if (!isXMLSpace(c)) {
                blank = false;
                break;
            }
        }
        // Marks the element as holding text (so its end tag follows on the same line) and
        // completes its start tag before anything is written raw.
        PushText("");
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c != '\r' && !(blank && isXMLSpace(c))) {
                continue;
            }
            if (i > start) {
                PushText(text.substr(start, i - start).c_str());
            }
            const std::string reference = "&#" + std::to_string(c) + ";";
            Write(reference.c_str(), reference.size());
            start = i + 1;
        }
        if (start < text.size()) {
            PushText(text.substr(start).c_str());
        }
    }
};

void writeTextElement(PlistPrinter& printer, const char* name, const std::string& text)
{
    printer.OpenElement(name);
    printer.pushExactText(text);
    printer.CloseElement();
}

void writeObject(PlistPrinter& printer, const PlistObject& object)
{
    switch (object.getKind()) {
    case PlistObject::Kind::STRING:
        writeTextElement(printer, "string", object.getText());
        break;
    case PlistObject::Kind::BOOLEAN:
        printer.OpenElement(object.getBool() ? "true" : "false");
        printer.CloseElement();
        break;
    case PlistObject::Kind::INTEGER:
    case PlistObject::Kind::FLOAT:
    case PlistObject::Kind::DOUBLE:
        writeTextElement(printer, object.getKind() == PlistObject::Kind::INTEGER ? "integer" : "real",
                         object.getDescription());
        break;
    case PlistObject::Kind::DATE:
        writeTextElement(printer, "date", object.getText());
        break;
    case PlistObject::Kind::DATA:
        writeTextElement(printer, "data", encodeBase64(object.getData()));
        break;
    case PlistObject::Kind::DICTIONARY: {
        // Sorted keys make the file independent of the order the entries were set in; keys of
        // the same text keep the order they were set in. Each key's text is made once, not at
        // every comparison.
        std::vector<std::string> names(object.getCount());
        std::vector<size_t> order(object.getCount());
        for (size_t i = 0; i < order.size(); ++i) {
            names[i] = object.keyAt(i).getDescription();
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&names](size_t a, size_t b) { return names[a] < names[b]; });
        printer.OpenElement("dict");
        for (size_t index : order) {
            if (object.valueAt(index).getKind() == PlistObject::Kind::UNKNOWN) {
                continue;
            }
            writeTextElement(printer, "key", names[index]);
            writeObject(printer, object.valueAt(index));
        }
        printer.CloseElement();
        break;
    }
    case PlistObject::Kind::ARRAY:
        printer.OpenElement("array");
        for (size_t i = 0; i < object.getCount(); ++i) {
            if (object.itemAt(i).getKind() != PlistObject::Kind::UNKNOWN) {
                writeObject(printer, object.itemAt(i));
            }
        }
        printer.CloseElement();
        break;
    case PlistObject::Kind::UNKNOWN:
        // The format has no element for it: nothing can be written.
        break;
    }
}

} // namespace

PlistObject::PlistObject() : _kind(Kind::STRING) {}

PlistObject::PlistObject(Kind kind) : _kind(kind) {}

PlistObject PlistObject::makeString(std::string text)
{
    PlistObject object(Kind::STRING);
    object._text = std::move(text);
    return object;
}

PlistObject PlistObject::makeBoolean(bool value)
{
    PlistObject object(Kind::BOOLEAN);
    object._bool = value;
    return object;
}

PlistObject PlistObject::makeInteger(int64_t value)
{
    PlistObject object(Kind::INTEGER);
    object._integer = value;
    return object;
}

PlistObject PlistObject::makeFloat(float value)
{
    PlistObject object(Kind::FLOAT);
    object._float = value;
    return object;
}

PlistObject PlistObject::makeDouble(double value)
{
    PlistObject object(Kind::DOUBLE);
    object._double = value;
    return object;
}

PlistObject PlistObject::makeDate(std::string text)
{
    PlistObject object(Kind::DATE);
    object._text = std::move(text);
    return object;
}

PlistObject PlistObject::makeData(std::vector<unsigned char> bytes)
{
    PlistObject object(Kind::DATA);
    object._data = std::move(bytes);
    return object;
}

PlistObject PlistObject::makeDictionary()
{
    return PlistObject(Kind::DICTIONARY);
}

PlistObject PlistObject::makeArray()
{
    return PlistObject(Kind::ARRAY);
}

PlistObject PlistObject::makeUnknown(std::string elementName)
{
    PlistObject object(Kind::UNKNOWN);
    object._text = std::move(elementName);
    return object;
}

std::string PlistObject::getDescription() const
{
    switch (_kind) {
    case Kind::STRING:
    case Kind::DATE:
        return _text;
    case Kind::BOOLEAN:
        return _bool ? "1" : "0";
    case Kind::INTEGER:
        return std::to_string(_integer);
    case Kind::FLOAT:
        // A float-made number is written with its widened value, as the format keeps
        // doubles; the text reads back to the same float after narrowing.
        return formatDouble(static_cast<double>(_float));
    case Kind::DOUBLE:
        return formatDouble(_double);
    default:
        return std::string();
    }
}

size_t PlistObject::getCount() const
{
    return _values.size();
}

void PlistObject::setObject(PlistObject key, PlistObject value)
{
    if (_kind != Kind::DICTIONARY) {
        return;
    }
    if (key.isString()) {
        const auto placed = _stringKeys.emplace(key._text, _keys.size());
        if (!placed.second) {
            _values[placed.first->second] = std::move(value);
            return;
        }
    }
    _keys.push_back(std::move(key));
    _values.push_back(std::move(value));
}

void PlistObject::addObject(PlistObject item)
{
    if (_kind == Kind::ARRAY) {
        _values.push_back(std::move(item));
    }
}

bool PlistObject::parseXML(const char* bytes, size_t length, PlistObject& out)
{
    if (!bytes || length == 0) {
        return false;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(bytes, length) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    const tinyxml2::XMLElement* top = document.RootElement();
    if (top && std::strcmp(top->Name(), "plist") == 0) {
        top = top->FirstChildElement();
    }
    if (!top) {
        return false;
    }
    out = readElement(top);
    return true;
}

std::string PlistObject::toXML() const
{
    PlistPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement("plist");
    printer.PushAttribute("version", "1.0");
    writeObject(printer, *this);
    printer.CloseElement();
    std::string xml = printer.CStr();
    if (xml.empty() || xml.back() != '\n') {
        xml += '\n';
    }
    return xml;
}

bool PlistObject::writeFile(const std::string& path) const
{
    // A property list is ordinary data, unless the file it replaces was kept to fewer readers.
    return !path.empty() && replaceFile(path, toXML());
}

} // namespace lyra

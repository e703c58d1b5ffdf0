#include "base/UserDefault.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Value.h"
#include "platform/FileUtils.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lyra {

namespace {

constexpr char kLegacyFileName[] = "UserDefault.xml";
constexpr char kStoreFileName[] = "UserDefault.plist";
// Under $XDG_CACHE_HOME, or ~/.cache when that is not set.
constexpr char kCachesSubdirectory[] = "lyra";

std::string s_cachesDirectory;

std::string defaultCachesDirectory()
{
    // The XDG convention ignores relative values.
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome && cacheHome[0] == '/') {
        return std::string(cacheHome) + "/" + kCachesSubdirectory;
    }
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else if (const passwd* entry = ::getpwuid(::getuid())) {
        base = entry->pw_dir ? entry->pw_dir : "";
    }
    return base + "/.cache/" + kCachesSubdirectory;
}

// The device's defaults store: the values of the store file, loaded on first use and
// served from memory; written back by synchronize. It follows the writable directory.
class DefaultsStore
{
public:
    const Value* find(const char* key)
    {
        attach();
        if (!key) {
            return nullptr;
        }
        auto entry = _values.find(key);
        return entry == _values.end() ? nullptr : &entry->second;
    }

    void set(const char* key, Value value)
    {
        attach();
        if (!key) {
            return;
        }
        _values[key] = std::move(value);
        _dirty = true;
    }

    bool synchronize()
    {
        attach();
        if (!_dirty) {
            return true;
        }
        FileUtils* utils = FileUtils::getInstance();
        if (!utils || _path.empty() || !utils->writeToFile(_values, _path)) {
            return false;
        }
        // The store holds the signing key and channel tokens: the owner's only. A rewrite keeps
        // the mode of the file it replaces, so only the first write ever widens it at all.
        ::chmod(_path.c_str(), 0600);
        _dirty = false;
        return true;
    }

private:
    void attach()
    {
        FileUtils* utils = FileUtils::getInstance();
        if (!utils) {
            return;
        }
        std::string path = utils->getWritablePath() + kStoreFileName;
        if (_loaded && path == _path) {
            return;
        }
        if (_loaded && _dirty) {
            // Values set for the old location are not dropped on the way.
            utils->writeToFile(_values, _path);
        }
        _path = std::move(path);
        // A first run has no store yet, which is no missing file worth a word.
        _values = utils->isFileExist(_path) ? utils->getValueMapFromFile(_path) : ValueMap();
        _loaded = true;
        _dirty = false;
    }

    std::string _path;
    ValueMap _values;
    bool _loaded = false;
    bool _dirty = false;
};

DefaultsStore& store()
{
    static DefaultsStore instance;
    return instance;
}

// Past the leading blanks of a zero-terminated text.
const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
        ++p;
    }
    return p;
}

// Leading whitespace, an optional sign, then as many digits as there are; the result is
// clamped to the int range. "12abc" gives 12, "abc" gives 0.
int textToInt(const std::string& text)
{
    const char* p = skipBlanks(text.c_str());
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

// The longest decimal prefix after leading whitespace; 0 when there is none. Independent
// of the C locale.
double textToDouble(const std::string& text)
{
    const char* end = text.c_str() + text.size();
    const char* p = skipBlanks(text.c_str());
    if (p < end && *p == '+') {
        ++p;
    }
    double value = 0.0;
    if (std::from_chars(p, end, value).ec != std::errc()) {
        return 0.0;
    }
    return value;
}

// "true"/"yes" style texts and non-zero numbers are true.
bool textToBool(const std::string& text)
{
    const char* p = skipBlanks(text.c_str());
    if (*p == '-' || *p == '+') {
        ++p;
    }
    while (*p == '0') {
        ++p;
    }
    return *p == 'Y' || *p == 'y' || *p == 'T' || *p == 't' || (*p >= '1' && *p <= '9');
}

int doubleToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

template <typename T> std::string shortestText(T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

bool isScalar(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BOOLEAN:
    case Value::Type::STRING:
        return true;
    default:
        return false;
    }
}

// Finds the legacy entry for a key; the document it lives in is parsed into `doc`.
tinyxml2::XMLElement* getXMLNodeForKey(const char* pKey, tinyxml2::XMLDocument& doc)
{
    if (!pKey || !UserDefault::isXMLFileExist()) {
        return nullptr;
    }
    FileUtils* utils = FileUtils::getInstance();
    std::string xmlText = utils ? utils->getStringFromFile(UserDefault::getXMLFilePath()) : std::string();
    if (xmlText.empty()) {
        log("can not read xml file");
        return nullptr;
    }
    doc.Parse(xmlText.c_str(), xmlText.size());
    tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        log("read root node error");
        return nullptr;
    }
    tinyxml2::XMLElement* current = root->FirstChildElement();
    if (!current) {
        // Everything has been migrated: the file has done its job.
        std::remove(UserDefault::getXMLFilePath().c_str());
        return nullptr;
    }
    for (; current; current = current->NextSiblingElement()) {
        if (std::strcmp(current->Name(), pKey) == 0) {
            return current;
        }
    }
    return nullptr;
}

void deleteNode(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* node)
{
    if (!node || !node->Parent()) {
        return;
    }
    node->Parent()->DeleteChild(node);
    if (FILE* file = regular_file::fopen(UserDefault::getXMLFilePath().c_str(), "w")) {
        doc.SaveFile(file, false);
        std::fclose(file);
    }
}

// How the legacy file wrote each type.
void parseLegacyText(const char* text, bool& out)
{
    out = std::strcmp(text, "true") == 0;
}
void parseLegacyText(const char* text, int& out)
{
    out = std::atoi(text);
}
void parseLegacyText(const char* text, float& out)
{
    out = static_cast<float>(std::atof(text));
}
void parseLegacyText(const char* text, double& out)
{
    out = std::atof(text);
}
void parseLegacyText(const char* text, std::string& out)
{
    out = text;
}

// A key still in the legacy XML file moves to the store on its first read: its text is parsed
// into `result`, stored through the setter and flushed, and only then does the entry leave the
// file. An entry without text is just removed. Returns whether `result` came from the file.
template <typename T, typename Setter>
bool migrateLegacyEntry(UserDefault& defaults, Setter setter, const char* pKey, T& result)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = getXMLNodeForKey(pKey, doc);
    if (!node) {
        return false;
    }
    if (const char* text = node->GetText()) {
        parseLegacyText(text, result);
        (defaults.*setter)(pKey, result);
        defaults.flush();
        deleteNode(doc, node);
        return true;
    }
    deleteNode(doc, node);
    return false;
}

// The stored value of a key when it is a number, a boolean or a string; null otherwise.
const Value* storedScalar(const char* pKey)
{
    const Value* value = store().find(pKey);
    return value && isScalar(*value) ? value : nullptr;
}

// A set drops any legacy entry of the key first, so the old file never shadows the new value.
void storeValue(const char* pKey, Value value)
{
    tinyxml2::XMLDocument doc;
    deleteNode(doc, getXMLNodeForKey(pKey, doc));
    store().set(pKey, std::move(value));
}

} // namespace

UserDefault* UserDefault::s_userDefault = nullptr;
std::string UserDefault::s_filePath;
bool UserDefault::s_isFilePathInitialized = false;

UserDefault::UserDefault() = default;

UserDefault::~UserDefault() = default;

UserDefault* UserDefault::getInstance()
{
    getXMLFilePath();
    if (!s_userDefault) {
        s_userDefault = new UserDefault();
    }
    return s_userDefault;
}

UserDefault* UserDefault::sharedUserDefault()
{
    return getInstance();
}

void UserDefault::destroyInstance()
{
    delete s_userDefault;
    s_userDefault = nullptr;
}

bool UserDefault::isXMLFileExist()
{
    FILE* file = regular_file::fopen(getXMLFilePath().c_str(), "r");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

const std::string& UserDefault::getXMLFilePath()
{
    if (!s_isFilePathInitialized) {
        std::string directory = s_cachesDirectory.empty() ? defaultCachesDirectory() : s_cachesDirectory;
        s_filePath = directory + "/" + kLegacyFileName;
        s_isFilePathInitialized = true;
    }
    return s_filePath;
}

void UserDefault::setCachesDirectory(const std::string& directory)
{
    s_cachesDirectory = directory;
    while (s_cachesDirectory.size() > 1 && s_cachesDirectory.back() == '/') {
        s_cachesDirectory.pop_back();
    }
    s_isFilePathInitialized = false;
}

bool UserDefault::getBoolForKey(const char* pKey)
{
    return getBoolForKey(pKey, false);
}

bool UserDefault::getBoolForKey(const char* pKey, bool defaultValue)
{
    bool legacy = false;
    if (migrateLegacyEntry(*this, &UserDefault::setBoolForKey, pKey, legacy)) {
        return legacy;
    }

    const Value* value = storedScalar(pKey);
    if (!value) {
        return defaultValue;
    }
    switch (value->getType()) {
    case Value::Type::STRING:
        return textToBool(value->asString());
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return value->asDouble() != 0.0;
    default:
        return value->asInt() != 0;
    }
}

int UserDefault::getIntegerForKey(const char* pKey)
{
    return getIntegerForKey(pKey, 0);
}

int UserDefault::getIntegerForKey(const char* pKey, int defaultValue)
{
    int legacy = 0;
    if (migrateLegacyEntry(*this, &UserDefault::setIntegerForKey, pKey, legacy)) {
        return legacy;
    }

    const Value* value = storedScalar(pKey);
    if (!value) {
        return defaultValue;
    }
    switch (value->getType()) {
    case Value::Type::STRING:
        return textToInt(value->asString());
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return doubleToInt(value->asDouble());
    default:
        return value->asInt();
    }
}

float UserDefault::getFloatForKey(const char* pKey)
{
    return getFloatForKey(pKey, 0.0f);
}

float UserDefault::getFloatForKey(const char* pKey, float defaultValue)
{
    float legacy = 0.0f;
    if (migrateLegacyEntry(*this, &UserDefault::setFloatForKey, pKey, legacy)) {
        return legacy;
    }

    const Value* value = storedScalar(pKey);
    if (!value) {
        return defaultValue;
    }
    if (value->getType() == Value::Type::STRING) {
        return static_cast<float>(textToDouble(value->asString()));
    }
    return value->asFloat();
}

double UserDefault::getDoubleForKey(const char* pKey)
{
    return getDoubleForKey(pKey, 0.0);
}

double UserDefault::getDoubleForKey(const char* pKey, double defaultValue)
{
    double legacy = 0.0;
    if (migrateLegacyEntry(*this, &UserDefault::setDoubleForKey, pKey, legacy)) {
        return legacy;
    }

    const Value* value = storedScalar(pKey);
    if (!value) {
        return defaultValue;
    }
    if (value->getType() == Value::Type::STRING) {
        return textToDouble(value->asString());
    }
    return value->asDouble();
}

std::string UserDefault::getStringForKey(const char* pKey)
{
    return getStringForKey(pKey, std::string());
}

std::string UserDefault::getStringForKey(const char* pKey, const std::string& defaultValue)
{
    std::string legacy = std::string();
    if (migrateLegacyEntry(*this, &UserDefault::setStringForKey, pKey, legacy)) {
        return legacy;
    }

    const Value* value = storedScalar(pKey);
    if (!value) {
        return defaultValue;
    }
    // Numbers read as strings give their text, as the device's store does.
    switch (value->getType()) {
    case Value::Type::STRING:
        return value->asString();
    case Value::Type::BOOLEAN:
        return value->asBool() ? "1" : "0";
    case Value::Type::FLOAT:
        return shortestText(value->asFloat());
    case Value::Type::DOUBLE:
        return shortestText(value->asDouble());
    default:
        return std::to_string(value->asInt());
    }
}

void UserDefault::setBoolForKey(const char* pKey, bool value)
{
    storeValue(pKey, Value(value));
}

void UserDefault::setIntegerForKey(const char* pKey, int value)
{
    storeValue(pKey, Value(value));
}

void UserDefault::setFloatForKey(const char* pKey, float value)
{
    storeValue(pKey, Value(value));
}

void UserDefault::setDoubleForKey(const char* pKey, double value)
{
    storeValue(pKey, Value(value));
}

void UserDefault::setStringForKey(const char* pKey, const std::string& value)
{
    storeValue(pKey, Value(value));
}

void UserDefault::flush()
{
    store().synchronize();
}

} // namespace lyra

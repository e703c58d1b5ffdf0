#include "base/UserDefault.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/ScriptSupport.h"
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
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lyra {

namespace {

constexpr char kLegacyFileName[] = "UserDefault.xml";
constexpr char kStoreFileName[] = "UserDefault.plist";
// The store's record of the keys moved from the legacy file whose first read is still to come
// (a dictionary of key to true). No legacy key can clash with it: an XML element's name holds
// no space.
constexpr char kLegacyKeysEntry[] = "UserDefault.xml keys not yet read";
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
        forgetLegacyText(key);
        _values[key] = std::move(value);
        _dirty = true;
    }

    // The text a key brought from the legacy file, while no read or set has given it a value
    // of its own since: its first read converts it by the legacy file's rules.
    bool legacyText(const char* key, std::string& text)
    {
        attach();
        const ValueMap* moved = legacyKeys();
        if (!key || !moved || moved->count(key) == 0) {
            return false;
        }
        auto entry = _values.find(key);
        if (entry == _values.end() || entry->second.getType() != Value::Type::STRING) {
            return false;
        }
        text = entry->second.asString();
        return true;
    }

    // The legacy file's entries (key and text, each key once) put into the store, in memory.
    // Each is kept as its text, and its key named in the store's record of legacy keys, so
    // that a read before or after a restart converts it exactly as a read of the file did.
    void moveLegacy(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        attach();
        if (entries.empty()) {
            return;
        }
        Value& record = _values[kLegacyKeysEntry];
        if (record.getType() != Value::Type::MAP) {
            record = Value(ValueMap());
        }
        ValueMap& moved = record.asValueMap();
        for (const auto& entry : entries) {
            _values[entry.first] = Value(entry.second);
            moved[entry.first] = Value(true);
        }
        _dirty = true;
    }

    // The legacy file at `path`, whose entries this process moved into the store: removed as
    // soon as the store holding them is on the disk, and not read again until then.
    void removeLegacyFileAfterWrite(const std::string& path) { _movedLegacyFile = path; }
    bool legacyFileMoved(const std::string& path) const { return !_movedLegacyFile.empty() && _movedLegacyFile == path; }

    bool synchronize()
    {
        attach();
        if (!_dirty) {
            return true;
        }
        if (!write(_path)) {
            return false;
        }
        _dirty = false;
        removeMovedLegacyFile();
        return true;
    }

    static void setMoveHook(void (*hook)(const char* step)) { s_moveHook = hook; }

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
        if (_loaded && _dirty && write(_path)) {
            // Values set for the old location are not dropped on the way.
            removeMovedLegacyFile();
        }
        _path = std::move(path);
        // A first run has no store yet, which is no missing file worth a word.
        _values = utils->isFileExist(_path) ? utils->getValueMapFromFile(_path) : ValueMap();
        _loaded = true;
        _dirty = false;
    }

    bool write(const std::string& path)
    {
        FileUtils* utils = FileUtils::getInstance();
        if (!utils || path.empty() || !utils->writeToFile(_values, path)) {
            return false;
        }
        // The store holds the signing key and channel tokens: the owner's only. A rewrite keeps
        // the mode of the file it replaces, so only the first write ever widens it at all.
        ::chmod(path.c_str(), 0600);
        return true;
    }

    // Called once the store is written to _path (the file itself is synced by the write): its
    // directory's entry is synced too before the legacy file, whose entries it now holds, goes.
    void removeMovedLegacyFile()
    {
        if (_movedLegacyFile.empty()) {
            return;
        }
        const size_t slash = _path.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : _path.substr(0, slash);
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (s_moveHook) {
            s_moveHook("store written");
        }
        std::remove(_movedLegacyFile.c_str());
        _movedLegacyFile.clear();
        if (s_moveHook) {
            s_moveHook("legacy file removed");
        }
    }

    const ValueMap* legacyKeys() const
    {
        auto record = _values.find(kLegacyKeysEntry);
        return record != _values.end() && record->second.getType() == Value::Type::MAP ? &record->second.asValueMap()
                                                                                        : nullptr;
    }

    void forgetLegacyText(const char* key)
    {
        auto record = _values.find(kLegacyKeysEntry);
        if (record == _values.end() || record->second.getType() != Value::Type::MAP) {
            return;
        }
        ValueMap& moved = record->second.asValueMap();
        if (moved.erase(key) > 0 && moved.empty()) {
            _values.erase(record);
        }
    }

    std::string _path;
    ValueMap _values;
    bool _loaded = false;
    bool _dirty = false;
    std::string _movedLegacyFile;
    static void (*s_moveHook)(const char* step);
};

void (*DefaultsStore::s_moveHook)(const char* step) = nullptr;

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

// Moves the legacy file's entries into the store in one pass, the first time any key is read
// or set while the file exists: the file is read once, each key's first element decides (one
// without text moves nothing, and the store keeps what it holds), the store is written, and
// only then is the file removed. A process that dies before the store is on the disk leaves
// the file as it was; one that dies after leaves the store holding every entry, and the file,
// read again at the next start, moves the same texts once more. A store that cannot be
// written keeps the file until a later flush writes it.
void moveLegacyFile()
{
    if (!UserDefault::isXMLFileExist()) {
        return;
    }
    const std::string& path = UserDefault::getXMLFilePath();
    if (store().legacyFileMoved(path)) {
        return;
    }
    FileUtils* utils = FileUtils::getInstance();
    const std::string xmlText = utils ? utils->getStringFromFile(path) : std::string();
    if (xmlText.empty()) {
        log("can not read xml file");
        return;
    }
    tinyxml2::XMLDocument doc;
    doc.Parse(xmlText.c_str(), xmlText.size());
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        log("read root node error");
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_set<std::string> seen;
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        if (!seen.insert(element->Name()).second) {
            continue;
        }
        if (const char* text = element->GetText()) {
            entries.emplace_back(element->Name(), text);
        }
    }
    if (entries.empty()) {
        // Nothing to keep: the file has done its job.
        std::remove(path.c_str());
        return;
    }
    store().moveLegacy(entries);
    store().removeLegacyFileAfterWrite(path);
    store().synchronize();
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

// A key moved from the legacy file and not read since: its text is converted as the legacy
// file's reader did into `result`, which the setter stores as the key's own value (it reaches
// the disk with the next flush; until then the text stays in the store). Returns whether
// `result` came from the legacy text.
template <typename T, typename Setter>
bool migrateLegacyEntry(UserDefault& defaults, Setter setter, const char* pKey, T& result)
{
    if (!pKey) {
        return false;
    }
    moveLegacyFile();
    std::string text;
    if (!store().legacyText(pKey, text)) {
        return false;
    }
    parseLegacyText(text.c_str(), result);
    (defaults.*setter)(pKey, result);
    return true;
}

// The stored value of a key when it is a number, a boolean or a string; null otherwise.
const Value* storedScalar(const char* pKey)
{
    const Value* value = store().find(pKey);
    return value && isScalar(*value) ? value : nullptr;
}

// A set moves the legacy file first, so the old file never shadows the new value.
void storeValue(const char* pKey, Value value)
{
    if (!pKey) {
        return;
    }
    moveLegacyFile();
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
    // A script may have kept the instance, as it may the file utilities'.
    forgetScriptValueOf(s_userDefault, "ly.UserDefault");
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

void UserDefault::setLegacyMoveHookForTesting(void (*hook)(const char* step))
{
    DefaultsStore::setMoveHook(hook);
}

} // namespace lyra

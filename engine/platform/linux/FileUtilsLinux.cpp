/*
 * Locates the bundle and writable directories, tests for files in them, and converts property
 * lists to and from engine Values. The two directory settings are process-wide strings without a
 * lock; an empty one means the default, which is worked out afresh at every call. Reading runs
 * from file bytes through PlistObject::parseXML to toValue, writing from toObject to
 * PlistObject::writeFile. Both converters recurse through the four public add functions, so the
 * same omissions apply at every depth of nesting.
 */
#include "platform/linux/FileUtilsLinux.h"

#include "base/ConvertUTF.h"
#include "base/Macros.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lyra {

namespace {

constexpr char kDefaultBundleDirectory[] = "samples/demo";
// Under $XDG_DATA_HOME, or ~/.local/share when that is not set.
constexpr char kWritableSubdirectory[] = "lyra";
constexpr char kBundleOption[] = "--bundle";
constexpr char kWritableOption[] = "--writable";

std::string s_bundleDirectory;
std::string s_writableDirectory;

// An empty path becomes "/", the root, so a caller for whom empty means unset has to test for that
// first.
std::string linuxWithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// getcwd fails when the working directory has been removed or its path exceeds the buffer; the
// root then keeps every result absolute.
std::string currentDirectory()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer))) {
        return buffer;
    }
    return "/";
}

// Only prefixes the working directory: with /a/b current, "../x" becomes "/a/b/../x". Links and
// ".." stay unresolved, which is why defaultWritableDirectory calls realpath itself.
std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return linuxWithTrailingSlash(currentDirectory()) + path;
}

// A relative or unset HOME is passed over for the password database, and the working directory is
// the last resort, so the result starts with "/" in all three cases.
std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid())) {
        if (entry->pw_dir && entry->pw_dir[0] == '/') {
            return entry->pw_dir;
        }
    }
    return currentDirectory();
}

// FNV-1a: stable across builds and machines, unlike std::hash, so that a bundle keeps its
// directory from one version of the runner to the next.
uint64_t pathDigest(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        // Without the cast, a byte such as 0xC3 would be sign-extended where char is signed and
        // flip the upper bits too, giving the same path another digest there.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// $XDG_DATA_HOME/lyra/<bundle directory's name>-<digest of its absolute path>: every bundle
// gets its own, since the writable directory's Resources/ is searched before the bundle (an
// update installed by one bundle must not shadow the files of another).
std::string defaultWritableDirectory()
{
    // The XDG convention ignores relative values.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome && dataHome[0] == '/' ? dataHome : homeDirectory() + "/.local/share";
    std::string bundle = FileUtilsLinux::getBundleDirectory();
    // The trailing slash must go or the name below would be empty: "/opt/game/" becomes
    // "/opt/game", whose name is "game". The size test keeps the root as "/".
    while (bundle.size() > 1 && bundle.back() == '/') {
        bundle.pop_back();
    }
    // The same bundle reached through a link or "..": the same directory.
    char resolved[PATH_MAX];
    // realpath fails for a bundle that does not exist; the path then stays as spelled, and so the
    // digest depends on the spelling.
    if (::realpath(bundle.c_str(), resolved)) {
        bundle = resolved;
    }
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    // The root directory has no name of its own and lands here, giving "bundle-" and its digest.
    if (name.empty() || name == "." || name == "..") {
        name = "bundle";
    }
    // Sixteen hex digits and the terminator. Zero padding fixes the length, so the first 8
    // characters kept below are the upper 32 bits of the hash.
    char digest[17];
    std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(pathDigest(bundle)));
    return linuxWithTrailingSlash(base) + kWritableSubdirectory + "/" + name + "-" + std::string(digest, 8);
}

// mkdir -p, the last directory made with `mode`; failures are left for the writes that follow
// to report.
void makeDirectories(const std::string& path, mode_t mode)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        return;
    }
    // The search starts at 1 to skip the leading slash. "/a/b/c" asks for "/a" and "/a/b" with
    // 0755, then for "/a/b/c" with `mode`; mkdir on a directory already there fails harmlessly.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(path.c_str(), mode);
}

// True for directories as well as files. Links are followed, so a dangling one counts as missing.
bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The bundle's path for a resource in one of its directories, or "".
std::string bundlePathForResource(const std::string& name, const std::string& directory)
{
    if (name.empty()) {
        return std::string();
    }
    std::string path = FileUtilsLinux::getBundleDirectory();
    if (!directory.empty()) {
        path += linuxWithTrailingSlash(directory);
    }
    path += name;
    return pathExists(path) ? path : std::string();
}

// A platform string cannot be made from bytes that are not UTF-8.
bool isValidUTF8(const std::string& text)
{
    const auto* begin = reinterpret_cast<const llvm::UTF8*>(text.data());
    return llvm::isLegalUTF8String(begin, begin + text.size());
}

// Applies the reading table; false for the objects it leaves out.
bool toValue(const PlistObject& object, Value& out)
{
    // `out` is assigned only on success. Dictionaries and arrays recurse through addValueToDict
    // and addItemToArray, so an unsupported object deep inside is dropped alone and its container
    // still converts.
    switch (object.getKind()) {
    case PlistObject::Kind::STRING:
        out = Value(object.getText());
        return true;
    case PlistObject::Kind::BOOLEAN:
        out = Value(object.getBool());
        return true;
    case PlistObject::Kind::FLOAT:
        out = Value(object.getFloat());
        return true;
    case PlistObject::Kind::DOUBLE:
        out = Value(object.getDouble());
        return true;
    // 4294967298 (2^32 + 2) becomes 2, and 4294967295 becomes -1. Going through unsigned types
    // keeps the bits of negative numbers as well.
    case PlistObject::Kind::INTEGER:
        // The engine's integers are 32-bit: keep the low half, as the platform does.
        out = Value(static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(object.getInteger()))));
        return true;
    case PlistObject::Kind::DICTIONARY: {
        ValueMap dict;
        for (size_t i = 0; i < object.getCount(); ++i) {
            addValueToDict(object.keyAt(i), object.valueAt(i), dict);
        }
        out = Value(std::move(dict));
        return true;
    }
    case PlistObject::Kind::ARRAY: {
        ValueVector array;
        // Skipped items leave no gap: a string, a date and a string give a vector of two, so later
        // indexes shift down.
        for (size_t i = 0; i < object.getCount(); ++i) {
            addItemToArray(object.itemAt(i), array);
        }
        out = Value(std::move(array));
        return true;
    }
    default:
        return false;
    }
}

// Applies the writing table; false for the values it leaves out.
bool toObject(const Value& value, PlistObject& out)
{
    // The mirror of toValue, with the same contract: false leaves `out` untouched, and the caller
    // then omits that one entry while its siblings are kept.
    switch (value.getType()) {
    case Value::Type::FLOAT:
        out = PlistObject::makeFloat(value.asFloat());
        return true;
    case Value::Type::DOUBLE:
        out = PlistObject::makeDouble(value.asDouble());
        return true;
    case Value::Type::BOOLEAN:
        out = PlistObject::makeBoolean(value.asBool());
        return true;
    case Value::Type::INTEGER:
        out = PlistObject::makeInteger(value.asInt());
        return true;
    case Value::Type::STRING: {
        std::string text = value.asString();
        if (!isValidUTF8(text)) {
            return false;
        }
        out = PlistObject::makeString(std::move(text));
        return true;
    }
    case Value::Type::MAP: {
        PlistObject dict = PlistObject::makeDictionary();
        for (const auto& entry : value.asValueMap()) {
            addObjectToNSDict(entry.first, entry.second, dict);
        }
        out = std::move(dict);
        return true;
    }
    case Value::Type::VECTOR: {
        PlistObject array = PlistObject::makeArray();
        for (const auto& item : value.asValueVector()) {
            addObjectToNSArray(item, array);
        }
        out = std::move(array);
        return true;
    }
    default:
        return false;
    }
}

// False covers both an unreadable file and malformed XML; callers tell the two apart afterwards
// through noteIfMissing.
bool readResolvedPlist(FileUtils* utils, const std::string& filename, PlistObject& root)
{
    const Data data = utils->getDataFromFile(filename, false, kFileSizeHint);
    return !data.isNull() && PlistObject::parseXML(reinterpret_cast<const char*>(data.getBytes()),
                                                   static_cast<size_t>(data.getSize()), root);
}

} // namespace

void addValueToDict(const PlistObject& key, const PlistObject& value, ValueMap& dict)
{
    if (!key.isString()) {
        LYASSERT(false, "The key should be a string!");
    }
    Value converted;
    // The slot in `dict` is touched only after a successful conversion, so an unsupported value
    // neither creates an empty entry nor erases an earlier one under the same key.
    if (toValue(value, converted)) {
        dict[key.getDescription()] = std::move(converted);
    }
}

void addItemToArray(const PlistObject& item, ValueVector& array)
{
    Value converted;
    if (toValue(item, converted)) {
        array.push_back(std::move(converted));
    }
}

void addObjectToNSDict(const std::string& key, const Value& value, PlistObject& dict)
{
    // The key is checked before the value is converted, so a bad key drops the whole subtree
    // beneath it.
    if (!isValidUTF8(key)) {
        return;
    }
    PlistObject converted;
    if (toObject(value, converted)) {
        dict.setObject(PlistObject::makeString(key), std::move(converted));
    }
}

void addObjectToNSArray(const Value& value, PlistObject& array)
{
    PlistObject converted;
    if (toObject(value, converted)) {
        array.addObject(std::move(converted));
    }
}

FileUtilsLinux::FileUtilsLinux() = default;

FileUtilsLinux::~FileUtilsLinux() = default;

void FileUtilsLinux::setBundleDirectory(const std::string& directory)
{
    // Made absolute now, so a later change of working directory does not move a bundle that was
    // set explicitly.
    s_bundleDirectory = directory.empty() ? std::string() : linuxWithTrailingSlash(absolute(directory));
}

std::string FileUtilsLinux::getBundleDirectory()
{
    if (s_bundleDirectory.empty()) {
        // The default, by contrast, is resolved at each call and follows the working directory.
        return linuxWithTrailingSlash(absolute(kDefaultBundleDirectory));
    }
    return s_bundleDirectory;
}

void FileUtilsLinux::setWritableDirectory(const std::string& directory)
{
    s_writableDirectory = directory.empty() ? std::string() : linuxWithTrailingSlash(absolute(directory));
}

bool FileUtilsLinux::applyCommandLine(int argc, const char* const* argv)
{
    bool complete = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) {
            continue;
        }
        for (const char* option : {kBundleOption, kWritableOption}) {
            size_t length = std::strlen(option);
            if (std::strncmp(argument, option, length) != 0) {
                continue;
            }
            const char* value = nullptr;
            // "--bundle=x" takes the text after "=", "--bundle x" takes the next argument, and
            // "--bundles" matches neither form and is skipped.
            if (argument[length] == '=') {
                value = argument + length + 1;
            } else if (argument[length] == '\0') {
                if (i + 1 < argc && argv[i + 1]) {
                    // Advancing i consumes the value, so it is not scanned as an option itself,
                    // even if it begins with "--".
                    value = argv[++i];
                }
            } else {
                continue; // a longer option that merely starts the same way
            }
            if (!value || value[0] == '\0') {
                // Scanning goes on after a missing value: other options still take effect, and
                // only the return value records the failure.
                complete = false;
            } else if (option == kBundleOption) {
                setBundleDirectory(value);
            } else {
                setWritableDirectory(value);
            }
            break;
        }
    }
    return complete;
}

std::string FileUtilsLinux::getWritableDirectory()
{
    return linuxWithTrailingSlash(s_writableDirectory.empty() ? defaultWritableDirectory() : s_writableDirectory);
}

std::string FileUtilsLinux::getWritablePath() const
{
    // The slash is cut off for makeDirectories because its loop creates whatever precedes a slash
    // with 0755; with the slash left on, the last directory would be made that way and not with
    // 0700.
    const std::string path = getWritableDirectory();
    // The player's accounts, tokens and purchases live here: nobody else on the machine reads it.
    makeDirectories(path.substr(0, path.size() - 1), 0700);
    return path;
}

bool FileUtilsLinux::isFileExistInternal(const std::string& filePath) const
{
    if (filePath.empty()) {
        return false;
    }
    if (filePath[0] == '/') {
        return pathExists(filePath);
    }
    // "img/a.png" splits into "img/" and "a.png", and "a.png" into "" and "a.png". A path ending
    // in "/" has an empty name and is reported as not existing.
    const size_t slash = filePath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return !bundlePathForResource(filePath.substr(nameStart), filePath.substr(0, nameStart)).empty();
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename)
{
    if (filename.empty()) {
        return std::string();
    }
    if (!directory.empty() && directory[0] == '/') {
        // Joined as given, so an absolute directory has to bring its own trailing slash;
        // bundlePathForResource adds one to a relative directory when needed.
        std::string path = directory + filename;
        return pathExists(path) ? path : std::string();
    }
    return bundlePathForResource(filename, directory);
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    ValueMap dict;
    PlistObject root;
    // Failures are noted and yield an empty map, which the caller cannot tell from a file holding
    // an empty dictionary.
    if (!readResolvedPlist(this, filename, root)) {
        if (!noteIfMissing(filename)) {
            noteFileNotRead(filename, "not a well-formed property list: cut short?");
        }
        return dict;
    }
    if (root.getKind() != PlistObject::Kind::DICTIONARY) {
        noteFileNotRead(filename, "the property list holds no dictionary at its top");
        return dict;
    }
    for (size_t i = 0; i < root.getCount(); ++i) {
        addValueToDict(root.keyAt(i), root.valueAt(i), dict);
    }
    return dict;
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    ValueVector array;
    PlistObject root;
    if (!readResolvedPlist(this, filename, root)) {
        if (!noteIfMissing(filename)) {
            noteFileNotRead(filename, "not a well-formed property list: cut short?");
        }
        return array;
    }
    // The top-level kind must match the getter: a dictionary file read here gives an empty vector,
    // not its values.
    if (root.getKind() != PlistObject::Kind::ARRAY) {
        noteFileNotRead(filename, "the property list holds no array at its top");
        return array;
    }
    for (size_t i = 0; i < root.getCount(); ++i) {
        addItemToArray(root.itemAt(i), array);
    }
    return array;
}

bool FileUtilsLinux::writeToFile(ValueMap& dict, const std::string& fullPath)
{
    // The whole tree is built in memory before the file is opened, and `dict` is only read.
    // Omitted entries do not affect the result, which reports the write alone.
    PlistObject root = PlistObject::makeDictionary();
    for (const auto& entry : dict) {
        addObjectToNSDict(entry.first, entry.second, root);
    }
    return root.writeFile(fullPath);
}

} // namespace lyra

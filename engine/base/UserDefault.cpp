#include "base/UserDefault.h"

#include "base/ConvertUTF.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/ScriptSupport.h"
#include "base/Value.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "platform/KeptFileChanges.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/PlistObject.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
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

// Seconds of frames from the first change not yet on the disk to the write that takes it
// there: changes made together are written together, and a game that sets a value in every
// frame writes once a second, not sixty times.
constexpr float kWriteDelay = 1.0f;
// The store holds the signing key and channel tokens: the owner's only.
constexpr int kStoreMode = 0600;

// Text that a <string> of the store's XML gives back byte for byte: UTF-8 (no overlong form,
// no surrogate) without a zero byte, which the writer's texts end at. Any other text is kept
// as <data>, its bytes as they are.
bool storeKeepsAsText(const std::string& text)
{
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    const auto* begin = reinterpret_cast<const llvm::UTF8*>(text.data());
    return llvm::isLegalUTF8String(begin, begin + text.size());
}

bool sameValue(const Value& a, const Value& b)
{
    if (a.getType() != b.getType()) {
        return false;
    }
    switch (a.getType()) {
    case Value::Type::BOOLEAN:
        return a.asBool() == b.asBool();
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
        return a.asInt() == b.asInt();
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: {
        const double x = a.asDouble();
        const double y = b.asDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Type::STRING:
        return a.asString() == b.asString();
    case Value::Type::MAP: {
        const ValueMap& x = a.asValueMap();
        const ValueMap& y = b.asValueMap();
        if (x.size() != y.size()) {
            return false;
        }
        for (const auto& entry : x) {
            auto other = y.find(entry.first);
            if (other == y.end() || !sameValue(entry.second, other->second)) {
                return false;
            }
        }
        return true;
    }
    case Value::Type::VECTOR: {
        const ValueVector& x = a.asValueVector();
        const ValueVector& y = b.asValueVector();
        if (x.size() != y.size()) {
            return false;
        }
        for (size_t i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i])) {
                return false;
            }
        }
        return true;
    }
    default:
        return true;
    }
}

// The store's entries as the engine's values; a <data> entry is a text the XML could not
// carry, given back as its bytes.
ValueMap storeValues(const PlistObject& root)
{
    ValueMap values;
    for (size_t i = 0; i < root.getCount(); ++i) {
        const PlistObject& value = root.valueAt(i);
        if (value.getKind() == PlistObject::Kind::DATA && root.keyAt(i).isString()) {
            const std::vector<unsigned char>& bytes = value.getData();
            values[root.keyAt(i).getText()] = Value(std::string(bytes.begin(), bytes.end()));
        } else {
            addValueToDict(root.keyAt(i), value, values);
        }
    }
    return values;
}

std::string storeText(const ValueMap& values)
{
    PlistObject root = PlistObject::makeDictionary();
    for (const auto& entry : values) {
        if (entry.second.getType() == Value::Type::STRING && !storeKeepsAsText(entry.second.asString())) {
            const std::string& text = entry.second.asString();
            root.setObject(PlistObject::makeString(entry.first),
                           PlistObject::makeData(std::vector<unsigned char>(text.begin(), text.end())));
        } else {
            addObjectToNSDict(entry.first, entry.second, root);
        }
    }
    return root.toXML();
}

// The end of the element that starts at `start` (a '<'), past its closing tag; npos when
// the text ends first or is no element there.
size_t elementEnd(const std::string& text, size_t start)
{
    int depth = 0;
    size_t i = start;
    while (i < text.size()) {
        if (text[i] != '<') {
            i = text.find('<', i);
            if (i == std::string::npos) {
                return std::string::npos;
            }
            continue;
        }
        size_t close = std::string::npos;
        if (text.compare(i, 4, "<!--") == 0) {
            close = text.find("-->", i);
            i = close == std::string::npos ? close : close + 3;
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            close = text.find("]]>", i);
            i = close == std::string::npos ? close : close + 3;
        } else if (text.compare(i, 2, "<?") == 0) {
            close = text.find("?>", i);
            i = close == std::string::npos ? close : close + 2;
        } else {
            close = text.find('>', i);
            if (close == std::string::npos) {
                return close;
            }
            if (text[i + 1] == '/') {
                --depth;
            } else if (text[close - 1] != '/') {
                ++depth;
            }
            i = close + 1;
            if (depth <= 0) {
                return depth == 0 ? i : std::string::npos;
            }
            continue;
        }
        if (i == std::string::npos) {
            return i;
        }
    }
    return std::string::npos;
}

// The whole entries of a store that does not parse (cut short, or damaged further on): the
// key and value pairs of its top dictionary, in order, up to the first one that is not
// whole or does not parse.
PlistObject salvagedEntries(const std::string& text)
{
    PlistObject entries = PlistObject::makeDictionary();
    size_t p = text.find("<dict>");
    if (p == std::string::npos) {
        return entries;
    }
    p += 6;
    for (;;) {
        p = text.find('<', p);
        if (p == std::string::npos || text.compare(p, 5, "<key>") != 0) {
            // A comment between entries is passed over; anything else ends them.
            if (p != std::string::npos && text.compare(p, 4, "<!--") == 0) {
                p = text.find("-->", p);
                if (p != std::string::npos) {
                    continue;
                }
            }
            break;
        }
        const size_t keyEnd = text.find("</key>", p);
        const size_t valueStart = keyEnd == std::string::npos ? keyEnd : text.find('<', keyEnd + 6);
        const size_t valueEnd = valueStart == std::string::npos ? valueStart : elementEnd(text, valueStart);
        if (valueEnd == std::string::npos) {
            break;
        }
        const std::string entry = "<plist><dict>" + text.substr(p, valueEnd - p) + "</dict></plist>";
        PlistObject one;
        if (!PlistObject::parseXML(entry.data(), entry.size(), one) ||
            one.getKind() != PlistObject::Kind::DICTIONARY || one.getCount() != 1) {
            break;
        }
        entries.setObject(one.keyAt(0), one.valueAt(0));
        p = valueEnd;
    }
    return entries;
}

// The store's writer of earlier releases named its temporaries "UserDefault.plist.XXXXXX"
// (six letters and digits, mkstemp's) and held no lock on them. One whose name holds a digit
// or a capital (so not a word someone named a copy with) and that no process has open is a
// writer's that was killed: it goes, with the copy of the tokens and receipts it holds.
bool isOldWritersTemporary(const std::string& entry)
{
    const std::string prefix = std::string(kStoreFileName) + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    bool random = false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        const bool lower = c >= 'a' && c <= 'z';
        const bool other = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!lower && !other) {
            return false;
        }
        random = random || other;
    }
    return random;
}

// Whether any process this one can look at has the file open.
bool openedByAnyProcess(dev_t device, ino_t inode)
{
    DIR* processes = ::opendir("/proc");
    if (!processes) {
        return true;
    }
    bool opened = false;
    while (const dirent* process = ::readdir(processes)) {
        if (process->d_name[0] < '0' || process->d_name[0] > '9') {
            continue;
        }
        const std::string fdDirectory = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(fdDirectory.c_str());
        if (!descriptors) {
            continue;
        }
        while (const dirent* descriptor = ::readdir(descriptors)) {
            struct stat info;
            if (descriptor->d_name[0] != '.' &&
                ::stat((fdDirectory + "/" + descriptor->d_name).c_str(), &info) == 0 &&
                info.st_dev == device && info.st_ino == inode) {
                opened = true;
                break;
            }
        }
        ::closedir(descriptors);
        if (opened) {
            break;
        }
    }
    ::closedir(processes);
    return opened;
}

void removeOldWritersTemporaries(const std::string& storePath)
{
    const size_t slash = storePath.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : storePath.substr(0, slash + 1);
    DIR* entries = ::opendir(directory.c_str());
    if (!entries) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        if (isOldWritersTemporary(entry->d_name)) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    for (const std::string& name : found) {
        const std::string path = directory + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            !openedByAnyProcess(info.st_dev, info.st_ino)) {
            ::unlink(path.c_str());
        }
    }
}

// The device's defaults store: the values of the store file, loaded on first use and served
// from memory. A write (a flush, the store's own schedule, the end of the run) changes on the
// disk only the keys this process set since it last read the file: under the file's lock
// between processes it reads the file afresh, applies those changes, replaces the file, and
// takes the other processes' changes into its own view. It follows the writable directory.
class DefaultsStore
{
public:
    DefaultsStore()
    {
        s_instance = this;
        ::pthread_atfork(nullptr, nullptr, [] {
            if (s_instance) {
                s_instance->forkedCopy();
            }
        });
    }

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
        const auto fill = _fills.find(key);
        if (fill != _fills.end()) {
            // A converted text left the record in memory only: the set takes it out on the disk.
            if (fill->second.converted) {
                _legacyChanges[key] = {false, ++_sets};
            }
            _fills.erase(fill);
        }
        _values[key] = std::move(value);
        _changed[key] = ++_sets;
    }

    // A key's legacy text converted by its first read: the result replaces the text where the
    // store still holds that text when it is written (or nothing, the move being this one's and
    // not yet written); a key another copy has given a value of its own keeps it.
    void convertLegacy(const char* key, Value value)
    {
        attach();
        std::string text;
        if (!key || !legacyText(key, text)) {
            return;
        }
        const auto fill = _fills.find(key);
        const bool fromMove = fill != _fills.end() && fill->second.fromMove;
        dropFromRecord(key);
        _values[key] = value;
        _fills[key] = {std::move(value), std::move(text), true, fromMove, ++_sets};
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

    // The legacy file's entries (key and text, each key once) put into the store, in memory, as
    // fills of keys the store does not hold: a move, not a set. Each is kept as its text, and its
    // key named in the store's record of legacy keys, so that a read before or after a restart
    // converts it exactly as a read of the file did. At the write, a key the store holds by
    // then keeps its value, and a copy that finds the move made by another (the file gone)
    // drops all of its own.
    void moveLegacy(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        attach();
        for (const auto& entry : entries) {
            if (_values.count(entry.first) != 0) {
                continue;
            }
            Value& record = _values[kLegacyKeysEntry];
            if (record.getType() != Value::Type::MAP) {
                record = Value(ValueMap());
            }
            record.asValueMap()[entry.first] = Value(true);
            _values[entry.first] = Value(entry.second);
            _fills[entry.first] = {Value(entry.second), entry.second, false, true, ++_sets};
        }
    }

    // The legacy file at `path`, whose entries this process moved into the store: removed as
    // soon as the store holding them is on the disk, and not read again until then.
    void removeLegacyFileAfterWrite(const std::string& path) { _movedLegacyFile = path; }
    bool legacyFileMoved(const std::string& path) const
    {
        return !_movedLegacyFile.empty() && _movedLegacyFile == path;
    }

    // A flush: the store of the writable directory as it is now. True once every change this
    // process made is on the disk.
    bool synchronize()
    {
        attach();
        return writePending();
    }

    // Writes what this process changed and has not written yet, to the store it loaded (no
    // file utilities needed: the end of the run calls it after they are gone), on this thread,
    // after the write under way on the writer's thread (if any). Never waits for another
    // process: when it holds the lock, the values stay pending (said once) and false comes back.
    bool writePending()
    {
        finishWriteUnderWay();
        if (!pending()) {
            return true;
        }
        _pendingFor = 0.0f;
        const std::shared_ptr<const Snapshot> snapshot = takeSnapshot();
        Outcome outcome;
        callWriteHook();
        {
            std::lock_guard<std::mutex> guard(_w->writeMutex);
            outcome = writeSnapshot(*snapshot);
        }
        return takeOutcome(*snapshot, outcome);
    }

    // The end of the run's writer (KeptWriter): nothing left, or how many values are not
    // written and why.
    bool writeAtTheEnd(UnwrittenChanges& left)
    {
        if (writePending()) {
            return true;
        }
        // What the file holds already is no loss (a value set again to what it was, a write of
        // another process that set the same): only the values the disk does not hold count.
        // Legacy values not written are no loss either: the legacy file stays until a store
        // holding them is on the disk, and a text not converted is converted again when read.
        const size_t lost = valuesNotOnTheDisk();
        if (lost == 0) {
            _changed.clear();
            _legacyChanges.clear();
            _fills.clear();
            _movedLegacyFile.clear();
            return true;
        }
        left.target = _path;
        left.reason = _lastFailure;
        left.kept = _lastFailureBusy;
        left.changes = lost;
        return false;
    }

    // How many of the values not written differ from what the store file holds now, read
    // without its lock (it is only ever replaced whole). Each value is compared as the file
    // gives it back (a float as the file's real). All of them when the file cannot be read or
    // does not parse.
    size_t valuesNotOnTheDisk() const
    {
        std::string bytes;
        bool exists = false;
        PlistObject root;
        ValueMap disk;
        if (!lyra::readWholeFile(_path, bytes, exists)) {
            return pendingValues();
        }
        if (exists) {
            if (!PlistObject::parseXML(bytes.data(), bytes.size(), root) ||
                root.getKind() != PlistObject::Kind::DICTIONARY) {
                return pendingValues();
            }
            disk = storeValues(root);
        }
        ValueMap mine;
        for (const auto& change : _changed) {
            auto value = _values.find(change.first);
            if (value != _values.end()) {
                mine[change.first] = value->second;
            }
        }
        const std::string text = storeText(mine);
        PlistObject mineRoot;
        if (!PlistObject::parseXML(text.data(), text.size(), mineRoot)) {
            return pendingValues();
        }
        const ValueMap asWritten = storeValues(mineRoot);
        size_t lost = 0;
        for (const auto& change : _changed) {
            auto there = disk.find(change.first);
            auto value = asWritten.find(change.first);
            if (value == asWritten.end()) {
                lost += there != disk.end() ? 1 : 0;
            } else {
                lost += there == disk.end() || !sameValue(value->second, there->second) ? 1 : 0;
            }
        }
        const auto record = disk.find(kLegacyKeysEntry);
        const ValueMap* moved =
            record != disk.end() && record->second.getType() == Value::Type::MAP ? &record->second.asValueMap() : nullptr;
        for (const auto& change : _legacyChanges) {
            if (_changed.count(change.first) == 0) {
                const bool listed = moved && moved->count(change.first) != 0;
                lost += listed != change.second.first ? 1 : 0;
            }
        }
        return lost;
    }

    // The store's own schedule: a second of frames after the first change not yet written, a
    // snapshot of the changes goes to the writer's thread, which takes the lock (never waiting
    // for it), reads the file afresh, merges and replaces it; the outcome comes back here, at a
    // later frame's end. Costs the frame a copy of the changed values, whatever the store's size.
    void frameEnded(float seconds)
    {
        takeFinishedWrite();
        if (!pending() || _writer) {
            return;
        }
        if (std::isfinite(seconds) && seconds > 0.0f) {
            _pendingFor += seconds;
        }
        if (_pendingFor >= kWriteDelay) {
            _pendingFor = 0.0f;
            startWrite();
        }
    }

    // Waits for the write under way on the writer's thread, if any, and takes its outcome.
    void finishWriteUnderWay()
    {
        if (!_writer) {
            return;
        }
        _writer->join();
        _writer.reset();
        takeOutcomeOfTheWriter();
    }

    // How many values set are not on the disk yet.
    size_t pendingValues() const
    {
        size_t count = _changed.size();
        for (const auto& change : _legacyChanges) {
            count += _changed.count(change.first) == 0 ? 1 : 0;
        }
        return count;
    }

    // The store file of the writable directory as it is now.
    const std::string& path()
    {
        attach();
        return _path;
    }

    static void setMoveHook(void (*hook)(const char* step)) { s_moveHook = hook; }

    ~DefaultsStore()
    {
        s_instance = nullptr;
        // The process ends with a write under way (no orderly end): it still ends whole.
        if (_writer) {
            _writer->join();
        }
    }

private:
    enum class ReadResult
    {
        READ,       // the entries, or none for no file
        UNREADABLE, // nothing known of what the file holds
        KEPT_AS_IS, // damaged, and could not be kept aside: it must not be replaced
    };

    // A legacy value to go into the store where it holds no value of its own (moveLegacy,
    // convertLegacy).
    struct Fill
    {
        Value value;
        std::string text;   // the legacy text it came from
        bool converted;     // converted by a read: the key leaves the record of legacy keys
        bool fromMove;      // this copy's move, while it is not written
        uint64_t set;
    };

    // What a write takes to the disk: the changes made up to its start, each with the number of
    // its set, so that a key set again while the write is under way stays pending.
    struct Snapshot
    {
        std::string path;
        std::vector<std::pair<std::string, Value>> values; // set
        std::vector<std::string> removed;
        std::vector<std::pair<std::string, std::pair<bool, uint64_t>>> legacyChanges;
        std::unordered_map<std::string, uint64_t> sets; // every key above, with its set's number
        std::vector<std::pair<std::string, Fill>> fills;
        std::string movedLegacyFile;
    };

    // What a write came to, and what it found that other processes changed.
    struct Outcome
    {
        bool written = false;
        bool busy = false;
        std::string reason;
        ValueMap othersSet;
        std::vector<std::string> othersRemoved;
        bool hasLegacyRecord = false;
        Value legacyRecord;
        // The keys of the snapshot's fills the file holds now (filled, or another copy's), with
        // their values: the others it does not hold.
        ValueMap fillsHeld;
    };

    // What the writer's thread touches besides its snapshot. A forked copy, which has no such
    // thread, leaves the parent's as it was at the fork (held, or half changed) and goes on with
    // one of its own.
    struct WriterState
    {
        // Held by whichever thread writes; guards what only a write touches.
        std::mutex writeMutex;
        // The file as this process last read or wrote it: a key whose value there is still the
        // same was changed by no other process since.
        ValueMap onDisk;
        bool damageSaid = false;
        std::mutex outcomeMutex;
        std::unique_ptr<Outcome> finished;
    };

    // A legacy file moved and not removed yet is written for too: the store holding its keys
    // goes to the disk before the file goes.
    bool pending() const
    {
        return !_changed.empty() || !_legacyChanges.empty() || !_fills.empty() || !_movedLegacyFile.empty();
    }

    // A forked copy of the process (a script that forks) has no writer's thread: the parent's
    // write under way is not its own, and whatever that thread held at the fork (the write's
    // mutex, the store's lock) would stop the copy's flush for ever. Its changes stay pending
    // here, written by the copy's own next write, which reads the file afresh; the store's lock
    // the copy never held (LockDescriptors.h closed the copy's descriptor of it at the fork).
    void forkedCopy()
    {
        if (!_writer) {
            return;
        }
        // Never destroyed (a thread object not joined, a mutex perhaps held): kept where a leak
        // check still finds them.
        _parentsWriter = _writer.release();
        _parentsWriterState = _w.release();
        _w = std::make_unique<WriterState>();
        _underWay.reset();
    }

    static void callWriteHook()
    {
        if (void (*hook)() = s_writeHook.load()) {
            hook();
        }
    }

    std::shared_ptr<const Snapshot> takeSnapshot() const
    {
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->path = _path;
        for (const auto& change : _changed) {
            auto mine = _values.find(change.first);
            if (mine != _values.end()) {
                snapshot->values.emplace_back(change.first, mine->second);
            } else {
                snapshot->removed.push_back(change.first);
            }
            snapshot->sets[change.first] = change.second;
        }
        for (const auto& change : _legacyChanges) {
            snapshot->legacyChanges.emplace_back(change.first, change.second);
        }
        snapshot->fills.assign(_fills.begin(), _fills.end());
        snapshot->movedLegacyFile = _movedLegacyFile;
        return snapshot;
    }

    void startWrite()
    {
        _underWay = takeSnapshot();
        _writer = std::make_unique<std::thread>([this, snapshot = _underWay] {
            Outcome outcome;
            callWriteHook();
            {
                std::lock_guard<std::mutex> guard(_w->writeMutex);
                outcome = writeSnapshot(*snapshot);
            }
            std::lock_guard<std::mutex> guard(_w->outcomeMutex);
            _w->finished = std::make_unique<Outcome>(std::move(outcome));
        });
    }

    // At a frame's end: the outcome of a write the writer's thread has finished, if any.
    void takeFinishedWrite()
    {
        if (!_writer) {
            return;
        }
        {
            std::lock_guard<std::mutex> guard(_w->outcomeMutex);
            if (!_w->finished) {
                return;
            }
        }
        finishWriteUnderWay();
    }

    void takeOutcomeOfTheWriter()
    {
        std::unique_ptr<Outcome> outcome;
        {
            std::lock_guard<std::mutex> guard(_w->outcomeMutex);
            outcome = std::move(_w->finished);
        }
        const std::shared_ptr<const Snapshot> snapshot = std::move(_underWay);
        if (outcome && snapshot) {
            takeOutcome(*snapshot, *outcome);
        }
    }

    // The outcome of a write, taken into this process's view: the keys it wrote are no longer
    // pending (unless set again since), and the other processes' changes of keys not pending
    // here are taken in. A failure is said once until a write succeeds; the values stay pending.
    bool takeOutcome(const Snapshot& snapshot, const Outcome& outcome)
    {
        if (!outcome.written) {
            _lastFailure = outcome.reason;
            _lastFailureBusy = outcome.busy;
            if (!_failureSaid) {
                log("the user defaults were not written to %s: %s", snapshot.path.c_str(), outcome.reason.c_str());
                _failureSaid = true;
            }
            return false;
        }
        _failureSaid = false;
        _lastFailure.clear();
        for (const auto& set : snapshot.sets) {
            auto now = _changed.find(set.first);
            if (now != _changed.end() && now->second == set.second) {
                _changed.erase(now);
            }
        }
        for (const auto& change : snapshot.legacyChanges) {
            auto now = _legacyChanges.find(change.first);
            if (now != _legacyChanges.end() && now->second.second == change.second.second) {
                _legacyChanges.erase(now);
            }
        }
        // A fill written, or left out for the value the store holds: the key reads as the file.
        for (const auto& [key, fill] : snapshot.fills) {
            auto now = _fills.find(key);
            if (now == _fills.end() || now->second.set != fill.set) {
                continue;
            }
            _fills.erase(now);
            if (_changed.count(key) != 0) {
                continue;
            }
            auto held = outcome.fillsHeld.find(key);
            if (held != outcome.fillsHeld.end()) {
                _values[key] = held->second;
            } else {
                _values.erase(key);
            }
        }
        for (const auto& entry : outcome.othersSet) {
            if (_changed.count(entry.first) == 0 && _fills.count(entry.first) == 0) {
                _values[entry.first] = entry.second;
            }
        }
        for (const std::string& key : outcome.othersRemoved) {
            if (_changed.count(key) == 0 && _fills.count(key) == 0) {
                _values.erase(key);
            }
        }
        // The record of legacy keys as written, with this process's changes made since on it.
        if (outcome.hasLegacyRecord) {
            _values[kLegacyKeysEntry] = outcome.legacyRecord;
        } else {
            _values.erase(kLegacyKeysEntry);
        }
        if (!_legacyChanges.empty() || !_fills.empty()) {
            ValueMap record;
            auto entry = _values.find(kLegacyKeysEntry);
            if (entry != _values.end() && entry->second.getType() == Value::Type::MAP) {
                record = entry->second.asValueMap();
            }
            applyLegacyChanges(record, _legacyChanges);
            for (const auto& [key, fill] : _fills) {
                if (fill.converted) {
                    record.erase(key);
                } else {
                    record[key] = Value(true);
                }
            }
            if (record.empty()) {
                _values.erase(kLegacyKeysEntry);
            } else {
                _values[kLegacyKeysEntry] = Value(std::move(record));
            }
        }
        if (!snapshot.movedLegacyFile.empty() && snapshot.movedLegacyFile == _movedLegacyFile) {
            removeMovedLegacyFile();
        }
        return true;
    }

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
        // Values set for the old location are not dropped on the way.
        if (_loaded) {
            writePending();
        }
        _path = std::move(path);
        load();
    }

    void load()
    {
        finishWriteUnderWay();
        _values.clear();
        _changed.clear();
        _legacyChanges.clear();
        _fills.clear();
        _pendingFor = 0.0f;
        _loaded = true;
        std::lock_guard<std::mutex> guard(_w->writeMutex);
        _w->onDisk.clear();
        // Never waits for a write of another process: one stopped while it holds the lock would
        // stop this one's start with it. The file is then read as it is (a write only ever
        // replaces it whole), and this process's writes still take the lock. A directory that
        // cannot be written still has its store read.
        const FileLock lock = FileLock::tryLock(_path);
        if (lock.isHeld()) {
            removeDeadTemporaries(lock);
            removeOldWritersTemporaries(_path);
        } else if (lock.busy()) {
            log("the user defaults in %s are read without their lock: another process holds %s.lock",
                _path.c_str(), _path.c_str());
        }
        ValueMap disk;
        std::string reason;
        if (readStore(lock, disk, reason) == ReadResult::UNREADABLE) {
            log("the user defaults cannot be read from %s: %s", _path.c_str(), reason.c_str());
            return;
        }
        _values = disk;
        _w->onDisk = std::move(disk);
    }

    // The file's entries, read under the lock. A file that does not parse is said, kept aside
    // under a name of its own, its whole entries read, and the store made again from them.
    // Called with the writer's mutex held.
    ReadResult readStore(const FileLock& lock, ValueMap& values, std::string& reason)
    {
        const std::string& path = lock.target();
        std::string bytes;
        bool exists = false;
        values.clear();
        if (!lock.read(bytes, exists, &reason)) {
            return ReadResult::UNREADABLE;
        }
        if (!exists) {
            return ReadResult::READ;
        }
        PlistObject root;
        if (PlistObject::parseXML(bytes.data(), bytes.size(), root) &&
            root.getKind() == PlistObject::Kind::DICTIONARY) {
            values = storeValues(root);
            return ReadResult::READ;
        }
        values = storeValues(salvagedEntries(bytes));
        std::string aside;
        std::string why;
        if (!lock.isHeld() || !keepDamagedCopy(path, bytes, aside, &why)) {
            if (!_w->damageSaid) {
                log("the user defaults in %s do not parse and cannot be kept aside (%s): %zu whole entries "
                    "read, "
                    "the file is left as it is",
                    path.c_str(), lock.isHeld() ? why.c_str() : lock.failure().c_str(), values.size());
                _w->damageSaid = true;
            }
            reason = "the file does not parse and could not be kept aside";
            return ReadResult::KEPT_AS_IS;
        }
        log("the user defaults in %s do not parse: kept as %s, %zu whole entries read from it", path.c_str(),
            aside.c_str(), values.size());
        // Made whole again at once, so that the damage is found (and kept) once.
        lock.replace(storeText(values), kStoreMode);
        return ReadResult::READ;
    }

    // The write itself, on the writer's thread or (a flush, the end) this one, with the writer's
    // mutex held: touches nothing of the main thread's but the snapshot.
    Outcome writeSnapshot(const Snapshot& snapshot)
    {
        Outcome outcome;
        const FileLock lock = FileLock::tryLock(snapshot.path);
        if (!lock.isHeld()) {
            outcome.reason = lock.failure();
            outcome.busy = lock.busy();
            return outcome;
        }
        if (void (*hook)() = s_lockedWriteHook.load()) {
            hook();
        }
        ValueMap disk;
        if (readStore(lock, disk, outcome.reason) != ReadResult::READ) {
            return outcome;
        }
        ValueMap merged = disk;
        for (const auto& entry : snapshot.values) {
            merged[entry.first] = entry.second;
        }
        for (const std::string& key : snapshot.removed) {
            merged.erase(key);
        }
        if (!snapshot.legacyChanges.empty() || !snapshot.fills.empty()) {
            auto entry = merged.find(kLegacyKeysEntry);
            ValueMap record = entry != merged.end() && entry->second.getType() == Value::Type::MAP
                                  ? entry->second.asValueMap()
                                  : ValueMap();
            std::unordered_map<std::string, std::pair<bool, uint64_t>> changes(snapshot.legacyChanges.begin(),
                                                                                snapshot.legacyChanges.end());
            applyLegacyChanges(record, changes);
            applyFills(snapshot, merged, record);
            if (record.empty()) {
                merged.erase(kLegacyKeysEntry);
            } else {
                merged[kLegacyKeysEntry] = Value(std::move(record));
            }
        }
        const std::string text = storeText(merged);
        if (!lock.replace(text, kStoreMode, &outcome.reason)) {
            return outcome;
        }
        outcome.written = true;
        PlistObject root;
        ValueMap written = PlistObject::parseXML(text.data(), text.size(), root) ? storeValues(root) : merged;
        // What other processes changed since this one last read or wrote the file: the keys
        // not in this write whose value differs from the file as this one knew it.
        for (const auto& entry : written) {
            if (entry.first == kLegacyKeysEntry) {
                outcome.hasLegacyRecord = true;
                outcome.legacyRecord = entry.second;
                continue;
            }
            if (snapshot.sets.count(entry.first) != 0) {
                continue;
            }
            auto before = _w->onDisk.find(entry.first);
            if (before == _w->onDisk.end() || !sameValue(before->second, entry.second)) {
                outcome.othersSet.emplace(entry.first, entry.second);
            }
        }
        for (const auto& entry : _w->onDisk) {
            if (entry.first != kLegacyKeysEntry && snapshot.sets.count(entry.first) == 0 &&
                written.count(entry.first) == 0) {
                outcome.othersRemoved.push_back(entry.first);
            }
        }
        for (const auto& fill : snapshot.fills) {
            auto held = written.find(fill.first);
            if (held != written.end()) {
                outcome.fillsHeld[fill.first] = held->second;
            }
        }
        _w->onDisk = std::move(written);
        return outcome;
    }

    // The legacy values of a write, put into the store as read under its lock: a move fills only
    // a key the store does not hold, and none once another copy has made the move (the legacy
    // file this one moved is gone: a mover removes it only once the store holding its keys is
    // on the disk); a converted text replaces only the same text, still listed as legacy.
    static void applyFills(const Snapshot& snapshot, ValueMap& merged, ValueMap& record)
    {
        bool moveMade = false;
        if (!snapshot.movedLegacyFile.empty()) {
            struct stat info;
            moveMade = ::lstat(snapshot.movedLegacyFile.c_str(), &info) != 0 && errno == ENOENT;
        }
        for (const auto& [key, fill] : snapshot.fills) {
            const bool ownMove = fill.fromMove && !snapshot.movedLegacyFile.empty();
            if (ownMove && moveMade) {
                continue;
            }
            const auto there = merged.find(key);
            bool fills = false;
            if (there == merged.end()) {
                fills = ownMove;
            } else {
                fills = fill.converted && record.count(key) != 0 && there->second.getType() == Value::Type::STRING &&
                        there->second.asString() == fill.text;
            }
            if (!fills) {
                continue;
            }
            merged[key] = fill.value;
            if (fill.converted) {
                record.erase(key);
            } else {
                record[key] = Value(true);
            }
        }
    }

    // The record of legacy keys changes key by key: this process's additions and removals go
    // into the record as the file has it.
    static void applyLegacyChanges(ValueMap& record,
                                   const std::unordered_map<std::string, std::pair<bool, uint64_t>>& changes)
    {
        for (const auto& change : changes) {
            if (change.second.first) {
                record[change.first] = Value(true);
            } else {
                record.erase(change.first);
            }
        }
    }

    // Called once the store holding the legacy file's entries is on the disk (the replace
    // synced the file and its directory's entry): the legacy file goes.
    void removeMovedLegacyFile()
    {
        if (_movedLegacyFile.empty()) {
            return;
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
        return record != _values.end() && record->second.getType() == Value::Type::MAP
                   ? &record->second.asValueMap()
                   : nullptr;
    }

    // Takes the key out of the record of legacy keys in memory only: what goes to the disk is
    // the fill's.
    void dropFromRecord(const char* key)
    {
        auto record = _values.find(kLegacyKeysEntry);
        if (record == _values.end() || record->second.getType() != Value::Type::MAP) {
            return;
        }
        record->second.asValueMap().erase(key);
        if (record->second.asValueMap().empty()) {
            _values.erase(record);
        }
    }

    void forgetLegacyText(const char* key)
    {
        auto record = _values.find(kLegacyKeysEntry);
        if (record == _values.end() || record->second.getType() != Value::Type::MAP) {
            return;
        }
        ValueMap& moved = record->second.asValueMap();
        if (moved.erase(key) > 0) {
            _legacyChanges[key] = {false, ++_sets};
            if (moved.empty()) {
                _values.erase(record);
            }
        }
    }

    std::string _path;
    // What reads answer.
    ValueMap _values;
    // The keys set since the last write, each with the number of its last set, and the changes
    // of the record of legacy keys (true: added, false: removed), numbered the same way.
    std::unordered_map<std::string, uint64_t> _changed;
    std::unordered_map<std::string, std::pair<bool, uint64_t>> _legacyChanges;
    // The legacy values not written yet, numbered the same way.
    std::unordered_map<std::string, Fill> _fills;
    uint64_t _sets = 0;
    // Seconds of frames since the first change not yet written.
    float _pendingFor = 0.0f;
    bool _loaded = false;
    bool _failureSaid = false;
    std::string _lastFailure;
    bool _lastFailureBusy = false;
    std::string _movedLegacyFile;

    // The write under way on the writer's thread: its snapshot; its outcome, once finished, and
    // all else it touches are in _w.
    std::unique_ptr<std::thread> _writer;
    std::shared_ptr<const Snapshot> _underWay;
    std::unique_ptr<WriterState> _w = std::make_unique<WriterState>();
    // In a forked copy: the parent's, as the fork left them.
    std::thread* _parentsWriter = nullptr;
    WriterState* _parentsWriterState = nullptr;

    static void (*s_moveHook)(const char* step);

    static DefaultsStore* s_instance;

public:
    static std::atomic<void (*)()> s_writeHook;
    static std::atomic<void (*)()> s_lockedWriteHook;
};

void (*DefaultsStore::s_moveHook)(const char* step) = nullptr;
DefaultsStore* DefaultsStore::s_instance = nullptr;
std::atomic<void (*)()> DefaultsStore::s_writeHook{nullptr};
std::atomic<void (*)()> DefaultsStore::s_lockedWriteHook{nullptr};

// The legacy file: the caches directory followed by "/UserDefault.xml", fixed at the first
// use after each change of the caches directory.
std::string s_legacyFilePath;
bool s_legacyFilePathFixed = false;

const std::string& legacyFilePath()
{
    if (!s_legacyFilePathFixed) {
        std::string directory = s_cachesDirectory.empty() ? defaultCachesDirectory() : s_cachesDirectory;
        s_legacyFilePath = directory + "/" + kLegacyFileName;
        s_legacyFilePathFixed = true;
    }
    return s_legacyFilePath;
}

// The legacy file as last found broken or unreadable: its path and what stat said of it. Every
// get and set looks for the file, so one left broken is looked at again only once it changes
// (written anew, replaced, or at another path), and said once.
struct LegacyFileIdentity
{
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    struct timespec changed = {};

    static LegacyFileIdentity of(const std::string& path, const struct stat& info)
    {
        LegacyFileIdentity identity;
        identity.path = path;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = info.st_size;
        identity.modified = info.st_mtim;
        identity.changed = info.st_ctim;
        return identity;
    }
    bool operator==(const LegacyFileIdentity& other) const
    {
        return path == other.path && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};
LegacyFileIdentity s_ignoredLegacyFile;

// True when the legacy file can be opened for reading.
bool legacyFileExists()
{
    FILE* file = regular_file::fopen(legacyFilePath().c_str(), "r");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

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
    const std::string& path = legacyFilePath();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const LegacyFileIdentity identity = LegacyFileIdentity::of(path, info);
    if (identity == s_ignoredLegacyFile) {
        return;
    }
    if (store().legacyFileMoved(path)) {
        return;
    }
    auto ignore = [&](const char* why) {
        log("UserDefault: the older release's store %s %s; it is ignored and left as it is", path.c_str(), why);
        s_ignoredLegacyFile = identity;
    };
    if (!legacyFileExists()) {
        ignore("cannot be opened");
        return;
    }
    FileUtils* utils = FileUtils::getInstance();
    const std::string xmlText = utils ? utils->getStringFromFile(path) : std::string();
    if (xmlText.empty()) {
        ignore("cannot be read or holds nothing");
        return;
    }
    tinyxml2::XMLDocument doc;
    doc.Parse(xmlText.c_str(), xmlText.size());
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        ignore(doc.Error() ? "does not parse (cut short or not XML)" : "has no root element");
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
// file's reader did into `result`, which replaces the text at the store's next write where the
// store still holds that text (convertLegacy); until then the text stays on the disk. Returns
// whether `result` came from the legacy text.
template <typename T>
bool migrateLegacyEntry(const char* pKey, T& result)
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
    store().convertLegacy(pKey, Value(result));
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
    // A key is the text of an XML element in the store: bytes it cannot keep are refused here,
    // never accepted and lost at the write.
    if (!storeKeepsAsText(pKey)) {
        log("UserDefault: a key that is not UTF-8 text is refused; nothing is stored under it");
        return;
    }
    moveLegacyFile();
    store().set(pKey, std::move(value));
}

} // namespace

UserDefault* UserDefault::s_userDefault = nullptr;

UserDefault::UserDefault() = default;

UserDefault::~UserDefault() = default;

UserDefault* UserDefault::getInstance()
{
    legacyFilePath();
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
    // The end of the run (the director's purge) comes here: nothing set is left behind, or
    // what another process's lock holds back is left to the end's wait (writeAtTheEnd).
    store().writePending();
    // A script may have kept the instance, as it may the file utilities'.
    forgetScriptValueOf(s_userDefault, "ly.UserDefault");
    delete s_userDefault;
    s_userDefault = nullptr;
}

bool UserDefault::writeAtTheEnd(UnwrittenChanges& left)
{
    return store().writeAtTheEnd(left);
}

void UserDefault::directorFrameEnded(float seconds)
{
    store().frameEnded(seconds);
}

bool UserDefault::isXMLFileExist()
{
    struct stat info;
    return ::stat(getXMLFilePath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string& UserDefault::getXMLFilePath()
{
    return store().path();
}

void UserDefault::setCachesDirectory(const std::string& directory)
{
    s_cachesDirectory = directory;
    while (s_cachesDirectory.size() > 1 && s_cachesDirectory.back() == '/') {
        s_cachesDirectory.pop_back();
    }
    s_legacyFilePathFixed = false;
}

bool UserDefault::getBoolForKey(const char* pKey)
{
    return getBoolForKey(pKey, false);
}

bool UserDefault::getBoolForKey(const char* pKey, bool defaultValue)
{
    bool legacy = false;
    if (migrateLegacyEntry(pKey, legacy)) {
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
    if (migrateLegacyEntry(pKey, legacy)) {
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
    if (migrateLegacyEntry(pKey, legacy)) {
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
    if (migrateLegacyEntry(pKey, legacy)) {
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
    if (migrateLegacyEntry(pKey, legacy)) {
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

bool UserDefault::flush()
{
    return store().synchronize();
}

void UserDefault::setWriteHookForTesting(void (*hook)())
{
    DefaultsStore::s_writeHook.store(hook);
}

void UserDefault::setLockedWriteHookForTesting(void (*hook)())
{
    DefaultsStore::s_lockedWriteHook.store(hook);
}

void UserDefault::setLegacyMoveHookForTesting(void (*hook)(const char* step))
{
    DefaultsStore::setMoveHook(hook);
}

} // namespace lyra

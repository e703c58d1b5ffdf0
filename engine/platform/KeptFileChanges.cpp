#include "platform/KeptFileChanges.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

namespace lyra {

namespace {

struct KeptEdit
{
    FileEdit edit;
    EditReads reads;
};

struct KeptFile
{
    std::vector<KeptEdit> edits; // in the order they were made
    int mode = FileLock::kKeepMode;
};

std::mutex& keptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Ordered by name, so that the end writes the files in the same order every run.
std::map<std::string, KeptFile>& keptFiles()
{
    static std::map<std::string, KeptFile> files;
    return files;
}

// The frames ask every time; most of the time there is nothing kept, and no mutex is taken.
std::atomic<size_t> keptCount{0};

// The edits that matter: those from the last one that replaces the file whole.
size_t firstEditThatMatters(const std::vector<KeptEdit>& edits)
{
    for (size_t i = edits.size(); i > 0; --i) {
        if (edits[i - 1].reads == EditReads::NOTHING) {
            return i - 1;
        }
    }
    return 0;
}

// The file's contents with the edits applied. `read` gives the file as it is; false when the
// edits need contents that cannot be read.
template <typename Read>
bool edited(const std::vector<KeptEdit>& edits, Read read, std::string& bytes, bool& exists, std::string& reason)
{
    bytes.clear();
    exists = false;
    const size_t first = firstEditThatMatters(edits);
    if (first < edits.size() && edits[first].reads != EditReads::NOTHING && !read(bytes, exists, reason)) {
        if (edits[first].reads == EditReads::CONTENTS) {
            return false;
        }
        bytes.clear();
        exists = false;
    }
    for (size_t i = first; i < edits.size(); ++i) {
        edits[i].edit(bytes, exists);
        if (!exists) {
            bytes.clear();
        }
    }
    return true;
}

enum class Written
{
    YES,
    BUSY,
    FAILED,
};

// Writes the target's kept changes under its lock. Called with the mutex held.
Written writeKept(const std::string& target, const KeptFile& kept, bool wait, std::string& reason)
{
    const FileLock lock = wait ? FileLock(target) : FileLock::tryLock(target);
    if (!lock.isHeld()) {
        reason = lock.failure();
        return lock.busy() ? Written::BUSY : Written::FAILED;
    }
    const auto read = [&lock](std::string& bytes, bool& exists, std::string& why) {
        return lock.read(bytes, exists, &why);
    };
    std::string bytes;
    bool exists = false;
    if (!edited(kept.edits, read, bytes, exists, reason)) {
        return Written::FAILED;
    }
    if (exists) {
        if (!lock.replace(bytes, kept.mode, &reason)) {
            return Written::FAILED;
        }
    } else if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        // The edits that matter may not have read it: removed whether or not they saw it.
        reason = "cannot remove " + target + ": " + std::strerror(errno);
        return Written::FAILED;
    }
    return Written::YES;
}

// changeFile with the mutex held.
bool changeKept(const std::string& target, KeptEdit edit, int mode, std::string* reason, bool* kept)
{
    auto& files = keptFiles();
    KeptFile& file = files[target];
    file.edits.push_back(std::move(edit));
    if (mode != FileLock::kKeepMode) {
        file.mode = mode;
    }
    std::string why;
    const Written written = writeKept(target, file, true, why);
    if (written != Written::BUSY) {
        files.erase(target);
    }
    keptCount.store(files.size());
    if (kept) {
        *kept = written == Written::BUSY;
    }
    if (written != Written::YES && reason) {
        *reason = why;
    }
    return written == Written::YES;
}

} // namespace

bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode, std::string* reason,
                bool* kept)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    return changeKept(target, KeptEdit{std::move(edit), reads}, mode, reason, kept);
}

bool replaceFileKeeping(const std::string& target, const std::string& bytes, int mode, std::string* reason,
                        bool* kept)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    KeptEdit whole{[bytes](std::string& contents, bool& exists) {
                       contents = bytes;
                       exists = true;
                   },
                   EditReads::NOTHING};
    if (keptFiles().count(target) != 0) {
        return changeKept(target, std::move(whole), mode, reason, kept);
    }
    bool busy = false;
    std::string why;
    const bool written = replaceFile(target, bytes, mode, &why, &busy);
    if (!written && busy) {
        KeptFile& file = keptFiles()[target];
        file.edits.push_back(std::move(whole));
        if (mode != FileLock::kKeepMode) {
            file.mode = mode;
        }
        keptCount.store(keptFiles().size());
    }
    if (kept) {
        *kept = !written && busy;
    }
    if (!written && reason) {
        *reason = why;
    }
    return written;
}

bool readChangedFile(const std::string& target, std::string& bytes, bool& exists, std::string* reason)
{
    const auto read = [&target](std::string& contents, bool& there, std::string& why) {
        return readWholeFile(target, contents, there, &why);
    };
    std::string why;
    if (keptCount.load() != 0) {
        std::lock_guard<std::mutex> guard(keptMutex());
        const auto found = keptFiles().find(target);
        if (found != keptFiles().end()) {
            if (edited(found->second.edits, read, bytes, exists, why)) {
                return true;
            }
            if (reason) {
                *reason = why;
            }
            return false;
        }
    }
    if (!read(bytes, exists, why)) {
        if (reason) {
            *reason = why;
        }
        return false;
    }
    return true;
}

bool hasKeptChanges(const std::string& target)
{
    if (keptCount.load() == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    return keptFiles().count(target) != 0;
}

std::vector<UnwrittenChanges> writeKeptChanges(bool wait)
{
    std::vector<UnwrittenChanges> unwritten;
    if (keptCount.load() == 0) {
        return unwritten;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    auto& files = keptFiles();
    for (auto it = files.begin(); it != files.end();) {
        std::string why;
        const Written written = writeKept(it->first, it->second, wait, why);
        if (written != Written::YES) {
            unwritten.push_back({it->first, why, written == Written::BUSY});
        }
        it = written == Written::BUSY ? std::next(it) : files.erase(it);
    }
    keptCount.store(files.size());
    return unwritten;
}

} // namespace lyra

#include "platform/KeptFileChanges.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace lyra {

namespace {

struct KeptFile
{
    std::vector<FileEdit> edits; // in the order they were made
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

void applyEdits(const std::vector<FileEdit>& edits, std::string& bytes, bool& exists)
{
    for (const FileEdit& edit : edits) {
        edit(bytes, exists);
        if (!exists) {
            bytes.clear();
        }
    }
}

// Writes the target's kept changes under its lock; on success they are no longer kept. Called
// with the mutex held.
bool writeKept(const std::string& target, KeptFile& kept, bool wait, std::string& reason)
{
    const FileLock lock = wait ? FileLock(target) : FileLock::tryLock(target);
    if (!lock.isHeld()) {
        reason = lock.failure();
        return false;
    }
    std::string bytes;
    bool existed = false;
    if (!lock.read(bytes, existed, &reason)) {
        return false;
    }
    bool exists = existed;
    applyEdits(kept.edits, bytes, exists);
    if (exists) {
        if (!lock.replace(bytes, kept.mode, &reason)) {
            return false;
        }
    } else if (existed && ::unlink(target.c_str()) != 0 && errno != ENOENT) {
        reason = "cannot remove " + target + ": " + std::strerror(errno);
        return false;
    }
    kept.edits.clear();
    return true;
}

// changeFile with the mutex held.
bool changeKept(const std::string& target, FileEdit edit, int mode, std::string* reason, bool* kept)
{
    auto& files = keptFiles();
    KeptFile& file = files[target];
    file.edits.push_back(std::move(edit));
    if (mode != FileLock::kKeepMode) {
        file.mode = mode;
    }
    std::string why;
    const bool written = writeKept(target, file, true, why);
    if (written) {
        files.erase(target);
    }
    keptCount.store(files.size());
    if (kept) {
        *kept = !written;
    }
    if (!written && reason) {
        *reason = why;
    }
    return written;
}

} // namespace

bool changeFile(const std::string& target, FileEdit edit, int mode, std::string* reason, bool* kept)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    return changeKept(target, std::move(edit), mode, reason, kept);
}

bool replaceFileKeeping(const std::string& target, const std::string& bytes, int mode, std::string* reason,
                        bool* kept)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    FileEdit whole = [bytes](std::string& contents, bool& exists) {
        contents = bytes;
        exists = true;
    };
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
    if (!readWholeFile(target, bytes, exists, reason)) {
        return false;
    }
    if (keptCount.load() == 0) {
        return true;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    const auto found = keptFiles().find(target);
    if (found != keptFiles().end()) {
        applyEdits(found->second.edits, bytes, exists);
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

std::vector<std::pair<std::string, std::string>> writeKeptChanges(bool wait)
{
    std::vector<std::pair<std::string, std::string>> left;
    if (keptCount.load() == 0) {
        return left;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    auto& files = keptFiles();
    for (auto it = files.begin(); it != files.end();) {
        std::string why;
        if (writeKept(it->first, it->second, wait, why)) {
            it = files.erase(it);
        } else {
            left.emplace_back(it->first, why);
            ++it;
        }
    }
    keptCount.store(files.size());
    return left;
}

} // namespace lyra

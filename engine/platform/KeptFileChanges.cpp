#include "platform/KeptFileChanges.h"

#include "base/Log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace lyra {

namespace {

struct KeptEdit
{
    FileEdit edit;
    EditReads reads;
};

struct KeptFile
{
    std::vector<KeptEdit> edits; // in the order they were made, from the last whole replace
    int mode = FileLock::kKeepMode;
    // What the edits stand for, those let go of for a later whole replace included.
    size_t changes = 0;
    std::vector<std::string> names;
    // The tickets of the changes kept: all are written, or dropped, together.
    std::vector<KeptTicket> tickets;
};

} // namespace

struct KeptFate
{
    KeptState state = KeptState::KEPT; // guarded by keptMutex()
    std::string reason;
};

namespace {

// The changes a kept file stands for, as the end of the run counts them.
size_t changesOf(const KeptFile& file)
{
    return file.changes;
}

std::mutex& keptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Adds a change to the file's kept ones. A change that replaces the file whole makes the edits
// before it matter no more: they are let go of, their count and names kept.
void keep(KeptFile& file, KeptEdit edit, int mode, const ChangeNote& note, KeptTicket* ticket)
{
    if (edit.reads == EditReads::NOTHING) {
        file.edits.clear();
    }
    file.edits.push_back(std::move(edit));
    if (mode != FileLock::kKeepMode) {
        file.mode = mode;
    }
    file.changes += note.changes;
    for (const std::string& name : note.names) {
        if (std::find(file.names.begin(), file.names.end(), name) == file.names.end()) {
            file.names.push_back(name);
        }
    }
    if (ticket) {
        file.tickets.push_back(std::make_shared<KeptFate>());
        *ticket = file.tickets.back();
    }
}

// The kept changes of a file leave the list: what became of them is told to their tickets.
void settle(KeptFile& file, KeptState state, const std::string& reason)
{
    for (const KeptTicket& ticket : file.tickets) {
        ticket->state = state;
        ticket->reason = reason;
    }
    file.tickets.clear();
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

// Writes the target's kept changes under its lock, never waiting for another process to let go
// of it. Called with the mutex held.
Written writeKept(const std::string& target, const KeptFile& kept, std::string& reason)
{
    const FileLock lock = FileLock::tryLock(target);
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
bool changeKept(const std::string& target, KeptEdit edit, int mode, std::string* reason, bool* kept,
                const ChangeNote& note, KeptTicket* ticket)
{
    auto& files = keptFiles();
    KeptFile& file = files[target];
    keep(file, std::move(edit), mode, note, ticket);
    std::string why;
    const Written written = writeKept(target, file, why);
    if (written != Written::BUSY) {
        settle(file, written == Written::YES ? KeptState::WRITTEN : KeptState::DROPPED, why);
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

// At the end of the run: a file whose kept changes, applied to the file as it is now (read
// without its lock: it is only ever replaced whole), leave it as it is holds them already
// (another process made the same change, or the change gave back what was there): nothing of it
// is lost, and its changes are let go of.
bool keptChangesAreOnTheDisk(const std::string& target)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    auto& files = keptFiles();
    const auto found = files.find(target);
    if (found == files.end()) {
        return true;
    }
    std::string now;
    bool existsNow = false;
    std::string why;
    if (!lyra::readWholeFile(target, now, existsNow, &why)) {
        return false;
    }
    const auto asItIs = [&](std::string& bytes, bool& exists, std::string&) {
        bytes = now;
        exists = existsNow;
        return true;
    };
    std::string bytes;
    bool exists = false;
    if (!edited(found->second.edits, asItIs, bytes, exists, why) || exists != existsNow || bytes != now) {
        return false;
    }
    settle(found->second, KeptState::WRITTEN, std::string());
    files.erase(found);
    keptCount.store(files.size());
    return true;
}

} // namespace

KeptState keptStateOf(const KeptTicket& ticket, std::string* reason)
{
    if (!ticket) {
        return KeptState::WRITTEN;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    if (reason) {
        *reason = ticket->reason;
    }
    return ticket->state;
}

bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode, std::string* reason,
                bool* kept)
{
    return changeFile(target, std::move(edit), reads, mode, reason, kept, ChangeNote(), nullptr);
}

bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode, std::string* reason, bool* kept,
                const ChangeNote& note, KeptTicket* ticket)
{
    std::lock_guard<std::mutex> guard(keptMutex());
    if (ticket) {
        ticket->reset();
    }
    return changeKept(target, KeptEdit{std::move(edit), reads}, mode, reason, kept, note, ticket);
}

KeptState retryKeptChanges(const std::string& target, std::string* reason)
{
    if (keptCount.load() == 0) {
        return KeptState::WRITTEN;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    auto& files = keptFiles();
    const auto found = files.find(target);
    if (found == files.end()) {
        return KeptState::WRITTEN;
    }
    std::string why;
    const Written written = writeKept(target, found->second, why);
    if (written == Written::BUSY) {
        return KeptState::KEPT;
    }
    const KeptState state = written == Written::YES ? KeptState::WRITTEN : KeptState::DROPPED;
    settle(found->second, state, why);
    files.erase(found);
    keptCount.store(files.size());
    if (state == KeptState::DROPPED && reason) {
        *reason = why;
    }
    return state;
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
        return changeKept(target, std::move(whole), mode, reason, kept, ChangeNote(), nullptr);
    }
    bool busy = false;
    std::string why;
    const bool written = replaceFile(target, bytes, mode, &why, &busy, false);
    if (!written && busy) {
        keep(keptFiles()[target], std::move(whole), mode, ChangeNote(), nullptr);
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

std::string namedChanges(const UnwrittenChanges& left)
{
    std::string text;
    for (const std::string& name : left.names) {
        text += (text.empty() ? ": " : ", ") + name;
    }
    return text;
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
    if (wait) {
        return writeKeptChangesAtTheEnd();
    }
    std::vector<UnwrittenChanges> unwritten;
    if (keptCount.load() == 0) {
        return unwritten;
    }
    std::lock_guard<std::mutex> guard(keptMutex());
    auto& files = keptFiles();
    for (auto it = files.begin(); it != files.end();) {
        std::string why;
        const Written written = writeKept(it->first, it->second, why);
        if (written != Written::YES) {
            unwritten.push_back({it->first, why, written == Written::BUSY, changesOf(it->second), it->second.names});
        }
        if (written == Written::BUSY) {
            ++it;
            continue;
        }
        settle(it->second, written == Written::YES ? KeptState::WRITTEN : KeptState::DROPPED, why);
        it = files.erase(it);
    }
    keptCount.store(files.size());
    return unwritten;
}

std::vector<UnwrittenChanges> writeKeptChangesAtTheEnd(const std::vector<KeptWriter>& writers)
{
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(file_replace_detail::longestLockWait());
    std::vector<bool> done(writers.size(), false);
    // Failures other than a busy lock are said once: they would fail again the same way.
    std::vector<UnwrittenChanges> failed;
    std::chrono::milliseconds pause(1);
    bool waitSaid = false;
    for (;;) {
        std::vector<UnwrittenChanges> busy;
        for (UnwrittenChanges& left : writeKeptChanges(false)) {
            if (left.kept && keptChangesAreOnTheDisk(left.target)) {
                continue;
            }
            (left.kept ? busy : failed).push_back(std::move(left));
        }
        for (size_t i = 0; i < writers.size(); ++i) {
            UnwrittenChanges left;
            if (done[i] || writers[i](left)) {
                done[i] = true;
                continue;
            }
            done[i] = !left.kept;
            (left.kept ? busy : failed).push_back(std::move(left));
        }
        const auto now = std::chrono::steady_clock::now();
        if (busy.empty() || now >= end) {
            failed.insert(failed.end(), std::make_move_iterator(busy.begin()), std::make_move_iterator(busy.end()));
            return failed;
        }
        if (!waitSaid) {
            // The one pause of the end that is not its own: said, so that it is not taken for a hang.
            std::string names;
            for (const UnwrittenChanges& left : busy) {
                names += (names.empty() ? "" : ", ") + left.target;
            }
            log("waiting up to %d ms for another process to let go of the lock of %s", file_replace_detail::longestLockWait(),
                names.c_str());
            waitSaid = true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace lyra

// Changes of a writable-directory file that is read, changed and replaced under its lock
// (FileReplace.h), kept when the lock cannot be had.
//
// A change never waits for another process to let go of the file's lock: the frame it is made
// in goes on (a holder that is stopped or hung keeps it for ever). A change made while the lock
// is busy is not lost: it is kept in memory, after the ones kept before it, and the file's kept
// changes are applied in order, to the file read afresh under its lock, at the next change of
// that file, at every frame of the director and at the orderly end of the run (the director's
// end, where the user defaults write theirs), which alone waits, once for all the files held
// back together, within one bound. A read through readChangedFile answers the file with this
// process's kept changes applied, so a process sees its own writes. Each change is applied to
// the file once: the kept list is emptied only by the replace that wrote it.
//
// The kept changes of a file grow with what was changed, never with time: a retry
// (retryKeptChanges, the frames' and the end's) tries what is kept and adds nothing, and a change
// that replaces the file whole lets go of the edits before it (it holds their count). Whoever
// must know what became of a change it made (a purchase told only once it is on the disk) holds
// its ticket: kept, written, or dropped for a failure that is not a busy lock.
//
// Any thread; the edits run under this module's own mutex and must not call back into it.
#pragma once

#include "platform/FileReplace.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lyra {

// Changes the file's bytes as read (`exists` false: there is no file, and no bytes); clearing
// `exists` removes the file. Called again for every attempt and every read of the file, each
// time with the contents of that moment, so it must only depend on them.
using FileEdit = std::function<void(std::string& bytes, bool& exists)>;

// What an edit needs of the file as it is, and what a file that cannot be read (something
// else than a regular file at its name, no permission) does to it.
enum class EditReads
{
    CONTENTS,         // its contents: one that cannot be read is left as it is
    CONTENTS_OR_NONE, // its contents: one that cannot be read counts as no file, and is replaced
    NOTHING,          // nothing: the edit replaces (or removes) the file whole
};

// What a change stands for, as the end of the run counts what it could not write: how many
// changes its maker made in it (a store of entries: the entries it changed), and the names of
// those whose loss is said by name (a purchase).
struct ChangeNote
{
    size_t changes = 1;
    std::vector<std::string> names;
};

enum class KeptState
{
    KEPT,    // waiting for another process to let go of the file's lock
    WRITTEN, // on the disk, with the file's other kept changes (or the file held it already)
    DROPPED, // a failure that is not a busy lock dropped the file's kept changes
};

// What became of one kept change, shared by this module and the change's maker.
struct KeptFate;
using KeptTicket = std::shared_ptr<KeptFate>;

// The state of the kept change `ticket` names (WRITTEN for none), and why it was dropped.
KeptState keptStateOf(const KeptTicket& ticket, std::string* reason = nullptr);

// Applies `edit` (after any kept change of the target) to the target read afresh under its
// lock, and replaces it (mode as FileLock::replace takes it) or removes it. True when written;
// false with why in `reason` when it could not be. When another process holds the lock, the
// change is kept at once, as the header says (`kept` says so); any other failure (the file
// or its lock cannot be read or written) would fail again the same way, and the target's
// changes are dropped, for the caller to say so.
bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode = FileLock::kKeepMode,
                std::string* reason = nullptr, bool* kept = nullptr);
// The same, counted and named as `note` says; `ticket` (if given) follows the change: KEPT
// while it is, or what became of it at once.
bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode, std::string* reason, bool* kept,
                const ChangeNote& note, KeptTicket* ticket);

// Tries the target's kept changes again, without waiting for its lock and adding none: KEPT while
// another process holds the lock, WRITTEN once they are on the disk (or when none are kept),
// DROPPED, with why in `reason`, for any other failure.
KeptState retryKeptChanges(const std::string& target, std::string* reason = nullptr);

// Replaces the target with `bytes`, for a writer with nothing to read first: through
// replaceFile (no lock, no lock file, where unnamed temporaries can be made), unless changes of
// the target are kept, which this one then follows under the lock as changeFile does. Kept as
// changeFile keeps a change when the lock was busy.
bool replaceFileKeeping(const std::string& target, const std::string& bytes, int mode = FileLock::kKeepMode,
                        std::string* reason = nullptr, bool* kept = nullptr);

// The target's bytes as this process sees them: the file as it is (read without its lock, as
// it is only ever replaced whole) with this process's kept changes applied. False, saying why,
// when the file cannot be read; the kept changes are then applied to no file.
bool readChangedFile(const std::string& target, std::string& bytes, bool& exists, std::string* reason = nullptr);

// Whether changes of the target are kept, not yet written.
bool hasKeptChanges(const std::string& target);

struct UnwrittenChanges
{
    std::string target;
    std::string reason;
    bool kept = false;  // false: dropped, for a failure that is not a busy lock
    size_t changes = 0; // how many changes (values, for a store of values) were not written
    std::vector<std::string> names; // those of them named by their maker (ChangeNote), in order
};

// ": " and the names of the unwritten changes, ", " between them; "" when none is named. For the
// end of a line that says what was lost.
std::string namedChanges(const UnwrittenChanges& left);

// Writes every kept change without waiting for a busy lock (`wait` false: the frames' retry),
// or as the end of the run does (`wait`: writeKeptChangesAtTheEnd with no other writer).
// Returns the targets whose changes could not be written, each with why.
std::vector<UnwrittenChanges> writeKeptChanges(bool wait);

// A writer that keeps its changes itself (the user defaults): true once nothing of it is left
// unwritten, or false with what was not written in `left` (`kept` true: its lock was busy, and
// it is tried again). Never waits for a lock.
using KeptWriter = std::function<bool(UnwrittenChanges& left)>;

// The orderly end of the run: writes every kept change and calls every writer, then tries all
// those still held back by another process's lock again, together, until they are written or
// one bound has passed (FileLock::kLongestWaitMs from the first try, however many files wait).
// A file whose kept changes leave it as it is now holds them already: it is no loss, and
// nobody waits for it. Returns everything that could not be written, each file once.
std::vector<UnwrittenChanges> writeKeptChangesAtTheEnd(const std::vector<KeptWriter>& writers = {});

} // namespace lyra

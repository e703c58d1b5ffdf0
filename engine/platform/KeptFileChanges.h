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
// Any thread; the edits run under this module's own mutex and must not call back into it.
#pragma once

#include "platform/FileReplace.h"

#include <functional>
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

// Applies `edit` (after any kept change of the target) to the target read afresh under its
// lock, and replaces it (mode as FileLock::replace takes it) or removes it. True when written;
// false with why in `reason` when it could not be. When another process holds the lock, the
// change is kept at once, as the header says (`kept` says so); any other failure (the file
// or its lock cannot be read or written) would fail again the same way, and the target's
// changes are dropped, for the caller to say so.
bool changeFile(const std::string& target, FileEdit edit, EditReads reads, int mode = FileLock::kKeepMode,
                std::string* reason = nullptr, bool* kept = nullptr);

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
};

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

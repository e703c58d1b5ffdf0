// Changes of a writable-directory file that is read, changed and replaced under its lock
// (FileReplace.h), kept when the lock cannot be had.
//
// A FileLock waits for another process only so long (FileLock::kLongestWaitMs): a holder that
// is stopped or hung keeps it for ever. A change made meanwhile is not lost: it is kept in
// memory, after the ones kept before it, and the file's kept changes are applied in order, to
// the file read afresh under its lock, at the next change of that file, at every frame of the
// director (without waiting) and at the orderly end of the run (the director's end, where the
// user defaults write theirs). A read through readChangedFile answers the file with this
// process's kept changes applied, so a process sees its own writes. Each change is applied to
// the file once: the kept list is emptied only by the replace that wrote it.
//
// Any thread; the edits run under this module's own mutex and must not call back into it.
#pragma once

#include "platform/FileReplace.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lyra {

// Changes the file's bytes as read (`exists` false: there is no file, and no bytes); clearing
// `exists` removes the file. Called again for every attempt and every read of the file, each
// time with the contents of that moment, so it must only depend on them.
using FileEdit = std::function<void(std::string& bytes, bool& exists)>;

// Applies `edit` (after any kept change of the target) to the target read afresh under its
// lock, and replaces it (mode as FileLock::replace takes it) or removes it. True when written;
// false with why in `reason` when it could not be: the lock was busy, or the file could not be
// read or written. The change is then kept, as the header says (`kept` says so).
bool changeFile(const std::string& target, FileEdit edit, int mode = FileLock::kKeepMode,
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

// Writes every kept change: without waiting for a busy lock (`wait` false: the frames'
// retry), or waiting for it up to the bound (the end of the run). Returns the targets whose
// changes are still kept, each with why.
std::vector<std::pair<std::string, std::string>> writeKeptChanges(bool wait);

} // namespace lyra

// The system calls behind the tool's files: opening, creating without clobbering, files with no
// name yet or deleted on closing, syncing, and moving a finished file into place in one step.
// Paths are UTF-8 (host/utf8_path.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens `path` for binary reading; null with errno set when that is impossible.
std::FILE* OpenFileForReading(const std::string& path);

// Creates `path` for binary writing (and reading back what was written: a writer may fix up
// its header at the end), failing if it already exists; null with errno set (EEXIST
// when the name is taken) when that is impossible. The file can be removed while it is open,
// so an interruption can take it away on every system.
std::FILE* CreateNewFile(const std::string& path);

// Has `file`, made by CreateNewFile, deleted by the system when it is closed, or no longer
// (`remove` false), so that a process killed outright leaves no half-written file. On Windows
// only, where nothing else would remove it; natively true and nothing done. False with errno
// set when the system cannot.
bool DeleteWhenClosed(std::FILE* file, bool remove);

// Creates `path` for reading and writing, failing if it already exists, as a scratch file that
// is gone once closed, whatever ends the process (natively its name is removed at once, on
// Windows it is deleted on closing); null with errno set when that is impossible.
std::FILE* CreateScratchFile(const std::string& path);

// Writes `file`'s buffered bytes and waits until the system has them on the disk; false with
// errno set when either fails.
bool SyncFile(std::FILE* file);
// Waits until what has reached the system from `file` (its stream buffer left aside) is on the
// disk; false with errno set when that fails. Safe on another thread than the one writing.
bool SyncWrittenBytes(std::FILE* file);

// Creates a file in `directory` that has no name yet, for binary reading and writing, and is
// gone with the process however it ends unless NameFinishedFile names it: natively O_TMPFILE,
// where the file system has it. Null where that cannot be (always on Windows): the caller then
// makes a named file.
std::FILE* CreateUnnamedFile(const std::string& directory);

enum class MoveResult { Moved, TargetExists, Failed };
// Renames the closed file `from` to `to` in the same directory in one step: over an existing
// `to` only when `replace` (TargetExists otherwise, nothing moved, whenever `to` appeared),
// and durably: the directory entry is on the disk when it returns. Failed with the system's
// words in `cause`.
MoveResult MoveFinishedFile(const std::string& from, const std::string& to, bool replace,
                            std::string* cause);

// Names a file made by CreateUnnamedFile, still open, `to`, in one step, never over an
// existing file (TargetExists, with errno EEXIST); Failed with the system's words in `cause`
// and errno set. With `durably`, the name is on the disk when it returns; a name that a later
// move replaces needs not be. Only the native build has such files.
MoveResult NameFinishedFile(std::FILE* file, const std::string& to, bool durably,
                            std::string* cause);

// The words for a full file system, as every writer's failure then ends.
constexpr char kNoSpaceLeft[] = "no space left on device";
// Less room than this is none: a cluster or two, which a writer's next block does not fit.
constexpr uint64_t kFullBelowBytes = 64 << 10;
// Whether the file system holding `directory` has (as good as) no room left for anyone, as a
// writer that has just failed there meets it: its own unfinished file still holds what it
// took. False when the system cannot tell.
bool FileSystemIsFull(const std::string& directory);

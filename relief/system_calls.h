// The few system calls the command-line host needs that the standard library lacks. Paths are
// UTF-8 (host/utf8_path.h).
#pragma once

#include <cstdio>
#include <string>

// Whether the process's standard error is a terminal (so a progress bar can be drawn).
bool StderrIsTerminal();
// How many columns wide the terminal on standard error is now; 0 when it does not say.
int StderrColumns();

// Opens `path` for binary reading; null with errno set when that is impossible.
std::FILE* OpenFileForReading(const std::string& path);

// Creates `path` for binary writing (and reading back what was written: a writer may fix up
// its header at the end), failing if it already exists; null with errno set (EEXIST
// when the name is taken) when that is impossible. The file can be removed while it is open,
// so an interruption can take it away on every system.
std::FILE* CreateNewFile(const std::string& path);

// Writes `file`'s buffered bytes and waits until the system has them on the disk; false with
// errno set when either fails.
bool SyncFile(std::FILE* file);

enum class MoveResult { Moved, TargetExists, Failed };
// Renames the closed file `from` to `to` in the same directory in one step: over an existing
// `to` only when `replace` (TargetExists otherwise, nothing moved, whenever `to` appeared),
// and durably: the directory entry is on the disk when it returns. Failed with the system's
// words in `cause`.
MoveResult MoveFinishedFile(const std::string& from, const std::string& to, bool replace,
                            std::string* cause);

// Whether this system can show the plug-in's own options dialog.
bool SystemShowsDialogs();

// Whether the file system takes names that differ only in case for the same file.
bool FileNamesIgnoreCase();

// Standard input and output carry bytes as they are (no line-end translation).
void UseBinaryStandardStreams();

// A write to a pipe whose reader has gone fails with EPIPE instead of ending the process, so
// the run can say so.
void ReportBrokenPipes();

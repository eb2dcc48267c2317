// The few system calls the command-line host needs that the standard library lacks.
#pragma once

#include <cstdio>
#include <string>

// Whether the process's standard error is a terminal (so a progress bar can be drawn).
bool StderrIsTerminal();

// Creates `path` for binary writing, failing if it already exists; null with errno set when
// that is impossible.
std::FILE* CreateNewFile(const std::string& path);

// Whether this system can show the plug-in's own options dialog.
bool SystemShowsDialogs();

// Whether the file system takes names that differ only in case for the same file.
bool FileNamesIgnoreCase();

// Standard input and output carry bytes as they are (no line-end translation).
void UseBinaryStandardStreams();

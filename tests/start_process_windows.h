// Starting child processes from the Windows test programs.
#pragma once

#include <windows.h>

#include <string>

// One argument as the C runtime's command-line parser reads it back.
std::string QuotedArgument(const std::string& argument);

// CreateProcessA with the command line given, tried a few times: under Wine a start now and
// then fails with an internal error while a fresh prefix is still settling.
BOOL StartProcess(const char* application, std::string commandLine, BOOL inheritHandles,
                  STARTUPINFOA* startup, PROCESS_INFORMATION* process);

// Starting child processes from the Windows test programs.
#pragma once

#include <windows.h>

#include <string>

// One argument as the C runtime's command-line parser reads it back.
std::string QuotedArgument(const std::string& argument);

// CreateProcessW with the command line given (UTF-8, as every string here), in
// `workingDirectory` when given, tried a few times: under Wine a start now and then fails
// with an internal error while a fresh prefix is still settling. An empty `application`
// leaves finding the program to the command line.
BOOL StartProcess(const std::string& application, const std::string& commandLine,
                  BOOL inheritHandles, STARTUPINFOW* startup, PROCESS_INFORMATION* process,
                  const std::string& workingDirectory = "");

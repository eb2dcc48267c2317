// Scratch files in the system's temporary folder, for bytes the tool keeps on the disk for a
// while: standard input's copy, a picture bound for standard output, rows held to turn a
// picture upright. Each is gone once closed, however the process ends, killed outright too.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

// A fresh scratch file ".relief-XXXXXX.tmp" (random), open for reading and writing; null with
// the cause in `error` when none can be made.
std::FILE* OpenScratchFile(std::string* error);

// A file ".relief-XXXXXX.tmp" under a random name that is free in `directory`, made by `create`
// (CreateNewFile or CreateScratchFile, or one that names a file already open), its path in
// `path`; null with errno set when `create` fails for another reason than a name taken, or no
// name is free.
std::FILE* CreateUnderFreshName(const std::filesystem::path& directory,
                                const std::function<std::FILE*(const std::string& path)>& create,
                                std::string* path);

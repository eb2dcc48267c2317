// Scratch files in the system's temporary folder, for bytes the tool keeps on the disk for a
// while: standard input's copy, a picture bound for standard output, rows held to turn a
// picture upright. Each is gone once closed, however the process ends, killed outright too.
#pragma once

#include <cstdio>
#include <string>

// A fresh scratch file ".relief-XXXXXX.tmp" (random), open for reading and writing; null with
// the cause in `error` when none can be made.
std::FILE* OpenScratchFile(std::string* error);

// What relief checks of a file's own bytes before WIC's decoders see it, where damage would send
// Wine's decoders into a loop, a fault or a huge allocation, or where they decode the whole
// picture while opening it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The size a PNG's or a JPEG's header states. Wine's decoders of both decode the whole picture
// while they open the file, so the limits are checked against the header first. The file is
// left at its start.
bool HeaderSize(std::FILE* file, uint32_t* width, uint32_t* height);

// What the file's own bytes say before WIC sees them: damage that sends Wine's decoders into a
// loop, a fault or a huge allocation. True when the file may go on to WIC; the file is left
// at its start.
bool FileMayGoToWic(std::FILE* file, std::string* error);

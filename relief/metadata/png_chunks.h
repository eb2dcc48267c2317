// A look at a PNG's chunks before a decoder sees them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

enum class PixelChunks { Checked, Streamed };

// Whether every chunk of the PNG in `file` (of `size` bytes, its signature first) up to IEND
// fits in the file. Decoders take memory for the length a chunk states before they find the
// file shorter, so a few bytes stating a chunk of gigabytes would cost that much. A decoder
// that streams the pixel data (IDAT) as it comes has its rows read up to where the file ends,
// so that cut is left to it. Leaves the file at its start.
bool PngChunksFit(std::FILE* file, int64_t size, PixelChunks pixels);

// The data of the first eXIf chunk of the PNG in `file` (of `size` bytes), before the pixels
// or after them, where some writers put it; empty when there is none, or it is larger than
// any EXIF a reader takes. Leaves the file at its start.
std::vector<uint8_t> PngExifChunk(std::FILE* file, int64_t size);

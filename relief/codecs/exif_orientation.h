// The orientation an EXIF block records, read with bounds checks on every offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The orientation (1 to 8) in `exif`, an EXIF block: a TIFF header and its first IFD, behind
// "Exif\0\0" as JPEG's APP1 has it or not as PNG and WebP have it; 1 when there is none or
// the block is damaged.
int32_t ExifOrientation(const uint8_t* exif, size_t size);

// The orientation the picture in `file` stores in its own EXIF bytes, for readers whose
// library does not hand them over: a JPEG's APP1, a PNG's eXIf chunk, a WebP's EXIF chunk or a
// TIFF's first IFD, found by walking the file from its start (and left there). 1 when there
// is none, or the file is none of these.
int32_t FileExifOrientation(std::FILE* file);

// The orientation an EXIF block records, read with bounds checks on every offset.
#pragma once

#include <cstddef>
#include <cstdint>

// The orientation (1 to 8) in `exif`, an EXIF block: a TIFF header and its first IFD, behind
// "Exif\0\0" as JPEG's APP1 has it or not as PNG and WebP have it; 1 when there is none or
// the block is damaged.
int32_t ExifOrientation(const uint8_t* exif, size_t size);

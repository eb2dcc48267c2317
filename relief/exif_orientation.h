// The orientation an EXIF block records, read with bounds checks on every offset.
#pragma once

#include <cstddef>
#include <cstdint>

// The orientation (1 to 8) in `tiff`, a TIFF header and its first IFD as EXIF stores them
// (the APP1 payload after "Exif\0\0"); 1 when there is none or the block is damaged.
int32_t ExifOrientation(const uint8_t* tiff, size_t size);

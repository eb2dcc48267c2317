// The orientation an EXIF block records, read with bounds checks on every offset, and the
// block's TIFF layout that the other EXIF code walks the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// An EXIF block's TIFF structure: its bytes (behind any "Exif\0\0"), their byte order and the
// offset of the first IFD. Every read checks its offset against `size`.
struct ExifTiff {
  uint8_t* data = nullptr;
  size_t size = 0;
  bool bigEndian = false;
  uint32_t firstIfd = 0;

  uint16_t Read16(size_t at) const {
    return bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                     : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
  }
  uint32_t Read32(size_t at) const {
    return bigEndian ? static_cast<uint32_t>(Read16(at)) << 16 | Read16(at + 2)
                     : static_cast<uint32_t>(Read16(at + 2)) << 16 | Read16(at);
  }
  void Write16(size_t at, uint16_t value) {
    data[at + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
    data[at + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(value);
  }
  void Write32(size_t at, uint32_t value) {
    Write16(at + (bigEndian ? 0 : 2), static_cast<uint16_t>(value >> 16));
    Write16(at + (bigEndian ? 2 : 0), static_cast<uint16_t>(value));
  }
};

// How many bytes JPEG's APP1 puts before the TIFF header.
constexpr size_t kExifHeaderSize = 6;
// Whether `exif` starts with "Exif\0\0", as JPEG's APP1 has it (and some writers' PNG and WebP).
bool HasExifHeader(const uint8_t* exif, size_t size);
// The TIFF structure of `exif`, with or without "Exif\0\0"; false when there is no valid
// header. `exif` is written only through ExifTiff's Write calls.
bool OpenExifTiff(uint8_t* exif, size_t size, ExifTiff* tiff);

// The orientation (1 to 8) in `exif`, an EXIF block: a TIFF header and its first IFD, behind
// "Exif\0\0" as JPEG's APP1 has it or not as PNG and WebP have it; 1 when there is none or
// the block is damaged.
int32_t ExifOrientation(const uint8_t* exif, size_t size);

// The orientation the picture in `file` stores in its own EXIF bytes, for readers whose
// library does not hand them over: a JPEG's APP1, a PNG's eXIf chunk, a WebP's EXIF chunk or a
// TIFF's first IFD, found by walking the file from its start (and left there). 1 when there
// is none, or the file is none of these.
int32_t FileExifOrientation(std::FILE* file);

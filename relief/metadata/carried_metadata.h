// What a picture's EXIF and XMP become on their way into the filtered picture, which may have
// been turned upright: they keep describing the camera, the time and the place, and are made
// true about the rows that now follow them. Every offset into an EXIF block is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// `exif` (with or without "Exif\0\0") for a picture of `width` x `height` whose rows stand in
// `orientation`: Orientation set to it, PixelXDimension and PixelYDimension to the size, and
// the thumbnail's IFD unlinked and its bytes dropped, since it no longer shows the picture.
// Returned without "Exif\0\0"; empty when the block is damaged (no header or first IFD).
std::vector<uint8_t> CarriedExif(const std::vector<uint8_t>& exif, int32_t orientation,
                                 int32_t width, int32_t height);

// `xmp` with the same three properties (tiff:Orientation, exif:PixelXDimension and
// exif:PixelYDimension) set wherever it states them.
std::string CarriedXmp(std::string xmp, int32_t orientation, int32_t width, int32_t height);

// The resolution `exif`'s first IFD gives, in pixels per inch; false when it gives none.
bool ExifResolution(const uint8_t* exif, size_t size, double* x, double* y);

// TIFF keeps EXIF as IFDs of the file itself: these move them between such a file and a block.
constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;

// One IFD entry, its value's bytes in the byte order of the file or block it came from.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
};

// Reads `size` bytes at `offset` of a file or block into `bytes`; false where it has none.
using ExifSource = std::function<bool(uint64_t offset, size_t size, uint8_t* bytes)>;

// The entries of the IFD at `offset` in `source`, values of a known type included; entries
// whose values `source` does not hold, or that point at further IFDs, are left out.
std::vector<IfdEntry> ReadIfdEntries(const ExifSource& source, bool bigEndian, uint64_t offset);

// Whether `exif` (a valid block) is big-endian, and the entries of its first IFD
// (`pointerTag` 0) or of the sub-IFD IFD0's entry `pointerTag` points at.
bool ExifBigEndian(const std::vector<uint8_t>& exif);
std::vector<IfdEntry> ExifIfdEntries(const std::vector<uint8_t>& exif, uint16_t pointerTag);

// `entries` (in tag order) as an IFD that stands at offset `at`, each value that does not fit
// in its entry behind the table, and no next IFD.
std::vector<uint8_t> LayOutIfd(const std::vector<IfdEntry>& entries, uint32_t at, bool bigEndian);

// An EXIF block of `first` (IFD0's entries) and the EXIF and GPS IFDs' entries, either of them
// left out when empty.
std::vector<uint8_t> BuildExif(std::vector<IfdEntry> first, const std::vector<IfdEntry>& exif,
                               const std::vector<IfdEntry>& gps, bool bigEndian);

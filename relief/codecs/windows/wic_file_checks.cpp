/*
 * Reads a picture's leading bytes straight from the C stream, to learn its stated size and to spot
 * damage before a decoder opens it. HeaderSize takes a PNG's size from fixed offsets and finds a
 * JPEG's by walking its markers. FileMayGoToWic follows a TIFF's directory chain or has a PNG's
 * chunk lengths checked, and lets other formats through. Both move the stream's position and seek
 * back to the start before returning.
 */
#include "relief/codecs/windows/wic_file_checks.h"

#include <cstring>
#include <set>

#include "relief/codecs/file_stream.h"
#include "relief/codecs/format_table.h"
#include "relief/metadata/png_chunks.h"

namespace {

// The size in a JPEG's frame header, the markers walked from just after SOI.
bool JpegFrameSize(std::FILE* file, uint32_t* width, uint32_t* height) {
  uint8_t marker[4];
  while (std::fread(marker, 1, sizeof marker, file) == sizeof marker && marker[0] == 0xff) {
    const uint8_t kind = marker[1];
    // C4, C8 and CC lie inside the range of frame markers but don't start a frame, so they are
    // skipped like other segments.
    if (kind >= 0xc0 && kind <= 0xcf && kind != 0xc4 && kind != 0xc8 && kind != 0xcc) {
      uint8_t frame[5];
      if (std::fread(frame, 1, sizeof frame, file) != sizeof frame) return false;
      *height = Be16(frame + 1);
      *width = Be16(frame + 3);
      return true;
    }
    const uint32_t length = Be16(marker + 2);
    // The length counts its own two bytes, already read: 16 means 14 more to skip, and under 2
    // would step backwards. Scan data follows DA, so the walk stops there.
    if (kind == 0xda || length < 2 || !SeekFile(file, TellFile(file) + length - 2)) return false;
  }
  return false;
}

uint64_t FileNumber(const uint8_t* bytes, int count, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[bigEndian ? i : count - 1 - i];
  return value;
}

// Whether the chain of IFDs of the TIFF (or BigTIFF) in `file` comes back on itself, which
// sends some decoders round for ever or into a fault. Only the chain is walked: each IFD's
// entry count, then its next offset.
bool TiffDirectoriesLoop(std::FILE* file) {
  // Bounds the time and the set's memory; a longer chain counts as a loop even without a repeat.
  constexpr int kMostDirectories = 65536;
  uint8_t head[16];
  if (!ReadAt(file, 0, head, 8)) return false;
  const bool bigEndian = head[0] == 'M';
  const bool big = FileNumber(head + 2, 2, bigEndian) == 43;
  if (big && !ReadAt(file, 0, head, 16)) return false;
  const int offsetBytes = big ? 8 : 4;
  const int countBytes = big ? 8 : 2;
  const int entryBytes = big ? 20 : 12;
  uint64_t ifd = FileNumber(head + (big ? 8 : 4), offsetBytes, bigEndian);
  std::set<uint64_t> seen;
  while (ifd != 0) {
    if (!seen.insert(ifd).second || seen.size() > kMostDirectories) return true;
    uint8_t field[8];
    // With this limit and the one on entries, the sum for `next` can't overflow. An unreadable
    // directory ends the chain, which isn't a loop.
    if (ifd > INT64_MAX / 2 || !ReadAt(file, static_cast<int64_t>(ifd), field, countBytes)) {
      return false;
    }
    const uint64_t entries = FileNumber(field, countBytes, bigEndian);
    if (entries > UINT32_MAX) return false;
    // A classic IFD at 8 with 3 entries has its next offset at 8 + 2 + 36 = 46.
    const uint64_t next = ifd + countBytes + entries * entryBytes;
    if (!ReadAt(file, static_cast<int64_t>(next), field, offsetBytes)) return false;
    ifd = FileNumber(field, offsetBytes, bigEndian);
  }
  return false;
}

}  // namespace

bool HeaderSize(std::FILE* file, uint32_t* width, uint32_t* height) {
  uint8_t head[24];
  const size_t got = SeekFile(file, 0) ? std::fread(head, 1, sizeof head, file) : 0;
  bool found = false;
  if (got == sizeof head && FormatRowOf(ImageFormat::Png).sniff(head, got) &&
      std::memcmp(head + 12, "IHDR", 4) == 0) {
    *width = Be32(head + 16);
    *height = Be32(head + 20);
    found = true;
  } else if (FormatRowOf(ImageFormat::Jpeg).sniff(head, got)) {
    found = SeekFile(file, 2) && JpegFrameSize(file, width, height);
  }
  SeekFile(file, 0);
  return found;
}

bool FileMayGoToWic(std::FILE* file, std::string* error) {
  uint8_t head[8] = {};
  const int64_t size = FileSize(file);
  // A file under 8 bytes fails this read and passes, with `error` untouched.
  const bool read = ReadAt(file, 0, head, sizeof head);
  bool fits = true;
  if (read && FormatRowOf(ImageFormat::Tiff).sniff(head, sizeof head)) {
    if (TiffDirectoriesLoop(file)) {
      *error = "damaged: the TIFF's chain of directories comes round in a loop";
      fits = false;
    }
  } else if (read && size > 0 && FormatRowOf(ImageFormat::Png).sniff(head, sizeof head) &&
             !PngChunksFit(file, size, PixelChunks::Checked)) {
    *error = "cut short: a PNG chunk is longer than the rest of the file";
    fits = false;
  }
  SeekFile(file, 0);
  return fits;
}

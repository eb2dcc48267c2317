// BMP: OS/2 and Windows headers (core, info, V2 to V5) at 1, 4, 8, 16, 24 and 32 bits,
// plain, with bit-field masks or run-length coded, read a row at a time by seeking to each row;
// 24-bit, and 32-bit with an alpha mask in a V5 header, written the same way.
#include <algorithm>
#include <cstring>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/file_stream.h"

namespace {

constexpr int64_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kOs2HeaderBytes = 64;
constexpr uint32_t kV5HeaderBytes = 124;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;
constexpr uint32_t kEmbeddedProfile = 0x4d424544;  // 'MBED'
constexpr uint32_t kSrgb = 0x73524742;             // 'sRGB'

// One colour field of a pixel: where it lies and how to widen it to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Narrower fields repeat their bits to fill 8, as most readers widen them.
  uint8_t From(uint32_t pixel) const {
    const uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    if (bits == 0) return 0;
    uint32_t wide = 0;
    int filled = 0;
    for (; filled < 8; filled += bits) wide = (wide << bits) | value;
    return static_cast<uint8_t>(wide >> (filled - 8));
  }
};

// False for a mask whose bits are not one unbroken run.
bool FieldFromMask(uint32_t mask, Field* field) {
  field->mask = mask;
  field->shift = 0;
  field->bits = 0;
  if (mask == 0) return true;
  while (((mask >> field->shift) & 1) == 0) ++field->shift;
  const uint64_t run = uint64_t{mask >> field->shift} + 1;
  if ((run & (run - 1)) != 0) return false;
  while ((uint64_t{1} << field->bits) < run) ++field->bits;
  return true;
}

// Where a picture's pixels lie and how they are stored.
struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;
  bool topFirst = false;
  int bits = 0;
  uint32_t compression = kRgb;
  int64_t pixels = 0;  // offset of the first stored row
  int64_t stride = 0;  // bytes a stored row, padding included (uncompressed only)

  bool RunLength() const { return compression == kRle8 || compression == kRle4; }
};

// Pixel i of a run-length code's byte, in RLE4 where each byte holds two.
uint8_t RunIndex(const BmpLayout& layout, uint8_t byte, int i) {
  if (layout.compression == kRle8) return byte;
  return i % 2 == 0 ? byte >> 4 : byte & 15;
}

class BmpReader : public RowReader {
 public:
  BmpReader(std::FILE* file, const BmpLayout& layout, std::vector<uint8_t> palette,
            const Field* fields, int channels)
      : file_(file),
        layout_(layout),
        // Run-length rows are decoded to one index a byte.
        storedBits_(layout.RunLength() ? 8 : layout.bits),
        palette_(std::move(palette)),
        stored_(static_cast<size_t>((int64_t{layout.width} * storedBits_ + 7) / 8)),
        skipped_(layout.RunLength() ? static_cast<size_t>(layout.width) : 0) {
    info_.width = layout.width;
    info_.height = layout.height;
    info_.channels = channels;
    for (int i = 0; i < 4; ++i) fields_[i] = fields[i];
  }

  ImageInfo& MutableInfo() { return info_; }

  // Whether any pixel of a 32-bit picture without masks has a non-zero fourth byte: many
  // writers keep alpha there, others leave it zero for an opaque picture.
  bool AnyAlpha(bool* any, std::string* error) {
    *any = false;
    for (int32_t y = 0; y < info_.height && !*any; ++y) {
      if (!ReadStored(y, error)) return false;
      for (size_t x = 3; x < stored_.size(); x += 4) *any = *any || stored_[x] != 0;
    }
    return true;
  }

  // A run-length row can only be found by decoding all those stored before it: one pass
  // keeps where the codes of each row that has any begin, so rows can then be read in any
  // order. Rows a move or an early end skips have none; their pixels, like every pixel a code
  // skips, are left transparent (black where the output keeps no alpha), as other readers show
  // them.
  bool MarkRows(std::string* error) {
    if (!layout_.RunLength()) return true;
    RunStart start{0, 0, layout_.pixels};
    while (start.row < layout_.height) {
      runStarts_.push_back(start);
      RunStart next;
      if (!DecodeRunRow(start, nullptr, &next, error)) return false;
      if (next.row > start.row + 1) skips_ = true;
      start = next;
    }
    if (skips_) info_.channels = 4;
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (row_ >= info_.height) {
      *error = "a row past the picture's last one";
      return false;
    }
    if (!ReadStored(row_++, error)) return false;
    const int channels = info_.channels;
    const size_t width = static_cast<size_t>(info_.width);
    for (size_t x = 0; x < width; ++x) {
      uint8_t* pixel = row + x * channels;
      if (layout_.RunLength() && skipped_[x]) {
        std::memset(pixel, 0, static_cast<size_t>(channels));
      } else if (storedBits_ <= 8) {
        const int perByte = 8 / storedBits_;
        const int shift = 8 - storedBits_ * (1 + static_cast<int>(x % perByte));
        const size_t index = (stored_[x / perByte] >> shift) & ((1 << storedBits_) - 1);
        if (index * 3 >= palette_.size()) {
          *error = "damaged: a colour index outside the palette";
          return false;
        }
        std::memcpy(pixel, &palette_[index * 3], 3);
        if (channels == 4) pixel[3] = 255;
      } else if (storedBits_ == 24) {
        pixel[0] = stored_[3 * x + 2];
        pixel[1] = stored_[3 * x + 1];
        pixel[2] = stored_[3 * x];
      } else {
        const uint32_t value = storedBits_ == 16 ? Le16(&stored_[2 * x]) : Le32(&stored_[4 * x]);
        for (int c = 0; c < channels; ++c) pixel[c] = fields_[c].From(value);
      }
    }
    return true;
  }

 private:
  // Where a run-length row's codes begin: the stored row, and the column they start at.
  struct RunStart {
    int32_t row;
    int32_t x;
    int64_t at;
  };

  bool ReadStored(int32_t y, std::string* error) {
    const int64_t stored = layout_.topFirst ? y : info_.height - 1 - y;
    if (layout_.RunLength()) {
      const auto after =
          std::upper_bound(runStarts_.begin(), runStarts_.end(), stored,
                           [](int64_t row, const RunStart& start) { return row < start.row; });
      if (after == runStarts_.begin() || (after - 1)->row != stored) {
        std::fill(skipped_.begin(), skipped_.end(), uint8_t{1});
        return true;
      }
      RunStart next;
      return DecodeRunRow(*(after - 1), stored_.data(), &next, error);
    }
    return SeekForRead(file_, layout_.pixels + stored * layout_.stride, error) &&
           ReadExact(file_, stored_.data(), stored_.size(), error);
  }

  // Marks the pixels from `x` to the row's end skipped (when a row is being decoded).
  void Skip(int64_t from, int64_t to, bool decoding) {
    from = std::min<int64_t>(from, layout_.width);
    to = std::min<int64_t>(to, layout_.width);
    if (from >= to) return;
    skips_ = true;
    if (decoding) std::fill(skipped_.begin() + from, skipped_.begin() + to, uint8_t{1});
  }

  // The run-length codes of one row from `start` into `indices` (or past them when null), up
  // to its end of line, a move or the picture's end, and where the codes of the next row that
  // has any begin (past the last row after the picture's end). Codes past the row's last
  // pixel (some writers pad with them) are dropped.
  bool DecodeRunRow(const RunStart& start, uint8_t* indices, RunStart* next, std::string* error) {
    if (!SeekForRead(file_, start.at, error)) return false;
    const bool eight = layout_.compression == kRle8;
    const bool decoding = indices != nullptr;
    const int32_t width = layout_.width;
    if (decoding) std::fill(skipped_.begin(), skipped_.end(), uint8_t{0});
    int64_t x = start.x;
    Skip(0, x, decoding);
    *next = {start.row + 1, 0, 0};
    uint8_t code[2];
    uint8_t literal[256];
    for (;;) {
      if (x < width) {
        if (!ReadExact(file_, code, 2, error)) return false;
      } else if (std::fread(code, 1, 2, file_) != 2) {
        break;  // the last row may end with the file
      }
      if (code[0] > 0) {
        for (int i = 0; i < code[0] && x < width; ++i, ++x) {
          if (indices) indices[x] = RunIndex(layout_, code[1], i);
        }
      } else if (code[1] >= 3) {
        // Literal indices, padded to a 16-bit boundary.
        const int count = code[1];
        const size_t bytes = eight ? count : (count + 1) / 2;
        if (!ReadExact(file_, literal, (bytes + 1) & ~size_t{1}, error)) return false;
        for (int i = 0; i < count && x < width; ++i, ++x) {
          if (indices) indices[x] = RunIndex(layout_, literal[eight ? i : i / 2], i);
        }
      } else if (code[1] == 2) {
        // A move right and down.
        uint8_t move[2];
        if (!ReadExact(file_, move, 2, error)) return false;
        if (move[1] == 0) {
          Skip(x, x + move[0], decoding);
          x += move[0];
          continue;
        }
        Skip(x, width, decoding);
        *next = {start.row + move[1], static_cast<int32_t>(std::min<int64_t>(x + move[0], width)),
                 0};
        break;
      } else {
        Skip(x, width, decoding);
        // The picture's end skips every row after this one.
        if (code[1] == 1) *next = {layout_.height, 0, 0};
        break;
      }
    }
    next->at = TellFile(file_);
    return true;
  }

  std::FILE* file_;
  BmpLayout layout_;
  int storedBits_;
  std::vector<uint8_t> palette_;  // R, G, B for each entry
  Field fields_[4];               // R, G, B, A
  std::vector<uint8_t> stored_;
  std::vector<RunStart> runStarts_;
  std::vector<uint8_t> skipped_;  // 1 for each pixel of the row the codes skip
  bool skips_ = false;            // whether any pixel of the picture is skipped
  int32_t row_ = 0;
};

bool Refuse(const std::string& cause, std::string* error) {
  *error = cause;
  return false;
}

// The masks of a 16- or 32-bit picture: from the header or after it, or the layout's default.
bool ReadFields(std::FILE* file, const uint8_t* header, uint32_t headerBytes, int bits,
                uint32_t compression, Field* fields, std::string* error) {
  uint32_t masks[4] = {};
  if (compression == kRgb) {
    if (bits == 16) {
      masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
    } else {
      masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = 0xff000000;
    }
  } else if (headerBytes == kInfoHeaderBytes) {
    uint8_t after[16];
    const size_t count = compression == kAlphaBitFields ? 4 : 3;
    if (!ReadExact(file, after, 4 * count, error)) return false;
    for (size_t i = 0; i < count; ++i) masks[i] = Le32(after + 4 * i);
  } else {
    for (uint32_t i = 0; i < 4 && 40 + 4 * (i + 1) <= headerBytes; ++i) {
      masks[i] = Le32(header + 40 + 4 * i);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if ((bits == 16 && masks[i] > 0xffff) || !FieldFromMask(masks[i], &fields[i])) {
      return Refuse("damaged: BMP colour masks that are no runs of bits", error);
    }
  }
  return true;
}

class BmpWriter : public CountingRowWriter {
 public:
  BmpWriter(std::FILE* file, const ImageInfo& info)
      : CountingRowWriter(file, info),
        stride_((static_cast<int64_t>(info.width) * info.channels + 3) / 4 * 4),
        stored_(static_cast<size_t>(stride_)) {}

  // A 24-bit picture gets the plain info header; one with alpha or a colour profile the V5
  // header, whose alpha mask readers honour.
  bool Start(std::string* error) override {
    const bool v5 = info_.channels == 4 || !info_.iccProfile.empty();
    const uint32_t headerBytes = v5 ? kV5HeaderBytes : kInfoHeaderBytes;
    pixels_ = kFileHeaderBytes + headerBytes;
    const int64_t profileAt = pixels_ + stride_ * info_.height;
    const int64_t total = profileAt + static_cast<int64_t>(info_.iccProfile.size());
    if (total > UINT32_MAX) {
      *error = "too large for a BMP file";
      return false;
    }
    std::vector<uint8_t> header(static_cast<size_t>(pixels_), 0);
    uint8_t* p = header.data();
    p[0] = 'B';
    p[1] = 'M';
    PutLe32(p + 2, static_cast<uint32_t>(total));
    PutLe32(p + 10, static_cast<uint32_t>(pixels_));
    p += kFileHeaderBytes;
    PutLe32(p, headerBytes);
    PutLe32(p + 4, static_cast<uint32_t>(info_.width));
    PutLe32(p + 8, static_cast<uint32_t>(info_.height));
    PutLe16(p + 12, 1);
    PutLe16(p + 14, static_cast<uint32_t>(8 * info_.channels));
    PutLe32(p + 16, info_.channels == 4 ? kBitFields : kRgb);
    PutLe32(p + 20, static_cast<uint32_t>(stride_ * info_.height));
    // Without a resolution, 72 dots an inch, as most writers store.
    // A BMP's resolution is in metres; an aspect alone has no place in it.
    const bool physical = info_.xDpi > 0 && info_.yDpi > 0 && !info_.aspectOnly;
    PutLe32(p + 24, physical ? PixelsPerMetre(info_.xDpi) : 2835);
    PutLe32(p + 28, physical ? PixelsPerMetre(info_.yDpi) : 2835);
    if (v5) {
      if (info_.channels == 4) {
        PutLe32(p + 40, 0x00ff0000);
        PutLe32(p + 44, 0x0000ff00);
        PutLe32(p + 48, 0x000000ff);
        PutLe32(p + 52, 0xff000000);
      }
      if (info_.iccProfile.empty()) {
        PutLe32(p + 56, kSrgb);
      } else {
        PutLe32(p + 56, kEmbeddedProfile);
        PutLe32(p + 112, static_cast<uint32_t>(profileAt - kFileHeaderBytes));
        PutLe32(p + 116, static_cast<uint32_t>(info_.iccProfile.size()));
      }
      PutLe32(p + 108, 4);  // LCS_GM_IMAGES, the usual rendering intent
    }
    return WriteExact(file_, header.data(), header.size(), error) &&
           (info_.iccProfile.empty() ||
            (SeekForWrite(file_, profileAt, error) &&
             WriteExact(file_, info_.iccProfile.data(), info_.iccProfile.size(), error)));
  }

  // Rows come top first and are stored bottom first: each goes straight to its place.
  bool WriteRow(const uint8_t* row, std::string* error) override {
    const int64_t y = rows_.Taken();
    if (!rows_.Take(error)) return false;
    const size_t channels = static_cast<size_t>(info_.channels);
    for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
      const uint8_t* in = row + x * channels;
      uint8_t* out = &stored_[x * channels];
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (channels == 4) out[3] = in[3];
    }
    return SeekForWrite(file_, pixels_ + (info_.height - 1 - y) * stride_, error) &&
           WriteExact(file_, stored_.data(), stored_.size(), error);
  }

 private:
  int64_t stride_;
  int64_t pixels_ = 0;
  std::vector<uint8_t> stored_;
};

}  // namespace

std::unique_ptr<RowReader> OpenBmpReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  // From the start, wherever a sniff left the stream.
  if (!SeekForRead(file, 0, error)) return nullptr;
  uint8_t head[kFileHeaderBytes + kV5HeaderBytes] = {};
  if (!ReadExact(file, head, kFileHeaderBytes + 4, error)) return nullptr;
  if (head[0] != 'B' || head[1] != 'M') {
    *error = "not a BMP file";
    return nullptr;
  }
  const int64_t pixels = Le32(head + 10);
  const uint32_t headerBytes = Le32(head + kFileHeaderBytes);
  if (headerBytes != kCoreHeaderBytes && headerBytes != kInfoHeaderBytes && headerBytes != 52 &&
      headerBytes != 56 && headerBytes != kOs2HeaderBytes && headerBytes != 108 &&
      headerBytes != kV5HeaderBytes) {
    *error = "damaged: a BMP header of " + std::to_string(headerBytes) + " bytes";
    return nullptr;
  }
  uint8_t* header = head + kFileHeaderBytes;
  if (!ReadExact(file, header + 4, headerBytes - 4, error)) return nullptr;
  const bool core = headerBytes == kCoreHeaderBytes;
  const int64_t width = core ? Le16(header + 4) : static_cast<int32_t>(Le32(header + 4));
  const int64_t storedHeight = core ? Le16(header + 6) : static_cast<int32_t>(Le32(header + 8));
  const int bits = core ? Le16(header + 10) : Le16(header + 14);
  const uint32_t compression = core ? kRgb : Le32(header + 16);
  const uint32_t coloursUsed = core ? 0 : Le32(header + 32);
  const bool topFirst = storedHeight < 0;
  const int64_t height = topFirst ? -storedHeight : storedHeight;

  const bool masked = compression == kBitFields || compression == kAlphaBitFields;
  const bool runLength = compression == kRle8 || compression == kRle4;
  if ((compression != kRgb && !masked && !runLength) ||
      (masked && headerBytes == kOs2HeaderBytes)) {
    *error = "BMP compression " + std::to_string(compression) + " is not read";
    return nullptr;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "damaged: BMP pixels of " + std::to_string(bits) + " bits";
    return nullptr;
  }
  if (masked && bits != 16 && bits != 32) {
    *error = "damaged: BMP colour masks on pixels of " + std::to_string(bits) + " bits";
    return nullptr;
  }
  if (runLength && bits != (compression == kRle8 ? 8 : 4)) {
    *error = "damaged: BMP run-length coding on pixels of " + std::to_string(bits) + " bits";
    return nullptr;
  }
  if (!CheckPictureSize(width, height, limits, error)) return nullptr;

  Field fields[4];
  std::vector<uint8_t> palette;
  if (bits >= 16 && bits != 24 &&
      !ReadFields(file, header, headerBytes, bits, compression, fields, error)) {
    return nullptr;
  }
  // Masks must lie before the pixels. A palette may be cut off where the pixels start (some
  // writers store fewer entries than they say); indices into what is missing are refused.
  const int64_t tableAt = TellFile(file);
  if (pixels < tableAt) {
    *error = "damaged: BMP pixels that overlap its header";
    return nullptr;
  }
  if (bits <= 8) {
    const size_t entryBytes = core ? 3 : 4;
    const uint32_t most = uint32_t{1} << bits;
    const int64_t room = (pixels - tableAt) / static_cast<int64_t>(entryBytes);
    uint32_t entries = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
    if (room < entries) entries = static_cast<uint32_t>(room);
    std::vector<uint8_t> stored(entries * entryBytes);
    if (!ReadExact(file, stored.data(), stored.size(), error)) return nullptr;
    palette.resize(size_t{entries} * 3);
    for (size_t i = 0; i < entries; ++i) {
      for (size_t c = 0; c < 3; ++c) palette[3 * i + c] = stored[i * entryBytes + 2 - c];
    }
  }

  const int64_t length = FileLength(file, 0);
  if (length < 0) {
    *error = "cannot tell the file's length";
    return nullptr;
  }
  BmpLayout layout;
  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height);
  layout.topFirst = topFirst;
  layout.bits = bits;
  layout.compression = compression;
  layout.pixels = pixels;
  layout.stride = (width * bits + 31) / 32 * 4;
  // Uncompressed rows must all be in the file (the last may go without its padding); run-length
  // codes at least end the picture, and the pass over them finds the file too short otherwise.
  const int64_t storedBytes = runLength ? 2 : layout.stride * (height - 1) + (width * bits + 7) / 8;
  if (pixels + storedBytes > length) {
    *error = "cut short";
    return nullptr;
  }
  std::vector<uint8_t> profile;
  if (headerBytes == kV5HeaderBytes && Le32(header + 56) == kEmbeddedProfile) {
    const int64_t at = kFileHeaderBytes + Le32(header + 112);
    const int64_t size = Le32(header + 116);
    if (at + size > length) {
      *error = "cut short";
      return nullptr;
    }
    profile.resize(static_cast<size_t>(size));
    if (!SeekForRead(file, at, error) || !ReadExact(file, profile.data(), profile.size(), error)) {
      return nullptr;
    }
  }

  const bool alphaMasked = bits >= 16 && bits != 24 && compression != kRgb && fields[3].mask != 0;
  auto reader =
      std::make_unique<BmpReader>(file, layout, std::move(palette), fields, alphaMasked ? 4 : 3);
  reader->MutableInfo().iccProfile = std::move(profile);
  if (!core && Le32(header + 24) > 0 && Le32(header + 28) > 0) {
    reader->MutableInfo().xDpi = Le32(header + 24) * kMetresPerInch;
    reader->MutableInfo().yDpi = Le32(header + 28) * kMetresPerInch;
  }
  if (!reader->MarkRows(error)) return nullptr;
  if (bits == 32 && compression == kRgb) {
    bool any = false;
    if (!reader->AnyAlpha(&any, error)) return nullptr;
    reader->MutableInfo().channels = any ? 4 : 3;
  }
  return reader;
}

std::unique_ptr<RowWriter> OpenBmpWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error) {
  return StartWriter<BmpWriter>(file, info, error);
}

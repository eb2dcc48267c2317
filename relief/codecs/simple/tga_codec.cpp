// TGA: colour-mapped, true-colour and grey pictures, plain or run-length encoded, at 8, 15,
// 16, 24 and 32 bits, read a row at a time; run-length true colour written. TGA has no magic
// number, so the header is checked field by field before anything else is believed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/file_stream.h"

namespace {

constexpr size_t kHeaderBytes = kTgaHeaderBytes;
constexpr size_t kFooterBytes = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";
// Where the extension area keeps its "attributes type", which says what the alpha bits mean.
constexpr int64_t kAttributesTypeAt = 494;
constexpr int kMaxPacketPixels = 128;

struct TgaHeader {
  uint8_t idLength, colourMapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t pixelBits, descriptor;

  bool Mapped() const { return imageType == 1 || imageType == 9; }
  bool Grey() const { return imageType == 3 || imageType == 11; }
  bool Encoded() const { return imageType >= 9; }
  int AlphaBits() const { return descriptor & 0x0f; }
  bool RightToLeft() const { return (descriptor & 0x10) != 0; }
  bool TopFirst() const { return (descriptor & 0x20) != 0; }
  // The depth of the colours themselves: the map's entries for a colour-mapped picture.
  int ColourBits() const { return Mapped() ? mapEntryBits : pixelBits; }
};

TgaHeader ParseHeader(const uint8_t* p) {
  return {p[0], p[1],         p[2],         Le16(p + 3), Le16(p + 5),
          p[7], Le16(p + 12), Le16(p + 14), p[16],       p[17]};
}

bool IsColourDepth(int bits) {
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Whether the fields hold together as a TGA this reader takes; anything else is taken for
// some other kind of file.
bool HeaderMakesSense(const TgaHeader& h) {
  const int type = h.imageType & ~8;
  if (h.colourMapType > 1 || type < 1 || type > 3) return false;
  if ((h.descriptor & 0xc0) != 0 || h.AlphaBits() > 8) return false;
  if (h.colourMapType == 1) {
    if (!IsColourDepth(h.mapEntryBits) || h.mapLength == 0) return false;
    if (int{h.mapFirst} + int{h.mapLength} > 65536) return false;
  } else if (h.mapLength != 0 || (h.mapEntryBits != 0 && !IsColourDepth(h.mapEntryBits))) {
    return false;
  }
  if (h.Mapped()) return h.colourMapType == 1 && (h.pixelBits == 8 || h.pixelBits == 16);
  if (h.Grey()) return h.pixelBits == 8 || h.pixelBits == 16;
  return IsColourDepth(h.pixelBits);
}

// Whether the extension area, when the file has one, says the alpha bits hold no alpha.
bool ExtensionDeniesAlpha(std::FILE* file, int64_t length) {
  if (length < static_cast<int64_t>(kHeaderBytes + kFooterBytes)) return false;
  uint8_t footer[kFooterBytes];
  std::string ignored;
  if (!SeekFile(file, length - kFooterBytes) || !ReadExact(file, footer, sizeof footer, &ignored) ||
      std::memcmp(footer + 8, kFooterSignature, sizeof kFooterSignature) != 0) {
    return false;
  }
  const int64_t extension = Le32(footer);
  uint8_t attributesType = 0;
  if (extension == 0 || extension + kAttributesTypeAt >= length - int64_t{kFooterBytes} ||
      !SeekFile(file, extension + kAttributesTypeAt) ||
      !ReadExact(file, &attributesType, 1, &ignored)) {
    return false;
  }
  return attributesType < 3;
}

// Turns one stored colour of `bits` bits into R, G, B, A.
void ColourFromStored(const uint8_t* stored, int bits, bool grey, uint8_t* rgba) {
  if (grey) {
    std::memset(rgba, stored[0], 3);
    rgba[3] = bits == 16 ? stored[1] : 255;
  } else if (bits <= 16) {
    const uint16_t word = Le16(stored);
    const auto five = [](int v) { return static_cast<uint8_t>((v * 255 + 15) / 31); };
    rgba[0] = five((word >> 10) & 31);
    rgba[1] = five((word >> 5) & 31);
    rgba[2] = five(word & 31);
    rgba[3] = (word & 0x8000) ? 255 : 0;
  } else {
    rgba[0] = stored[2];
    rgba[1] = stored[1];
    rgba[2] = stored[0];
    rgba[3] = bits == 32 ? stored[3] : 255;
  }
}

// Where a run-length row begins: the packet it starts in and how many of that packet's pixels
// earlier rows took.
struct PacketMark {
  int64_t packet = 0;
  int consumed = 0;
};

class TgaReader : public RowReader {
 public:
  TgaReader(std::FILE* file, const TgaHeader& header, bool alpha, int64_t data, int64_t length,
            std::vector<uint8_t> map)
      : file_(file),
        header_(header),
        pixelBytes_((header.pixelBits + 7) / 8),
        data_(data),
        length_(length),
        map_(std::move(map)),
        stored_(static_cast<size_t>(header.width) * pixelBytes_) {
    info_.width = header.width;
    info_.height = header.height;
    info_.channels = alpha ? 4 : 3;
  }

  // A picture stored bottom row first and run-length encoded has no way to its top row but
  // through all the others: this walks every packet once, keeping where each row starts.
  bool MarkRows(std::string* error) {
    if (!header_.Encoded() || header_.TopFirst()) return true;
    marks_.resize(header_.height);
    for (PacketMark& mark : marks_) {
      // With the last packet used up, the row starts at the next one.
      mark = left_ == 0 ? PacketMark{TellFile(file_), 0} : PacketMark{packet_, count_ - left_};
      if (!Decode(nullptr, error)) return false;
    }
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    const int32_t y = row_++;
    if (y >= info_.height) {
      *error = "a row past the picture's last one";
      return false;
    }
    const int32_t stored = header_.TopFirst() ? y : info_.height - 1 - y;
    if (!header_.Encoded()) {
      if (!SeekForRead(file_, data_ + int64_t{stored} * static_cast<int64_t>(stored_.size()),
                       error) ||
          !ReadExact(file_, stored_.data(), stored_.size(), error)) {
        return false;
      }
    } else if ((!marks_.empty() && !Resume(marks_[stored], error)) ||
               !Decode(stored_.data(), error)) {
      return false;
    }
    return Convert(row, error);
  }

 private:
  // Starts the packet at the file's position (for a run, its one colour is read too).
  bool NextPacket(std::string* error) {
    packet_ = TellFile(file_);
    uint8_t head = 0;
    if (!ReadExact(file_, &head, 1, error)) return false;
    run_ = (head & 0x80) != 0;
    count_ = left_ = (head & 0x7f) + 1;
    return !run_ || ReadExact(file_, runColour_, pixelBytes_, error);
  }

  bool Resume(const PacketMark& mark, std::string* error) {
    if (!SeekForRead(file_, mark.packet, error) || !NextPacket(error)) return false;
    left_ -= mark.consumed;
    return run_ ||
           SeekForRead(file_, TellFile(file_) + int64_t{mark.consumed} * pixelBytes_, error);
  }

  // The next row's stored pixels into `out`, or past them when `out` is null.
  bool Decode(uint8_t* out, std::string* error) {
    for (int x = 0; x < header_.width;) {
      if (left_ == 0 && !NextPacket(error)) return false;
      const int take = std::min(left_, header_.width - x);
      if (run_) {
        for (int i = 0; out && i < take; ++i) {
          std::memcpy(out + (x + i) * pixelBytes_, runColour_, pixelBytes_);
        }
      } else if (out) {
        if (!ReadExact(file_, out + x * pixelBytes_, size_t(take) * pixelBytes_, error)) {
          return false;
        }
      } else {
        const int64_t past = TellFile(file_) + int64_t{take} * pixelBytes_;
        if (past > length_) {
          *error = "cut short";
          return false;
        }
        if (!SeekForRead(file_, past, error)) return false;
      }
      left_ -= take;
      x += take;
    }
    return true;
  }

  bool Convert(uint8_t* row, std::string* error) const {
    const int channels = info_.channels;
    for (int x = 0; x < header_.width; ++x) {
      const uint8_t* stored = &stored_[size_t(x) * pixelBytes_];
      const int column = header_.RightToLeft() ? header_.width - 1 - x : x;
      uint8_t* pixel = row + size_t(column) * channels;
      uint8_t rgba[4];
      if (header_.Mapped()) {
        const int index = (pixelBytes_ == 2 ? Le16(stored) : stored[0]) - header_.mapFirst;
        if (index < 0 || index >= header_.mapLength) {
          *error = "damaged: a colour index outside the colour map";
          return false;
        }
        std::memcpy(rgba, &map_[size_t(index) * 4], 4);
      } else {
        ColourFromStored(stored, header_.pixelBits, header_.Grey(), rgba);
      }
      std::memcpy(pixel, rgba, channels);
    }
    return true;
  }

  std::FILE* file_;
  TgaHeader header_;
  int pixelBytes_;
  int64_t data_;
  int64_t length_;
  std::vector<uint8_t> map_;  // R, G, B, A for each entry
  std::vector<uint8_t> stored_;
  std::vector<PacketMark> marks_;
  int32_t row_ = 0;
  // The packet being decoded.
  int64_t packet_ = 0;
  bool run_ = false;
  int count_ = 0;
  int left_ = 0;
  uint8_t runColour_[4] = {};
};

class TgaWriter : public CountingRowWriter {
 public:
  TgaWriter(std::FILE* file, const ImageInfo& info) : CountingRowWriter(file, info) {
    encoded_.reserve(static_cast<size_t>(info.width) * (info.channels + 1));
  }

  bool Start(std::string* error) override {
    uint8_t header[kHeaderBytes] = {};
    header[2] = 10;
    PutLe16(header + 12, static_cast<uint32_t>(info_.width));
    PutLe16(header + 14, static_cast<uint32_t>(info_.height));
    header[16] = static_cast<uint8_t>(8 * info_.channels);
    header[17] = static_cast<uint8_t>(0x20 | (info_.channels == 4 ? 8 : 0));
    return WriteExact(file_, header, sizeof header, error);
  }

  // Packets never cross rows, so each row is encoded on its own.
  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!rows_.Take(error)) return false;
    const int width = info_.width;
    const size_t channels = static_cast<size_t>(info_.channels);
    const auto same = [&](int a, int b) {
      return std::memcmp(row + a * channels, row + b * channels, channels) == 0;
    };
    const auto put = [&](int x) {
      const uint8_t* p = row + x * channels;
      const uint8_t bgra[4] = {p[2], p[1], p[0], channels == 4 ? p[3] : uint8_t{0}};
      encoded_.insert(encoded_.end(), bgra, bgra + channels);
    };
    encoded_.clear();
    for (int x = 0; x < width;) {
      int run = 1;
      while (x + run < width && run < kMaxPacketPixels && same(x, x + run)) ++run;
      if (run > 1) {
        encoded_.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
        put(x);
        x += run;
        continue;
      }
      int end = x + 1;
      while (end < width && end - x < kMaxPacketPixels &&
             !(end + 1 < width && same(end, end + 1))) {
        ++end;
      }
      encoded_.push_back(static_cast<uint8_t>(end - x - 1));
      for (; x < end; ++x) put(x);
    }
    return WriteExact(file_, encoded_.data(), encoded_.size(), error);
  }

 private:
  std::vector<uint8_t> encoded_;
};

}  // namespace

bool TgaHeaderMakesSense(const uint8_t head[kTgaHeaderBytes]) {
  return HeaderMakesSense(ParseHeader(head));
}

std::unique_ptr<RowReader> OpenTgaReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  // From the start, wherever a sniff left the stream.
  if (!SeekForRead(file, 0, error)) return nullptr;
  uint8_t bytes[kHeaderBytes];
  if (!ReadExact(file, bytes, sizeof bytes, error)) return nullptr;
  const TgaHeader header = ParseHeader(bytes);
  if (!HeaderMakesSense(header)) {
    *error = "not a picture relief reads";
    return nullptr;
  }
  if (!CheckPictureSize(header.width, header.height, limits, error)) return nullptr;
  const int64_t length = FileLength(file, kHeaderBytes + header.idLength);
  if (length < 0) {
    *error = "cannot tell the file's length";
    return nullptr;
  }
  const int64_t mapAt = kHeaderBytes + header.idLength;
  const int mapEntryBytes = (header.mapEntryBits + 7) / 8;
  const int64_t data = mapAt + int64_t{header.colourMapType} * header.mapLength * mapEntryBytes;
  const int64_t pixels = int64_t{header.width} * header.height;
  const int pixelBytes = (header.pixelBits + 7) / 8;
  // Each packet holds at most 128 pixels in at least 1 + pixelBytes bytes.
  const int64_t mostPixels = header.Encoded()
                                 ? (length - data) / (1 + pixelBytes) * kMaxPacketPixels
                                 : (length - data) / pixelBytes;
  if (data > length || pixels > mostPixels) {
    *error = "cut short";
    return nullptr;
  }

  std::vector<uint8_t> map;
  if (header.Mapped()) {
    std::vector<uint8_t> stored(size_t{header.mapLength} * mapEntryBytes);
    if (!ReadExact(file, stored.data(), stored.size(), error)) return nullptr;
    map.resize(size_t{header.mapLength} * 4);
    for (size_t i = 0; i < header.mapLength; ++i) {
      ColourFromStored(&stored[i * mapEntryBytes], header.mapEntryBits, false, &map[i * 4]);
    }
  }
  const int colourBits = header.Grey() ? header.pixelBits : header.ColourBits();
  const bool alpha = header.AlphaBits() > 0 && (colourBits == 16 || colourBits == 32) &&
                     !ExtensionDeniesAlpha(file, length);
  if (!SeekForRead(file, data, error)) return nullptr;
  auto reader = std::make_unique<TgaReader>(file, header, alpha, data, length, std::move(map));
  if (!reader->MarkRows(error) || !SeekForRead(file, data, error)) return nullptr;
  return reader;
}

std::unique_ptr<RowWriter> OpenTgaWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error) {
  if (info.width > 65535 || info.height > 65535) {
    *error = "TGA holds at most 65535 pixels a side";
    return nullptr;
  }
  return StartWriter<TgaWriter>(file, info, error);
}

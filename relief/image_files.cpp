#include "relief/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/utf8_path.h"
#include "relief/system_calls.h"

// The one place the stb implementations are compiled: only the formats the tool reads, from
// our own readers rather than stb's stdio.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STB_IMAGE_IMPLEMENTATION
// stb copies an empty PNG chunk from or into a buffer not yet allocated: memcpy with a null
// pointer, undefined even for no bytes. Its copies go through a memcpy that skips empty ones.
namespace {
void* CopyBytes(void* target, const void* source, size_t count) {
  return count == 0 ? target : std::memcpy(target, source, count);
}
}  // namespace
#define memcpy(target, source, count) CopyBytes(target, source, count)
#include <stb_image.h>
#undef memcpy
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace fs = std::filesystem;

namespace {

// Bytes for stb to read from the start, of known length. It notes when stb asks for bytes
// past the end: stb would read them as zeros and call a cut-off picture complete.
class ByteSource {
 public:
  explicit ByteSource(uint64_t size) : size_(size) {}
  virtual ~ByteSource() = default;
  uint64_t Size() const { return size_; }
  bool ReadPastEnd() const { return readPastEnd_; }
  // Back to the first byte, forgetting what was read.
  bool Restart() {
    position_ = 0;
    readPastEnd_ = false;
    return Rewind();
  }
  static const stbi_io_callbacks kCallbacks;
  uint64_t Position() const { return position_; }
  // Drops `count` bytes, or as many as there are.
  void SkipBytes(uint64_t count) {
    for (; count > 0 && position_ < size_; count -= std::min<uint64_t>(count, 1 << 20)) {
      Skip(this, static_cast<int>(std::min<uint64_t>(count, 1 << 20)));
    }
  }
  // The next byte, or -1 at the end.
  int NextByte() {
    uint8_t byte;
    return Read(this, reinterpret_cast<char*>(&byte), 1) == 1 ? byte : -1;
  }

 protected:
  virtual size_t ReadNext(uint8_t* buffer, size_t count) = 0;
  virtual bool Rewind() = 0;

 private:
  static int Read(void* user, char* data, int count) {
    auto& source = *static_cast<ByteSource*>(user);
    if (count <= 0) return 0;
    const size_t got =
        source.ReadNext(reinterpret_cast<uint8_t*>(data), static_cast<size_t>(count));
    if (got == 0) source.readPastEnd_ = true;
    source.position_ += got;
    return static_cast<int>(got);
  }
  // Skipping reads and drops, so a file is only ever read front to back.
  static void Skip(void* user, int count) {
    char discard[4096];
    for (int left = count; left > 0;) {
      const int got = Read(user, discard, std::min<int>(left, static_cast<int>(sizeof discard)));
      if (got == 0) return;
      left -= got;
    }
  }
  static int AtEnd(void* user) {
    const auto& source = *static_cast<ByteSource*>(user);
    return source.position_ >= source.size_;
  }

  uint64_t size_;
  uint64_t position_ = 0;
  bool readPastEnd_ = false;
};

const stbi_io_callbacks ByteSource::kCallbacks = {ByteSource::Read, ByteSource::Skip,
                                                  ByteSource::AtEnd};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* bytes, size_t size) : ByteSource(size), bytes_(bytes) {}

 protected:
  size_t ReadNext(uint8_t* buffer, size_t count) override {
    const size_t got = std::min(count, static_cast<size_t>(Size()) - offset_);
    std::memcpy(buffer, bytes_ + offset_, got);
    offset_ += got;
    return got;
  }
  bool Rewind() override {
    offset_ = 0;
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t offset_ = 0;
};

class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* file, uint64_t size) : ByteSource(size), file_(file) {}

 protected:
  size_t ReadNext(uint8_t* buffer, size_t count) override {
    return std::fread(buffer, 1, count, file_);
  }
  bool Rewind() override { return std::fseek(file_, 0, SEEK_SET) == 0; }

 private:
  std::FILE* file_;
};

// Spreads 1-byte grey to RGB, or grey and alpha to RGB and alpha, within the same block,
// back to front so that no byte is overwritten before it is read.
uint8_t* ExpandGrey(uint8_t* pixels, size_t count, int channels) {
  const size_t wide = channels == 1 ? 3 : 4;
  auto* grown = static_cast<uint8_t*>(std::realloc(pixels, count * wide));
  if (grown == nullptr) {
    std::free(pixels);
    return nullptr;
  }
  const size_t narrow = static_cast<size_t>(channels);
  for (size_t i = count; i-- > 0;) {
    const uint8_t grey = grown[i * narrow];
    const uint8_t alpha = narrow == 2 ? grown[i * narrow + 1] : 0;
    std::memset(grown + i * wide, grey, 3);
    if (narrow == 2) grown[i * wide + 3] = alpha;
  }
  return grown;
}

std::string Dimensions(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// stb keeps the reason of its last failure, and a few failures (a reserved deflate block type)
// set none: each call starts from none, so that a reason left by an earlier call or by the
// probe for another format is never reported.
void ForgetFailure() {
  stbi__g_failure_reason = nullptr;
}

// Why stb's last call failed, from its short reason.
std::string DecodeFailure() {
  const char* reason = stbi_failure_reason();
  const std::string text = reason != nullptr ? reason : "corrupt data";
  if (text == "unknown image type") return "not a PNG, JPEG, BMP, TGA or PNM picture";
  return "cannot decode the picture (" + text + ")";
}

// stb's JPEG reader trusts its Huffman tables: one of more than 256 codes makes it write past
// the end of its own table, and a scan that uses a table no segment defined makes it decode
// with uninitialised memory. Walks the file's segments, entropy-coded data included, taking
// the same steps stb takes, and says whether the tables are sound: false only for a JPEG whose
// tables are not.
bool JpegTablesSound(ByteSource& source) {
  // stb takes fill bytes before the start marker too.
  int start = source.NextByte();
  if (start != 0xFF) return true;
  while (start == 0xFF) start = source.NextByte();
  if (start != 0xD8) return true;
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  for (;;) {
    int byte = source.NextByte();
    while (byte != 0xFF && byte >= 0) byte = source.NextByte();
    while (byte == 0xFF) byte = source.NextByte();
    if (byte < 0 || byte == 0xD9) return true;
    // Stuffed bytes, restart markers and markers without a segment.
    if (byte == 0x00 || byte == 0x01 || byte == 0xD8 || (byte >= 0xD0 && byte <= 0xD7)) continue;
    const int high = source.NextByte();
    const int low = source.NextByte();
    if (low < 0) return true;
    int left = (high << 8 | low) - 2;
    if (byte == 0xC2) progressive = true;
    if (byte == 0xC4) {
      // Table after table while the segment has bytes left, each read whole even where it
      // overruns the segment.
      while (left > 0) {
        const int kind = source.NextByte();
        if (kind < 0) return true;
        int codes = 0;
        for (int i = 0; i < 16; ++i) codes += std::max(source.NextByte(), 0);
        if (codes > 256) return false;
        if (kind >> 4 <= 1 && (kind & 15) <= 3) defined[kind >> 4][kind & 15] = true;
        for (int i = 0; i < codes; ++i) source.NextByte();
        left -= 17 + codes;
      }
      continue;
    }
    if (byte == 0xDA && left > 0) {
      const int count = source.NextByte();
      --left;
      int tables[4] = {};
      for (int i = 0; i < count && i < 4 && left >= 2; ++i, left -= 2) {
        source.NextByte();
        tables[i] = std::max(source.NextByte(), 0);
      }
      const int spectralStart = left > 0 ? source.NextByte() : -1;
      --left;
      for (int i = 0; i < count && i < 4; ++i) {
        const int dc = tables[i] >> 4;
        const int ac = tables[i] & 15;
        // A progressive scan uses the DC tables only when it starts at 0, the AC ones otherwise.
        const bool usesDc = !progressive || spectralStart == 0;
        const bool usesAc = !progressive || spectralStart != 0;
        if ((usesDc && dc <= 3 && !defined[0][dc]) || (usesAc && ac <= 3 && !defined[1][ac])) {
          return false;
        }
      }
    }
    while (left-- > 0 && source.NextByte() >= 0) {
    }
  }
}

// stb's PNG reader makes room for a chunk's data as its header states the length, before it
// reads a byte of it: a few bytes of file could ask for gigabytes. Says whether every chunk of
// a PNG fits in what is left of the file; true for anything that is no PNG.
bool PngChunksFit(ByteSource& source) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const uint8_t expected : kSignature) {
    if (source.NextByte() != expected) return true;
  }
  for (;;) {
    uint64_t length = 0;
    uint32_t type = 0;
    for (int i = 0; i < 8; ++i) {
      const int byte = source.NextByte();
      if (byte < 0) return true;
      if (i < 4) length = length << 8 | static_cast<uint64_t>(byte);
      if (i >= 4) type = type << 8 | static_cast<uint32_t>(byte);
    }
    // The chunk's data and its CRC.
    if (length + 4 > source.Size() - source.Position()) return false;
    if (type == 0x49454E44) return true;  // IEND
    source.SkipBytes(length + 4);
  }
}

std::optional<Picture> Decode(ByteSource& source, int64_t maxBytes, std::string* error) {
  if (source.Size() == 0) {
    *error = "empty file";
    return std::nullopt;
  }
  // Before stb reads any header: its header check already builds the JPEG tables.
  const bool tablesFit = JpegTablesSound(source);
  const bool chunksFit = source.Restart() && PngChunksFit(source);
  if (!source.Restart()) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!tablesFit) {
    *error = "cannot decode the picture (bad or missing Huffman table)";
    return std::nullopt;
  }
  if (!chunksFit) {
    *error = "picture cut short: a chunk runs past the end of the file";
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  ForgetFailure();
  const bool known =
      stbi_info_from_callbacks(&ByteSource::kCallbacks, &source, &width, &height, &channels) != 0;
  if (!source.Restart()) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!known) {
    // The header check tries every format and keeps no reason; the loader stops at the same
    // header with the reason of the format it recognised.
    ForgetFailure();
    std::free(
        stbi_load_from_callbacks(&ByteSource::kCallbacks, &source, &width, &height, &channels, 0));
    *error = DecodeFailure();
    return std::nullopt;
  }
  if (width < 1 || height < 1) {
    *error = "picture has no pixels (" + Dimensions(width, height) + ")";
    return std::nullopt;
  }
  const int held = channels == 2 || channels == 4 ? 4 : 3;
  if (width > kMaxImageSide || height > kMaxImageSide ||
      int64_t{width} * height * held > maxBytes) {
    *error = "picture too large (" + Dimensions(width, height) + "; at most " +
             std::to_string(maxBytes) + " bytes of pixels)";
    return std::nullopt;
  }
  int loaded = 0;
  ForgetFailure();
  uint8_t* pixels =
      stbi_load_from_callbacks(&ByteSource::kCallbacks, &source, &width, &height, &loaded, 0);
  if (source.ReadPastEnd()) {
    std::free(pixels);
    *error = "picture cut short: the file ends before its last pixel";
    return std::nullopt;
  }
  if (pixels == nullptr) {
    *error = DecodeFailure();
    return std::nullopt;
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (loaded < 3) pixels = ExpandGrey(pixels, count, loaded);
  if (pixels == nullptr) {
    *error = "out of memory";
    return std::nullopt;
  }
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = loaded == 2 || loaded == 4 ? 4 : 3;
  picture.pixels.reset(pixels);
  return picture;
}

struct FileSink {
  std::FILE* file;
  bool failed = false;
};

void Put(FileSink& sink, const void* data, size_t count) {
  if (!sink.failed && std::fwrite(data, 1, count, sink.file) != count) sink.failed = true;
}

void WriteToSink(void* context, void* data, int size) {
  Put(*static_cast<FileSink*>(context), data, static_cast<size_t>(size));
}

// Binary PPM, RGB only, a row at a time.
void WritePpm(const Picture& picture, FileSink& sink) {
  const std::string header =
      "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  Put(sink, header.data(), header.size());
  const size_t width = static_cast<size_t>(picture.width);
  const size_t channels = static_cast<size_t>(picture.channels);
  std::vector<uint8_t> row(3 * width);
  for (int32_t y = 0; y < picture.height && !sink.failed; ++y) {
    const uint8_t* source = picture.pixels.get() + width * channels * static_cast<size_t>(y);
    for (size_t x = 0; x < width; ++x) std::memcpy(&row[3 * x], source + x * channels, 3);
    Put(sink, row.data(), row.size());
  }
}

}  // namespace

std::optional<Picture> DecodeImage(const uint8_t* bytes, size_t size, std::string* error,
                                   int64_t maxBytes) {
  MemorySource source(bytes, size);
  return Decode(source, maxBytes, error);
}

std::optional<Picture> ReadImageFile(const std::string& path, std::string* error) {
  std::error_code status;
  if (fs::is_directory(PathOf(path), status)) {
    *error = path + ": is a directory";
    return std::nullopt;
  }
  std::FILE* file = OpenFileForReading(path);
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  const uintmax_t size = fs::file_size(PathOf(path), status);
  std::optional<Picture> picture;
  if (status) {
    *error = "cannot read: " + status.message();
  } else {
    FileSource source(file, size);
    picture = Decode(source, kMaxImageBytes, error);
  }
  std::fclose(file);
  if (!picture) *error = path + ": " + *error;
  return picture;
}

bool WriteImage(const Picture& picture, ImageFormat format, std::FILE* file, std::string* error,
                int quality) {
  FileSink sink{file};
  const int width = picture.width;
  const int height = picture.height;
  const int channels = picture.channels;
  const uint8_t* pixels = picture.pixels.get();
  int encoded = 0;
  switch (format) {
    case ImageFormat::Png:
      encoded = stbi_write_png_to_func(WriteToSink, &sink, width, height, channels, pixels,
                                       width * channels);
      break;
    case ImageFormat::Bmp:
      encoded = stbi_write_bmp_to_func(WriteToSink, &sink, width, height, channels, pixels);
      break;
    case ImageFormat::Tga:
      encoded = stbi_write_tga_to_func(WriteToSink, &sink, width, height, channels, pixels);
      break;
    case ImageFormat::Jpeg:
      encoded =
          stbi_write_jpg_to_func(WriteToSink, &sink, width, height, channels, pixels, quality);
      break;
    case ImageFormat::Pnm:
      WritePpm(picture, sink);
      encoded = 1;
      break;
    default:
      *error = "this build cannot write that type";
      return false;
  }
  if (encoded == 0) {
    *error = "cannot encode the picture (out of memory)";
    return false;
  }
  if (sink.failed) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

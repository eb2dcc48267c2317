// Stand-ins for the formats' library codecs until they are built: BMP, TGA and PNM go through
// our own streaming codecs, PNG and JPEG through the whole-picture stb decoder and encoders of
// image_files behind the row interface. The library codecs' own image_codec_posix.cpp and
// image_codec_windows.cpp replace this file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "relief/image_codecs.h"
#include "relief/image_files.h"

namespace {

class WholePictureReader : public RowReader {
 public:
  explicit WholePictureReader(Picture picture) : picture_(std::move(picture)) {
    info_.width = picture_.width;
    info_.height = picture_.height;
    info_.channels = picture_.channels;
    info_.wholePicture = true;
  }
  bool ReadRow(uint8_t* row, std::string* error) override {
    if (next_ >= picture_.height) {
      *error = "no more rows";
      return false;
    }
    std::memcpy(row, picture_.pixels.get() + info_.RowBytes() * static_cast<size_t>(next_++),
                info_.RowBytes());
    return true;
  }

 private:
  Picture picture_;
  int32_t next_ = 0;
};

class WholePictureWriter : public RowWriter {
 public:
  WholePictureWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                     const WriteOptions& options)
      : file_(file), format_(format), info_(info), options_(options) {
    picture_.width = info.width;
    picture_.height = info.height;
    picture_.channels = info.channels;
  }
  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!picture_.pixels) {
      picture_.pixels.reset(static_cast<uint8_t*>(std::malloc(picture_.ByteCount())));
      if (!picture_.pixels) {
        *error = "out of memory";
        return false;
      }
    }
    std::memcpy(picture_.pixels.get() + info_.RowBytes() * static_cast<size_t>(next_++), row,
                info_.RowBytes());
    return true;
  }
  bool Finish(std::string* error) override {
    return WriteImage(picture_, format_, file_, error, options_.quality);
  }

 private:
  std::FILE* file_;
  ImageFormat format_;
  ImageInfo info_;
  WriteOptions options_;
  Picture picture_;
  int32_t next_ = 0;
};

// PNG and JPEG, and whatever else stb reads, from the start of `file`.
std::unique_ptr<RowReader> OpenStbReader(std::FILE* file, std::string* error) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  std::optional<Picture> picture = DecodeImage(bytes.data(), bytes.size(), error);
  if (!picture) return nullptr;
  return std::make_unique<WholePictureReader>(std::move(*picture));
}

}  // namespace

std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  uint8_t head[kSniffBytes];
  size_t got = 0;
  if (std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  if (got == 0) return OpenStbReader(file, error);
  switch (SniffImageFormat(head, got).value_or(ImageFormat::Tga)) {
    case ImageFormat::Bmp:
      return OpenBmpReader(file, limits, error);
    case ImageFormat::Pnm:
      return OpenPnmReader(file, limits, error);
    case ImageFormat::Tga: {
      // TGA has no magic: what our reader refuses may still be a picture stb knows. When
      // neither takes it, the TGA reader's cause stands.
      std::unique_ptr<RowReader> reader = OpenTgaReader(file, limits, error);
      if (reader || std::fseek(file, 0, SEEK_SET) != 0) return reader;
      std::string stbError;
      return OpenStbReader(file, &stbError);
    }
    default:
      return OpenStbReader(file, error);
  }
}

std::unique_ptr<RowWriter> OpenRowWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  switch (format) {
    case ImageFormat::Bmp:
      return OpenBmpWriter(file, info, error);
    case ImageFormat::Tga:
      return OpenTgaWriter(file, info, error);
    case ImageFormat::Pnm:
      return OpenPnmWriter(file, info, error);
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
      return std::make_unique<WholePictureWriter>(file, format, info, options);
    default:
      *error = "this build cannot write that type (not built yet)";
      return nullptr;
  }
}

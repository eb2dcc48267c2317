// Picture files a row at a time: one small reader and writer interface in front of each
// format's own library (or, for the simple layouts, a streaming codec of our own).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relief/metadata/picture_metadata.h"

enum class ImageFormat { Png, Jpeg, Tiff, Webp, Bmp, Tga, Pnm, Gif, Heif, Avif, Jxl };

// What a reader delivers, or what a writer is given: the pixels' layout, and what the picture
// carries besides them (PictureMetadata, empty where it has none), which writers store as it
// is where the format can (CarryMetadata makes it true of the filtered picture first).
struct ImageInfo : PictureMetadata {
  int32_t width = 0;
  int32_t height = 0;
  // Bytes a pixel in each row: 3 (R, G, B) or 4 (R, G, B, alpha), 8 bits each. Readers turn
  // grey, palette, CMYK and 16-bit pictures into these.
  int32_t channels = 3;
  // The EXIF orientation as stored (1 to 8; 1 is upright). Readers report it and never apply
  // it; writers store none of their own (the EXIF and XMP they carry say it; TIFF's is EXIF's).
  int32_t orientation = 1;
  // The library hands over the whole picture at once (an interlaced PNG, a progressive JPEG),
  // so memory follows the picture rather than its width.
  bool wholePicture = false;

  size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
};

// Every reader's bound on either side of a picture, in both builds, whatever the format
// allows: far beyond any real picture, and with it a row of 4-byte pixels cannot overflow.
constexpr int64_t kMaxPictureSide = int64_t{1} << 24;

// Bounds a caller puts on what a reader may take on, below the formats' own.
struct ReadLimits {
  int64_t maxPixels = INT64_MAX;
  // Threads a reader may decode on (the TIFF reader, strips apart); with one it reads as it
  // always has, on the caller's thread.
  int threads = 1;
};

class RowReader {
 public:
  virtual ~RowReader() = default;
  const ImageInfo& Info() const { return info_; }
  // Fills `row` (Info().RowBytes() bytes) with the next row, top row first. False, with the
  // cause in `error` (no file name: the caller adds it), when the picture is cut short or
  // damaged; a reader never makes up pixels the file does not hold.
  virtual bool ReadRow(uint8_t* row, std::string* error) = 0;
  // What reads the file (a library, or relief's own code), as relief -v names it; OpenRowReader
  // sets it.
  const std::string& ReadBy() const { return readBy_; }
  void SetReadBy(std::string name) { readBy_ = std::move(name); }

 protected:
  ImageInfo info_;

 private:
  std::string readBy_;
};

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // Takes the next row (RowBytes() of the ImageInfo the writer was opened with), top first.
  virtual bool WriteRow(const uint8_t* row, std::string* error) = 0;
  // After the last row: everything the format still needs is written and flushed to the
  // stream (the caller closes it). False with the cause in `error`.
  virtual bool Finish(std::string* error) = 0;
};

struct WriteOptions {
  // JPEG, WebP, AVIF and JPEG XL quality, 1 to 100.
  int quality = 95;
  // Threads the JPEG, PNG and TIFF writers may compress on; with one they write as they
  // always have, in one go.
  int threads = 1;
};
// From this JPEG quality on, colour keeps its full resolution (no chroma subsampling), as
// other tools do: asked for that much quality, the user wants the relief's colour edges too.
constexpr int kFullChromaQuality = 90;

// The output format OUTPUT's extension asks for (any case), or nothing.
std::optional<ImageFormat> OutputFormatFor(const std::string& path);
// Whether `format` stores an alpha channel (PNG, TIFF, WebP, BMP, TGA do; JPEG and PNM don't).
bool FormatKeepsAlpha(ImageFormat format);
// The colour space an ICC profile's header gives ("RGB", "CMYK", "GRAY", ...); "" when it is
// too short to have one. Writers store RGB, and a profile only when it says RGB.
std::string ProfileColourSpace(const std::vector<uint8_t>& profile);
// The largest EXIF block `format` holds (JPEG: one marker's); SIZE_MAX where any fits.
size_t MostExifBytes(ImageFormat format);

// Opens the picture in `file` (read from its start; the caller keeps it open while the reader
// lives), choosing the format from its first bytes, never from a name. Null, with the cause in
// `error`, for anything that is no picture this build reads, or breaks `limits`.
std::unique_ptr<RowReader> OpenRowReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error);
// Starts writing a picture described by `info` in `format` into `file`, which must be
// seekable. A writer whose format has no alpha takes rows of 4 bytes as well and stores
// their first three.
std::unique_ptr<RowWriter> OpenRowWriter(std::FILE* file, ImageFormat format, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error);

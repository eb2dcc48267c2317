// PNG through libpng's row calls. libpng reports errors by longjmp, so every call into it sits
// in a small function of its own that sets the jump and holds no C++ object.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/exif_orientation.h"

namespace {

// Deflate turns at most 1032 bytes into one: a 258-byte match costs at least two bits.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr uint32_t kMaxSide = 1u << 24;
// Writing: zlib level 6 and its default strategy with the Sub filter on every row. On the
// tool's pictures (mostly one flat grey) that is as fast as no filter and a few percent
// smaller; docs/codecs.md has the measurements.
constexpr int kWriteLevel = 6;
constexpr int kWriteFilter = PNG_FILTER_SUB;

struct PngIo {
  std::FILE* file;
  char message[256];
};

PngIo* IoOf(png_structp png) {
  return static_cast<PngIo*>(png_get_error_ptr(png));
}

[[noreturn]] void StopOnError(png_structp png, png_const_charp message) {
  std::snprintf(IoOf(png)->message, sizeof IoOf(png)->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng's remaining warnings are about ancillary details it has already dealt with.
void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
  PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, io->file) != length) png_error(png, "cut short");
}

std::string ReadCause(const PngIo& io) {
  if (std::strcmp(io.message, "cut short") == 0) return "cut short";
  if (std::strcmp(io.message, "Not a PNG file") == 0) return "not a PNG file";
  return std::string("damaged: ") + io.message;
}

struct Decoder {
  png_structp png;
  png_infop info;
  PngIo io;
  int passes;
};

bool ReadHeader(Decoder* d) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_set_read_fn(d->png, &d->io, ReadFromFile);
  // libpng's benign errors cost no pixel (a bad ICC profile, which is dropped; compressed data
  // past the picture's end; a broken ancillary chunk, which is skipped), so they read on as
  // in other decoders. A critical chunk's bad checksum still refuses the file.
  png_set_benign_errors(d->png, 1);
  png_set_crc_action(d->png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
  png_set_user_limits(d->png, kMaxSide, kMaxSide);
  // Profiles are carried, not interpreted: no judging them against sRGB.
  png_set_option(d->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_read_info(d->png, d->info);
  // Everything becomes 8-bit RGB, with alpha where the file has it (tRNS included). 16-bit
  // samples are rounded to 8 bits, as the TIFF and PNM readers round them.
  png_set_expand(d->png);
  png_set_scale_16(d->png);
  png_set_gray_to_rgb(d->png);
  d->passes = png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  return true;
}

bool ReadWhole(Decoder* d, png_bytepp rows) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_read_image(d->png, rows);
  png_read_end(d->png, nullptr);
  return true;
}

bool ReadOneRow(Decoder* d, png_bytep row, bool last) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_read_row(d->png, row, nullptr);
  if (last) png_read_end(d->png, nullptr);
  return true;
}

class PngReader final : public RowReader {
 public:
  PngReader() { std::memset(&d_, 0, sizeof d_); }
  ~PngReader() override { png_destroy_read_struct(&d_.png, &d_.info, nullptr); }

  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    const int64_t fileBytes = FileSize(file);
    d_.io.file = file;
    d_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d_.io, StopOnError, IgnoreWarning);
    if (d_.png) d_.info = png_create_info_struct(d_.png);
    if (!d_.info) {
      *error = "out of memory";
      return false;
    }
    if (!ReadHeader(&d_)) {
      *error = ReadCause(d_.io);
      return false;
    }
    const png_uint_32 width = png_get_image_width(d_.png, d_.info);
    const png_uint_32 height = png_get_image_height(d_.png, d_.info);
    if (!CheckPictureSize(width, height, limits, error)) return false;
    info_.width = static_cast<int32_t>(width);
    info_.height = static_cast<int32_t>(height);
    info_.channels = png_get_channels(d_.png, d_.info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(d_.png, d_.info, &name, &compression, &profile, &profileSize)) {
      info_.iccProfile.assign(profile, profile + profileSize);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(d_.png, d_.info, &exifSize, &exif)) {
      info_.orientation = ExifOrientation(exif, exifSize);
    }
    // Rows without interlacing go straight into the caller's row.
    return d_.passes == 1 || ReadInterlaced(fileBytes, error);
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (info_.wholePicture) {
      const uint8_t* decoded = band_.NextRow();
      if (!decoded) {
        *error = "no rows left";
        return false;
      }
      std::memcpy(row, decoded, info_.RowBytes());
      return true;
    }
    if (rowsRead_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    ++rowsRead_;
    if (ReadOneRow(&d_, row, rowsRead_ == info_.height)) return true;
    // libpng is not to be called again after an error.
    rowsRead_ = info_.height;
    *error = ReadCause(d_.io);
    return false;
  }

 private:
  static bool OutOfMemory(std::string* error) {
    *error = "out of memory";
    return false;
  }

  // Adam7 needs every pass before any row is whole. Before the picture's memory is taken,
  // the file must be big enough to hold its compressed rows.
  bool ReadInterlaced(int64_t fileBytes, std::string* error) {
    info_.wholePicture = true;
    const int64_t storedRowBytes =
        (static_cast<int64_t>(info_.width) * png_get_bit_depth(d_.png, d_.info) * StoredChannels() +
         7) /
            8 +
        1;
    if (fileBytes >= 0 && storedRowBytes > kMaxDeflateRatio * fileBytes / info_.height) {
      *error = "cut short: the file is too small for the picture its header gives";
      return false;
    }
    uint8_t* pixels = band_.Reserve(info_.RowBytes(), static_cast<size_t>(info_.height));
    if (!pixels) return OutOfMemory(error);
    std::vector<png_bytep> rows(static_cast<size_t>(info_.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = band_.Row(y);
    if (!ReadWhole(&d_, rows.data())) {
      *error = ReadCause(d_.io);
      return false;
    }
    band_.Filled(rows.size());
    return true;
  }

  int StoredChannels() const {
    switch (png_get_color_type(d_.png, d_.info)) {
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_PALETTE:
        return 1;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
      case PNG_COLOR_TYPE_RGB:
        return 3;
      default:
        return 4;
    }
  }

  Decoder d_;
  RowBand band_;
  int32_t rowsRead_ = 0;
};

struct Encoder {
  png_structp png;
  png_infop info;
  PngIo io;
};

void WriteToFile(png_structp png, png_bytep data, size_t length) {
  PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, io->file) != length) png_error(png, "the file did not take it");
}

void FlushFile(png_structp png) {
  PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (std::fflush(io->file) != 0) png_error(png, "the file did not take it");
}

bool StartEncoding(Encoder* e, const ImageInfo& info) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_set_write_fn(e->png, &e->io, WriteToFile, FlushFile);
  png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(info.width),
               static_cast<png_uint_32>(info.height), 8,
               info.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!info.iccProfile.empty()) {
    // The profile is carried over as it came, as viewers take it: libpng's doubts about a
    // well-known sRGB profile that is slightly off, or a profile it cannot check, drop the
    // chunk rather than fail the picture.
    png_set_option(e->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_benign_errors(e->png, 1);
    png_set_iCCP(e->png, e->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, info.iccProfile.data(),
                 static_cast<png_uint_32>(info.iccProfile.size()));
  }
  png_set_compression_level(e->png, kWriteLevel);
  png_set_filter(e->png, PNG_FILTER_TYPE_BASE, kWriteFilter);
  png_write_info(e->png, e->info);
  return true;
}

bool EncodeRow(Encoder* e, png_const_bytep row) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_write_row(e->png, row);
  return true;
}

bool FinishEncoding(Encoder* e) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_write_end(e->png, nullptr);
  png_write_flush(e->png);
  return true;
}

std::string WriteCause(const PngIo& io) {
  return std::string("cannot write PNG: ") + io.message;
}

class PngWriter final : public RowWriter {
 public:
  PngWriter() { std::memset(&e_, 0, sizeof e_); }
  ~PngWriter() override { png_destroy_write_struct(&e_.png, &e_.info); }

  bool Open(std::FILE* file, const ImageInfo& info, std::string* error) {
    e_.io.file = file;
    rowsLeft_ = info.height;
    e_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e_.io, StopOnError, IgnoreWarning);
    if (e_.png) e_.info = png_create_info_struct(e_.png);
    if (!e_.info) {
      *error = "out of memory";
      return false;
    }
    if (StartEncoding(&e_, info)) return true;
    *error = WriteCause(e_.io);
    return false;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (rowsLeft_ == 0) {
      *error = "cannot write PNG: more rows than the picture has";
      return false;
    }
    --rowsLeft_;
    if (EncodeRow(&e_, row)) return true;
    *error = WriteCause(e_.io);
    return false;
  }

  bool Finish(std::string* error) override {
    if (rowsLeft_ != 0) {
      *error = "cannot write PNG: " + std::to_string(rowsLeft_) + " rows missing";
      return false;
    }
    if (FinishEncoding(&e_)) return true;
    *error = WriteCause(e_.io);
    return false;
  }

 private:
  Encoder e_;
  int32_t rowsLeft_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return OpenCodec<PngReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenPngWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions&, std::string* error) {
  return OpenCodec<PngWriter>(file, info, error);
}

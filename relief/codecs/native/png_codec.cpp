// PNG through libpng's row calls; on several threads, the rows deflated in bands into one zlib
// stream, its IDAT chunks written through libpng. libpng reports errors by longjmp, so every
// call into it sits in a small function of its own that sets the jump and holds no C++ object.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/native/band_threads.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/photoshop_resources.h"
#include "relief/metadata/png_chunks.h"

namespace {

// Deflate turns at most 1032 bytes into one: a 258-byte match costs at least two bits.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr uint32_t kMaxSide = 1u << 24;
// Writing: zlib level 6 and its default strategy, rows unfiltered. On the tool's pictures
// (mostly one flat grey) that is as fast as any filter, a tenth smaller than Sub on grey
// reliefs of photos and a quarter on screenshots; docs/performance.md has the measurements.
constexpr int kWriteLevel = 6;
constexpr int kWriteFilter = PNG_FILTER_NONE;
// libpng's window for any picture of more than 16 KB of rows.
constexpr int kWindowBits = 15;
constexpr size_t kWindowBytes = size_t{1} << kWindowBits;
constexpr int kMemoryLevel = 8;
// The keywords of the text chunks that carry XMP and a comment.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kCommentKeyword[] = "Comment";
// The raw profiles ImageMagick and exiftool keep Photoshop's resources and IPTC-IIM in.
constexpr char kIptcKeyword[] = "Raw profile type iptc";
constexpr char kPhotoshopKeyword[] = "Raw profile type 8bim";
// An IIM dataset begins with its tag marker.
constexpr uint8_t kIimMarker = 0x1c;

bool IsPhotoshopKeyword(const char* keyword) {
  return std::strcmp(keyword, kIptcKeyword) == 0 || std::strcmp(keyword, kPhotoshopKeyword) == 0;
}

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
  // Bits a pixel as IHDR stores it, before the transformations to 8-bit RGB.
  int storedPixelBits;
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
  d->storedPixelBits = png_get_bit_depth(d->png, d->info) * png_get_channels(d->png, d->info);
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
    if (fileBytes > 0 && !PngChunksFit(file, fileBytes, PixelChunks::Streamed)) {
      *error = "cut short: a PNG chunk is longer than the rest of the file";
      return false;
    }
    // Found before libpng reads on from the start, where the walk leaves the file.
    const std::vector<uint8_t> exif = PngExifChunk(file, fileBytes);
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
    ReadMetadata(exif);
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
  // What the chunks before the pixels carry, and `exif`, the eXIf chunk found wherever it lies
  // (libpng hands over only one that comes before the pixels).
  void ReadMetadata(const std::vector<uint8_t>& exif) {
    const size_t header = HasExifHeader(exif.data(), exif.size()) ? kExifHeaderSize : 0;
    info_.exif.assign(exif.begin() + static_cast<std::ptrdiff_t>(header), exif.end());
    info_.orientation = ExifOrientation(exif.data(), exif.size());
    png_textp texts = nullptr;
    const int count = png_get_text(d_.png, d_.info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
      const png_text& text = texts[i];
      const size_t length =
          text.compression > PNG_TEXT_COMPRESSION_zTXt ? text.itxt_length : text.text_length;
      if (std::strcmp(text.key, kXmpKeyword) == 0 && info_.xmp.empty()) {
        info_.xmp.assign(text.text, length);
      } else if (std::strcmp(text.key, kCommentKeyword) == 0 && info_.comment.empty()) {
        info_.comment.assign(text.text, length);
      } else if (IsPhotoshopKeyword(text.key)) {
        std::vector<uint8_t> blocks;
        if (info_.photoshop.empty() && RawProfileBytes(std::string(text.text, length), &blocks)) {
          // ImageMagick's and exiftool's IPTC profile holds IIM or the resources around it.
          info_.photoshop = !blocks.empty() && blocks[0] == kIimMarker
                                ? ResourcesOfIptc(blocks)
                                : ResourcesWithoutThumbnails(blocks.data(), blocks.size());
        }
      } else if (std::strcmp(text.key, kXmpKeyword) != 0 &&
                 std::strcmp(text.key, kCommentKeyword) != 0) {
        info_.texts.push_back({text.key, std::string(text.text, length),
                               text.compression > PNG_TEXT_COMPRESSION_zTXt});
      }
    }
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(d_.png, d_.info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 0 &&
        y > 0) {
      info_.xDpi = x * kMetresPerInch;
      info_.yDpi = y * kMetresPerInch;
    } else if (unit == PNG_RESOLUTION_UNKNOWN && x > 0 && y > 0 && x != y) {
      info_.xDpi = x;
      info_.yDpi = y;
      info_.aspectOnly = true;
    } else {
      ExifResolution(info_.exif.data(), info_.exif.size(), &info_.xDpi, &info_.yDpi);
    }
  }

  static bool OutOfMemory(std::string* error) {
    *error = "out of memory";
    return false;
  }

  // Adam7 needs every pass before any row is whole. Before the picture's memory is taken,
  // the file must be big enough to hold its compressed rows, as IHDR's bit depth and colour
  // type store them (a bilevel row is a bit a pixel).
  bool ReadInterlaced(int64_t fileBytes, std::string* error) {
    info_.wholePicture = true;
    const int64_t storedRowBytes =
        (static_cast<int64_t>(info_.width) * d_.storedPixelBits + 7) / 8 + 1;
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

// The text chunks of `info`, pointing into it and into `rawIptc`: its XMP, its comment, its
// other texts, and Photoshop's resources as the raw IPTC profile exiftool reads and writes.
std::vector<png_text> TextChunks(const ImageInfo& info, std::string* rawIptc) {
  std::vector<png_text> texts;
  if (!info.photoshop.empty()) {
    *rawIptc = RawProfileText("iptc", info.photoshop);
    png_text& text = texts.emplace_back();
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<png_charp>(kIptcKeyword);
    text.text = const_cast<png_charp>(rawIptc->c_str());
  }
  if (!info.xmp.empty()) {
    // Uncompressed, as XMP's own rules for PNG ask, so that tools can find it in place.
    png_text& text = texts.emplace_back();
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(kXmpKeyword);
    text.text = const_cast<png_charp>(info.xmp.c_str());
    text.itxt_length = info.xmp.size();
  }
  if (!info.comment.empty()) {
    // Plain tEXt: a JPEG's comment is bytes in no stated encoding, not the UTF-8 of iTXt.
    png_text& text = texts.emplace_back();
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(kCommentKeyword);
    text.text = const_cast<png_charp>(info.comment.c_str());
  }
  for (const PictureText& carried : info.texts) {
    png_text& text = texts.emplace_back();
    text.compression = carried.utf8 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>(carried.keyword.c_str());
    text.text = const_cast<png_charp>(carried.text.c_str());
    if (carried.utf8) text.itxt_length = carried.text.size();
  }
  return texts;
}

// png_text holds only C data, so `texts` may be made before the jump is set.
bool StartEncoding(Encoder* e, const ImageInfo& info, const std::vector<png_text>& texts) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_set_write_fn(e->png, &e->io, WriteToFile, FlushFile);
  // libpng's default limit, a million pixels a side, would refuse sides the readers take.
  png_set_user_limits(e->png, kMaxSide, kMaxSide);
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
  if (!info.exif.empty()) {
    png_set_eXIf_1(e->png, e->info, static_cast<png_uint_32>(info.exif.size()),
                   const_cast<png_bytep>(info.exif.data()));
  }
  if (!texts.empty()) {
    png_set_text(e->png, e->info, texts.data(), static_cast<int>(texts.size()));
  }
  if (info.xDpi > 0 && info.yDpi > 0 && info.aspectOnly) {
    const auto [x, y] = WholeAspect(info.xDpi, info.yDpi, 0x7fffffff);
    png_set_pHYs(e->png, e->info, x, y, PNG_RESOLUTION_UNKNOWN);
  } else if (info.xDpi > 0 && info.yDpi > 0) {
    png_set_pHYs(e->png, e->info, PixelsPerMetre(info.xDpi), PixelsPerMetre(info.yDpi),
                 PNG_RESOLUTION_METER);
  }
  png_set_compression_level(e->png, kWriteLevel);
  png_set_filter(e->png, PNG_FILTER_TYPE_BASE, kWriteFilter);
  png_write_info(e->png, e->info);
  return true;
}

bool WriteChunk(Encoder* e, const char* name, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_write_chunk(e->png, reinterpret_cast<png_const_bytep>(name), data, size);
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

// A band of rows as the image data holds them (a filter byte, none, before each row),
// deflated on its own with the 32 KB before it as its dictionary: the back references reach
// into the band before as one deflater's would. A sync flush ends it on a byte, so the
// bands' output joins into one stream, which the last band ends.
struct PngBand {
  std::vector<uint8_t> dictionary;
  std::vector<uint8_t> data;
  size_t used = 0;
  int32_t rows = 0;
  bool first = false;
  bool last = false;
  // After Encode: the deflated data (for the first band, after room for the stream's
  // header) and the band's Adler-32.
  std::vector<uint8_t> bytes;
  uLong adler = 0;
  std::string error;

  void Process() {
    adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(used));
    z_stream stream{};
    if (deflateInit2(&stream, kWriteLevel, Z_DEFLATED, -kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      error = "cannot write PNG: out of memory";
      return;
    }
    const size_t start = first ? 2 : 0;
    bool done =
        Resize(start + deflateBound(&stream, used) + 16) &&
        (dictionary.empty() || deflateSetDictionary(&stream, dictionary.data(),
                                                    static_cast<uInt>(dictionary.size())) == Z_OK);
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(used);
    size_t written = start;
    for (int status = Z_OK; done;) {
      stream.next_out = bytes.data() + written;
      stream.avail_out = static_cast<uInt>(bytes.size() - written);
      status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      written = bytes.size() - stream.avail_out;
      if (status == Z_STREAM_END || (status == Z_OK && !last && stream.avail_out > 0)) break;
      done = status == Z_OK && Resize(bytes.size() * 2);
    }
    deflateEnd(&stream);
    if (!done) {
      error = "cannot write PNG: deflate failed";
      return;
    }
    bytes.resize(written);
  }

  bool Resize(size_t size) {
    try {
      bytes.resize(size);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

// Image data bytes a band holds, about: enough for each band's deflater to reach its pace.
constexpr size_t kBandBytes = 512 << 10;

class PngWriter final : public RowWriter {
 public:
  PngWriter() { std::memset(&e_, 0, sizeof e_); }
  ~PngWriter() override { png_destroy_write_struct(&e_.png, &e_.info); }

  bool Open(std::FILE* file, const ImageInfo& info, const WriteOptions& options,
            std::string* error) {
    e_.io.file = file;
    rowBytes_ = info.RowBytes();
    rowsLeft_ = info.height;
    e_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e_.io, StopOnError, IgnoreWarning);
    if (e_.png) e_.info = png_create_info_struct(e_.png);
    if (!e_.info) {
      *error = "out of memory";
      return false;
    }
    // libpng copies the texts while the header is set up.
    std::string rawIptc;
    if (!StartEncoding(&e_, info, TextChunks(info, &rawIptc))) {
      *error = WriteCause(e_.io);
      return false;
    }
    // One thread, or a picture of one band, is deflated by libpng as it always was.
    bandRows_ = static_cast<int32_t>(std::max<size_t>(1, kBandBytes / (rowBytes_ + 1)));
    if (options.threads > 1 && info.height > bandRows_) {
      threads_ = std::make_unique<BandThreads<PngBand>>(options.threads, info.height, bandRows_);
      band_ = NewBand(nullptr);
    }
    return true;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (rowsLeft_ == 0) {
      *error = "cannot write PNG: more rows than the picture has";
      return false;
    }
    --rowsLeft_;
    if (!threads_) {
      if (EncodeRow(&e_, row)) return true;
      *error = WriteCause(e_.io);
      return false;
    }
    uint8_t* stored = band_->data.data() + band_->used;
    stored[0] = PNG_FILTER_VALUE_NONE;
    std::memcpy(stored + 1, row, rowBytes_);
    band_->used += rowBytes_ + 1;
    // The last band stays to be ended by Finish.
    if (++band_->rows < bandRows_ || rowsLeft_ == 0) return true;
    std::unique_ptr<PngBand> next = NewBand(band_.get());
    threads_->Submit(std::move(band_));
    band_ = std::move(next);
    return !threads_->Full() || WriteNextBand(error);
  }

  bool Finish(std::string* error) override {
    if (rowsLeft_ != 0) {
      *error = "cannot write PNG: " + std::to_string(rowsLeft_) + " rows missing";
      return false;
    }
    if (!threads_) {
      if (FinishEncoding(&e_)) return true;
      *error = WriteCause(e_.io);
      return false;
    }
    band_->last = true;
    threads_->Submit(std::move(band_));
    while (threads_->InFlight() > 0) {
      if (!WriteNextBand(error)) return false;
    }
    if (WriteChunk(&e_, "IEND", nullptr, 0) && FlushOut()) return true;
    *error = WriteCause(e_.io);
    return false;
  }

 private:
  // A band to fill after `before` (null for the first), with the end of its rows as the
  // dictionary.
  std::unique_ptr<PngBand> NewBand(const PngBand* before) {
    std::unique_ptr<PngBand> band = threads_->Spare();
    if (!band) {
      band = std::make_unique<PngBand>();
      band->data.resize(static_cast<size_t>(bandRows_) * (rowBytes_ + 1));
    }
    band->first = before == nullptr;
    band->used = 0;
    band->rows = 0;
    band->dictionary.clear();
    if (before) {
      const size_t kept = std::min(before->used, kWindowBytes);
      band->dictionary.assign(before->data.begin() + (before->used - kept),
                              before->data.begin() + before->used);
    }
    return band;
  }

  // Writes the oldest band once deflated as an IDAT chunk: the first after the zlib header,
  // the last before the whole stream's Adler-32.
  bool WriteNextBand(std::string* error) {
    std::unique_ptr<PngBand> band = threads_->Next();
    if (!band->error.empty()) {
      *error = band->error;
      return false;
    }
    // Deflate with a 32 KB window at level 6, no preset dictionary.
    if (band->first) {
      band->bytes[0] = 0x78;
      band->bytes[1] = 0x9c;
    }
    adler_ = adler32_combine(adler_, band->adler, static_cast<z_off_t>(band->used));
    if (band->last) {
      for (int shift = 24; shift >= 0; shift -= 8) {
        band->bytes.push_back(static_cast<uint8_t>(adler_ >> shift));
      }
    }
    if (!WriteChunk(&e_, "IDAT", band->bytes.data(), band->bytes.size())) {
      *error = WriteCause(e_.io);
      return false;
    }
    threads_->Recycle(std::move(band));
    return true;
  }

  bool FlushOut() {
    if (std::fflush(e_.io.file) == 0) return true;
    std::snprintf(e_.io.message, sizeof e_.io.message, "the file did not take it");
    return false;
  }

  Encoder e_;
  size_t rowBytes_ = 0;
  int32_t rowsLeft_ = 0;
  int32_t bandRows_ = 0;
  // With several threads: the band being filled, those in flight, and
  // the Adler-32 of the rows written so far.
  std::unique_ptr<BandThreads<PngBand>> threads_;
  std::unique_ptr<PngBand> band_;
  uLong adler_ = adler32(0, nullptr, 0);
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return OpenCodec<PngReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenPngWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  return OpenCodec<PngWriter>(file, info, options, error);
}

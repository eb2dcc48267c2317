// HEIC, HEIF and AVIF through libheif, with the HEVC and AV1 codecs it was built with: the codec
// module librelief_heif.so (codec_module.h), which the tool loads on first use. libheif
// decodes a picture whole (this version has no decoding by tile) and applies the file's own
// rotation, mirror and crop as it does; it encodes whole pictures too, so the AVIF writer
// gathers the rows in libheif's own picture first.
#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/native/codec_module.h"
#include "relief/codecs/native/nclx_profile.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"

namespace {

// The size of the offset to the TIFF header that HEIF's EXIF items begin with.
constexpr size_t kExifOffsetBytes = 4;
// The bound on an EXIF or XMP item taken with the picture.
constexpr size_t kMaxMetadataBytes = size_t{16} << 20;
// From this quality on, AV1's colour keeps its full resolution, as the JPEG writer's does.
constexpr int kAvifFullChromaQuality = kFullChromaQuality;
// aom's speed, 0 (slowest) to 9: 6 encodes a 12 Mpix relief in under 2 s on 15 threads and in
// about 4 s on one; 4 takes five times as long for a file 8% smaller (docs/performance.md).
constexpr int kAomSpeed = 6;

// libheif's objects, released however a run ends.
struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

// A cause for the user: libheif's message, under relief's words for the common kinds.
std::string ReadCause(const heif_error& error) {
  std::string message = error.message ? error.message : "";
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
    message.pop_back();
  }
  if (error.subcode == heif_suberror_End_of_data) return "cut short";
  switch (error.code) {
    case heif_error_Invalid_input:
      return "damaged: " + message;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Plugin_loading_error:
      return "not supported: " + message;
    case heif_error_Memory_allocation_error:
      return error.subcode == heif_suberror_Security_limit_exceeded ? "too large: " + message
                                                                    : "out of memory";
    case heif_error_Decoder_plugin_error:
      return "damaged: the decoder says " + message;
    default:
      return message.empty() ? "damaged" : "damaged: " + message;
  }
}

struct FileReader {
  std::FILE* file;
  int64_t size;
};

// libheif reads the file through these, on the caller's stream.
int64_t StreamPosition(void* user) {
  return static_cast<int64_t>(std::ftell(static_cast<FileReader*>(user)->file));
}
int StreamRead(void* data, size_t size, void* user) {
  return std::fread(data, 1, size, static_cast<FileReader*>(user)->file) == size ? 0 : -1;
}
int StreamSeek(int64_t position, void* user) {
  return std::fseek(static_cast<FileReader*>(user)->file, static_cast<long>(position), SEEK_SET);
}
heif_reader_grow_status StreamWait(int64_t target, void* user) {
  return target <= static_cast<FileReader*>(user)->size ? heif_reader_grow_status_size_reached
                                                        : heif_reader_grow_status_size_beyond_eof;
}

class HeifReader final : public RowReader {
 public:
  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    stream_ = {file, FileSize(file)};
    if (stream_.size < 0) {
      *error = "cannot tell the file's size";
      return false;
    }
    context_.reset(heif_context_alloc());
    if (!context_) {
      *error = "out of memory";
      return false;
    }
    // No side may be longer than the pixels the file and the caller allow, nor than any
    // picture relief reads; libheif refuses the rest as it parses.
    // A grid that repeats one tile a million times is refused here too.
    const int64_t allowed = std::min(limits.maxPixels, PixelsAFileCanFill(stream_.size));
    heif_context_set_maximum_image_size_limit(
        context_.get(),
        static_cast<int>(std::min<int64_t>({allowed, kMaxPictureSide, INT_MAX - 1}) + 1));
    heif_context_set_max_decoding_threads(context_.get(), std::max(limits.threads, 1));
    static const heif_reader reader = {1, StreamPosition, StreamRead, StreamSeek, StreamWait};
    heif_error result = heif_context_read_from_reader(context_.get(), &reader, &stream_, nullptr);
    heif_image_handle* primary = nullptr;
    if (result.code == heif_error_Ok) {
      result = heif_context_get_primary_image_handle(context_.get(), &primary);
    }
    handle_.reset(primary);
    if (result.code != heif_error_Ok) {
      *error = ReadCause(result);
      return false;
    }
    // The size once the file's rotation and crop are applied.
    const int64_t width = heif_image_handle_get_width(handle_.get());
    const int64_t height = heif_image_handle_get_height(handle_.get());
    if (!CheckPictureSize(width, height, limits, error)) return false;
    if (!CheckPixelsAFileCanFill(width, height, stream_.size, error)) return false;
    info_.width = static_cast<int32_t>(width);
    info_.height = static_cast<int32_t>(height);
    info_.channels = heif_image_handle_has_alpha_channel(handle_.get()) ? 4 : 3;
    info_.wholePicture = true;
    ReadMetadata();
    return Decode(error);
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (y_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    const uint8_t* stored = pixels_ + static_cast<size_t>(y_++) * stride_;
    if (bits_ > 8) {
      RoundRow(stored, row);
    } else {
      std::memcpy(row, stored, info_.RowBytes());
    }
    return true;
  }

 private:
  // The EXIF and XMP items of the primary picture, and its colours' profile: the ICC profile
  // it carries, or one made for its nclx description.
  void ReadMetadata() {
    heif_image_handle* handle = handle_.get();
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(static_cast<size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
      const std::string type = heif_image_handle_get_metadata_type(handle, id);
      const std::string content = heif_image_handle_get_metadata_content_type(handle, id);
      const bool exif = type == "Exif" && info_.exif.empty();
      const bool xmp = type == "mime" && content == "application/rdf+xml" && info_.xmp.empty();
      const size_t size = heif_image_handle_get_metadata_size(handle, id);
      if ((!exif && !xmp) || size > kMaxMetadataBytes) continue;
      std::vector<uint8_t> bytes(size);
      if (heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) continue;
      if (xmp) {
        info_.xmp.assign(bytes.begin(), bytes.end());
      } else {
        info_.exif = ExifBlock(bytes);
      }
    }
    // libheif has turned the picture as its own boxes say; the EXIF orientation, which
    // HEIF readers ignore, only repeats them and is not applied again.
    info_.orientation = 1;
    ExifResolution(info_.exif.data(), info_.exif.size(), &info_.xDpi, &info_.yDpi);
    switch (heif_image_handle_get_color_profile_type(handle)) {
      case heif_color_profile_type_prof:
      case heif_color_profile_type_rICC: {
        info_.iccProfile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (heif_image_handle_get_raw_color_profile(handle, info_.iccProfile.data()).code !=
            heif_error_Ok) {
          info_.iccProfile.clear();
        }
        break;
      }
      case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok) {
          info_.iccProfile = NclxProfile(nclx->color_primaries, nclx->transfer_characteristics);
        }
        heif_nclx_color_profile_free(nclx);
        break;
      }
      default:
        break;
    }
  }

  // An EXIF item's TIFF block: past the offset the item starts with, and past JPEG's
  // "Exif\0\0" where a writer kept it. Empty when the offset points outside the item.
  static std::vector<uint8_t> ExifBlock(const std::vector<uint8_t>& item) {
    if (item.size() < kExifOffsetBytes) return {};
    const uint32_t offset =
        (uint32_t{item[0]} << 24) | (uint32_t{item[1]} << 16) | (uint32_t{item[2]} << 8) | item[3];
    if (offset > item.size() - kExifOffsetBytes) return {};
    size_t start = kExifOffsetBytes + offset;
    if (HasExifHeader(item.data() + start, item.size() - start)) start += kExifHeaderSize;
    return std::vector<uint8_t>(item.begin() + static_cast<std::ptrdiff_t>(start), item.end());
  }

  // The whole picture in RGB or RGBA: 8-bit as it is, deeper samples as libheif gives them
  // (little-endian, 16 bits a sample), rounded to 8 bits as rows are read.
  bool Decode(std::string* error) {
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    if (!options) {
      *error = "out of memory";
      return false;
    }
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle_.get());
    const bool deep = bits > 8;
    const bool alpha = info_.channels == 4;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    const heif_error result =
        heif_decode_image(handle_.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    image_.reset(decoded);
    if (result.code != heif_error_Ok) {
      *error = ReadCause(result);
      return false;
    }
    int stride = 0;
    pixels_ = heif_image_get_plane_readonly(image_.get(), heif_channel_interleaved, &stride);
    bits_ = heif_image_get_bits_per_pixel_range(image_.get(), heif_channel_interleaved);
    if (!pixels_ || bits_ < 8 || bits_ > 16 || (bits_ > 8) != deep ||
        heif_image_get_width(image_.get(), heif_channel_interleaved) != info_.width ||
        heif_image_get_height(image_.get(), heif_channel_interleaved) != info_.height) {
      *error = "damaged: the decoded picture is not the one the file describes";
      return false;
    }
    stride_ = static_cast<size_t>(stride);
    return true;
  }

  // A row of samples deeper than 8 bits, each rounded to the nearest of 8 bits.
  void RoundRow(const uint8_t* stored, uint8_t* row) const {
    const uint32_t most = (uint32_t{1} << bits_) - 1;
    for (size_t i = 0; i < info_.RowBytes(); ++i) {
      const uint32_t sample = std::min<uint32_t>(stored[2 * i] | (stored[2 * i + 1] << 8), most);
      row[i] = static_cast<uint8_t>((sample * 255 + most / 2) / most);
    }
  }

  FileReader stream_ = {nullptr, 0};
  Context context_;
  Handle handle_;
  Image image_;
  const uint8_t* pixels_ = nullptr;
  size_t stride_ = 0;
  int bits_ = 8;
  int32_t y_ = 0;
};

heif_error WriteToFile(heif_context*, const void* data, size_t size, void* file) {
  if (std::fwrite(data, 1, size, static_cast<std::FILE*>(file)) != size) {
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
            "the file did not take the data"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

class AvifWriter final : public RowWriter {
 public:
  bool Open(std::FILE* file, const ImageInfo& info, const WriteOptions& options,
            std::string* error) {
    if (!CheckWriterInfo(info, error)) return false;
    file_ = file;
    info_ = info;
    options_ = options;
    rows_ = RowCount(info.height);
    // libheif's own plane is touched whole as it is made, so a header that claims a huge
    // picture would cost all of it before a row arrives; the band's pages are committed only
    // as rows come, and libheif's image is made once they all have.
    if (!band_.Reserve(info.RowBytes(), static_cast<size_t>(info.height))) {
      return Fail("out of memory", error);
    }
    return true;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!rows_.Take(error)) return false;
    std::memcpy(band_.Row(static_cast<size_t>(rows_.Taken() - 1)), row, info_.RowBytes());
    return true;
  }

  bool Finish(std::string* error) override {
    if (!rows_.Complete(error)) return false;
    if (!MakeImage(error)) return false;
    Context context(heif_context_alloc());
    if (!context) return Fail("out of memory", error);
    heif_encoder* found = nullptr;
    heif_error result =
        heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found);
    Encoder encoder(found);
    if (result.code != heif_error_Ok) {
      return Fail("this libheif has no AV1 encoder (" + std::string(result.message) + ")", error);
    }
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(options_.quality, 0, 100));
    // Parameters an encoder lacks are left at its defaults.
    heif_encoder_set_parameter_integer(encoder.get(), "speed", kAomSpeed);
    heif_encoder_set_parameter_integer(encoder.get(), "threads", std::max(options_.threads, 1));
    heif_encoder_set_parameter_string(encoder.get(), "chroma",
                                      options_.quality >= kAvifFullChromaQuality ? "444" : "420");
    if (!info_.iccProfile.empty()) {
      result = heif_image_set_raw_color_profile(image_.get(), "prof", info_.iccProfile.data(),
                                                info_.iccProfile.size());
      if (result.code != heif_error_Ok) return Fail(result, error);
    }
    heif_image_handle* written = nullptr;
    result =
        heif_context_encode_image(context.get(), image_.get(), encoder.get(), nullptr, &written);
    Handle handle(written);
    if (result.code == heif_error_Ok && !info_.exif.empty()) {
      result = heif_context_add_exif_metadata(context.get(), handle.get(), info_.exif.data(),
                                              static_cast<int>(info_.exif.size()));
    }
    if (result.code == heif_error_Ok && !info_.xmp.empty()) {
      result = heif_context_add_XMP_metadata(context.get(), handle.get(), info_.xmp.data(),
                                             static_cast<int>(info_.xmp.size()));
    }
    if (result.code != heif_error_Ok) return Fail(result, error);
    image_.reset();
    heif_writer writer = {1, WriteToFile};
    result = heif_context_write(context.get(), &writer, file_);
    if (result.code != heif_error_Ok) return Fail(result, error);
    return FlushFile(file_, error);
  }

 private:
  // libheif's image of the band's rows; the band is given back.
  bool MakeImage(std::string* error) {
    heif_image* image = nullptr;
    heif_error result = heif_image_create(
        info_.width, info_.height, heif_colorspace_RGB,
        info_.channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    image_.reset(image);
    if (result.code == heif_error_Ok) {
      result = heif_image_add_plane(image, heif_channel_interleaved, info_.width, info_.height, 8);
    }
    if (result.code != heif_error_Ok) return Fail(result, error);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int32_t y = 0; y < info_.height; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  band_.Row(static_cast<size_t>(y)), info_.RowBytes());
    }
    band_.Free();
    return true;
  }

  static bool Fail(const std::string& cause, std::string* error) {
    *error = "cannot write AVIF: " + cause;
    return false;
  }
  static bool Fail(const heif_error& result, std::string* error) {
    return Fail(
        result.code == heif_error_Memory_allocation_error ? "out of memory" : result.message,
        error);
  }

  std::FILE* file_ = nullptr;
  ImageInfo info_;
  WriteOptions options_;
  RowBand band_;
  Image image_;
  RowCount rows_{0};
};

std::unique_ptr<RowReader> OpenLibheifReader(std::FILE* file, const ReadLimits& limits,
                                             std::string* error) {
  return OpenCodec<HeifReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenLibheifAvifWriter(std::FILE* file, const ImageInfo& info,
                                                 const WriteOptions& options, std::string* error) {
  return OpenCodec<AvifWriter>(file, info, options, error);
}

}  // namespace

const CodecModule* ReliefCodecModule() {
  static const CodecModule module = {OpenLibheifReader, OpenLibheifAvifWriter};
  return &module;
}

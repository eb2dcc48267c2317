// WebP through libwebp, which decodes and encodes whole pictures only; its mux library carries
// the ICC profile, EXIF and XMP, and its demux library finds an animation's first frame.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"

namespace {

// Enough of the file's start for WebPGetFeatures to find the size, alpha and animation.
constexpr size_t kHeaderBytes = 64;
// Quality 100 asks for the picture unchanged: lossless.
constexpr int kLosslessQuality = 100;

std::string DecodeCause(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return "cut short";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "not supported: a WebP feature this libwebp does not decode";
    default:
      return "damaged: libwebp finds the bitstream invalid";
  }
}

// The chunk `name` of the WebP file in `data`, or nothing.
std::vector<uint8_t> MuxChunk(const std::vector<uint8_t>& data, const char* name) {
  const WebPData whole = {data.data(), data.size()};
  WebPMux* mux = WebPMuxCreate(&whole, 0);
  std::vector<uint8_t> chunk;
  WebPData found = {nullptr, 0};
  if (mux && WebPMuxGetChunk(mux, name, &found) == WEBP_MUX_OK) {
    chunk.assign(found.bytes, found.bytes + found.size);
  }
  WebPMuxDelete(mux);
  return chunk;
}

class WebpReader final : public RowReader {
 public:
  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    const int64_t fileBytes = FileSize(file);
    if (fileBytes < 0) {
      *error = "cannot tell the file's size";
      return false;
    }
    data_.resize(static_cast<size_t>(std::min<int64_t>(fileBytes, kHeaderBytes)));
    WebPBitstreamFeatures features;
    if (std::fread(data_.data(), 1, data_.size(), file) != data_.size()) {
      *error = "cut short";
      return false;
    }
    const VP8StatusCode header = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (header != VP8_STATUS_OK) {
      *error = DecodeCause(header);
      return false;
    }
    if (!CheckPictureSize(features.width, features.height, limits, error)) return false;
    const size_t head = data_.size();
    data_.resize(static_cast<size_t>(fileBytes));
    if (std::fread(data_.data() + head, 1, data_.size() - head, file) != data_.size() - head) {
      *error = "cut short";
      return false;
    }
    info_.width = features.width;
    info_.height = features.height;
    info_.channels = features.has_alpha ? 4 : 3;
    info_.wholePicture = true;
    info_.iccProfile = MuxChunk(data_, "ICCP");
    const std::vector<uint8_t> exif = MuxChunk(data_, "EXIF");
    info_.orientation = ExifOrientation(exif.data(), exif.size());
    // Some writers keep JPEG's "Exif\0\0" in front.
    const size_t exifHeader = HasExifHeader(exif.data(), exif.size()) ? kExifHeaderSize : 0;
    info_.exif.assign(exif.begin() + static_cast<std::ptrdiff_t>(exifHeader), exif.end());
    const std::vector<uint8_t> xmp = MuxChunk(data_, "XMP ");
    info_.xmp.assign(xmp.begin(), xmp.end());
    ExifResolution(info_.exif.data(), info_.exif.size(), &info_.xDpi, &info_.yDpi);
    if (features.has_animation) return DecodeFirstFrame(error);
    const VP8StatusCode status =
        DecodeInto(data_.data(), data_.size(), info_.width, info_.height, error);
    data_ = std::vector<uint8_t>();
    if (status != VP8_STATUS_OK) {
      if (status != VP8_STATUS_OUT_OF_MEMORY) *error = DecodeCause(status);
      return false;
    }
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (y_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    const int32_t y = y_++;
    // Outside the frame, an animation's canvas is transparent.
    if (y < frame_.top || y >= frame_.top + frame_.height) {
      std::memset(row, 0, info_.RowBytes());
      return true;
    }
    const uint8_t* decoded = band_.NextRow();
    const size_t frameRow = static_cast<size_t>(frame_.width) * info_.channels;
    if (frame_.width < info_.width) std::memset(row, 0, info_.RowBytes());
    std::memcpy(row + static_cast<size_t>(frame_.left) * info_.channels, decoded, frameRow);
    // The picture is gone over once: its memory is the writer's to use (a WebP encoder's,
    // say) as soon as the last row is out.
    if (y == frame_.top + frame_.height - 1) band_.Free();
    return true;
  }

 private:
  // Decodes the bitstream in `bytes` into a band of `width` x `height` pixels. The pixels'
  // memory is left untouched until the decoder writes it, so a header that promises more than
  // the file holds fails having taken little.
  VP8StatusCode DecodeInto(const uint8_t* bytes, size_t size, int32_t width, int32_t height,
                           std::string* error) {
    const size_t rowBytes = static_cast<size_t>(width) * info_.channels;
    uint8_t* pixels = band_.Reserve(rowBytes, static_cast<size_t>(height));
    if (!pixels) {
      *error = "out of memory";
      return VP8_STATUS_OUT_OF_MEMORY;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = info_.channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = rowBytes * static_cast<size_t>(height);
    const VP8StatusCode status = WebPDecode(bytes, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OK) band_.Filled(static_cast<size_t>(height));
    frame_ = {0, 0, width, height};
    return status;
  }

  // An animation's first frame on its canvas, as libwebp's animation decoder composes it: the
  // first frame is a key frame, put on a transparent canvas as it is. Only the frame is held;
  // the rows around it are made as they are read.
  bool DecodeFirstFrame(std::string* error) {
    const WebPData whole = {data_.data(), data_.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxer* demux = WebPDemuxPartial(&whole, &state);
    WebPIterator frame;
    const bool found = demux && state == WEBP_DEMUX_DONE && WebPDemuxGetFrame(demux, 1, &frame);
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    Placement placement;
    if (found) {
      placement = {frame.x_offset, frame.y_offset, frame.width, frame.height};
      const bool inside = placement.left >= 0 && placement.top >= 0 &&
                          placement.left + placement.width <= info_.width &&
                          placement.top + placement.height <= info_.height;
      const bool covers = placement.left == 0 && placement.top == 0 &&
                          placement.width == info_.width && placement.height == info_.height;
      info_.channels = frame.has_alpha || !covers ? 4 : 3;
      status = inside ? DecodeInto(frame.fragment.bytes, frame.fragment.size, placement.width,
                                   placement.height, error)
                      : VP8_STATUS_BITSTREAM_ERROR;
      WebPDemuxReleaseIterator(&frame);
    } else if (state == WEBP_DEMUX_DONE || state == WEBP_DEMUX_PARSE_ERROR) {
      status = VP8_STATUS_BITSTREAM_ERROR;
    }
    WebPDemuxDelete(demux);
    data_ = std::vector<uint8_t>();
    if (status != VP8_STATUS_OK) {
      if (status != VP8_STATUS_OUT_OF_MEMORY) *error = DecodeCause(status);
      return false;
    }
    frame_ = placement;
    return true;
  }

  // Where the decoded pixels lie on the picture: all of it, or an animation's first frame.
  struct Placement {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  RowBand band_;
  std::vector<uint8_t> data_;
  Placement frame_;
  int32_t y_ = 0;
};

// libwebp's encoder state, released however the encoding ends.
struct Encoding {
  WebPPicture picture;
  WebPMemoryWriter output;
  WebPData assembled = {nullptr, 0};

  Encoding() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&output);
  }
  ~Encoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&output);
    WebPDataClear(&assembled);
  }
};

class WebpWriter final : public RowWriter {
 public:
  bool Open(std::FILE* file, const ImageInfo& info, int quality, std::string* error) {
    file_ = file;
    info_ = info;
    quality_ = quality;
    if (!band_.Reserve(info.RowBytes(), static_cast<size_t>(info.height))) {
      *error = "out of memory";
      return false;
    }
    return true;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (rows_ == info_.height) {
      *error = "cannot write WebP: more rows than the picture has";
      return false;
    }
    std::memcpy(band_.Row(static_cast<size_t>(rows_++)), row, info_.RowBytes());
    return true;
  }

  bool Finish(std::string* error) override {
    if (rows_ != info_.height) {
      *error = "cannot write WebP: " + std::to_string(info_.height - rows_) + " rows missing";
      return false;
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) return Fail("libwebp is not the version built against", error);
    config.quality = static_cast<float>(quality_);
    if (quality_ >= kLosslessQuality) {
      config.lossless = 1;
      config.exact = 1;
    }
    Encoding encoding;
    encoding.picture.width = info_.width;
    encoding.picture.height = info_.height;
    encoding.picture.use_argb = config.lossless;
    const int stride = static_cast<int>(info_.RowBytes());
    const bool imported = info_.channels == 4
                              ? WebPPictureImportRGBA(&encoding.picture, band_.Row(0), stride)
                              : WebPPictureImportRGB(&encoding.picture, band_.Row(0), stride);
    if (!imported) return Fail("out of memory", error);
    // The encoder works on its own copy, for long: the rows are not needed meanwhile.
    band_.Free();
    encoding.picture.writer = WebPMemoryWrite;
    encoding.picture.custom_ptr = &encoding.output;
    if (!WebPEncode(&config, &encoding.picture)) {
      return Fail("libwebp error " + std::to_string(encoding.picture.error_code), error);
    }
    WebPData bytes = {encoding.output.mem, encoding.output.size};
    if (!info_.iccProfile.empty() || !info_.exif.empty() || !info_.xmp.empty()) {
      if (!AddChunks(bytes, &encoding.assembled)) return Fail("cannot add the metadata", error);
      bytes = encoding.assembled;
    }
    if (std::fwrite(bytes.bytes, 1, bytes.size, file_) != bytes.size || std::fflush(file_) != 0) {
      return Fail("the file did not take the data", error);
    }
    return true;
  }

 private:
  static bool Fail(const std::string& cause, std::string* error) {
    *error = "cannot write WebP: " + cause;
    return false;
  }

  // The bitstream with the profile, EXIF and XMP that the picture has, in the chunks of
  // the extended format (the mux sets their flags).
  bool AddChunks(const WebPData& bitstream, WebPData* assembled) const {
    WebPMux* mux = WebPMuxCreate(&bitstream, 0);
    bool done = mux != nullptr;
    auto add = [&](const char* name, const void* bytes, size_t size) {
      const WebPData chunk = {static_cast<const uint8_t*>(bytes), size};
      done = done && (size == 0 || WebPMuxSetChunk(mux, name, &chunk, 0) == WEBP_MUX_OK);
    };
    add("ICCP", info_.iccProfile.data(), info_.iccProfile.size());
    add("EXIF", info_.exif.data(), info_.exif.size());
    add("XMP ", info_.xmp.data(), info_.xmp.size());
    done = done && WebPMuxAssemble(mux, assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    return done;
  }

  std::FILE* file_ = nullptr;
  ImageInfo info_;
  int quality_ = 0;
  RowBand band_;
  int32_t rows_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenWebpReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error) {
  return OpenCodec<WebpReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenWebpWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error) {
  return OpenCodec<WebpWriter>(file, info, options.quality, error);
}

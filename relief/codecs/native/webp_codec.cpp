// WebP through libwebp, which decodes and encodes whole pictures only; its mux library carries
// the ICC profile, and its demux library composes an animation's first frame on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "relief/codecs/exif_orientation.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/codec_base.h"

namespace {

// Enough of the file's start for WebPGetFeatures to find the size, alpha and animation.
constexpr size_t kHeaderBytes = 64;
constexpr int kMaxSide = WEBP_MAX_DIMENSION;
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
    if (features.has_animation) return DecodeFirstFrame(error);
    // The pixels' memory is left untouched until the decoder writes it, so a header that
    // promises more than the file holds fails having taken little.
    uint8_t* pixels = band_.Reserve(info_.RowBytes(), static_cast<size_t>(info_.height));
    if (!pixels) {
      *error = "out of memory";
      return false;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = info_.channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(info_.RowBytes());
    config.output.u.RGBA.size = info_.RowBytes() * static_cast<size_t>(info_.height);
    const VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
    WebPFreeDecBuffer(&config.output);
    // Only an animation's decoder reads the file's bytes after opening.
    data_ = std::vector<uint8_t>();
    if (status != VP8_STATUS_OK) {
      *error = DecodeCause(status);
      return false;
    }
    band_.Filled(static_cast<size_t>(info_.height));
    return true;
  }

  ~WebpReader() override { WebPAnimDecoderDelete(animation_); }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (animation_) return ReadCanvasRow(row, error);
    const uint8_t* decoded = band_.NextRow();
    if (!decoded) {
      *error = "no rows left";
      return false;
    }
    std::memcpy(row, decoded, info_.RowBytes());
    return true;
  }

 private:
  // An animation's first frame, composed on the canvas as libwebp's animation decoder does
  // it (what the frame leaves uncovered is transparent); rows are read from its canvas.
  bool DecodeFirstFrame(std::string* error) {
    const WebPData whole = {data_.data(), data_.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    animation_ = WebPAnimDecoderNew(&whole, &options);
    int timestamp = 0;
    if (!animation_ || !WebPAnimDecoderGetNext(animation_, &canvas_, &timestamp)) {
      *error = AnimationCause(whole);
      return false;
    }
    // Alpha only where the first frame has it or leaves some of the canvas uncovered.
    WebPIterator frame;
    if (WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(animation_), 1, &frame)) {
      const bool covers = frame.x_offset == 0 && frame.y_offset == 0 &&
                          frame.width == info_.width && frame.height == info_.height;
      info_.channels = frame.has_alpha || !covers ? 4 : 3;
      WebPDemuxReleaseIterator(&frame);
    }
    return true;
  }

  static std::string AnimationCause(const WebPData& whole) {
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxDelete(WebPDemuxPartial(&whole, &state));
    if (state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER) {
      return "cut short";
    }
    return "damaged: libwebp cannot decode the animation's first frame";
  }

  bool ReadCanvasRow(uint8_t* row, std::string* error) {
    if (y_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    const uint8_t* pixel = canvas_ + static_cast<size_t>(y_++) * info_.width * 4;
    if (info_.channels == 4) {
      std::memcpy(row, pixel, info_.RowBytes());
      return true;
    }
    for (int32_t x = 0; x < info_.width; ++x, pixel += 4, row += 3) std::memcpy(row, pixel, 3);
    return true;
  }

  RowBand band_;
  std::vector<uint8_t> data_;
  WebPAnimDecoder* animation_ = nullptr;
  uint8_t* canvas_ = nullptr;  // the animation decoder's, while it lives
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
    if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide) {
      *error = "WebP holds 1 to " + std::to_string(kMaxSide) + " pixels a side, not " +
               std::to_string(info.width) + "x" + std::to_string(info.height);
      return false;
    }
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
    encoding.picture.writer = WebPMemoryWrite;
    encoding.picture.custom_ptr = &encoding.output;
    if (!WebPEncode(&config, &encoding.picture)) {
      return Fail("libwebp error " + std::to_string(encoding.picture.error_code), error);
    }
    WebPData bytes = {encoding.output.mem, encoding.output.size};
    if (!info_.iccProfile.empty()) {
      if (!AddProfile(bytes, &encoding.assembled)) return Fail("cannot add the profile", error);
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

  bool AddProfile(const WebPData& bitstream, WebPData* assembled) const {
    WebPMux* mux = WebPMuxCreate(&bitstream, 0);
    const WebPData profile = {info_.iccProfile.data(), info_.iccProfile.size()};
    const bool done = mux && WebPMuxSetChunk(mux, "ICCP", &profile, 0) == WEBP_MUX_OK &&
                      WebPMuxAssemble(mux, assembled) == WEBP_MUX_OK;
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

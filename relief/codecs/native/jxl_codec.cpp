// JPEG XL through libjxl, which applies the picture's own orientation: the codec module
// librelief_jxl.so (codec_module.h), which the tool loads on first use. This libjxl renders a
// frame only once all of it has arrived, and through its image-out callback takes nearly three
// times the memory it takes writing into one buffer; so the reader has it decode the whole
// picture into a buffer, fed from the file in slices. Its encoder takes whole frames too, so
// the writer gathers the rows first.
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/native/codec_module.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"

namespace {

// The slices the file is fed to libjxl in: it keeps what it still needs of them, and the
// reader holds no copy of the whole file.
constexpr size_t kInputSlice = size_t{256} << 10;
// The bound on an EXIF or XMP box taken with the picture.
constexpr size_t kMaxMetadataBytes = size_t{16} << 20;
// The size of the offset to the TIFF header that JPEG XL's "Exif" box begins with.
constexpr size_t kExifOffsetBytes = 4;
// Quality 100 asks for the picture unchanged: lossless.
constexpr int kLosslessQuality = 100;
// libjxl's effort, 1 (fastest) to 9: its default, as cjxl's and vips', which encodes a 12 Mpix
// relief in under a second on 15 threads and in about 3.5 s on one (docs/performance.md).
constexpr int kEffort = 7;
// Encoded bytes taken from libjxl at a time.
constexpr size_t kOutputSlice = size_t{1} << 20;

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
  void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
struct RunnerDeleter {
  void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};
using Runner = std::unique_ptr<void, RunnerDeleter>;

// A runner of `threads` threads, or none (libjxl then works on the caller's thread).
Runner MakeRunner(int threads) {
  if (threads <= 1) return nullptr;
  return Runner(JxlThreadParallelRunnerCreate(nullptr, static_cast<size_t>(threads)));
}

bool IsSrgb(const JxlColorEncoding& colour) {
  return colour.color_space == JXL_COLOR_SPACE_RGB && colour.white_point == JXL_WHITE_POINT_D65 &&
         colour.primaries == JXL_PRIMARIES_SRGB &&
         colour.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

class JxlReader final : public RowReader {
 public:
  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    file_ = file;
    const int64_t fileBytes = FileSize(file);
    if (fileBytes < 0) {
      *error = "cannot tell the file's size";
      return false;
    }
    fileBytes_ = static_cast<uint64_t>(fileBytes);
    limits_ = limits;
    decoder_.reset(JxlDecoderCreate(nullptr));
    if (!decoder_) {
      *error = "out of memory";
      return false;
    }
    runner_ = MakeRunner(limits.threads);
    JxlDecoder* d = decoder_.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                         JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        (runner_ && JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner_.get()) !=
                        JXL_DEC_SUCCESS)) {
      *error = "libjxl refuses its settings";
      return false;
    }
    // Up to the first frame: the size, orientation and alpha, the profile, and the EXIF and
    // XMP boxes, which writers put between the codestream's header and its frames.
    while (!outputSet_) {
      if (!Step(error)) return false;
    }
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (y_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    while (!frameDone_) {
      if (!Step(error)) return false;
    }
    std::memcpy(row, band_.Row(static_cast<size_t>(y_++)), info_.RowBytes());
    return true;
  }

 private:
  // One call into libjxl and what its event asks for; false with the cause when the file is
  // damaged, cut short or beyond the caller's limits.
  bool Step(std::string* error) {
    JxlDecoder* d = decoder_.get();
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    switch (status) {
      case JXL_DEC_NEED_MORE_INPUT:
        return Feed(error);
      case JXL_DEC_BASIC_INFO:
        return TakeBasicInfo(error);
      case JXL_DEC_COLOR_ENCODING:
        TakeColour();
        return true;
      case JXL_DEC_BOX:
        return TakeBox();
      case JXL_DEC_BOX_NEED_MORE_OUTPUT:
        return GrowBox();
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        const JxlPixelFormat format = {static_cast<uint32_t>(info_.channels), JXL_TYPE_UINT8,
                                       JXL_NATIVE_ENDIAN, 0};
        // Pages are committed only as libjxl writes them.
        uint8_t* pixels = band_.Reserve(info_.RowBytes(), static_cast<size_t>(info_.height));
        if (!pixels) {
          *error = "out of memory";
          return false;
        }
        if (JxlDecoderSetImageOutBuffer(d, &format, pixels,
                                        info_.RowBytes() * static_cast<size_t>(info_.height)) !=
            JXL_DEC_SUCCESS) {
          *error = "libjxl refuses the pixel format";
          return false;
        }
        FinishBox();
        outputSet_ = true;
        return true;
      }
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        // An animation gives its first frame; the rest of the file is not needed.
        frameDone_ = true;
        return true;
      case JXL_DEC_ERROR:
        *error = "damaged: libjxl finds the file invalid";
        return false;
      default:
        return true;
    }
  }

  // The file's next slice, after what libjxl left of the last one.
  bool Feed(std::string* error) {
    const size_t kept = JxlDecoderReleaseInput(decoder_.get());
    if (kept > 0) std::memmove(input_.data(), input_.data() + (input_.size() - kept), kept);
    input_.resize(kept + kInputSlice);
    const size_t got = std::fread(input_.data() + kept, 1, kInputSlice, file_);
    input_.resize(kept + got);
    if (got == 0) {
      *error = std::ferror(file_) ? "cannot read the file" : "cut short";
      return false;
    }
    // The input is never closed: libjxl asks for more of a file cut short, which is then
    // told from one it finds damaged.
    if (JxlDecoderSetInput(decoder_.get(), input_.data(), input_.size()) != JXL_DEC_SUCCESS) {
      *error = "libjxl refuses its input";
      return false;
    }
    return true;
  }

  bool TakeBasicInfo(std::string* error) {
    JxlBasicInfo basic;
    if (JxlDecoderGetBasicInfo(decoder_.get(), &basic) != JXL_DEC_SUCCESS) {
      *error = "damaged: libjxl cannot read the header";
      return false;
    }
    // libjxl turns the picture upright as its codestream says, and gives the size and
    // orientation (1) of what it delivers.
    // libjxl takes its pixels' memory past any memory manager: the bound is on the pixels.
    if (!CheckPictureSize(basic.xsize, basic.ysize, limits_, error) ||
        !CheckPixelsAFileCanFill(basic.xsize, basic.ysize, static_cast<int64_t>(fileBytes_),
                                 error)) {
      return false;
    }
    info_.wholePicture = true;
    info_.width = static_cast<int32_t>(basic.xsize);
    info_.height = static_cast<int32_t>(basic.ysize);
    info_.channels = basic.alpha_bits > 0 ? 4 : 3;
    info_.orientation = 1;
    return true;
  }

  // The colours' profile: none for sRGB, otherwise that of the pixels libjxl delivers.
  void TakeColour() {
    JxlDecoder* d = decoder_.get();
    JxlColorEncoding encoded;
    if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoded) ==
            JXL_DEC_SUCCESS &&
        IsSrgb(encoded)) {
      return;
    }
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
        JXL_DEC_SUCCESS) {
      return;
    }
    info_.iccProfile.resize(size);
    if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       info_.iccProfile.data(), size) != JXL_DEC_SUCCESS) {
      info_.iccProfile.clear();
    }
  }

  // A box begins: an EXIF or XMP one is taken into memory, after any box before it.
  bool TakeBox() {
    FinishBox();
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder_.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) return true;
    const bool exif = std::memcmp(type, "Exif", 4) == 0 && info_.exif.empty();
    const bool xmp = std::memcmp(type, "xml ", 4) == 0 && info_.xmp.empty();
    if (!exif && !xmp) return true;
    boxIsExif_ = exif;
    box_.resize(kInputSlice);
    boxOpen_ = JxlDecoderSetBoxBuffer(decoder_.get(), box_.data(), box_.size()) == JXL_DEC_SUCCESS;
    return true;
  }

  // The box holds more than its buffer: a larger one, up to kMaxMetadataBytes, beyond which
  // the box is dropped.
  bool GrowBox() {
    const size_t left = JxlDecoderReleaseBoxBuffer(decoder_.get());
    const size_t used = box_.size() - left;
    if (box_.size() >= kMaxMetadataBytes) {
      boxOpen_ = false;
      box_.clear();
      return true;
    }
    box_.resize(box_.size() * 2);
    boxOpen_ = JxlDecoderSetBoxBuffer(decoder_.get(), box_.data() + used, box_.size() - used) ==
               JXL_DEC_SUCCESS;
    box_.resize(boxOpen_ ? box_.size() : 0);
    return true;
  }

  // The box taken so far is complete.
  void FinishBox() {
    if (!boxOpen_) return;
    boxOpen_ = false;
    box_.resize(box_.size() - JxlDecoderReleaseBoxBuffer(decoder_.get()));
    if (!boxIsExif_) {
      info_.xmp.assign(box_.begin(), box_.end());
    } else if (box_.size() >= kExifOffsetBytes) {
      const uint32_t offset = (uint32_t{box_[0]} << 24) | (uint32_t{box_[1]} << 16) |
                              (uint32_t{box_[2]} << 8) | box_[3];
      if (offset <= box_.size() - kExifOffsetBytes) {
        size_t start = kExifOffsetBytes + offset;
        if (HasExifHeader(box_.data() + start, box_.size() - start)) start += kExifHeaderSize;
        info_.exif.assign(box_.begin() + static_cast<std::ptrdiff_t>(start), box_.end());
        ExifResolution(info_.exif.data(), info_.exif.size(), &info_.xDpi, &info_.yDpi);
      }
    }
    box_ = std::vector<uint8_t>();
  }

  std::FILE* file_ = nullptr;
  uint64_t fileBytes_ = 0;
  ReadLimits limits_;
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder_;
  Runner runner_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> box_;
  bool boxOpen_ = false;
  bool boxIsExif_ = false;
  bool outputSet_ = false;
  bool frameDone_ = false;
  RowBand band_;
  int32_t y_ = 0;
};

// cjxl's mapping of a JPEG-like quality to a butteraugli distance: 90 is 1.0, visually
// lossless, and below 30 the distance grows fast.
float DistanceForQuality(int quality) {
  const double q = std::clamp(quality, 0, 99);
  return static_cast<float>(q >= 30 ? 0.1 + (100 - q) * 0.09
                                    : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25);
}

// Whether colours convert through `profile`: libjxl converts through the profile it is given
// and fails on one that defines no colours (a lone tone curve, say), which viewers ignore too.
bool DefinesColours(const std::vector<uint8_t>& profile) {
  cmsHPROFILE opened =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      opened && srgb && cmsGetColorSpace(opened) == cmsSigRgbData
          ? cmsCreateTransform(opened, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
          : nullptr;
  if (transform) cmsDeleteTransform(transform);
  if (srgb) cmsCloseProfile(srgb);
  if (opened) cmsCloseProfile(opened);
  return transform != nullptr;
}

class JxlWriter final : public RowWriter {
 public:
  bool Open(std::FILE* file, const ImageInfo& info, const WriteOptions& options,
            std::string* error) {
    if (!CheckWriterInfo(info, error)) return false;
    file_ = file;
    info_ = info;
    options_ = options;
    rows_ = RowCount(info.height);
    if (!band_.Reserve(info.RowBytes(), static_cast<size_t>(info.height))) {
      *error = "out of memory";
      return false;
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
    std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
    if (!encoder) return Fail("out of memory", error);
    JxlEncoder* e = encoder.get();
    const Runner runner = MakeRunner(options_.threads);
    if (runner &&
        JxlEncoderSetParallelRunner(e, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS) {
      return Fail("libjxl refuses its threads", error);
    }
    const bool lossless = options_.quality >= kLosslessQuality;
    if (!SetHeader(e, lossless)) return Fail("libjxl refuses the picture's header", error);
    if (!AddBoxes(e)) return Fail("libjxl refuses the metadata", error);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e, nullptr);
    const bool set =
        settings &&
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kEffort) ==
            JXL_ENC_SUCCESS &&
        (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(settings, DistanceForQuality(options_.quality))) ==
            JXL_ENC_SUCCESS;
    const JxlPixelFormat format = {static_cast<uint32_t>(info_.channels), JXL_TYPE_UINT8,
                                   JXL_NATIVE_ENDIAN, 0};
    if (!set || JxlEncoderAddImageFrame(settings, &format, band_.Row(0),
                                        info_.RowBytes() * static_cast<size_t>(info_.height)) !=
                    JXL_ENC_SUCCESS) {
      return Fail("libjxl refuses the picture", error);
    }
    JxlEncoderCloseInput(e);
    std::vector<uint8_t> output(kOutputSlice);
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    while (status == JXL_ENC_NEED_MORE_OUTPUT) {
      uint8_t* next = output.data();
      size_t room = output.size();
      status = JxlEncoderProcessOutput(e, &next, &room);
      const size_t bytes = output.size() - room;
      if (std::fwrite(output.data(), 1, bytes, file_) != bytes) {
        return Fail("the file did not take the data", error);
      }
    }
    if (status != JXL_ENC_SUCCESS) return Fail("libjxl cannot encode the picture", error);
    return FlushFile(file_, error);
  }

 private:
  static bool Fail(const std::string& cause, std::string* error) {
    *error = "cannot write JPEG XL: " + cause;
    return false;
  }

  // Size, alpha and colours: the profile the picture carries, or sRGB where it has none that
  // defines colours. Lossless keeps the samples as they are; lossy works in libjxl's own XYB.
  bool SetHeader(JxlEncoder* e, bool lossless) const {
    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = static_cast<uint32_t>(info_.width);
    basic.ysize = static_cast<uint32_t>(info_.height);
    basic.bits_per_sample = 8;
    basic.num_color_channels = 3;
    basic.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (info_.channels == 4) {
      basic.alpha_bits = 8;
      basic.num_extra_channels = 1;
    }
    if (JxlEncoderSetBasicInfo(e, &basic) != JXL_ENC_SUCCESS) return false;
    if (info_.channels == 4) {
      JxlExtraChannelInfo alpha;
      JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &alpha);
      alpha.bits_per_sample = 8;
      if (JxlEncoderSetExtraChannelInfo(e, 0, &alpha) != JXL_ENC_SUCCESS) return false;
    }
    if (!info_.iccProfile.empty() && DefinesColours(info_.iccProfile)) {
      return JxlEncoderSetICCProfile(e, info_.iccProfile.data(), info_.iccProfile.size()) ==
             JXL_ENC_SUCCESS;
    }
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    return JxlEncoderSetColorEncoding(e, &srgb) == JXL_ENC_SUCCESS;
  }

  // The EXIF block (behind the offset of its TIFF header, 0) and the XMP packet, as boxes
  // ahead of the codestream, where readers find them before the pixels.
  bool AddBoxes(JxlEncoder* e) const {
    if (info_.exif.empty() && info_.xmp.empty()) return true;
    if (JxlEncoderUseBoxes(e) != JXL_ENC_SUCCESS) return false;
    if (!info_.exif.empty()) {
      std::vector<uint8_t> box(kExifOffsetBytes, 0);
      box.insert(box.end(), info_.exif.begin(), info_.exif.end());
      if (JxlEncoderAddBox(e, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
        return false;
      }
    }
    if (!info_.xmp.empty() &&
        JxlEncoderAddBox(e, "xml ", reinterpret_cast<const uint8_t*>(info_.xmp.data()),
                         info_.xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
      return false;
    }
    JxlEncoderCloseBoxes(e);
    return true;
  }

  std::FILE* file_ = nullptr;
  ImageInfo info_;
  WriteOptions options_;
  RowBand band_;
  RowCount rows_{0};
};

std::unique_ptr<RowReader> OpenLibjxlReader(std::FILE* file, const ReadLimits& limits,
                                            std::string* error) {
  return OpenCodec<JxlReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenLibjxlWriter(std::FILE* file, const ImageInfo& info,
                                            const WriteOptions& options, std::string* error) {
  return OpenCodec<JxlWriter>(file, info, options, error);
}

}  // namespace

const CodecModule* ReliefCodecModule() {
  static const CodecModule module = {OpenLibjxlReader, OpenLibjxlWriter};
  return &module;
}

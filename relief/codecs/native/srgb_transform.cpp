/*
 * Converts rows of grey or CMYK samples to sRGB with lcms2. GreyProfileReader asks Create for a
 * transform and wraps the reader with it; each ReadRow then pulls a row from the inner reader into
 * a buffer and converts it into the caller's row. When no transform can be made, the reader comes
 * back as it was, still with its own profile.
 */
#include "relief/codecs/native/srgb_transform.h"

#include <lcms2.h>

#include <cstring>

#include "relief/codecs/native/profile_bytes.h"

namespace {

struct CloseProfile {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

// For grey in RGBA pixels `bytes` is 4, so EXTRA_SH(3) has lcms2 take the first byte as the sample
// and step over the other three.
cmsUInt32Number InputFormat(SrgbTransform::Samples samples, int bytes) {
  if (samples == SrgbTransform::Samples::Grey) {
    return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) |
           EXTRA_SH(static_cast<cmsUInt32Number>(bytes - 1));
  }
  return samples == SrgbTransform::Samples::Cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
}

class GreyThroughProfile final : public RowReader {
 public:
  GreyThroughProfile(std::unique_ptr<RowReader> reader, std::unique_ptr<SrgbTransform> toSrgb)
      : reader_(std::move(reader)), toSrgb_(std::move(toSrgb)) {
    info_ = reader_->Info();
    info_.iccProfile = SrgbProfile();
    SetReadBy(reader_->ReadBy());
    // Rows are read here first, because Convert cannot work in place on the caller's row.
    grey_.resize(info_.RowBytes());
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (!reader_->ReadRow(grey_.data(), error)) return false;
    // The alpha byte, which the transform leaves as it finds it.
    if (info_.channels == 4) std::memcpy(row, grey_.data(), grey_.size());
    toSrgb_->Convert(grey_.data(), row, info_.width);
    return true;
  }

 private:
  std::unique_ptr<RowReader> reader_;
  std::unique_ptr<SrgbTransform> toSrgb_;
  std::vector<uint8_t> grey_;
};

}  // namespace

std::unique_ptr<SrgbTransform> SrgbTransform::Create(const std::vector<uint8_t>& profile,
                                                     Samples samples, int inputBytes,
                                                     int outputBytes) {
  const Profile source(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!source) return nullptr;
  const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
  // A grey picture carrying an RGB profile, say, gets null here, and GreyProfileReader then passes
  // its rows on unconverted.
  if (space != (samples == Samples::Grey ? cmsSigGrayData : cmsSigCmykData)) return nullptr;
  const Profile srgb(cmsCreate_sRGBProfile());
  // The output's extra byte (alpha) is left as the caller put it.
  const cmsUInt32Number output = outputBytes == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
  // Both profiles close when this function returns; lcms2 does not need them open once the
  // transform exists.
  cmsHTRANSFORM transform =
      cmsCreateTransform(source.get(), InputFormat(samples, inputBytes), srgb.get(), output,
                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (!transform) return nullptr;
  return std::unique_ptr<SrgbTransform>(new SrgbTransform(transform));
}

SrgbTransform::~SrgbTransform() {
  cmsDeleteTransform(transform_);
}

void SrgbTransform::Convert(const uint8_t* in, uint8_t* out, int32_t pixels) const {
  cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(pixels));
}

const std::vector<uint8_t>& SrgbProfile() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<uint8_t> bytes = [] {
    const Profile srgb(cmsCreate_sRGBProfile());
    return ProfileBytes(srgb.get());
  }();
  return bytes;
}

std::unique_ptr<RowReader> GreyProfileReader(std::unique_ptr<RowReader> reader) {
  const ImageInfo& info = reader->Info();
  if (info.iccProfile.empty()) return reader;
  std::unique_ptr<SrgbTransform> toSrgb = SrgbTransform::Create(
      info.iccProfile, SrgbTransform::Samples::Grey, info.channels, info.channels);
  if (!toSrgb) return reader;
  return std::make_unique<GreyThroughProfile>(std::move(reader), std::move(toSrgb));
}

// Grey and CMYK samples made sRGB through the profile that says what they mean, with lcms2, so
// that a relief of such a picture shows the colours a colour-managed viewer showed of it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "relief/codecs/image_codec.h"

class SrgbTransform {
 public:
  enum class Samples {
    Grey,
    Cmyk,
    // CMYK stored as Adobe's writers store it, 255 for no ink.
    InvertedCmyk,
  };
  // A transform from pixels of `samples` (each `inputBytes` bytes apart: a grey sample may lead
  // an RGB or RGBA pixel) to RGB pixels of `outputBytes` (3, or 4 with a byte left as it is);
  // null when `profile` is not of the samples' colour space or lcms2 cannot use it.
  static std::unique_ptr<SrgbTransform> Create(const std::vector<uint8_t>& profile, Samples samples,
                                               int inputBytes, int outputBytes);
  ~SrgbTransform();
  SrgbTransform(const SrgbTransform&) = delete;
  SrgbTransform& operator=(const SrgbTransform&) = delete;

  // `in` and `out` must not overlap.
  void Convert(const uint8_t* in, uint8_t* out, int32_t pixels) const;

 private:
  explicit SrgbTransform(void* transform) : transform_(transform) {}
  void* transform_;
};

// The sRGB profile lcms2 makes, which a converted picture carries instead of its own.
const std::vector<uint8_t>& SrgbProfile();

// `reader` as it is, or, when its picture carries a grey profile (and so is grey, its rows
// R = G = B), with its rows made sRGB through that profile and sRGB's profile in its place.
std::unique_ptr<RowReader> GreyProfileReader(std::unique_ptr<RowReader> reader);

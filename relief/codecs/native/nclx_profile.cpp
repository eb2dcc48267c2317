#include "relief/codecs/native/nclx_profile.h"

#include <lcms2.h>

#include <optional>

#include "relief/codecs/native/profile_bytes.h"

namespace {

// H.273's code points, as far as they are used here.
constexpr int kPrimariesBt709 = 1;
constexpr int kPrimariesUnspecified = 2;
constexpr int kTransferBt709 = 1;
constexpr int kTransferUnspecified = 2;
constexpr int kTransferGamma22 = 4;
constexpr int kTransferGamma28 = 5;
constexpr int kTransferBt601 = 6;
constexpr int kTransferLinear = 8;
constexpr int kTransferSrgb = 13;
constexpr int kTransferBt2020TenBit = 14;
constexpr int kTransferBt2020TwelveBit = 15;

struct Chromaticities {
  cmsCIExyY white;
  cmsCIExyYTRIPLE rgb;
};

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

std::optional<Chromaticities> PrimariesOf(int primaries) {
  switch (primaries) {
    case kPrimariesBt709:
    case kPrimariesUnspecified:
      return Chromaticities{kD65, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    case 4:  // BT.470 System M
      return Chromaticities{{0.310, 0.316, 1.0},
                            {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}}};
    case 5:  // BT.470 System B, G; BT.601 625
      return Chromaticities{kD65, {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    case 6:  // BT.601 525, SMPTE 170M
    case 7:  // SMPTE 240M
      return Chromaticities{kD65, {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}}};
    case 9:  // BT.2020, BT.2100
      return Chromaticities{kD65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}};
    case 11:  // SMPTE RP 431-2, DCI-P3 with its own white
      return Chromaticities{{0.314, 0.351, 1.0},
                            {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};
    case 12:  // SMPTE EG 432-1, Display P3
      return Chromaticities{kD65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};
    default:
      return std::nullopt;
  }
}

// The tone curve of `transfer`, or null for one no parametric curve gives.
cmsToneCurve* CurveOf(int transfer) {
  switch (transfer) {
    case kTransferSrgb:
    case kTransferUnspecified: {
      const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    case kTransferBt709:
    case kTransferBt601:
    case kTransferBt2020TenBit:
    case kTransferBt2020TwelveBit: {
      const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    }
    case kTransferGamma22:
      return cmsBuildGamma(nullptr, 2.2);
    case kTransferGamma28:
      return cmsBuildGamma(nullptr, 2.8);
    case kTransferLinear:
      return cmsBuildGamma(nullptr, 1.0);
    default:
      return nullptr;
  }
}

// Whether pictures so described are shown as sRGB: BT.709's primaries are sRGB's, and its
// SDR curves are taken as sRGB's, as viewers do.
bool TakenAsSrgb(int primaries, int transfer) {
  const bool primariesAsSrgb = primaries == kPrimariesBt709 || primaries == kPrimariesUnspecified;
  const bool curveAsSrgb = transfer == kTransferSrgb || transfer == kTransferUnspecified ||
                           transfer == kTransferBt709 || transfer == kTransferBt601 ||
                           transfer == kTransferBt2020TenBit ||
                           transfer == kTransferBt2020TwelveBit;
  return primariesAsSrgb && curveAsSrgb;
}

}  // namespace

std::vector<uint8_t> NclxProfile(int primaries, int transfer) {
  if (TakenAsSrgb(primaries, transfer)) return {};
  const std::optional<Chromaticities> chromaticities = PrimariesOf(primaries);
  cmsToneCurve* curve = chromaticities ? CurveOf(transfer) : nullptr;
  if (!curve) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&chromaticities->white, &chromaticities->rgb, curves);
  cmsFreeToneCurve(curve);
  std::vector<uint8_t> bytes = ProfileBytes(profile);
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

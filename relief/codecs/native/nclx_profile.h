// An ICC profile for a colour space named by the H.273 code points a HEIF or AVIF file's nclx
// description gives instead of a profile, so that a picture in Display P3 or BT.2020 keeps its
// colours in a format that carries only profiles.
#pragma once

#include <cstdint>
#include <vector>

// The profile for `primaries` and `transfer` (H.273's ColourPrimaries and
// TransferCharacteristics); empty for sRGB and what is taken as it (BT.709's primaries with
// any SDR curve, or codes left unspecified), and for what an ICC profile cannot say simply
// (PQ, HLG, codes unknown here).
std::vector<uint8_t> NclxProfile(int primaries, int transfer);

// Pictures turned upright from the EXIF orientation they were stored with, so that the relief
// is made of the picture as it is seen.
#pragma once

#include <cstddef>
#include <memory>

#include "relief/codecs/image_codec.h"

// Where a picture that must be held whole is held. Its rows are taken as they arrive, so what
// is held follows what the file holds, never what its header claims.
struct UprightHolding {
  // A picture larger than this is held in a temporary file rather than in memory, as libvips
  // holds what it must turn around above 100 MB.
  size_t inMemory = size_t{100} << 20;
  // The most the stored columns that make the next upright rows take at once (5 to 8).
  size_t bandBytes = size_t{32} << 20;
};

// A reader serving `stored`'s rows upright, with an orientation of 1 and, for orientations 5
// to 8, width and height swapped; `stored` itself when it is upright already or its
// orientation is none of 2 to 8. For orientations 3 to 8 the first row read takes the whole
// picture from `stored` (Info().wholePicture says so) and holds it as `holding` says.
std::unique_ptr<RowReader> UprightReader(std::unique_ptr<RowReader> stored,
                                         const UprightHolding& holding = {});

// Pictures turned upright from the EXIF orientation they were stored with, so that the relief
// is made of the picture as it is seen.
#pragma once

#include <memory>

#include "relief/codecs/image_codec.h"

// Whether turning a picture stored with `orientation` upright needs all of it at once: every
// orientation but 1 (upright) and 2 (mirrored, row by row).
bool OrientationNeedsWholePicture(int32_t orientation);

// A reader serving `stored`'s rows upright, with an orientation of 1 and, for orientations 5
// to 8, width and height swapped; `stored` itself when it is upright already or its
// orientation is none of 2 to 8. For orientations 3 to 8 the first row read takes the whole
// picture from `stored` (Info().wholePicture says so).
std::unique_ptr<RowReader> UprightReader(std::unique_ptr<RowReader> stored);

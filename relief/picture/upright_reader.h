// Pictures turned upright from the EXIF orientation they were stored with, so that the relief
// is made of the picture as it is seen.
#pragma once

#include <memory>

#include "relief/codecs/image_codec.h"

// A reader serving `stored`'s rows upright, with an orientation of 1 and, for orientations 5
// to 8, width and height swapped; `stored` itself when it is upright already or its
// orientation is none of 2 to 8. For orientations 3 to 8 the first row read takes the whole
// picture from `stored` (Info().wholePicture says so).
std::unique_ptr<RowReader> UprightReader(std::unique_ptr<RowReader> stored);

// What a picture's EXIF and XMP become on their way into the filtered picture, which may have
// been turned upright: they keep describing the camera, the time and the place, and are made
// true about the rows that now follow them. Every offset into an EXIF block is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `exif` (with or without "Exif\0\0") for a picture of `width` x `height` whose rows stand in
// `orientation`: Orientation set to it, ImageWidth and ImageLength (IFD0) and PixelXDimension
// and PixelYDimension to the size, SubjectArea and SubjectLocation turned with the picture when
// it was turned upright from the orientation the block gives, and the thumbnail's IFD unlinked
// and its bytes dropped, since it no longer shows the picture.
// Returned without "Exif\0\0"; empty when the block is damaged (no header or first IFD).
std::vector<uint8_t> CarriedExif(const std::vector<uint8_t>& exif, int32_t orientation,
                                 int32_t width, int32_t height);

// `xmp` with tiff:Orientation, exif:PixelXDimension and exif:PixelYDimension, tiff:ImageWidth
// and tiff:ImageLength set wherever it states them, and without what holds or describes the
// original's pixels (a portrait photo's original picture and depth map, a motion photo's video,
// thumbnails).
std::string CarriedXmp(std::string xmp, int32_t orientation, int32_t width, int32_t height);

// What of `exif` (a block CarriedExif returned) fits in `most` bytes: all of it; or, without
// the maker note, which is most of a camera's EXIF, the rest laid out anew; or nothing. Says
// in `note` what was left out and why (empty when nothing was).
std::vector<uint8_t> ExifWithin(const std::vector<uint8_t>& exif, size_t most, std::string* note);

// The resolution `exif`'s first IFD gives, in pixels per inch; false when it gives none.
bool ExifResolution(const uint8_t* exif, size_t size, double* x, double* y);

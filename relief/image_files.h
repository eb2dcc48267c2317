// Image files in and out: decoding through stb_image, encoding through stb_image_write and a
// PPM writer of our own. Sizes are checked before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/filter_run.h"
#include "relief/image_codec.h"

// stb_image's own bound on either side.
constexpr int64_t kMaxImageSide = int64_t{1} << 24;
// Bytes of pixels, at 3 a pixel (4 with alpha). stb_image_write sizes its buffers in int, and a
// compressed PNG may come out larger than its pixels, so 1 GiB keeps well clear of 2 GiB.
constexpr int64_t kMaxImageBytes = int64_t{1} << 30;
constexpr int kJpegQuality = 95;

struct FreePixels {
  void operator()(uint8_t* pixels) const { std::free(pixels); }
};

// A decoded picture: rows of `channels`-byte pixels, top row first, no gaps; colour bytes in
// the file's R, G, B order, then alpha when there is one.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 3;  // 3, or 4 with alpha
  std::unique_ptr<uint8_t, FreePixels> pixels;
  size_t ByteCount() const {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
  }
  PixelRows Rows() const { return {width, height, channels, pixels.get()}; }
};

// Decodes a PNG, JPEG, BMP, TGA or PNM (P5, P6) picture; grey comes out as RGB, alpha as a
// fourth byte. Nothing, with the reason in `error`, for bytes that are no such picture, end
// before its last pixel or are damaged, or for a picture with no pixels or beyond the limits.
// `maxBytes` lowers the bound on the bytes of pixels, for callers that want small pictures only.
std::optional<Picture> DecodeImage(const uint8_t* bytes, size_t size, std::string* error,
                                   int64_t maxBytes = kMaxImageBytes);
// The same, read from a file as it decodes; its errors name the file.
std::optional<Picture> ReadImageFile(const std::string& path, std::string* error);

// Encodes `picture` into `file` in `format`; alpha is kept in PNG, BMP and TGA and dropped in
// JPEG and PPM; JPEG at `quality` (1 to 100). False with the reason in `error` when encoding or
// writing fails.
bool WriteImage(const Picture& picture, ImageFormat format, std::FILE* file, std::string* error,
                int quality = kJpegQuality);

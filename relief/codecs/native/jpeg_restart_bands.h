// A baseline JPEG whose restart intervals are whole rows of MCUs, decoded on several threads:
// each band of intervals is made a picture of its own (the file's tables and frame with the
// band's height, then the band's entropy-coded data) and decoded by libjpeg on one thread,
// while the caller's thread reads the file on and takes the rows back in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "relief/codecs/native/jpeg_library.h"

class JpegRestartBands {
 public:
  // Whether the picture whose header `parsed` has read may be decoded in bands on `threads`
  // threads: it has restart markers and one scan, and there are threads.
  static bool Suit(const jpeg_decompress_struct& parsed, int threads);
  // Bands of such a picture, read from the start of `file`; null when the file's layout is not
  // one to decode in bands after all (intervals that are not whole MCU rows, one band) or
  // `file` cannot seek. Either way the file has been read from its start.
  static std::unique_ptr<JpegRestartBands> Open(std::FILE* file,
                                                const jpeg_decompress_struct& parsed, int threads,
                                                long maxMemory);
  virtual ~JpegRestartBands() = default;
  // The next row, as one decoder on one thread would have made it; null when the file turns
  // out damaged or irregular from here on, which the caller's own decoder then tells apart.
  virtual const uint8_t* NextRow() = 0;
};

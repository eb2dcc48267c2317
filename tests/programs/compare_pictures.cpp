// Compares two picture files by what they decode to: the same size and channels, and bytes
// equal; or, given a bound, pixels whose luma differs by at most that much on average (JPEG
// decoders upsample chroma each their own way, which moves single bytes of a sharp picture a
// long way and its luma little). Prints where the first difference lies.
// Usage: compare_pictures A B [MEAN_LUMA_BOUND]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/picture_file.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: compare_pictures A B [MEAN_BOUND]\n");
    return 2;
  }
  const double bound = argc == 4 ? std::atof(argv[3]) : 0.0;
  const PictureFile a = ReadPictureFile(argv[1]);
  const PictureFile b = ReadPictureFile(argv[2]);
  for (const PictureFile* picture : {&a, &b}) {
    if (!picture->ok) {
      std::fprintf(stderr, "compare_pictures: %s: %s\n", argv[picture == &a ? 1 : 2],
                   picture->error.c_str());
      return 1;
    }
  }
  if (a.info.width != b.info.width || a.info.height != b.info.height ||
      a.info.channels != b.info.channels) {
    std::fprintf(stderr, "compare_pictures: %dx%dx%d against %dx%dx%d\n", a.info.width,
                 a.info.height, a.info.channels, b.info.width, b.info.height, b.info.channels);
    return 1;
  }
  const size_t first = static_cast<size_t>(
      std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin()).first - a.pixels.begin());
  const LumaDifference luma =
      CompareLuma(a.pixels.data(), a.info.channels, b.pixels.data(), b.info.channels,
                  a.pixels.size() / static_cast<size_t>(a.info.channels));
  if (bound == 0 ? first == a.pixels.size() : luma.mean <= bound) return 0;
  const size_t row = first / a.info.RowBytes();
  std::fprintf(stderr,
               "compare_pictures: luma differs by %.3f on average, %.1f at most; first byte "
               "difference at row %zu, byte %zu\n",
               luma.mean, luma.largest, row, first - row * a.info.RowBytes());
  return 1;
}

// Compares two picture files by what they decode to: the same size and channels, and bytes
// equal (or, given a bound, differing by at most that much on average). Prints where the first
// difference lies. Usage: compare_pictures A B [MEAN_BOUND]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/picture_file.h"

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
  double sum = 0;
  size_t first = a.pixels.size();
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int difference = std::abs(a.pixels[i] - b.pixels[i]);
    if (difference != 0 && first == a.pixels.size()) first = i;
    sum += difference;
  }
  const double mean = a.pixels.empty() ? 0 : sum / static_cast<double>(a.pixels.size());
  if (bound == 0 ? first == a.pixels.size() : mean <= bound) return 0;
  const size_t row = first / a.info.RowBytes();
  std::fprintf(stderr, "compare_pictures: mean difference %.3f; first at row %zu, byte %zu\n", mean,
               row, first - row * a.info.RowBytes());
  return 1;
}

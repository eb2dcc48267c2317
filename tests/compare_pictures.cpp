// Compares two picture files by what they decode to: the same size and channels, and bytes
// equal (or, given a bound, differing by at most that much on average). Prints where the first
// difference lies. Usage: compare_pictures A B [MEAN_BOUND]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "relief/image_codec.h"

namespace {

struct Decoded {
  ImageInfo info;
  std::vector<uint8_t> bytes;
};

bool Decode(const char* path, Decoded* decoded) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "compare_pictures: %s: cannot open\n", path);
    return false;
  }
  std::string error;
  std::unique_ptr<RowReader> reader = OpenRowReader(file, ReadLimits{}, &error);
  bool read = reader != nullptr;
  if (read) {
    decoded->info = reader->Info();
    decoded->bytes.resize(decoded->info.RowBytes() * static_cast<size_t>(decoded->info.height));
    for (int32_t y = 0; read && y < decoded->info.height; ++y) {
      read = reader->ReadRow(decoded->bytes.data() + decoded->info.RowBytes() * y, &error);
    }
  }
  reader.reset();
  std::fclose(file);
  if (!read) std::fprintf(stderr, "compare_pictures: %s: %s\n", path, error.c_str());
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: compare_pictures A B [MEAN_BOUND]\n");
    return 2;
  }
  const double bound = argc == 4 ? std::atof(argv[3]) : 0.0;
  Decoded a, b;
  if (!Decode(argv[1], &a) || !Decode(argv[2], &b)) return 1;
  if (a.info.width != b.info.width || a.info.height != b.info.height ||
      a.info.channels != b.info.channels) {
    std::fprintf(stderr, "compare_pictures: %dx%dx%d against %dx%dx%d\n", a.info.width,
                 a.info.height, a.info.channels, b.info.width, b.info.height, b.info.channels);
    return 1;
  }
  double sum = 0;
  size_t first = a.bytes.size();
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    const int difference = std::abs(a.bytes[i] - b.bytes[i]);
    if (difference != 0 && first == a.bytes.size()) first = i;
    sum += difference;
  }
  const double mean = a.bytes.empty() ? 0 : sum / static_cast<double>(a.bytes.size());
  if (bound == 0 ? first == a.bytes.size() : mean <= bound) return 0;
  const size_t row = first / a.info.RowBytes();
  std::fprintf(stderr, "compare_pictures: mean difference %.3f; first at row %zu, byte %zu\n", mean,
               row, first - row * a.info.RowBytes());
  return 1;
}

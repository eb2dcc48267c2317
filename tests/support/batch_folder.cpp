/*
 * Builds the input tree of the batch tests from small computed pictures and lists a folder's files
 * in a form that can be compared directly.
 */
#include "tests/support/batch_folder.h"

#include <algorithm>

namespace fs = std::filesystem;

Bytes PpmPicture(int width, int height, int seed) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  for (int i = 0; i < 3 * width * height; ++i) {
    bytes.push_back(static_cast<uint8_t>((i * 37 + seed * 11) ^ (i >> 3)));
  }
  return bytes;
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path().lexically_relative(folder).generic_string());
    }
  }
  // Directory iteration has no set order, so sorting makes the lists comparable.
  std::sort(files.begin(), files.end());
  return files;
}

void BatchTest::SetUp() {
  fs::create_directories(In("sub/deeper"));
  for (const char* name : {"a.ppm", "b.PPM", "c.pnm", "sub/d.ppm", "sub/deeper/e.ppm"}) {
    // Name length and first letter vary the pictures: a.ppm is 5 + 5 = 10 wide with seed 97.
    WriteBytes(In(name), PpmPicture(5 + static_cast<int>(std::string(name).size()), 4,
                                    static_cast<int>(name[0])));
  }
  WriteBytes(In("notes.txt"), {'h', 'i'});
}

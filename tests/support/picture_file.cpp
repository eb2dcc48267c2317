/*
 * Turns image files and reference files into the same in-memory PictureFile, so that tests can
 * compare them directly. Codec input goes through ReadPicture, which the byte and path variants
 * call after opening a file that they also close. References go through a separate header parser
 * and are then expanded to three or four channels. Failures are reported through `ok` and `error`,
 * so callers check `ok` before relying on the pixels.
 */
#include "tests/support/picture_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

// A reader that fails midway leaves `ok` false but keeps the info and the rows already read, so a
// test can see how far it got.
PictureFile ReadPicture(std::FILE* file, OpenReader open, const ReadLimits& limits) {
  PictureFile picture;
  const std::unique_ptr<RowReader> reader = open(file, limits, &picture.error);
  if (!reader) return picture;
  picture.info = reader->Info();
  std::vector<uint8_t> row(picture.info.RowBytes());
  for (int32_t y = 0; y < picture.info.height; ++y) {
    if (!reader->ReadRow(row.data(), &picture.error)) return picture;
    picture.pixels.insert(picture.pixels.end(), row.begin(), row.end());
  }
  picture.ok = true;
  return picture;
}

PictureFile ReadPictureBytes(const std::vector<uint8_t>& bytes, const ReadLimits& limits) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    PictureFile none;
    none.error = "no temporary file";
    return none;
  }
  // No bytes have no address to write from.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Reading starts at the current position, which the write left at the end; the rewind also makes
  // the switch from writing to reading valid.
  std::rewind(file);
  PictureFile picture = ReadPicture(file, OpenRowReader, limits);
  std::fclose(file);
  return picture;
}

PictureFile ReadPictureFile(const std::string& path, OpenReader open, const ReadLimits& limits) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    PictureFile picture;
    picture.error = "cannot open " + path;
    return picture;
  }
  PictureFile picture = ReadPicture(file, open, limits);
  std::fclose(file);
  return picture;
}

// Samples are taken from the end of the file, so the header's exact length does not matter: a 3 by
// 2 P6 file needs 3 * 2 * 3 = 18 bytes, its last 18. A file that cannot be opened leaves `maximum`
// at 0 and the samples empty.
NetpbmReference ReadNetpbmReference(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  NetpbmReference reference;
  std::string magic;
  int maximum = 0;
  std::istringstream header(
      std::string(bytes.begin(), bytes.begin() + std::min<size_t>(32, bytes.size())));
  header >> magic >> reference.width >> reference.height >> maximum;
  reference.depth = magic == "P6" ? 3 : 1;
  const size_t count = static_cast<size_t>(reference.width) * reference.height * reference.depth;
  if (maximum == 255 && count <= bytes.size())
    reference.samples.assign(bytes.end() - count, bytes.end());
  return reference;
}

PictureFile ReadReferencePicture(const std::string& colourPath, const std::string& alphaPath) {
  const NetpbmReference colour = ReadNetpbmReference(colourPath);
  const NetpbmReference alpha =
      alphaPath.empty() ? NetpbmReference() : ReadNetpbmReference(alphaPath);
  PictureFile picture;
  picture.info.width = colour.width;
  picture.info.height = colour.height;
  picture.info.channels = alphaPath.empty() ? 3 : 4;
  const size_t count = static_cast<size_t>(colour.width) * colour.height;
  // An equal sample count and an equal width together imply an equal height, so alpha[i] belongs
  // to colour pixel i.
  if (colour.samples.empty() ||
      (!alphaPath.empty() && (alpha.samples.size() != count || alpha.width != colour.width))) {
    picture.error =
        "no reference in " + colourPath + (alphaPath.empty() ? "" : " and " + alphaPath);
    return picture;
  }
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      picture.pixels.push_back(colour.samples[i * colour.depth + (colour.depth == 3 ? c : 0)]);
    }
    if (!alphaPath.empty()) picture.pixels.push_back(alpha.samples[i]);
  }
  picture.ok = true;
  return picture;
}

// Both pictures need at least three channels in the order R, G, B; a fourth is skipped by the
// stride. The weights add up to 1, so greys 10 levels apart differ by 10, while pure red against
// pure blue gives 255 * (0.299 - 0.114), about 47.2.
LumaDifference CompareLuma(const uint8_t* a, int32_t aChannels, const uint8_t* b, int32_t bChannels,
                           size_t pixelCount) {
  LumaDifference difference;
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* p = a + i * aChannels;
    const uint8_t* q = b + i * bChannels;
    const double luma =
        std::abs(0.299 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.114 * (p[2] - q[2]));
    difference.mean += luma;
    difference.largest = std::max(difference.largest, luma);
  }
  // Until here `mean` holds the sum; no pixels leave it at 0 rather than dividing by zero.
  if (pixelCount != 0) difference.mean /= static_cast<double>(pixelCount);
  return difference;
}

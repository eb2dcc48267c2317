// The codec tests' pictures as bytes: the committed fixtures, temporary files to read them
// from, what the readers make of them and how closely two pictures agree, and the few edits of
// a file's bytes more than one test makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"
#include "tests/support/picture_file.h"
#include "tests/support/test_pattern.h"

// A committed picture under fixtures/codecs/, and its bytes.
std::string CodecFixturePath(const std::string& name);
std::vector<uint8_t> CodecFixtureBytes(const std::string& name);

// A temporary file holding `bytes`, read from its start.
struct TemporaryFile {
  std::FILE* file = std::tmpfile();
  explicit TemporaryFile(const std::vector<uint8_t>& bytes = {}) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~TemporaryFile() { std::fclose(file); }
};

using Reference = NetpbmReference;
Reference ReadNetpbm(const std::string& name);

// Empty when every pixel of `decoded` is within `tolerance` of the references; otherwise the
// first that is not. Colour under alpha 0 carries nothing and is not compared; with
// `premultiplied`, colour is compared only as closely as 8-bit colour multiplied by its alpha
// can keep it.
std::string Mismatch(const PictureFile& decoded, const Reference& colour, const Reference* alpha,
                     int tolerance, bool premultiplied = false);
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int strideA,
                      int strideB, int channels);

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size);

enum class ExifPlace { AfterHeader, AfterPixels };
inline constexpr uint8_t kShortType = 3;
inline constexpr uint8_t kLongType = 4;
// The PNG `bytes` with an eXIf chunk saying `orientation`, a value of `type`, after its header
// or after its pixels (before IEND), where ImageMagick writes it.
std::vector<uint8_t> PngWithOrientation(std::vector<uint8_t> bytes, uint8_t orientation,
                                        ExifPlace place = ExifPlace::AfterHeader,
                                        uint8_t type = kShortType);

// Where the JPEG's first marker `code` begins, or after its segment with `after`.
size_t JpegMarker(const std::vector<uint8_t>& bytes, uint8_t code, bool after = false);

// `pixels` (`info`'s rows) written as `format`, the file's bytes.
std::vector<uint8_t> Encoded(ImageFormat format, const ImageInfo& info,
                             const std::vector<uint8_t>& pixels);

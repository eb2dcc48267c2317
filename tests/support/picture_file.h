// Whole pictures for the tests: files read through the build's own row readers, the committed
// PGM and PPM references beside the fixtures, and how far a lossy picture is from its source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"

struct PictureFile {
  bool ok = false;
  ImageInfo info;
  std::vector<uint8_t> pixels;  // the rows read, top first, info.RowBytes() each
  std::string error;            // why reading failed, as the reader put it
};

using OpenReader = std::unique_ptr<RowReader> (*)(std::FILE*, const ReadLimits&, std::string*);

// Every row of the picture in `file` through `open`. Kept a row at a time, so a header that
// promises too much costs only the rows the file holds.
PictureFile ReadPicture(std::FILE* file, OpenReader open = OpenRowReader,
                        const ReadLimits& limits = {});
// The same for a file holding `bytes`, read through OpenRowReader.
PictureFile ReadPictureBytes(const std::vector<uint8_t>& bytes, const ReadLimits& limits = {});
// The same for the file at `path`.
PictureFile ReadPictureFile(const std::string& path, OpenReader open = OpenRowReader,
                            const ReadLimits& limits = {});

// A binary PGM or PPM of 8-bit samples, as fixtures/make_fixtures.sh writes references, read
// by this small parser alone so that no codec under test checks itself.
struct NetpbmReference {
  int32_t width = 0, height = 0;
  int32_t depth = 0;             // 1 for PGM, 3 for PPM
  std::vector<uint8_t> samples;  // depth a pixel
};
NetpbmReference ReadNetpbmReference(const std::string& path);
// A reference as a picture: R, G, B from the PPM or PGM at `colourPath` (grey repeated), then
// the PGM at `alphaPath` as a fourth byte when it is not empty.
PictureFile ReadReferencePicture(const std::string& colourPath, const std::string& alphaPath = "");

// How far the luma of `a`'s pixels lies from `b`'s: decoders and encoders treat chroma
// differently (subsampling moves a sharp edge's colours a long way), while a shift, a flip or
// a swap of red and blue moves the luma.
struct LumaDifference {
  double mean = 0, largest = 0;
};
LumaDifference CompareLuma(const uint8_t* a, int32_t aChannels, const uint8_t* b, int32_t bChannels,
                           size_t pixelCount);

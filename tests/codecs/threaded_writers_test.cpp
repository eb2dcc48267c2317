// The JPEG, PNG and TIFF writers on several threads: the same pixels as on one (TIFF the same
// bytes), in one valid file; and on one thread, the very bytes these writers have always
// written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"
#include "tests/support/picture_file.h"

namespace {

// Noise over gradients, so that every compressor has real work, under a varying alpha.
std::vector<uint8_t> NoisyPixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels;
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const int noise = static_cast<int>(state >> 28);
      pixels.push_back(static_cast<uint8_t>(x / 7 + noise));
      pixels.push_back(static_cast<uint8_t>(y / 5 + noise));
      pixels.push_back(static_cast<uint8_t>((x + y) / 9 - noise));
      if (channels == 4) pixels.push_back(static_cast<uint8_t>(1 + (x * 3 + y) % 254));
    }
  }
  return pixels;
}

struct Written {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bytes;
};

Written Write(ImageFormat format, const ImageInfo& info, const std::vector<uint8_t>& pixels,
              int quality, int threads) {
  Written written;
  std::FILE* file = std::tmpfile();
  WriteOptions options;
  options.quality = quality;
  options.threads = threads;
  std::unique_ptr<RowWriter> writer = OpenRowWriter(file, format, info, options, &written.error);
  bool ok = writer != nullptr;
  for (int32_t y = 0; ok && y < info.height; ++y) {
    ok = writer->WriteRow(pixels.data() + y * info.RowBytes(), &written.error);
  }
  written.ok = ok && writer->Finish(&written.error);
  writer.reset();
  // TIFF's writer ends where it last wrote, not at the file's end.
  std::fseek(file, 0, SEEK_END);
  written.bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  written.bytes.resize(std::fread(written.bytes.data(), 1, written.bytes.size(), file));
  std::fclose(file);
  return written;
}

// The restart markers' numbers in the order they come in the entropy-coded data, where a
// 0xff byte is otherwise always followed by 0.
std::vector<int> RestartMarkers(const std::vector<uint8_t>& jpeg) {
  std::vector<int> numbers;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] >= 0xd0 && jpeg[i + 1] <= 0xd7) {
      numbers.push_back(jpeg[i + 1] - 0xd0);
    }
  }
  return numbers;
}

struct Case {
  ImageFormat format;
  int quality;
  int channels;
  int width, height;
};

class ThreadedWriter : public testing::TestWithParam<Case> {};

TEST_P(ThreadedWriter, WritesThePixelsOfOneThread) {
  const Case& c = GetParam();
  ImageInfo info;
  info.width = c.width;
  info.height = c.height;
  info.channels = c.channels;
  std::FILE* profile = std::fopen(ZY_FIXTURES_DIR "codecs/tiny.icc", "rb");
  ASSERT_NE(profile, nullptr);
  info.iccProfile.resize(4096);
  info.iccProfile.resize(std::fread(info.iccProfile.data(), 1, info.iccProfile.size(), profile));
  std::fclose(profile);
  // What a photo carries, which only the file's head (the first band's) holds: EXIF, XMP, a
  // comment and the resolution.
  info.exif = {'I',  'I', 42, 0, 8, 0, 0, 0,                    // little-endian, IFD0 at 8
               2,    0,                                         // two entries
               0x0f, 1,   2,  0, 4, 0, 0, 0, 'a', 'b', 'c', 0,  // Make "abc"
               0x12, 1,   3,  0, 1, 0, 0, 0, 1,   0,   0,   0,  // Orientation 1
               0,    0,   0,  0};                               // no IFD after it
  info.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  info.comment = "a comment";
  info.xDpi = 300;
  info.yDpi = 150;
  const std::vector<uint8_t> pixels = NoisyPixels(c.width, c.height, c.channels);
  const Written one = Write(c.format, info, pixels, c.quality, 1);
  ASSERT_TRUE(one.ok) << one.error;
  const PictureFile oneBack = ReadPictureBytes(one.bytes);
  ASSERT_TRUE(oneBack.ok) << oneBack.error;
  for (const int threads : {2, 5}) {
    const Written many = Write(c.format, info, pixels, c.quality, threads);
    ASSERT_TRUE(many.ok) << many.error;
    // The readers refuse anything a library only warns about, checksums included.
    const PictureFile manyBack = ReadPictureBytes(many.bytes);
    ASSERT_TRUE(manyBack.ok) << threads << " threads: " << manyBack.error;
    EXPECT_EQ(manyBack.info.iccProfile, info.iccProfile);
    // A TIFF keeps IFD0's text tags as its own, and makes no EXIF block of them alone.
    EXPECT_EQ(manyBack.info.exif, c.format == ImageFormat::Tiff ? oneBack.info.exif : info.exif);
    EXPECT_EQ(manyBack.info.xmp, info.xmp);
    EXPECT_EQ(manyBack.info.comment, oneBack.info.comment);
    EXPECT_EQ(manyBack.info.xDpi, oneBack.info.xDpi);
    EXPECT_GT(manyBack.info.xDpi, 0);
    EXPECT_TRUE(manyBack.pixels == oneBack.pixels) << threads << " threads";
    if (c.format == ImageFormat::Tiff) {
      EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads";
    }
    if (c.format == ImageFormat::Jpeg) {
      // Bands joined by restart markers numbered 0 to 7 and round again.
      const std::vector<int> markers = RestartMarkers(many.bytes);
      ASSERT_GT(markers.size(), 8u);
      for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i], static_cast<int>(i % 8));
      EXPECT_TRUE(RestartMarkers(one.bytes).empty());
    }
  }
}

// Wide enough for bands of a few rows, tall enough for many, neither a whole number of MCUs.
INSTANTIATE_TEST_SUITE_P(Formats, ThreadedWriter,
                         testing::Values(Case{ImageFormat::Jpeg, 95, 3, 1501, 1203},
                                         Case{ImageFormat::Jpeg, 75, 3, 1501, 1203},
                                         Case{ImageFormat::Jpeg, 95, 4, 1203, 1201},
                                         Case{ImageFormat::Png, 95, 3, 1501, 1003},
                                         Case{ImageFormat::Png, 95, 4, 1203, 1001},
                                         Case{ImageFormat::Tiff, 95, 3, 1501, 1003},
                                         Case{ImageFormat::Tiff, 95, 4, 1203, 1001}));

// How far a writer on four threads got with `rows` rows of a picture of many bands into
// `file`: false, with the cause, as soon as it refused.
bool WriteRows(std::FILE* file, ImageFormat format, int32_t rows, bool finish, std::string* error) {
  ImageInfo info;
  info.width = 1501;
  info.height = 1203;
  const std::vector<uint8_t> pixels = NoisyPixels(info.width, info.height + 1, info.channels);
  WriteOptions options;
  options.threads = 4;
  const std::unique_ptr<RowWriter> writer = OpenRowWriter(file, format, info, options, error);
  if (!writer) return false;
  for (int32_t y = 0; y < rows; ++y) {
    if (!writer->WriteRow(pixels.data() + y * info.RowBytes(), error)) return false;
  }
  return !finish || writer->Finish(error);
}

TEST(ThreadedWriters, RefuseRowsMissingOrTooManyAndAFullDisk) {
  for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff}) {
    SCOPED_TRACE(static_cast<int>(format));
    for (const int32_t rows : {1202, 1204}) {
      std::FILE* file = std::tmpfile();
      std::string error;
      EXPECT_FALSE(WriteRows(file, format, rows, true, &error)) << rows << " rows";
      EXPECT_NE(error.find(rows < 1203 ? "rows missing" : "more rows"), std::string::npos) << error;
      std::fclose(file);
    }
    // Dropped halfway, with bands in flight: nothing is left running.
    std::FILE* file = std::tmpfile();
    std::string error;
    EXPECT_TRUE(WriteRows(file, format, 600, false, &error)) << error;
    std::fclose(file);
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    error.clear();
    EXPECT_FALSE(WriteRows(full, format, 1203, true, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    std::fclose(full);
  }
}

TEST(ThreadedWriters, OneThreadWritesTheBytesItAlwaysHas) {
  // The checksums of what the writers wrote for this picture before they had threads (PNG
  // since its rows are left unfiltered), with the build's libraries (libjpeg-turbo 2.1,
  // libpng 1.6, zlib 1.2, libtiff 4.5).
  struct Pinned {
    ImageFormat format;
    int quality;
    uint32_t crc;
  };
  const Pinned pinned[] = {
      {ImageFormat::Jpeg, 95, 168831577u},
      {ImageFormat::Jpeg, 75, 2673916558u},
      {ImageFormat::Png, 95, 2653716765u},
      {ImageFormat::Tiff, 95, 919192763u},
  };
  ImageInfo info;
  info.width = 1501;
  info.height = 1003;
  const std::vector<uint8_t> pixels = NoisyPixels(info.width, info.height, info.channels);
  for (const Pinned& p : pinned) {
    const Written one = Write(p.format, info, pixels, p.quality, 1);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(crc32(0, one.bytes.data(), static_cast<uInt>(one.bytes.size())), p.crc)
        << static_cast<int>(p.format) << " at quality " << p.quality;
  }
}

}  // namespace

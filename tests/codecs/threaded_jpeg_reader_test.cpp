// The JPEG reader decoding a file's restart intervals on several threads: the very pixels it
// reads on one, for every subsampling and interval libjpeg writes here, and the same refusals
// of damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "relief/codecs/image_codec.h"
#include "tests/support/picture_file.h"

namespace {

struct Layout {
  const char* name;
  int components;
  int h, v;  // the luma's sampling factors, against 1 for chroma
  int width, height;
  int restartRows;      // MCU rows between restart markers, or
  int restartInterval;  // MCUs between them (when restartRows is 0)
};

// Noise over gradients, so that chroma differs from row to row and upsampling shows.
std::vector<uint8_t> NoisyRow(const Layout& layout, int y) {
  std::vector<uint8_t> row(static_cast<size_t>(layout.width) * layout.components);
  uint32_t state = 2654435761u * static_cast<uint32_t>(y + 1);
  for (size_t i = 0; i < row.size(); ++i) {
    state = state * 1103515245u + 12345u;
    row[i] = static_cast<uint8_t>(i / 7 + static_cast<size_t>(y) * (i % 3 + 1) + (state >> 27));
  }
  return row;
}

std::vector<uint8_t> WriteJpeg(const Layout& layout) {
  jpeg_compress_struct jpeg;
  jpeg_error_mgr errors;
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &buffer, &size);
  jpeg.image_width = static_cast<JDIMENSION>(layout.width);
  jpeg.image_height = static_cast<JDIMENSION>(layout.height);
  jpeg.input_components = layout.components;
  jpeg.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, 85, TRUE);
  jpeg.comp_info[0].h_samp_factor = layout.h;
  jpeg.comp_info[0].v_samp_factor = layout.v;
  jpeg.restart_in_rows = layout.restartRows;
  jpeg.restart_interval = static_cast<unsigned int>(layout.restartInterval);
  jpeg_start_compress(&jpeg, TRUE);
  for (int y = 0; y < layout.height; ++y) {
    std::vector<uint8_t> row = NoisyRow(layout, y);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&jpeg, rows, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  free(buffer);
  return bytes;
}

PictureFile Decode(const std::vector<uint8_t>& bytes, int threads) {
  ReadLimits limits;
  limits.threads = threads;
  return ReadPictureBytes(bytes, limits);
}

// Sides that fill the last MCU or leave it part empty; intervals of one MCU row, several, and
// more than a band; intervals that end inside a row (read on one thread).
const Layout kLayouts[] = {
    {"4:4:4, a marker every MCU row", 3, 1, 1, 1003, 611, 1, 0},
    {"4:2:2, a marker every MCU row", 3, 2, 1, 999, 613, 1, 0},
    {"4:2:0, a marker every MCU row", 3, 2, 2, 1001, 777, 1, 0},
    {"4:2:0, a marker every 3 MCU rows", 3, 2, 2, 640, 1000, 3, 0},
    {"4:2:0, a marker every 5 MCU rows, a band of one interval", 3, 2, 2, 333, 1021, 5, 0},
    {"4:4:0, a marker every 2 MCU rows", 3, 1, 2, 517, 700, 2, 0},
    {"grey, a marker every MCU row", 1, 1, 1, 1111, 555, 1, 0},
    {"grey, a marker every 4 MCU rows", 1, 1, 1, 64, 2001, 4, 0},
    {"4:2:0, markers inside the rows", 3, 2, 2, 800, 600, 0, 7},
    {"4:4:4, markers every row and a half", 3, 1, 1, 160, 600, 0, 30},
};

TEST(ThreadedJpegReader, ReadsThePixelsOfOneThread) {
  for (const Layout& layout : kLayouts) {
    const std::vector<uint8_t> bytes = WriteJpeg(layout);
    const PictureFile one = Decode(bytes, 1);
    ASSERT_TRUE(one.ok) << layout.name << ": " << one.error;
    ASSERT_EQ(one.info.height, layout.height) << layout.name;
    for (const int threads : {2, 3, 8}) {
      const PictureFile many = Decode(bytes, threads);
      ASSERT_TRUE(many.ok) << layout.name << ", " << threads << " threads: " << many.error;
      EXPECT_TRUE(many.pixels == one.pixels) << layout.name << ", " << threads << " threads";
    }
  }
}

// Where the `count`th restart marker of `bytes` sits.
size_t RestartMarker(const std::vector<uint8_t>& bytes, int count) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] >= 0xd0 && bytes[i + 1] <= 0xd7 && count-- == 0) {
      return i;
    }
  }
  return 0;
}

TEST(ThreadedJpegReader, RefusesDamageAsOneThreadDoes) {
  const std::vector<uint8_t> good = WriteJpeg(kLayouts[2]);
  const size_t middle = RestartMarker(good, 30);
  ASSERT_NE(middle, 0u);
  std::vector<uint8_t> garbled = good;
  for (size_t i = middle + 40; i < middle + 90; ++i) garbled[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(middle) + 50);
  std::vector<uint8_t> outOfTurn = good;
  outOfTurn[middle + 1] = outOfTurn[middle + 1] == 0xd0 ? 0xd1 : 0xd0;
  std::vector<uint8_t> missing = good;
  missing.erase(missing.begin() + static_cast<long>(middle),
                missing.begin() + static_cast<long>(RestartMarker(good, 31)));
  std::vector<uint8_t> stray = good;
  stray.insert(stray.begin() + static_cast<long>(middle), {0x12, 0x34});
  std::vector<uint8_t> strayAtEnd = good;
  strayAtEnd.insert(strayAtEnd.end() - 2, {0x12, 0x34});
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 2);
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } cases[] = {
      {"garbage in a middle interval", garbled},
      {"cut short in a middle interval", cut},
      {"a restart marker out of turn", outOfTurn},
      {"an interval missing", missing},
      {"stray bytes before a restart marker", stray},
      {"stray bytes before the end", strayAtEnd},
      {"no end of image", noEnd},
  };
  for (const auto& c : cases) {
    const PictureFile one = Decode(c.bytes, 1);
    for (const int threads : {2, 5}) {
      const PictureFile many = Decode(c.bytes, threads);
      EXPECT_EQ(many.ok, one.ok) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.error, one.error) << c.name << ", " << threads << " threads";
      if (one.ok) {
        EXPECT_TRUE(many.pixels == one.pixels) << c.name << ", " << threads << " threads";
      }
    }
  }
}

}  // namespace

// The TIFF reader decoding strips on several threads: the very pixels it reads on one, for
// every layout and compression libtiff writes here, and the same refusals of damaged files.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "relief/codecs/image_codec.h"
#include "tests/support/picture_file.h"

namespace {

// One row of the table of pictures WriteTiff makes. The field types follow what libtiff expects
// for each tag, because TIFFSetField is variadic and converts nothing to the type it reads.
struct Layout {
  const char* name;
  uint16_t compression;
  uint16_t photometric;
  uint16_t samples;
  uint16_t bits;
  uint32_t width, height, rowsPerStrip;
};

// Noise over gradients in every sample, so that no codec has an easy time.
std::vector<uint8_t> NoisyScanline(const Layout& layout, uint32_t y) {
  // Samples are packed, so a row's bits are rounded up to whole bytes: 9000 one-bit samples make
  // 1125 bytes, 800 pixels of three 16-bit samples make 4800.
  const size_t bytes = (static_cast<size_t>(layout.width) * layout.samples * layout.bits + 7) / 8;
  std::vector<uint8_t> line(bytes);
  // The row number alone seeds the noise, so a row comes out the same at every call, whatever was
  // made before it.
  uint32_t state = 2654435761u * (y + 1);
  for (size_t i = 0; i < bytes; ++i) {
    state = state * 1103515245u + 12345u;
    // The shift leaves noise of 0 to 7 over a slow ramp, and the cast wraps it at 256. Byte 1000
    // of row 30 is 200 + 10 + noise, so 210 to 217.
    line[i] = static_cast<uint8_t>(i / 5 + y / 3 + (state >> 29));
  }
  return line;
}

// A TIFF of `layout` as libtiff writes it, with the horizontal predictor where it applies.
std::vector<uint8_t> WriteTiff(const Layout& layout) {
  // Its notice of the older Deflate code, which the layouts use on purpose.
  TIFFSetWarningHandler(nullptr);
  // An array rather than a pointer to a literal, as mkstemp writes the name it chose over the X's.
  char path[] = "/tmp/threaded_tiff_XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0) return {};
  TIFF* tiff = TIFFFdOpen(descriptor, path, "w");
  if (!tiff) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  // The last strip holds what is left over: 700 rows at 37 a strip make 18 full strips and one of
  // 34 rows.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
  // The predictor tag belongs to the codec, so the compression has to be set before it and an
  // uncompressed file has none. Horizontal differencing works on whole-byte samples, which rules
  // out the 1-bit layout.
  if (layout.compression != COMPRESSION_NONE && layout.bits >= 8) {
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  // Two samples are grey and alpha, four are RGB and alpha. The photometric accounts for one or
  // three of them, and the extra one has to be declared.
  if (layout.samples == 4 || layout.samples == 2) {
    const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
  }
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
      // Colour map entries are 16 bits wide, and 257 stretches 0..255 over exactly 0..65535. The
      // three ramps differ, so swapped channels would show: entry 40 has red 10280, green 55255
      // and blue 6168.
      red[i] = static_cast<uint16_t>(i * 257);
      green[i] = static_cast<uint16_t>((255 - i) * 257);
      blue[i] = static_cast<uint16_t>((i * 7 % 256) * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  bool written = true;
  for (uint32_t y = 0; y < layout.height && written; ++y) {
    // A fresh buffer for each row, since libtiff's horizontal differencing may alter the one it is
    // given.
    std::vector<uint8_t> line = NoisyScanline(layout, y);
    written = TIFFWriteScanline(tiff, line.data(), y, 0) >= 0;
  }
  // Closing writes out the last strip and the directory, so the file is complete only from here.
  // It closes the descriptor too, which is why the file is opened again by its path.
  TIFFClose(tiff);
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path, "rb")) {
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }
  unlink(path);
  // An empty result stands for a failed write, and the tests assert against it before decoding.
  return written ? bytes : std::vector<uint8_t>{};
}

PictureFile Decode(const std::vector<uint8_t>& bytes, int threads) {
  ReadLimits limits;
  limits.threads = threads;
  return ReadPictureBytes(bytes, limits);
}

// Strips from a few KB to over a MB, rows a strip dividing the height or not, bands of many
// strips and of one.
const Layout kLayouts[] = {
    {"LZW RGB", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, 1000, 700, 37},
    {"LZW RGB of large strips", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, 3000, 900, 128},
    {"Deflate RGBA", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 4, 8, 700, 600, 16},
    {"LZW grey", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1, 8, 2000, 800, 50},
    {"Deflate grey with alpha", COMPRESSION_DEFLATE, PHOTOMETRIC_MINISBLACK, 2, 8, 900, 700, 64},
    {"LZW 16-bit grey", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1, 16, 1500, 600, 33},
    {"Deflate 16-bit RGB", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 3, 16, 800, 500, 20},
    {"LZW palette", COMPRESSION_LZW, PHOTOMETRIC_PALETTE, 1, 8, 1200, 900, 70},
    {"Deflate 1-bit white-is-zero", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISWHITE, 1, 1, 9000,
     800, 99},
    {"Zstandard RGB", COMPRESSION_ZSTD, PHOTOMETRIC_RGB, 3, 8, 1000, 650, 40},
    {"LZW RGB of one strip", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, 900, 700, 700},
    {"uncompressed RGB", COMPRESSION_NONE, PHOTOMETRIC_RGB, 3, 8, 1000, 500, 30},
};

TEST(ThreadedTiffReader, ReadsThePixelsOfOneThread) {
  for (const Layout& layout : kLayouts) {
    // A build of libtiff may lack a codec, Zstandard for instance; its layout is then skipped
    // rather than failed.
    if (!TIFFIsCODECConfigured(layout.compression)) continue;
    const std::vector<uint8_t> bytes = WriteTiff(layout);
    ASSERT_FALSE(bytes.empty()) << layout.name;
    const PictureFile one = Decode(bytes, 1);
    ASSERT_TRUE(one.ok) << layout.name << ": " << one.error;
    // The one-thread picture is the reference below, so its height is checked against the layout
    // first.
    ASSERT_EQ(one.info.height, static_cast<int32_t>(layout.height)) << layout.name;
    for (const int threads : {2, 3, 8}) {
      const PictureFile many = Decode(bytes, threads);
      ASSERT_TRUE(many.ok) << layout.name << ", " << threads << " threads: " << many.error;
      EXPECT_EQ(many.info.channels, one.info.channels) << layout.name;
      EXPECT_TRUE(many.pixels == one.pixels) << layout.name << ", " << threads << " threads";
    }
  }
}

// The offset and byte count of strip `strip` in a little-endian classic TIFF of libtiff's,
// whose directory it finds through libtiff itself.
std::pair<uint64_t, uint64_t> StripPlace(const std::vector<uint8_t>& bytes, uint32_t strip) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  TIFF* tiff = TIFFFdOpen(fileno(file), "strips", "r");
  // Stays zero when libtiff cannot open the bytes, which the caller's check on the size then
  // catches.
  std::pair<uint64_t, uint64_t> place{0, 0};
  if (tiff) {
    place = {TIFFGetStrileOffset(tiff, strip), TIFFGetStrileByteCount(tiff, strip)};
    TIFFClose(tiff);
  }
  std::fclose(file);
  return place;
}

TEST(ThreadedTiffReader, RefusesDamageAsOneThreadDoes) {
  const Layout layout = kLayouts[0];
  const std::vector<uint8_t> good = WriteTiff(layout);
  ASSERT_FALSE(good.empty());
  const auto [offset, size] = StripPlace(good, 9);
  ASSERT_GT(size, 64u);
  // The quotient is the last strip's index only because the height is no multiple of the rows per
  // strip: 700 / 37 is 18, and the strips run from 0 to 18.
  const std::pair<uint64_t, uint64_t> last = StripPlace(good, layout.height / layout.rowsPerStrip);
  // libtiff puts the directory after the strips it wrote, so searching from here keeps compressed
  // data from matching by chance.
  const uint64_t directory = last.first + last.second;
  std::vector<uint8_t> garbled = good;
  // Only the second half is overwritten; the strip's place and length still hold, so the fault
  // lies in its contents alone.
  for (uint64_t i = offset + size / 2; i < offset + size; ++i) garbled[i] = 0xff;
  std::vector<uint8_t> lateStrip = good;
  // Strip 9's offset in the directory, moved past the file's end.
  for (size_t i = directory; i + 4 <= lateStrip.size(); ++i) {
    // Assembled low byte first at every byte position, so the entry is found whatever its
    // alignment.
    const uint32_t value = lateStrip[i] | lateStrip[i + 1] << 8 | lateStrip[i + 2] << 16 |
                           static_cast<uint32_t>(lateStrip[i + 3]) << 24;
    if (value == offset) {
      const uint32_t past = static_cast<uint32_t>(good.size() + 1000);
      for (int b = 0; b < 4; ++b) lateStrip[i + b] = static_cast<uint8_t>(past >> (8 * b));
      break;
    }
  }
  // Had no entry matched, the copy would be undamaged and the case below would test nothing.
  ASSERT_NE(lateStrip, good);
  std::vector<uint8_t> longStrip = good;
  // Strip 9's byte count, reaching past the file's end.
  for (size_t i = directory; i + 4 <= longStrip.size(); ++i) {
    const uint32_t value = longStrip[i] | longStrip[i + 1] << 8 | longStrip[i + 2] << 16 |
                           static_cast<uint32_t>(longStrip[i + 3]) << 24;
    if (value == size) {
      // The strip still starts inside the file, but a count as large as the whole file carries any
      // offset above 0 past the end.
      const uint32_t beyond = static_cast<uint32_t>(good.size());
      for (int b = 0; b < 4; ++b) longStrip[i + b] = static_cast<uint8_t>(beyond >> (8 * b));
      break;
    }
  }
  ASSERT_NE(longStrip, good);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"a strip of garbage", garbled, "damaged: "},
      {"a strip past the end", lateStrip, "cut short"},
      {"a strip running past the end", longStrip, "cut short"},
  };
  for (const auto& c : cases) {
    for (const int threads : {1, 4}) {
      const PictureFile picture = Decode(c.bytes, threads);
      EXPECT_FALSE(picture.ok) << c.name << ", " << threads << " threads";
      // Searching backwards from position 0 can match only there, so this asks whether the message
      // begins with the expected words and leaves the detail after "damaged: " free.
      EXPECT_EQ(picture.error.rfind(c.error, 0), 0u)
          << c.name << ", " << threads << " threads: " << picture.error;
    }
  }
}

// A file shortened after it was opened, before its strips are read: the threads' reads run
// into its end as one thread's would.
TEST(ThreadedTiffReader, TellsAFileCutShortWhileReadIsCutShort) {
  const std::vector<uint8_t> bytes = WriteTiff(kLayouts[0]);
  ASSERT_FALSE(bytes.empty());
  for (const int threads : {1, 4}) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    ReadLimits limits;
    limits.threads = threads;
    std::string error;
    // Opening has to come before the cut, while the directory at the file's end is still there to
    // be read.
    std::unique_ptr<RowReader> reader = OpenRowReader(file, limits, &error);
    ASSERT_NE(reader, nullptr) << error;
    // Empties the stream's buffer before the file is shortened beneath it, so no pending write can
    // lengthen it again.
    std::fflush(file);
    ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(bytes.size() / 3)), 0);
    std::vector<uint8_t> row(reader->Info().RowBytes());
    bool ok = true;
    // Rows from strips before the cut may still be read; the loop stops at the first refusal,
    // which leaves that row's message in error.
    for (int32_t y = 0; ok && y < reader->Info().height; ++y)
      ok = reader->ReadRow(row.data(), &error);
    EXPECT_FALSE(ok) << threads << " threads";
    EXPECT_EQ(error, "cut short") << threads << " threads";
    // The reader was opened on this stream, so it is destroyed before the stream is closed.
    reader.reset();
    std::fclose(file);
  }
}

}  // namespace

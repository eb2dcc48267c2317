// The HEIF and JPEG XL codecs beyond their pixels (library_codecs_test.cpp matches those with
// what vips decodes): the files' own orientation taken as libheif and libjxl apply it, the EXIF,
// XMP and colours they carry, what the writers store, and damaged files.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "relief/codecs/format_table.h"
#include "relief/codecs/image_codec.h"
#include "relief/codecs/native/nclx_profile.h"
#include "relief/metadata/exif_orientation.h"
#include "tests/support/codec_test_files.h"
#include "tests/support/picture_file.h"
#include "tests/support/process_posix.h"

namespace {

// `info`'s picture, of one grey, written as `format` and read back.
PictureFile WrittenAndRead(ImageFormat format, const ImageInfo& info, int quality) {
  std::FILE* file = std::tmpfile();
  WriteOptions options;
  options.quality = quality;
  std::string error;
  PictureFile back;
  const std::unique_ptr<RowWriter> writer = OpenRowWriter(file, format, info, options, &error);
  const std::vector<uint8_t> row(info.RowBytes(), 120);
  bool written = writer != nullptr;
  for (int32_t y = 0; written && y < info.height; ++y)
    written = writer->WriteRow(row.data(), &error);
  if (written && writer->Finish(&error)) {
    std::rewind(file);
    back = ReadPicture(file);
  } else {
    back.error = error;
  }
  std::fclose(file);
  return back;
}

TEST(HeifJxlCodecs, TakeTheFilesOwnOrientationAndCarryTheirExif) {
  const struct {
    const char* name;
    int32_t width, height;
    // The orientation the file's EXIF states, which the reader does not apply; 0 for none.
    int32_t exifOrientation;
  } cases[] = {
      // HEIF readers go by the file's own rotation (none here), not by the EXIF.
      {"exif6.heic", 19, 13, 6},
      {"rotated.avif", 13, 19, 0},
      // libjxl turns the picture as the codestream says; the EXIF box is Brotli-compressed.
      {"exif6.jxl", 13, 19, 6},
      {"lossy.jxl", 19, 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureFile decoded = ReadPictureBytes(CodecFixtureBytes(c.name));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.info.width, c.width);
    EXPECT_EQ(decoded.info.height, c.height);
    EXPECT_EQ(decoded.info.orientation, 1);
    // Both libraries decode whole pictures.
    EXPECT_TRUE(decoded.info.wholePicture);
    EXPECT_EQ(ExifOrientation(decoded.info.exif.data(), decoded.info.exif.size()),
              c.exifOrientation == 0 ? 1 : c.exifOrientation);
    EXPECT_EQ(decoded.info.exif.empty(), c.exifOrientation == 0);
  }
}

// The red primary's colorant in `profile`, adapted to D50 as ICC profiles store it.
cmsCIEXYZ RedColorant(const std::vector<uint8_t>& profile) {
  cmsHPROFILE opened =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsCIEXYZ red = {0, 0, 0};
  if (opened) {
    if (const auto* tag = static_cast<const cmsCIEXYZ*>(cmsReadTag(opened, cmsSigRedColorantTag))) {
      red = *tag;
    }
    cmsCloseProfile(opened);
  }
  return red;
}

TEST(HeifJxlCodecs, AnNclxColourSpaceBecomesAProfile) {
  const PictureFile p3 = ReadPictureBytes(CodecFixtureBytes("p3.avif"));
  ASSERT_TRUE(p3.ok) << p3.error;
  EXPECT_EQ(p3.info.iccProfile, NclxProfile(12, 13));
  // Display P3's red lies beyond sRGB's (X 0.436 at D50).
  EXPECT_NEAR(RedColorant(p3.info.iccProfile).X, 0.515, 0.002);
  // Made with a fixed date, not the time it was made, so every run writes the same bytes.
  cmsHPROFILE opened = cmsOpenProfileFromMem(
      p3.info.iccProfile.data(), static_cast<cmsUInt32Number>(p3.info.iccProfile.size()));
  ASSERT_NE(opened, nullptr);
  struct tm made = {};
  ASSERT_TRUE(cmsGetHeaderCreationDateTime(opened, &made));
  cmsCloseProfile(opened);
  EXPECT_EQ(made.tm_year + 1900, 2026);
  EXPECT_EQ(made.tm_mon, 0);
  EXPECT_EQ(made.tm_sec, 0);
  // sRGB, as the other AVIF files say by nclx, needs none.
  const PictureFile srgb = ReadPictureBytes(CodecFixtureBytes("lossy.avif"));
  ASSERT_TRUE(srgb.ok) << srgb.error;
  EXPECT_TRUE(srgb.info.iccProfile.empty());
  const struct {
    int primaries, transfer;
    bool profile;
  } codes[] = {{1, 13, false}, {2, 2, false},  {1, 1, false},  {9, 14, true},
               {1, 8, true},   {12, 13, true}, {9, 16, false}, {99, 13, false}};
  for (const auto& c : codes) {
    EXPECT_EQ(NclxProfile(c.primaries, c.transfer).empty(), !c.profile)
        << c.primaries << "/" << c.transfer;
  }
}

TEST(HeifJxlCodecs, WritersStoreExifAndXmpAndQualityOneHundredJpegXlIsLossless) {
  ImageInfo info;
  info.width = 6;
  info.height = 4;
  // Orientation 1 and nothing else, big-endian.
  info.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
               3,   0,   0, 0,  1, 0, 1, 0, 0, 0, 0,    0,    0};
  info.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  for (const ImageFormat format : {ImageFormat::Avif, ImageFormat::Jxl}) {
    SCOPED_TRACE(FormatRowOf(format).name);
    const PictureFile back = WrittenAndRead(format, info, 100);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.info.exif, info.exif);
    EXPECT_EQ(back.info.xmp, info.xmp);
    if (format == ImageFormat::Jxl) {
      EXPECT_EQ(back.pixels, std::vector<uint8_t>(6 * 4 * 3, 120));
    }
  }
}

TEST(HeifJxlCodecs, RefuseDamagedFilesWithACause) {
  for (const char* name : {"lossy.heic", "exif6.heic", "alpha.avif", "deep.avif", "lossy.jxl",
                           "alpha.jxl", "exif6.jxl"}) {
    const std::vector<uint8_t> bytes = CodecFixtureBytes(name);
    for (const size_t size : {size_t{12}, size_t{40}, bytes.size() / 4, bytes.size() / 2,
                              bytes.size() * 3 / 4, bytes.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size));
      const PictureFile decoded =
          ReadPictureBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size));
      EXPECT_FALSE(decoded.ok);
      EXPECT_FALSE(decoded.error.empty());
      // Past the header, a file cut short says so.
      if (size >= bytes.size() / 2) {
        EXPECT_EQ(decoded.error, "cut short");
      }
    }
  }
}

}  // namespace

// The writers that encode whole pictures hold the rows they were given, not the picture their
// header claims: a few rows of a 16000 x 16000 picture (768 MB) that never comes, as a tiny
// file with a huge header gives them, take a few megabytes (and, under AddressSanitizer, the
// eighth of the reserved band its shadow maps: 96 MB).
TEST(HeifJxlCodecs, WholePictureWritersHoldOnlyTheRowsGiven) {
  for (const ImageFormat format : {ImageFormat::Avif, ImageFormat::Jxl, ImageFormat::Webp}) {
    const int64_t growth = PeakMemoryGrowth([format] {
      ImageInfo info;
      info.width = 16000;
      info.height = 16000;
      std::FILE* file = std::tmpfile();
      std::string error;
      const std::unique_ptr<RowWriter> writer =
          OpenRowWriter(file, format, info, WriteOptions{}, &error);
      const std::vector<uint8_t> row(info.RowBytes(), 120);
      bool written = writer != nullptr;
      for (int y = 0; written && y < 16; ++y) written = writer->WriteRow(row.data(), &error);
      std::fclose(file);
      return written;
    });
    ASSERT_GE(growth, 0) << static_cast<int>(format);
    EXPECT_LT(growth, 160 << 20) << static_cast<int>(format);
  }
}

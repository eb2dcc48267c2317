// Colours a profile defines: CMYK and grey pictures with a profile are made sRGB through it
// (checked against lcms2 called here on the file's own samples), and a profile of another
// colour space than RGB is never written.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libjpeg's header needs <cstdio> first.
#include <jpeglib.h>
#include <tiffio.h>

#include "relief/codecs/image_codec.h"
#include "tests/support/picture_file.h"
#include "tests/support/png_file.h"
#include "tests/support/tool_run.h"

namespace {

std::vector<uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A grey profile of linear light: its mid grey is much lighter in sRGB.
std::vector<uint8_t> LinearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return Saved(profile);
}

// A press whose black is weak and whose inks lean: far from what the inks give taken alone.
cmsInt32Number SamplePress(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  cmsCIELab lab;
  lab.L = 100 * (1 - 0.6 * k) * (1 - 0.35 * c) * (1 - 0.45 * m) * (1 - 0.1 * y);
  lab.a = 60 * m - 30 * c;
  lab.b = 70 * y - 40 * c - 10 * m;
  cmsFloat2LabEncodedV2(out, &lab);
  return TRUE;
}

std::vector<uint8_t> CmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, SamplePress, nullptr, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(pipeline);
  return Saved(profile);
}

// `pixels` of `format` made sRGB through `profile`, as viewers that manage colour show them.
std::vector<uint8_t> ThroughProfile(const std::vector<uint8_t>& profile, cmsUInt32Number format,
                                    const std::vector<uint8_t>& pixels, size_t count) {
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), profile.size());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> rgb(count * 3);
  cmsDoTransform(transform, pixels.data(), rgb.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(source);
  return rgb;
}

// The JPEG `bytes` with `profile` in an APP2 marker after SOI.
std::vector<uint8_t> JpegWithProfile(std::vector<uint8_t> bytes,
                                     const std::vector<uint8_t>& profile) {
  std::vector<uint8_t> segment = {0xff, 0xe2, 0, 0};
  const char name[] = "ICC_PROFILE";
  segment.insert(segment.end(), name, name + sizeof name);
  segment.insert(segment.end(), {1, 1});
  segment.insert(segment.end(), profile.begin(), profile.end());
  segment[2] = static_cast<uint8_t>((segment.size() - 2) >> 8);
  segment[3] = static_cast<uint8_t>(segment.size() - 2);
  bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
  return bytes;
}

// The CMYK samples libjpeg decodes from `bytes`, and whether an Adobe marker says they are
// stored inverted.
std::vector<uint8_t> JpegCmykSamples(const std::vector<uint8_t>& bytes, bool* inverted) {
  jpeg_decompress_struct jpeg;
  jpeg_error_mgr errors;
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  jpeg.out_color_space = JCS_CMYK;
  *inverted = jpeg.saw_Adobe_marker;
  jpeg_start_decompress(&jpeg);
  std::vector<uint8_t> samples(size_t{jpeg.output_width} * jpeg.output_height * 4);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = samples.data() + size_t{jpeg.output_scanline} * jpeg.output_width * 4;
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return samples;
}

bool IsRgbProfile(const std::vector<uint8_t>& profile) {
  return profile.size() >= 20 && std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

TEST(ColourProfiles, CmykJpegIsMadeSrgbThroughItsProfile) {
  const std::vector<uint8_t> plain = ReadBytes(FixturePath("codecs/cmyk.jpg"));
  const std::vector<uint8_t> profile = CmykProfile();
  const PictureFile decoded = ReadPictureBytes(JpegWithProfile(plain, profile));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  bool inverted = false;
  const std::vector<uint8_t> cmyk = JpegCmykSamples(plain, &inverted);
  const size_t count = cmyk.size() / 4;
  const std::vector<uint8_t> expected =
      ThroughProfile(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, cmyk, count);
  EXPECT_LE(MeanDifference(decoded.pixels, expected), 0.5);
  EXPECT_TRUE(IsRgbProfile(decoded.info.iccProfile));
  // Without the profile, the inks alone: far from what the profile says.
  const PictureFile naive = ReadPictureBytes(plain);
  ASSERT_TRUE(naive.ok) << naive.error;
  EXPECT_GT(MeanDifference(naive.pixels, expected), 8);
  EXPECT_TRUE(naive.info.iccProfile.empty());
}

// Grey is made sRGB through a grey profile in every format that stores one, alpha kept.
TEST(ColourProfiles, GreyPicturesAreMadeSrgbThroughTheirProfile) {
  const std::vector<uint8_t> profile = LinearGreyProfile();
  std::vector<PngChunk> grey = PngChunks(ReadBytes(FixturePath("grey_alpha.png")));
  const std::string name = "linear";
  std::vector<uint8_t> iccp(name.begin(), name.end());
  iccp.insert(iccp.end(), {0, 0});
  const std::vector<uint8_t> compressed = StoredZlib(profile);
  iccp.insert(iccp.end(), compressed.begin(), compressed.end());
  grey.insert(grey.begin() + 1, {"iCCP", iccp});
  const struct {
    const char* what;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> withProfile;
  } cases[] = {
      {"JPEG", ReadBytes(FixturePath("codecs/grey.jpg")),
       JpegWithProfile(ReadBytes(FixturePath("codecs/grey.jpg")), profile)},
      {"PNG with alpha", ReadBytes(FixturePath("grey_alpha.png")), PngOf(grey)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureFile plain = ReadPictureBytes(c.plain);
    const PictureFile managed = ReadPictureBytes(c.withProfile);
    ASSERT_TRUE(plain.ok && managed.ok) << plain.error << managed.error;
    ASSERT_EQ(managed.info.channels, plain.info.channels);
    const size_t count = plain.pixels.size() / static_cast<size_t>(plain.info.channels);
    std::vector<uint8_t> samples(count);
    std::vector<uint8_t> managedRgb;
    std::vector<uint8_t> plainRgb;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = i * static_cast<size_t>(plain.info.channels);
      samples[i] = plain.pixels[at];
      managedRgb.insert(managedRgb.end(), &managed.pixels[at], &managed.pixels[at] + 3);
      plainRgb.insert(plainRgb.end(), &plain.pixels[at], &plain.pixels[at] + 3);
      if (plain.info.channels == 4) {
        EXPECT_EQ(managed.pixels[at + 3], plain.pixels[at + 3]);
      }
    }
    const std::vector<uint8_t> expected = ThroughProfile(profile, TYPE_GRAY_8, samples, count);
    EXPECT_EQ(managedRgb, expected);
    EXPECT_GT(MeanDifference(plainRgb, expected), 8);
    EXPECT_TRUE(IsRgbProfile(managed.info.iccProfile));
  }
}

// A profile of CMYK or grey describes samples no writer stores: it is left out, and an RGB
// profile goes in as it came.
TEST(ColourProfiles, OnlyAnRgbProfileIsWritten) {
  const std::vector<uint8_t> rgb = ReadBytes(FixturePath("codecs/tiny.icc"));
  ASSERT_TRUE(IsRgbProfile(rgb));
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff,
                                   ImageFormat::Webp, ImageFormat::Bmp}) {
    for (const std::vector<uint8_t>& profile : {CmykProfile(), LinearGreyProfile(), rgb}) {
      SCOPED_TRACE(static_cast<int>(format));
      ImageInfo info;
      info.width = 2;
      info.height = 2;
      info.iccProfile = profile;
      std::FILE* file = std::tmpfile();
      std::string error;
      std::unique_ptr<RowWriter> writer = OpenRowWriter(file, format, info, {}, &error);
      ASSERT_TRUE(writer) << error;
      const uint8_t row[6] = {10, 20, 30, 40, 50, 60};
      ASSERT_TRUE(writer->WriteRow(row, &error) && writer->WriteRow(row, &error) &&
                  writer->Finish(&error))
          << error;
      writer.reset();
      std::rewind(file);
      const PictureFile back = ReadPicture(file);
      std::fclose(file);
      ASSERT_TRUE(back.ok) << back.error;
      EXPECT_EQ(back.info.iccProfile, IsRgbProfile(profile) ? profile : std::vector<uint8_t>());
    }
  }
}

// A profile a reader could not apply (libtiff converts CMYK by its inks alone) is left out,
// and the run says so in one line.
TEST(ColourProfiles, AProfileNotAppliedIsLeftOutWithALine) {
  char folder[] = "/tmp/relief-colour-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/cmyk.tif";
  const std::string output = std::string(folder) + "/out.png";
  const std::vector<uint8_t> profile = CmykProfile();
  TIFF* tiff = TIFFOpen(input.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  uint8_t row[8] = {0, 0, 0, 0, 200, 100, 0, 50};
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tiff, row, y, 0);
  TIFFClose(tiff);
  const ProcessResult run = RunProcess(ReliefPath(), {input, output});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "relief: " + input +
                         ": its colours were made RGB without its CMYK colour profile, which is "
                         "left out\n");
  std::FILE* file = std::fopen(output.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const PictureFile written = ReadPicture(file);
  std::fclose(file);
  EXPECT_TRUE(written.ok && written.info.iccProfile.empty());
  std::remove(input.c_str());
  std::remove(output.c_str());
  rmdir(folder);
}

}  // namespace

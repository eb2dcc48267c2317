// TIFF read through libtiff's RGBA interface, which turns every layout and colour model it
// knows into 8-bit RGBA: by bands of tiles or separate planes' strips, by bands of a few
// scanlines where the strips hold one plane, or with several threads, compressed strips of one
// plane decoded apart.
#include <sys/types.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/native/band_threads.h"
#include "relief/codecs/native/tiff_glue.h"
#include "relief/codecs/native/tiff_photoshop.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/ifd_toolkit.h"

namespace {

// Most bytes a compressed byte of the file may turn into; a header that promises more than
// its file can hold is refused before libtiff takes memory for a band of strips or tiles.
// Strips of one plane need no such bound: they are read a few scanlines at a time, so memory
// grows only as rows actually decode, whatever a codec can make of a byte (a white row of
// CCITT Group 4 is one bit at any width).
int64_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1032;
    case COMPRESSION_ZSTD:
      // A block of one repeated byte: 4 bytes for 128 KB.
      return 32768;
    default:
      return 4096;
  }
}
// Scanlines read at a time from strips of one plane, whatever the strips' height: a scanner's
// single strip of a whole page would otherwise be decoded whole, at 4 bytes a pixel.
constexpr uint32_t kScanlineBand = 16;
// Room for a small file's header and padding in the comparison above.
constexpr int64_t kSlackBytes = 64 << 10;

// The layout of the picture in `tiff`, as a refusal names it: "16-bit CMYK, 4 samples a pixel".
std::string Layout(TIFF* tiff) {
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t photometric = 0xffff;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  std::string model;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      model = "grey";
      break;
    case PHOTOMETRIC_RGB:
      model = "RGB";
      break;
    case PHOTOMETRIC_PALETTE:
      model = "palette";
      break;
    case PHOTOMETRIC_SEPARATED:
      model = samples >= 4 ? "CMYK" : "separated";
      break;
    case PHOTOMETRIC_YCBCR:
      model = "YCbCr";
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      model = "L*a*b*";
      break;
    default:
      model = "photometric " + std::to_string(photometric);
  }
  const char* kind = format == SAMPLEFORMAT_IEEEFP ? "floating-point "
                     : format == SAMPLEFORMAT_INT  ? "signed "
                                                   : "";
  return std::to_string(bits) + "-bit " + kind + model + ", " + std::to_string(samples) +
         " samples a pixel";
}

std::string NotSupported(TIFF* tiff, const char* message) {
  return "not supported: TIFF of " + Layout(tiff) + " (" + message + ")";
}

// A read that ran into the file's end (it may have shrunk since it was opened) cut the picture
// short, whatever libtiff made of the missing bytes.
std::string Damaged(const Reports& reports, std::FILE* file, const char* otherwise) {
  if (std::feof(file)) return "cut short";
  return "damaged: " + (reports.failed ? reports.message : std::string(otherwise));
}

// libtiff's RGBA interface rounds 16-bit colour samples to 8 bits but cuts 16-bit grey to its
// high byte; grey is rounded here instead, so one picture gives the same pixels in any
// container. The samples arrive in the machine's byte order; alpha is left opaque, as
// libtiff leaves it for 16-bit grey.
void PutRoundedGrey16(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t width,
                      uint32_t height, int32_t fromSkew, int32_t toSkew, unsigned char* in) {
  const int samples = image->samplesperpixel;
  const bool whiteIsZero = image->photometric == PHOTOMETRIC_MINISWHITE;
  for (; height > 0; --height) {
    const auto* sample = reinterpret_cast<const uint16_t*>(in);
    for (uint32_t x = 0; x < width; ++x, sample += samples) {
      const uint32_t grey = (*sample + 128u) / 257u;
      const uint32_t value = whiteIsZero ? 255 - grey : grey;
      *out++ = value | value << 8 | value << 16 | 0xffu << 24;
    }
    in += 2 * static_cast<size_t>(samples) * width + 2 * static_cast<int64_t>(samples) * fromSkew;
    out += toSkew;
  }
}

// One CIE L*a*b* colour (L from 0 to 100) in sRGB, as ImageMagick and libvips convert it:
// to XYZ under the D65 white point, then through sRGB's matrix and curve. libtiff's own
// conversion takes the D50 white of its default display, which casts every grey yellow.
uint32_t LabToSrgb(double lightness, double a, double b) {
  constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};
  constexpr double kEdge = 6.0 / 29.0;
  const auto linear = [](double t) {
    return t > kEdge ? t * t * t : 3 * kEdge * kEdge * (t - 4.0 / 29.0);
  };
  const double fy = (lightness + 16) / 116;
  const double xyz[3] = {kWhite[0] * linear(fy + a / 500), kWhite[1] * linear(fy),
                         kWhite[2] * linear(fy - b / 200)};
  constexpr double kMatrix[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                    {-0.9692660, 1.8760108, 0.0415560},
                                    {0.0556434, -0.2040259, 1.0572252}};
  uint32_t pixel = 0xffu << 24;
  for (int c = 0; c < 3; ++c) {
    const double value = kMatrix[c][0] * xyz[0] + kMatrix[c][1] * xyz[1] + kMatrix[c][2] * xyz[2];
    const double curved =
        value <= 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
    pixel |= static_cast<uint32_t>(std::lround(std::clamp(curved, 0.0, 1.0) * 255)) << (8 * c);
  }
  return pixel;
}

// L*a*b* samples, 8 or 16 bits (L unsigned over 0 to 100, a and b signed), into RGBA.
void PutLab(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t width,
            uint32_t height, int32_t fromSkew, int32_t toSkew, unsigned char* in) {
  const int samples = image->samplesperpixel;
  const bool wide = image->bitspersample == 16;
  const size_t sampleBytes = wide ? 2 : 1;
  for (; height > 0; --height) {
    for (uint32_t x = 0; x < width; ++x, in += samples * sampleBytes) {
      if (wide) {
        const auto* lab = reinterpret_cast<const uint16_t*>(in);
        *out++ = LabToSrgb(lab[0] * 100.0 / 65535, static_cast<int16_t>(lab[1]) / 256.0,
                           static_cast<int16_t>(lab[2]) / 256.0);
      } else {
        *out++ =
            LabToSrgb(in[0] * 100.0 / 255, static_cast<int8_t>(in[1]), static_cast<int8_t>(in[2]));
      }
    }
    in += static_cast<int64_t>(samples) * fromSkew * static_cast<int64_t>(sampleBytes);
    out += toSkew;
  }
}

// libtiff hands over colour multiplied by alpha, whether the file stores it so or not.
void Unpremultiply(uint8_t* pixel, uint8_t alpha) {
  pixel[3] = alpha;
  if (alpha == 255) return;
  for (int c = 0; c < 3; ++c) {
    pixel[c] =
        alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (pixel[c] * 255 + alpha / 2) / alpha));
  }
}

// A row of the RGBA interface's pixels as the picture's RGB or RGBA row.
void RgbaToRow(const uint32_t* pixels, int32_t width, int channels, uint8_t* row) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t pixel = pixels[x];
    uint8_t* out = row + static_cast<size_t>(x) * channels;
    out[0] = static_cast<uint8_t>(TIFFGetR(pixel));
    out[1] = static_cast<uint8_t>(TIFFGetG(pixel));
    out[2] = static_cast<uint8_t>(TIFFGetB(pixel));
    if (channels == 4) Unpremultiply(out, static_cast<uint8_t>(TIFFGetA(pixel)));
  }
}

// Compressions whose strips are worth decoding on several threads, and which decode a strip
// from its bytes alone.
bool DecodesStripsApart(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
         compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_ZSTD;
}
// Decoded bytes a band of strips holds at least, when strips are small, and the largest
// strip decoded apart: larger ones are read a few scanlines at a time on one thread.
constexpr uint64_t kDecodedBandBytes = 256 << 10;
constexpr uint64_t kMostStripBytes = 4 << 20;

// A band of whole strips of one plane: their bytes read from the file in order by the reader's
// thread, then decoded, converted by the RGBA interface and laid out as the picture's rows on
// one of the band threads, through a libtiff handle of its own on the same directory.
struct TiffStripBand {
  ~TiffStripBand() {
    if (tiff) TIFFClose(tiff);
  }
  TIFF* tiff = nullptr;
  Reports reports;
  // The reader's, whose conversion only reads it.
  TIFFRGBAImage* image = nullptr;
  const ImageInfo* info = nullptr;
  size_t scanlineBytes = 0;
  uint32_t rowsPerStrip = 0;
  uint32_t firstStrip = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> raw;
  std::vector<size_t> stripEnds;  // where each strip's bytes end in raw
  // Whether the strips' bytes were read, and then decoded.
  bool read = false;
  bool decoded = false;
  // Scanlines as stored are the picture's rows (8-bit RGB), which the strips then decode into;
  // otherwise they decode into `scanlines` for the RGBA interface to convert.
  bool asStored = false;
  std::unique_ptr<uint8_t[]> scanlines;
  std::vector<uint32_t> rgba;
  std::vector<uint8_t> pixels;

  void Process() {
    decoded = false;
    if (!read) return;
    uint8_t* decodedRows = asStored ? pixels.data() : scanlines.get();
    size_t start = 0;
    uint32_t row = 0;
    for (size_t i = 0; i < stripEnds.size(); ++i) {
      const uint32_t count = std::min(rowsPerStrip, rows - row);
      if (!TIFFReadFromUserBuffer(tiff, firstStrip + static_cast<uint32_t>(i), raw.data() + start,
                                  static_cast<tmsize_t>(stripEnds[i] - start),
                                  decodedRows + row * scanlineBytes,
                                  static_cast<tmsize_t>(count * scanlineBytes)) ||
          reports.failed) {
        return;
      }
      start = stripEnds[i];
      row += count;
    }
    decoded = asStored;
    if (asStored) return;
    const uint32_t width = static_cast<uint32_t>(info->width);
    for (row = 0; row < rows; row += kScanlineBand) {
      const uint32_t count = std::min(kScanlineBand, rows - row);
      image->put.contig(image, rgba.data(), 0, 0, width, count, 0, 0,
                        scanlines.get() + row * scanlineBytes);
      for (uint32_t y = 0; y < count; ++y) {
        RgbaToRow(rgba.data() + static_cast<size_t>(y) * width, info->width, info->channels,
                  pixels.data() + (row + y) * info->RowBytes());
      }
    }
    decoded = true;
  }
};

class TiffReader final : public RowReader {
 public:
  ~TiffReader() override {
    // The threads convert with the RGBA interface's tables: they stop first.
    threads_.reset();
    if (begun_) TIFFRGBAImageEnd(&image_);
    if (tiff_) TIFFClose(tiff_);
  }

  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    const int64_t fileBytes = FileSize(file);
    file_ = file;
    tiff_ = OpenTiff(file, "r", &reports_);
    if (!tiff_ || reports_.failed) {
      *error = Damaged(reports_, file, "not a TIFF file");
      return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
    if (!CheckPictureSize(width, height, limits, error)) return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
      *error = "not supported: TIFF of compression scheme " + std::to_string(compression) +
               ", which this libtiff does not decode";
      return false;
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff_, message) || !TIFFRGBAImageBegin(&image_, tiff_, 1, message)) {
      // libtiff says "Sorry, can not handle" of layouts its RGBA interface lacks, and names
      // what is missing or wrong otherwise.
      *error = std::strstr(message, "can not handle") ? NotSupported(tiff_, message)
                                                      : Damaged(reports_, file, message);
      return false;
    }
    begun_ = true;
    const bool grey = image_.photometric == PHOTOMETRIC_MINISBLACK ||
                      image_.photometric == PHOTOMETRIC_MINISWHITE;
    if (grey && image_.bitspersample == 16 && image_.isContig) {
      image_.put.contig = PutRoundedGrey16;
    }
    if (image_.photometric == PHOTOMETRIC_CIELAB && image_.isContig && !image_.alpha) {
      image_.put.contig = PutLab;
    }
    // libtiff 4.5.0 reading uncompressed tiles into a buffer of its own rounds the buffer up
    // to a whole KB and then refuses the tile for not filling it; a buffer of exactly one tile
    // passes, and libtiff reads no more than a tile into it.
    if (TIFFIsTiled(tiff_) && compression == COMPRESSION_NONE) {
      rawTile_.resize(static_cast<size_t>(TIFFTileSize64(tiff_)));
      TIFFReadBufferSetup(tiff_, rawTile_.data(), static_cast<tmsize_t>(rawTile_.size()));
    }
    // Rows come in the order they are stored; the orientation is reported, not applied.
    image_.req_orientation = image_.orientation;
    info_.width = static_cast<int32_t>(width);
    info_.height = static_cast<int32_t>(height);
    info_.channels = image_.alpha ? 4 : 3;
    info_.orientation = image_.orientation >= 1 && image_.orientation <= 8 ? image_.orientation : 1;
    uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile) {
      const auto* bytes = static_cast<const uint8_t*>(profile);
      info_.iccProfile.assign(bytes, bytes + profileSize);
    }
    ReadMetadata();
    ReadExif(file);
    uint32_t bandRows = 0;
    if (TIFFIsTiled(tiff_)) {
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &bandRows);
    } else if (ReadsScanlines() && DecodesApart(limits.threads, fileBytes, height)) {
      bandRows = stripsPerBand_ * rowsPerStrip_;
      threads_ = std::make_unique<BandThreads<TiffStripBand>>(DecodingThreads(limits.threads),
                                                              height, bandRows);
    } else if (ReadsScanlines()) {
      bandRows = kScanlineBand;
      scanlineBytes_ = static_cast<size_t>(TIFFScanlineSize64(tiff_));
      // Left uninitialised, as the band is, so that a header claiming a width its file does
      // not fill costs only address space.
      scanlines_.reset(new (std::nothrow) uint8_t[scanlineBytes_ * kScanlineBand]);
      if (!scanlines_) {
        *error = "out of memory";
        return false;
      }
    } else {
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &bandRows);
    }
    if (!scanlines_ && !threads_ && fileBytes >= 0 && !FileCanHold(fileBytes, height)) {
      *error = "cut short: the file is too small for the picture its header gives";
      return false;
    }
    bandRows_ = std::clamp<uint32_t>(bandRows, 1, height);
    info_.wholePicture = !scanlines_ && !threads_ && bandRows_ == height && height > 1;
    if (!threads_ && !band_.Reserve(static_cast<size_t>(width) * 4, bandRows_)) {
      *error = "out of memory";
      return false;
    }
    reports_.decoding = true;
    return true;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (threads_) return ReadDecodedRow(row, error);
    const uint8_t* decoded = band_.NextRow();
    if (!decoded) {
      if (nextBand_ >= static_cast<uint32_t>(info_.height)) {
        *error = "no rows left";
        return false;
      }
      const uint32_t rows = std::min(bandRows_, static_cast<uint32_t>(info_.height) - nextBand_);
      if (!ReadBand(rows) || reports_.failed) {
        *error = Damaged(reports_, file_, "unreadable pixels");
        return false;
      }
      nextBand_ += rows;
      band_.Filled(rows);
      decoded = band_.NextRow();
    }
    RgbaToRow(reinterpret_cast<const uint32_t*>(decoded), info_.width, info_.channels, row);
    return true;
  }

 private:
  // Whether the strips are decoded apart on `threads` threads: compressed strips of one plane
  // that lie whole in the file, none of them large or holding more bytes than its rows could
  // need, and more than one band of them. Anything else is read as on one thread, which says
  // what is wrong where it is met.
  bool DecodesApart(int threads, int64_t fileBytes, uint32_t height) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    const uint64_t stripBytes = static_cast<uint64_t>(TIFFVStripSize64(tiff_, rowsPerStrip));
    const uint32_t strips = TIFFNumberOfStrips(tiff_);
    if (threads < 2 || !DecodesStripsApart(compression) || fileBytes < 0 || stripBytes == 0 ||
        stripBytes > kMostStripBytes || strips != (height - 1) / rowsPerStrip + 1) {
      return false;
    }
    for (uint32_t strip = 0; strip < strips; ++strip) {
      const uint64_t offset = TIFFGetStrileOffset(tiff_, strip);
      const uint64_t bytes = TIFFGetStrileByteCount(tiff_, strip);
      if (bytes == 0 || bytes > 2 * stripBytes + 4096 ||
          offset > static_cast<uint64_t>(fileBytes) ||
          bytes > static_cast<uint64_t>(fileBytes) - offset) {
        return false;
      }
    }
    rowsPerStrip_ = rowsPerStrip;
    stripsPerBand_ = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(1, kDecodedBandBytes / stripBytes), strips));
    strips_ = strips;
    scanlineBytes_ = static_cast<size_t>(TIFFScanlineSize64(tiff_));
    return strips_ > stripsPerBand_;
  }

  // The next row from the bands decoded on the threads, which are kept busy meanwhile.
  bool ReadDecodedRow(uint8_t* row, std::string* error) {
    if (!failure_.empty()) {
      *error = failure_;
      return false;
    }
    if (!decodedBand_ || decodedRow_ == decodedBand_->rows) {
      if (decodedBand_) threads_->Recycle(std::move(decodedBand_));
      QueueStripBands();
      decodedBand_ = threads_->Next();
      decodedRow_ = 0;
      if (!decodedBand_) {
        *error = "no rows left";
        return false;
      }
      if (!decodedBand_->read || !decodedBand_->decoded) {
        const Reports& reports = decodedBand_->reports.failed ? decodedBand_->reports : reports_;
        failure_ = *error = Damaged(reports, file_, "unreadable pixels");
        return false;
      }
    }
    std::memcpy(row, decodedBand_->pixels.data() + decodedRow_ * info_.RowBytes(),
                info_.RowBytes());
    ++decodedRow_;
    return true;
  }

  // Reads the strips of as many bands as the threads keep in flight, in the file's order, and
  // hands them over; after a strip that cannot be read, no more.
  void QueueStripBands() {
    while (!threads_->Full() && nextStrip_ < strips_ && !stopped_) {
      std::unique_ptr<TiffStripBand> band = threads_->Spare();
      if (!band) band = NewStripBand();
      const uint32_t strips = std::min(stripsPerBand_, strips_ - nextStrip_);
      band->firstStrip = nextStrip_;
      band->rows = std::min(strips * rowsPerStrip_,
                            static_cast<uint32_t>(info_.height) - nextStrip_ * rowsPerStrip_);
      band->stripEnds.clear();
      band->read = band->tiff != nullptr && !band->reports.failed;
      for (uint32_t i = 0; i < strips && band->read; ++i) {
        const uint32_t strip = nextStrip_ + i;
        const size_t start = band->stripEnds.empty() ? 0 : band->stripEnds.back();
        const size_t bytes = static_cast<size_t>(TIFFGetStrileByteCount(tiff_, strip));
        if (band->raw.size() < start + bytes) band->raw.resize(start + bytes);
        band->read =
            TIFFReadRawStrip(tiff_, strip, band->raw.data() + start,
                             static_cast<tmsize_t>(bytes)) == static_cast<tmsize_t>(bytes) &&
            !reports_.failed;
        band->stripEnds.push_back(start + bytes);
      }
      stopped_ = !band->read;
      nextStrip_ += strips;
      threads_->Submit(std::move(band));
    }
  }

  std::unique_ptr<TiffStripBand> NewStripBand() {
    auto band = std::make_unique<TiffStripBand>();
    band->image = &image_;
    band->info = &info_;
    band->scanlineBytes = scanlineBytes_;
    band->rowsPerStrip = rowsPerStrip_;
    // What the RGBA interface makes of 8-bit RGB is its samples as they are.
    band->asStored = image_.photometric == PHOTOMETRIC_RGB && image_.bitspersample == 8 &&
                     image_.samplesperpixel == 3 && !image_.alpha;
    const size_t rows = static_cast<size_t>(stripsPerBand_) * rowsPerStrip_;
    band->pixels.resize(info_.RowBytes() * rows);
    if (!band->asStored) {
      band->scanlines.reset(new (std::nothrow) uint8_t[scanlineBytes_ * rows]);
      band->rgba.resize(static_cast<size_t>(info_.width) * kScanlineBand);
    }
    // Its own handle on the same file, which libtiff reads the directory through here and
    // never again: the band's strips come from the reader.
    if ((band->asStored || band->scanlines) && ::SeekFile(file_, 0)) {
      band->tiff = OpenTiff(file_, "r", &band->reports);
    }
    band->reports.decoding = true;
    return band;
  }

  // Whether the picture comes in strips of one plane that libtiff decodes a scanline at a time
  // (its CCITT, LZW, Deflate, PackBits, JPEG, ... all do) and that its RGBA interface converts
  // as they are stored: all but subsampled YCbCr, which it converts by blocks of rows.
  bool ReadsScanlines() const {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    const bool subsampled =
        image_.photometric == PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG;
    return image_.isContig && !subsampled;
  }

  // The next `rows` rows into the band, as RGBA.
  bool ReadBand(uint32_t rows) {
    auto* raster = reinterpret_cast<uint32_t*>(band_.Row(0));
    const uint32_t width = static_cast<uint32_t>(info_.width);
    if (!scanlines_) {
      image_.row_offset = static_cast<int>(nextBand_);
      image_.col_offset = 0;
      return TIFFRGBAImageGet(&image_, raster, width, rows) != 0;
    }
    for (uint32_t y = 0; y < rows; ++y) {
      if (TIFFReadScanline(tiff_, scanlines_.get() + y * scanlineBytes_, nextBand_ + y, 0) < 0) {
        return false;
      }
    }
    // The interface's own conversion, on rows stored top first as the band wants them.
    image_.put.contig(&image_, raster, 0, 0, width, rows, 0, 0, scanlines_.get());
    return true;
  }

  void ReadMetadata() {
    uint32_t xmpSize = 0;
    void* xmp = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_XMLPACKET, &xmpSize, &xmp) && xmp) {
      info_.xmp.assign(static_cast<const char*>(xmp), xmpSize);
    }
    info_.photoshop = ReadTiffPhotoshop(tiff_);
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
      const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      info_.xDpi = x * perInch;
      info_.yDpi = y * perInch;
    } else if (unit == RESUNIT_NONE && x > 0 && y > 0 && x != y) {
      info_.xDpi = x;
      info_.yDpi = y;
      info_.aspectOnly = true;
    }
  }

  // An EXIF block of what this file keeps as its own: IFD0's text tags shared with EXIF, the
  // orientation, and the EXIF and GPS IFDs, read from the file with every offset checked.
  void ReadExif(std::FILE* file) {
    uint64_t exifIfd = 0;
    uint64_t gpsIfd = 0;
    TIFFGetField(tiff_, TIFFTAG_EXIFIFD, &exifIfd);
    TIFFGetField(tiff_, TIFFTAG_GPSIFD, &gpsIfd);
    if (exifIfd == 0 && gpsIfd == 0) return;
    const int64_t restore = TellFile(file);
    const int64_t size = FileLength(file, restore);
    const ExifSource source = [file, size](uint64_t at, size_t bytes, uint8_t* out) {
      if (size < 0 || at > static_cast<uint64_t>(size) ||
          bytes > static_cast<uint64_t>(size) - at) {
        return false;
      }
      return ::SeekFile(file, static_cast<int64_t>(at)) && std::fread(out, 1, bytes, file) == bytes;
    };
    const bool bigEndian = TIFFIsBigEndian(tiff_) != 0;
    std::vector<IfdEntry> first;
    for (const uint16_t tag : kSharedTextTags) {
      const char* text = nullptr;
      if (!TIFFGetField(tiff_, tag, &text) || !text) continue;
      const size_t length = std::strlen(text) + 1;
      first.push_back({tag, kAsciiType, static_cast<uint32_t>(length),
                       std::vector<uint8_t>(text, text + length)});
    }
    std::vector<uint8_t> orientation(2);
    ExifTiff{orientation.data(), 2, bigEndian}.Write16(0, static_cast<uint16_t>(info_.orientation));
    first.push_back({TIFFTAG_ORIENTATION, kShortType, 1, orientation});
    std::sort(first.begin(), first.end(),
              [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    info_.exif = BuildExif(first, ReadIfdEntries(source, bigEndian, exifIfd),
                           ReadIfdEntries(source, bigEndian, gpsIfd), bigEndian);
    ::SeekFile(file, restore);
  }

  bool FileCanHold(int64_t fileBytes, uint32_t height) {
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t decoded =
        TIFFIsTiled(tiff_) ? static_cast<uint64_t>(TIFFTileSize64(tiff_)) * TIFFNumberOfTiles(tiff_)
                           : static_cast<uint64_t>(TIFFVStripSize64(tiff_, height)) * planes;
    const int64_t ratio = MaxExpansion(compression);
    return decoded / static_cast<uint64_t>(ratio) <= static_cast<uint64_t>(fileBytes + kSlackBytes);
  }

  std::FILE* file_ = nullptr;
  TIFF* tiff_ = nullptr;
  TIFFRGBAImage image_{};
  bool begun_ = false;
  Reports reports_;
  RowBand band_;
  std::vector<uint8_t> rawTile_;
  // Strips of one plane: the band's scanlines as stored.
  std::unique_ptr<uint8_t[]> scanlines_;
  size_t scanlineBytes_ = 0;
  uint32_t bandRows_ = 1;
  uint32_t nextBand_ = 0;
  // Strips decoded apart on threads: their layout, the next to read, and the band rows are
  // taken from.
  std::unique_ptr<BandThreads<TiffStripBand>> threads_;
  uint32_t rowsPerStrip_ = 0;
  uint32_t stripsPerBand_ = 1;
  uint32_t strips_ = 0;
  uint32_t nextStrip_ = 0;
  bool stopped_ = false;
  std::unique_ptr<TiffStripBand> decodedBand_;
  uint32_t decodedRow_ = 0;
  std::string failure_;
};

}  // namespace

std::unique_ptr<RowReader> OpenTiffReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error) {
  return OpenCodec<TiffReader>(file, limits, error);
}

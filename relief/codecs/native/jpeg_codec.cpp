// JPEG through libjpeg-turbo's scanline calls; on several threads, written in bands of rows
// joined by restart markers, and read in bands of a file's own restart intervals.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/native/band_threads.h"
#include "relief/codecs/native/jpeg_library.h"
#include "relief/codecs/native/jpeg_restart_bands.h"
#include "relief/codecs/native/srgb_transform.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/jpeg_xmp.h"
#include "relief/metadata/photoshop_resources.h"

namespace {

// Rows asked of jpeg_read_scanlines at a time.
constexpr JDIMENSION kBatchRows = 16;
// Memory libjpeg may take: enough for any width's row buffers, plus what the file can fill.
// A Huffman-coded DC scan spends at least a bit on every 8x8 block, whose coefficients take
// 128 bytes in the whole-picture buffer of a progressive or multi-scan file: 1 KB a file byte.
constexpr long kBaseMemory = 64L << 20;
constexpr long kMemoryPerFileByte = 1024;
constexpr int kMaxSide = 65500;
// XMP's APP1 starts with this name and its zero byte.
// What one marker segment holds after its two length bytes.
constexpr size_t kMaxMarkerBytes = 65533;
// APP13's name for Photoshop's resources, its zero byte included.
constexpr char kPhotoshopName[] = "Photoshop 3.0";
constexpr size_t kPhotoshopNameSize = sizeof kPhotoshopName;
// JFIF's density units.
constexpr UINT8 kDotsPerInch = 1;
constexpr UINT8 kDotsPerCentimetre = 2;

class JpegReader final : public RowReader {
 public:
  JpegReader() { ResetDecoder(&d_); }
  ~JpegReader() override {
    bands_.reset();
    jpeg_destroy_decompress(&d_.jpeg);
  }

  bool Open(std::FILE* file, const ReadLimits& limits, std::string* error) {
    file_ = file;
    const int64_t fileBytes = FileSize(file);
    maxMemory_ = kBaseMemory;
    if (fileBytes > 0) {
      maxMemory_ += fileBytes > (LONG_MAX - kBaseMemory) / kMemoryPerFileByte
                        ? LONG_MAX - kBaseMemory
                        : static_cast<long>(fileBytes) * kMemoryPerFileByte;
    }
    if (!ReadHeader(&d_, file, nullptr, 0, maxMemory_, true)) {
      *error = ReadCause(d_.error);
      return false;
    }
    if (!CheckPictureSize(d_.jpeg.image_width, d_.jpeg.image_height, limits, error)) return false;
    info_.width = static_cast<int32_t>(d_.jpeg.image_width);
    info_.height = static_cast<int32_t>(d_.jpeg.image_height);
    ReadMetadata();
    info_.iccProfile = IccProfileOf(d_.jpeg);
    info_.wholePicture = jpeg_has_multiple_scans(&d_.jpeg);
    cmyk_ = d_.jpeg.out_color_space == JCS_CMYK;
    // Adobe's writers store CMYK inverted (0 is full ink); viewers take any file with an
    // Adobe marker that way and any other as plain.
    inverted_ = d_.jpeg.saw_Adobe_marker;
    ManageColours();
    stride_ = static_cast<size_t>(info_.width) * (cmyk_ ? 4 : 3);
    if (!band_.Reserve(stride_, kBatchRows)) {
      *error = "out of memory";
      return false;
    }
    if (!JpegRestartBands::Suit(d_.jpeg, limits.threads)) return Start(error);
    bands_ = JpegRestartBands::Open(file, d_.jpeg, DecodingThreads(limits.threads), maxMemory_);
    // Without bands after all, the decoder reads the file again from its start.
    return bands_ || StartOver(0, error);
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    if (rowsRead_ == info_.height) {
      *error = "no rows left";
      return false;
    }
    const uint8_t* decoded = bands_ ? bands_->NextRow() : nullptr;
    if (!decoded) {
      // A band that failed leaves the rest to one decoder, which finds what the matter is.
      if (bands_) {
        bands_.reset();
        if (!StartOver(rowsRead_, error)) return false;
      }
      if (!(decoded = DecodeRow(cmyk_ ? nullptr : row, error))) return false;
    }
    ++rowsRead_;
    if (toSrgb_) {
      toSrgb_->Convert(decoded, row, info_.width);
      return true;
    }
    if (!cmyk_) {
      if (decoded != row) std::memcpy(row, decoded, stride_);
      return true;
    }
    for (int32_t x = 0; x < info_.width; ++x, decoded += 4, row += 3) {
      const int k = inverted_ ? decoded[3] : 255 - decoded[3];
      for (int c = 0; c < 3; ++c) {
        const int ink = inverted_ ? decoded[c] : 255 - decoded[c];
        row[c] = static_cast<uint8_t>((ink * k + 127) / 255);
      }
    }
    return true;
  }

 private:
  // The first EXIF and comment of the markers kept, the XMP with its extension, Photoshop's
  // resources (in as many APP13 markers as they took), and the resolution JFIF gives or,
  // without one, EXIF's.
  void ReadMetadata() {
    JpegXmpReader xmp;
    std::vector<uint8_t> photoshop;
    for (jpeg_saved_marker_ptr marker = d_.jpeg.marker_list; marker; marker = marker->next) {
      const uint8_t* data = marker->data;
      const size_t size = marker->data_length;
      if (marker->marker == JPEG_COM && info_.comment.empty()) {
        info_.comment.assign(reinterpret_cast<const char*>(data), size);
      } else if (marker->marker == JPEG_APP0 + 13) {
        if (size > kPhotoshopNameSize &&
            std::memcmp(data, kPhotoshopName, kPhotoshopNameSize) == 0) {
          photoshop.insert(photoshop.end(), data + kPhotoshopNameSize, data + size);
        }
      } else if (marker->marker != JPEG_APP0 + 1) {
        continue;
      } else if (HasExifHeader(data, size)) {
        if (info_.exif.empty()) info_.exif.assign(data + kExifHeaderSize, data + size);
      } else {
        xmp.Take(data, size);
      }
    }
    info_.xmp = xmp.Xmp();
    info_.photoshop = ResourcesWithoutThumbnails(photoshop.data(), photoshop.size());
    info_.orientation = ExifOrientation(info_.exif.data(), info_.exif.size());
    const jpeg_decompress_struct& jpeg = d_.jpeg;
    if (jpeg.saw_JFIF_marker && jpeg.X_density > 0 && jpeg.Y_density > 0 &&
        (jpeg.density_unit == kDotsPerInch || jpeg.density_unit == kDotsPerCentimetre)) {
      const double perInch = jpeg.density_unit == kDotsPerCentimetre ? 2.54 : 1.0;
      info_.xDpi = jpeg.X_density * perInch;
      info_.yDpi = jpeg.Y_density * perInch;
    } else if (jpeg.saw_JFIF_marker && jpeg.density_unit == 0 && jpeg.X_density > 0 &&
               jpeg.Y_density > 0 && jpeg.X_density != jpeg.Y_density) {
      // An aspect alone (1:1, every writer's default, says nothing).
      info_.xDpi = jpeg.X_density;
      info_.yDpi = jpeg.Y_density;
      info_.aspectOnly = true;
    } else {
      ExifResolution(info_.exif.data(), info_.exif.size(), &info_.xDpi, &info_.yDpi);
    }
  }

  // A CMYK picture whose profile says what its inks mean is made sRGB through it, and carries
  // sRGB's profile then; without one, it is converted by its inks alone. (Grey pictures are
  // made sRGB by GreyProfileReader, whatever their format.)
  void ManageColours() {
    if (!cmyk_ || info_.iccProfile.empty()) return;
    toSrgb_ = SrgbTransform::Create(
        info_.iccProfile,
        inverted_ ? SrgbTransform::Samples::InvertedCmyk : SrgbTransform::Samples::Cmyk, 4, 3);
    if (toSrgb_) info_.iccProfile = SrgbProfile();
  }

  bool Start(std::string* error) {
    if (StartDecoding(&d_)) return true;
    *error = ReadCause(d_.error);
    return false;
  }

  // Starts the decoder again from the file's beginning, where the bands read it, and decodes
  // the `rows` rows they have handed on already.
  bool StartOver(int32_t rows, std::string* error) {
    jpeg_destroy_decompress(&d_.jpeg);
    ResetDecoder(&d_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
      *error = "cannot read the file again";
      return false;
    }
    if (!ReadHeader(&d_, file_, nullptr, 0, maxMemory_, false)) {
      *error = ReadCause(d_.error);
      return false;
    }
    if (!Start(error)) return false;
    for (int32_t y = 0; y < rows; ++y) {
      if (!DecodeRow(nullptr, error)) return false;
    }
    return true;
  }

  // The next row from the one decoder: straight into `into` when it is given (the reader's
  // thread is a run's pace on a file without restart markers, and copying the rows took a
  // tenth of its time), else through the band.
  const uint8_t* DecodeRow(uint8_t* into, std::string* error) {
    if (const uint8_t* decoded = band_.NextRow()) return decoded;
    JSAMPROW rows[kBatchRows];
    for (JDIMENSION i = 0; i < kBatchRows; ++i) rows[i] = band_.Row(i);
    const JDIMENSION count = into ? 1 : kBatchRows;
    if (into) rows[0] = into;
    JDIMENSION got = 0;
    if (!DecodeRows(&d_, rows, count, &got, true)) {
      *error = ReadCause(d_.error);
      // After an error libjpeg takes only an abort; any later call fails on its state.
      jpeg_abort_decompress(&d_.jpeg);
      return nullptr;
    }
    if (got == 0) {
      *error = "no rows left";
      return nullptr;
    }
    if (into) return into;
    band_.Filled(got);
    return band_.NextRow();
  }

  Decoder d_;
  std::unique_ptr<SrgbTransform> toSrgb_;
  std::FILE* file_ = nullptr;
  long maxMemory_ = 0;
  RowBand band_;
  std::unique_ptr<JpegRestartBands> bands_;
  int32_t rowsRead_ = 0;
  size_t stride_ = 0;
  bool cmyk_ = false;
  bool inverted_ = false;
};

// A destination in memory: a band's encoded bytes, its capacity kept from band to band.
struct MemoryDestination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* bytes;
};

bool Resize(std::vector<uint8_t>* bytes, size_t size) {
  try {
    bytes->resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

MemoryDestination* MemoryOf(j_compress_ptr jpeg) {
  return reinterpret_cast<MemoryDestination*>(jpeg->dest);
}

void StartMemory(j_compress_ptr jpeg) {
  std::vector<uint8_t>* bytes = MemoryOf(jpeg)->bytes;
  if (!Resize(bytes, std::max<size_t>(bytes->capacity(), 64 << 10))) {
    ERREXIT(jpeg, JERR_OUT_OF_MEMORY);
  }
  jpeg->dest->next_output_byte = bytes->data();
  jpeg->dest->free_in_buffer = bytes->size();
}

boolean GrowMemory(j_compress_ptr jpeg) {
  std::vector<uint8_t>* bytes = MemoryOf(jpeg)->bytes;
  const size_t used = bytes->size();
  if (!Resize(bytes, used * 2)) ERREXIT(jpeg, JERR_OUT_OF_MEMORY);
  jpeg->dest->next_output_byte = bytes->data() + used;
  jpeg->dest->free_in_buffer = bytes->size() - used;
  return TRUE;
}

void EndMemory(j_compress_ptr jpeg) {
  std::vector<uint8_t>* bytes = MemoryOf(jpeg)->bytes;
  bytes->resize(bytes->size() - jpeg->dest->free_in_buffer);
}

struct Encoder {
  jpeg_compress_struct jpeg;
  JpegError error;
  MemoryDestination memory;
};

// What an encoder writes: the whole picture into a file, or a band of it into memory.
struct EncodeTarget {
  std::FILE* file;
  std::vector<uint8_t>* memory;
  JDIMENSION rows;
  // MCUs between restart markers, 0 for none.
  unsigned int restartInterval;
  // The markers after the frame's own (metadata, the profile): only the file's first band
  // needs them.
  bool markers;
};

UINT16 Density(double dpi) {
  return static_cast<UINT16>(std::clamp(dpi + 0.5, 1.0, 65535.0));
}

// A marker of `name` and `data`, when there is data and it fits in one.
void WriteMarker(Encoder* e, int marker, const char* name, size_t nameSize, const void* data,
                 size_t size) {
  if (size == 0 || size > kMaxMarkerBytes - nameSize) return;
  jpeg_write_m_header(&e->jpeg, marker, static_cast<unsigned int>(nameSize + size));
  for (size_t i = 0; i < nameSize; ++i) jpeg_write_m_byte(&e->jpeg, name[i]);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) jpeg_write_m_byte(&e->jpeg, bytes[i]);
}

bool StartEncoding(Encoder* e, const EncodeTarget& target, const ImageInfo& info, int quality) {
  if (setjmp(e->error.jump)) return false;
  jpeg_create_compress(&e->jpeg);
  if (target.file) {
    jpeg_stdio_dest(&e->jpeg, target.file);
  } else {
    e->memory.manager.init_destination = StartMemory;
    e->memory.manager.empty_output_buffer = GrowMemory;
    e->memory.manager.term_destination = EndMemory;
    e->memory.bytes = target.memory;
    e->jpeg.dest = &e->memory.manager;
  }
  e->jpeg.image_width = static_cast<JDIMENSION>(info.width);
  e->jpeg.image_height = target.rows;
  // Rows of four bytes go in as they are; libjpeg skips the fourth.
  e->jpeg.input_components = info.channels;
  e->jpeg.in_color_space = info.channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(&e->jpeg);
  jpeg_set_quality(&e->jpeg, quality, TRUE);
  if (quality >= kFullChromaQuality) {
    for (int c = 0; c < e->jpeg.num_components; ++c) {
      e->jpeg.comp_info[c].h_samp_factor = 1;
      e->jpeg.comp_info[c].v_samp_factor = 1;
    }
  }
  if (info.xDpi > 0 && info.yDpi > 0 && info.aspectOnly) {
    const auto [x, y] = WholeAspect(info.xDpi, info.yDpi, 65535);
    e->jpeg.density_unit = 0;
    e->jpeg.X_density = static_cast<UINT16>(x);
    e->jpeg.Y_density = static_cast<UINT16>(y);
  } else if (info.xDpi > 0 && info.yDpi > 0) {
    e->jpeg.density_unit = kDotsPerInch;
    e->jpeg.X_density = Density(info.xDpi);
    e->jpeg.Y_density = Density(info.yDpi);
  }
  e->jpeg.restart_interval = target.restartInterval;
  jpeg_start_compress(&e->jpeg, TRUE);
  if (!target.markers) return true;
  // EXIF first, right behind JFIF, as readers look for it; a block too big for one marker
  // (only ever a thumbnail's fault, and CarriedExif drops that) is left out.
  WriteMarker(e, JPEG_APP0 + 1, "Exif\0\0", kExifHeaderSize, info.exif.data(), info.exif.size());
  for (const std::string& xmp : JpegXmpMarkers(info.xmp)) {
    WriteMarker(e, JPEG_APP0 + 1, "", 0, xmp.data(), xmp.size());
  }
  WriteMarker(e, JPEG_COM, "", 0, info.comment.data(), info.comment.size());
  // Photoshop's resources in as many APP13 markers as they need, which readers join.
  for (size_t at = 0; at < info.photoshop.size(); at += kMaxMarkerBytes - kPhotoshopNameSize) {
    WriteMarker(e, JPEG_APP0 + 13, kPhotoshopName, kPhotoshopNameSize, info.photoshop.data() + at,
                std::min(info.photoshop.size() - at, kMaxMarkerBytes - kPhotoshopNameSize));
  }
  if (!info.iccProfile.empty()) {
    jpeg_write_icc_profile(&e->jpeg, info.iccProfile.data(),
                           static_cast<unsigned int>(info.iccProfile.size()));
  }
  return true;
}

// Neither destination suspends, so libjpeg takes every row at once.
bool EncodeRows(Encoder* e, JSAMPARRAY rows, JDIMENSION count) {
  if (setjmp(e->error.jump)) return false;
  jpeg_write_scanlines(&e->jpeg, rows, count);
  return true;
}

bool FinishEncoding(Encoder* e) {
  if (setjmp(e->error.jump)) return false;
  jpeg_finish_compress(&e->jpeg);
  return true;
}

std::string WriteCause(const JpegError& error) {
  return std::string("cannot write JPEG: ") + error.message;
}

// The MCU's side: 8 pixels, or 16 where StartEncoding leaves colour subsampled (libjpeg's
// default 2x2).
int McuSide(int quality) {
  return quality >= kFullChromaQuality ? 8 : 16;
}

// A band of the picture's rows, a whole number of MCU rows (but the last), encoded as a picture
// of its own with the file's settings: its entropy-coded data is exactly what the whole
// picture's encoder writes for those rows after a restart marker, which resets the DC
// predictions and pads the bits to a byte as the band's end does.
struct JpegBand {
  const ImageInfo* info = nullptr;
  int quality = 0;
  unsigned int restartInterval = 0;
  bool first = false;
  JDIMENSION rows = 0;
  std::vector<uint8_t> pixels;
  std::vector<JSAMPROW> rowPointers;
  // After Encode: the file's bytes in [start, bytes.size()): for the first band, the header
  // of the whole file, then the band's entropy-coded data; for the others, that data alone.
  std::vector<uint8_t> bytes;
  size_t start = 0;
  std::string error;

  void Process() {
    Encoder e;
    std::memset(&e, 0, sizeof e);
    InstallErrors(reinterpret_cast<jpeg_common_struct*>(&e.jpeg), &e.error);
    rowPointers.resize(rows);
    for (JDIMENSION y = 0; y < rows; ++y) rowPointers[y] = pixels.data() + y * info->RowBytes();
    const EncodeTarget target{nullptr, &bytes, rows, restartInterval, first};
    const bool encoded = StartEncoding(&e, target, *info, quality) &&
                         EncodeRows(&e, rowPointers.data(), rows) && FinishEncoding(&e);
    jpeg_destroy_compress(&e.jpeg);
    error = encoded ? std::string() : WriteCause(e.error);
    if (encoded && !CutToEntropyData()) {
      error = "cannot write JPEG: the encoder's output is malformed";
    }
  }

  // Leaves the entropy-coded data (and the first band's header), after the first band's
  // frame header is given the whole picture's height.
  bool CutToEntropyData() {
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xff) {
      const int marker = bytes[at + 1];
      const size_t length = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
      if ((marker == 0xc0 || marker == 0xc1) && length >= 7 && at + 9 <= bytes.size()) {
        bytes[at + 5] = static_cast<uint8_t>(info->height >> 8);
        bytes[at + 6] = static_cast<uint8_t>(info->height);
      }
      at += 2 + length;
      if (marker == 0xda) {
        // The band ends with the end-of-image marker, which only the file's end keeps.
        if (at + 2 > bytes.size() || bytes[bytes.size() - 2] != 0xff || bytes.back() != 0xd9) {
          return false;
        }
        bytes.resize(bytes.size() - 2);
        start = first ? 0 : at;
        return true;
      }
    }
    return false;
  }
};

// Pixel bytes a band holds, about: enough to make the band's setup cost nothing next to its
// encoding, few enough to keep every thread busy on a picture of a few megapixels.
constexpr size_t kBandBytes = 512 << 10;
// The restart interval is stored in 16 bits.
constexpr size_t kMaxRestartInterval = 65535;

class JpegWriter final : public RowWriter {
 public:
  JpegWriter() {
    std::memset(&e_, 0, sizeof e_);
    InstallErrors(reinterpret_cast<jpeg_common_struct*>(&e_.jpeg), &e_.error);
  }
  ~JpegWriter() override { jpeg_destroy_compress(&e_.jpeg); }

  bool Open(std::FILE* file, const ImageInfo& info, const WriteOptions& options,
            std::string* error) {
    file_ = file;
    info_ = info;
    quality_ = options.quality;
    if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide) {
      *error = "JPEG holds 1 to " + std::to_string(kMaxSide) + " pixels a side, not " +
               std::to_string(info.width) + "x" + std::to_string(info.height);
      return false;
    }
    const size_t mcuSide = static_cast<size_t>(McuSide(quality_));
    const size_t mcusPerRow = (static_cast<size_t>(info.width) + mcuSide - 1) / mcuSide;
    const size_t bandMcuRows = std::clamp<size_t>(kBandBytes / (info.RowBytes() * mcuSide), 1,
                                                  kMaxRestartInterval / mcusPerRow);
    bandRows_ = static_cast<int32_t>(bandMcuRows * mcuSide);
    restartInterval_ = static_cast<unsigned int>(bandMcuRows * mcusPerRow);
    // One thread, or a picture of one band, is written as it always was: in one go, with no
    // restart markers.
    if (options.threads > 1 && info.height > bandRows_) {
      threads_ = std::make_unique<BandThreads<JpegBand>>(options.threads, info.height, bandRows_);
      return true;
    }
    const EncodeTarget target{file, nullptr, static_cast<JDIMENSION>(info.height), 0, true};
    if (!StartEncoding(&e_, target, info, quality_)) {
      *error = WriteCause(e_.error);
      return false;
    }
    return true;
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!threads_) {
      JSAMPROW rows[] = {const_cast<JSAMPROW>(row)};
      if (EncodeRows(&e_, rows, 1)) return true;
      *error = WriteCause(e_.error);
      return false;
    }
    if (rowsTaken_ == info_.height) {
      *error = "cannot write JPEG: more rows than the picture has";
      return false;
    }
    if (!band_) band_ = NewBand();
    std::memcpy(band_->pixels.data() + band_->rows * info_.RowBytes(), row, info_.RowBytes());
    ++band_->rows;
    ++rowsTaken_;
    if (band_->rows < static_cast<JDIMENSION>(bandRows_)) return true;
    threads_->Submit(std::move(band_));
    return !threads_->Full() || WriteNextBand(error);
  }

  bool Finish(std::string* error) override {
    if (threads_) {
      if (rowsTaken_ != info_.height) {
        *error =
            "cannot write JPEG: " + std::to_string(info_.height - rowsTaken_) + " rows missing";
        return false;
      }
      if (band_) threads_->Submit(std::move(band_));
      while (threads_->InFlight() > 0) {
        if (!WriteNextBand(error)) return false;
      }
      const uint8_t end[] = {0xff, 0xd9};
      if (std::fwrite(end, 1, sizeof end, file_) != sizeof end) return FileFailed(error);
    } else if (!FinishEncoding(&e_)) {
      *error = WriteCause(e_.error);
      return false;
    }
    if (std::fflush(file_) != 0) return FileFailed(error);
    return true;
  }

 private:
  std::unique_ptr<JpegBand> NewBand() {
    std::unique_ptr<JpegBand> band = threads_->Spare();
    if (!band) {
      band = std::make_unique<JpegBand>();
      band->info = &info_;
      band->quality = quality_;
      band->restartInterval = restartInterval_;
      band->pixels.resize(static_cast<size_t>(bandRows_) * info_.RowBytes());
    }
    band->first = bandsTaken_ == 0;
    band->rows = 0;
    ++bandsTaken_;
    return band;
  }

  // Writes the oldest band once encoded, after the restart marker that opens it, and keeps
  // it for reuse.
  bool WriteNextBand(std::string* error) {
    std::unique_ptr<JpegBand> band = threads_->Next();
    if (!band->error.empty()) {
      *error = band->error;
      return false;
    }
    if (!band->first) {
      const uint8_t restart[] = {0xff, static_cast<uint8_t>(JPEG_RST0 + bandsWritten_ % 8)};
      ++bandsWritten_;
      if (std::fwrite(restart, 1, sizeof restart, file_) != sizeof restart) {
        return FileFailed(error);
      }
    }
    const size_t size = band->bytes.size() - band->start;
    if (std::fwrite(band->bytes.data() + band->start, 1, size, file_) != size) {
      return FileFailed(error);
    }
    threads_->Recycle(std::move(band));
    return true;
  }

  static bool FileFailed(std::string* error) {
    *error = "cannot write JPEG: the file did not take the data";
    return false;
  }

  Encoder e_;
  std::FILE* file_ = nullptr;
  ImageInfo info_;
  int quality_ = 0;
  int32_t bandRows_ = 0;
  unsigned int restartInterval_ = 0;
  // With several threads: the band being filled, those in flight.
  std::unique_ptr<BandThreads<JpegBand>> threads_;
  std::unique_ptr<JpegBand> band_;
  int32_t rowsTaken_ = 0;
  int64_t bandsTaken_ = 0;
  int64_t bandsWritten_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenJpegReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error) {
  return OpenCodec<JpegReader>(file, limits, error);
}

std::unique_ptr<RowWriter> OpenJpegWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error) {
  return OpenCodec<JpegWriter>(file, info, options, error);
}

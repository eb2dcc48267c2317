// TIFF written through libtiff by scanlines, or on several threads in bands of strips that
// libtiff's codec compresses apart, with the EXIF and GPS IFDs appended after libtiff is done.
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

// Strips the writer makes are about this size before compression.
constexpr size_t kStripBytes = 64 << 10;
// Past this a classic TIFF's 32-bit offsets cannot reach the end, so the writer uses BigTIFF.
constexpr uint64_t kClassicTiffBytes = 0xf0000000u;

// The layout and compression every picture the writer makes has, `rows` rows of it.
void DescribeLayout(TIFF* tiff, const ImageInfo& info, uint32_t rows, uint32_t rowsPerStrip) {
  const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(info.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, info.channels);
  if (info.channels == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // LZW with the horizontal predictor: on the tool's pictures four times as fast as
  // Deflate's default level for files a tenth larger (docs/codecs.md).
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
}

// A TIFF file in memory, for libtiff's own codec to compress strips into.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

MemoryFile* MemoryOf(thandle_t handle) {
  return static_cast<MemoryFile*>(handle);
}
tmsize_t ReadMemory(thandle_t, void*, tmsize_t) {
  return 0;
}
tmsize_t WriteMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile* file = MemoryOf(handle);
  const size_t bytes = static_cast<size_t>(size);
  try {
    if (file->at + bytes > file->bytes.size()) file->bytes.resize(file->at + bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(file->bytes.data() + file->at, data, bytes);
  file->at += bytes;
  return size;
}
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* file = MemoryOf(handle);
  const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
  file->at = static_cast<size_t>(base + offset);
  return file->at;
}
toff_t SizeOfMemory(thandle_t handle) {
  return MemoryOf(handle)->bytes.size();
}

// Strips the writer makes in a band, which a thread compresses in one go.
constexpr uint32_t kStripsPerBand = 8;

// A band of whole strips (but the last), compressed by libtiff's own codec into a TIFF of
// the band alone in memory: the same codec and settings on the same strips, so the same
// bytes as the file's own strips would be.
struct TiffBand {
  const ImageInfo* info = nullptr;
  uint32_t rowsPerStrip = 0;
  uint32_t firstStrip = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> pixels;
  // After Encode: each strip's compressed bytes, one after the other.
  MemoryFile memory;
  std::vector<std::pair<size_t, size_t>> strips;  // offset and size in memory.bytes
  std::string error;

  void Process() {
    memory.bytes.clear();
    memory.at = 0;
    strips.clear();
    Reports reports;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFF* tiff = nullptr;
    if (options) {
      TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &reports);
      TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &reports);
      tiff = TIFFClientOpenExt("TIFF", "w", &memory, ReadMemory, WriteMemory, SeekMemory,
                               KeepFileOpen, SizeOfMemory, MapNothing, UnmapNothing, options);
      TIFFOpenOptionsFree(options);
    }
    if (!tiff) {
      error = "cannot write TIFF: out of memory";
      return;
    }
    DescribeLayout(tiff, *info, rows, rowsPerStrip);
    const size_t stripBytes = static_cast<size_t>(rowsPerStrip) * info->RowBytes();
    const size_t bandBytes = static_cast<size_t>(rows) * info->RowBytes();
    for (size_t start = 0; start < bandBytes && !reports.failed; start += stripBytes) {
      const uint32_t strip = static_cast<uint32_t>(strips.size());
      const size_t size = std::min(stripBytes, bandBytes - start);
      if (TIFFWriteEncodedStrip(tiff, strip, pixels.data() + start, static_cast<tmsize_t>(size)) <
          0) {
        break;
      }
      strips.emplace_back(TIFFGetStrileOffset(tiff, strip), TIFFGetStrileByteCount(tiff, strip));
    }
    if (strips.size() * stripBytes < bandBytes || reports.failed) {
      error = "cannot write TIFF: " + (reports.failed ? reports.message : "a strip failed");
    }
    // The band's own directory goes into memory that is not kept.
    TIFFClose(tiff);
  }
};

class TiffWriter final : public RowWriter {
 public:
  ~TiffWriter() override {
    if (tiff_) TIFFClose(tiff_);
  }

  bool Open(std::FILE* file, const ImageInfo& info, const WriteOptions& options,
            std::string* error) {
    file_ = file;
    info_ = info;
    const uint64_t bytes =
        static_cast<uint64_t>(info.RowBytes()) * static_cast<uint32_t>(info.height);
    const bool big = bytes > kClassicTiffBytes;
    // EXIF's IFDs are appended as they are, so the file takes their byte order; BigTIFF's
    // entries are laid out otherwise, and go without them.
    if (!big && !info.exif.empty()) {
      exif_ = ExifIfdEntries(info.exif, kExifIfdTag);
      gps_ = ExifIfdEntries(info.exif, kGpsIfdTag);
      bigEndian_ = ExifBigEndian(info.exif);
    }
    tiff_ = OpenTiff(file, big ? "w8" : bigEndian_ ? "wb" : "wl", &reports_);
    if (!tiff_) return Fail(error);
    rowsPerStrip_ = static_cast<uint32_t>(std::max<size_t>(1, kStripBytes / info.RowBytes()));
    DescribeLayout(tiff_, info, static_cast<uint32_t>(info.height), rowsPerStrip_);
    if (!big) SetSharedExif(info.exif);
    // IFD0's orientation is EXIF's: it says how the rows stand, upright or as stored.
    if (info.orientation != 1 || !exif_.empty()) {
      TIFFSetField(tiff_, TIFFTAG_ORIENTATION, info.orientation);
    }
    if (!info.iccProfile.empty()) {
      TIFFSetField(tiff_, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(info.iccProfile.size()),
                   info.iccProfile.data());
    }
    if (!info.xmp.empty()) {
      TIFFSetField(tiff_, TIFFTAG_XMLPACKET, static_cast<uint32_t>(info.xmp.size()),
                   info.xmp.data());
    }
    SetTiffPhotoshop(tiff_, info.photoshop);
    if (info.xDpi > 0 && info.yDpi > 0) {
      TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(info.xDpi));
      TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(info.yDpi));
      TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, info.aspectOnly ? RESUNIT_NONE : RESUNIT_INCH);
    }
    // One thread, or a picture of one band, goes through libtiff a row at a time. Either
    // way the file's bytes are the same.
    bandRows_ = static_cast<int32_t>(std::min<uint64_t>(
        static_cast<uint64_t>(rowsPerStrip_) * kStripsPerBand, static_cast<uint32_t>(INT32_MAX)));
    if (options.threads > 1 && info.height > bandRows_) {
      threads_ = std::make_unique<BandThreads<TiffBand>>(options.threads, info.height, bandRows_);
    }
    scratch_.resize(info.RowBytes());
    return !reports_.failed || Fail(error);
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (rowsWritten_ == info_.height) {
      *error = "cannot write TIFF: more rows than the picture has";
      return false;
    }
    ++rowsWritten_;
    if (threads_) {
      if (!band_) band_ = NewBand();
      std::memcpy(band_->pixels.data() + band_->rows * info_.RowBytes(), row, info_.RowBytes());
      if (++band_->rows < static_cast<uint32_t>(bandRows_)) return true;
      threads_->Submit(std::move(band_));
      return !threads_->Full() || WriteNextBand(error);
    }
    // The predictor works in place on the row it is given.
    std::memcpy(scratch_.data(), row, scratch_.size());
    if (TIFFWriteScanline(tiff_, scratch_.data(), static_cast<uint32_t>(rowsWritten_ - 1), 0) < 0 ||
        reports_.failed) {
      return Fail(error);
    }
    return true;
  }

  bool Finish(std::string* error) override {
    if (rowsWritten_ != info_.height) {
      *error =
          "cannot write TIFF: " + std::to_string(info_.height - rowsWritten_) + " rows missing";
      return false;
    }
    if (threads_) {
      if (band_) threads_->Submit(std::move(band_));
      while (threads_->InFlight() > 0) {
        if (!WriteNextBand(error)) return false;
      }
    }
    const bool written = TIFFFlush(tiff_) != 0;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    if (!written || reports_.failed || !AppendExif()) return Fail(error);
    if (std::fflush(file_) != 0) {
      *error = "cannot write TIFF: the file did not take the data";
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<TiffBand> NewBand() {
    std::unique_ptr<TiffBand> band = threads_->Spare();
    if (!band) {
      band = std::make_unique<TiffBand>();
      band->info = &info_;
      band->rowsPerStrip = rowsPerStrip_;
      band->pixels.resize(static_cast<size_t>(bandRows_) * info_.RowBytes());
    }
    band->firstStrip = nextStrip_;
    band->rows = 0;
    nextStrip_ += kStripsPerBand;
    return band;
  }

  // Writes the oldest band's strips once compressed, in order, and keeps it for reuse.
  bool WriteNextBand(std::string* error) {
    std::unique_ptr<TiffBand> band = threads_->Next();
    if (!band->error.empty()) {
      *error = band->error;
      return false;
    }
    for (size_t i = 0; i < band->strips.size(); ++i) {
      const auto [offset, size] = band->strips[i];
      if (TIFFWriteRawStrip(tiff_, band->firstStrip + static_cast<uint32_t>(i),
                            band->memory.bytes.data() + offset, static_cast<tmsize_t>(size)) < 0 ||
          reports_.failed) {
        return Fail(error);
      }
    }
    threads_->Recycle(std::move(band));
    return true;
  }

  // IFD0's share of the EXIF block, and the places of its EXIF and GPS IFDs, which are
  // appended after libtiff is done (AppendExif).
  void SetSharedExif(const std::vector<uint8_t>& exif) {
    for (const IfdEntry& entry : ExifIfdEntries(exif, 0)) {
      const bool shared = std::find(std::begin(kSharedTextTags), std::end(kSharedTextTags),
                                    entry.tag) != std::end(kSharedTextTags);
      if (!shared || entry.type != kAsciiType) continue;
      const std::string text(entry.value.begin(), entry.value.end());
      TIFFSetField(tiff_, entry.tag, text.c_str());
    }
    if (!exif_.empty()) TIFFSetField(tiff_, TIFFTAG_EXIFIFD, uint64_t{0});
    if (!gps_.empty()) TIFFSetField(tiff_, TIFFTAG_GPSIFD, uint64_t{0});
  }

  // The EXIF and GPS IFDs at the end of the file, and IFD0's entries pointing at them.
  bool AppendExif() {
    if (exif_.empty() && gps_.empty()) return true;
    uint8_t header[8];
    if (!::SeekFile(file_, 0) || std::fread(header, 1, sizeof header, file_) != sizeof header) {
      return false;
    }
    const ExifTiff head{header, sizeof header, bigEndian_};
    const uint32_t first = head.Read32(4);
    uint8_t countBytes[2];
    if (!::SeekFile(file_, first) || std::fread(countBytes, 1, 2, file_) != 2) return false;
    std::vector<uint8_t> table(ExifTiff{countBytes, 2, bigEndian_}.Read16(0) * kEntryBytes);
    if (std::fread(table.data(), 1, table.size(), file_) != table.size()) return false;
    const ExifTiff entries{table.data(), table.size(), bigEndian_};
    const std::pair<uint16_t, const std::vector<IfdEntry>*> subs[] = {
        {static_cast<uint16_t>(TIFFTAG_EXIFIFD), &exif_},
        {static_cast<uint16_t>(TIFFTAG_GPSIFD), &gps_}};
    for (const auto& [tag, values] : subs) {
      if (values->empty()) continue;
      if (std::fseek(file_, 0, SEEK_END) != 0) return false;
      int64_t end = TellFile(file_);
      if (end % 2 != 0 && std::fputc(0, file_) == EOF) return false;
      end += end % 2;
      const std::vector<uint8_t> ifd = LayOutIfd(*values, static_cast<uint32_t>(end), bigEndian_);
      if (std::fwrite(ifd.data(), 1, ifd.size(), file_) != ifd.size()) return false;
      for (size_t at = 0; at < table.size(); at += 12) {
        if (entries.Read16(at) != tag) continue;
        uint8_t value[4];
        ExifTiff{value, 4, bigEndian_}.Write32(0, static_cast<uint32_t>(end));
        if (!::SeekFile(file_, first + 2 + at + 8) || std::fwrite(value, 1, 4, file_) != 4) {
          return false;
        }
      }
    }
    return true;
  }

  bool Fail(std::string* error) {
    *error = "cannot write TIFF: " +
             (reports_.failed ? reports_.message : std::string("the file did not take the data"));
    return false;
  }

  TIFF* tiff_ = nullptr;
  std::FILE* file_ = nullptr;
  ImageInfo info_;
  Reports reports_;
  std::vector<uint8_t> scratch_;
  int32_t rowsWritten_ = 0;
  uint32_t rowsPerStrip_ = 1;
  int32_t bandRows_ = 0;
  // With several threads: the band being filled, those in flight.
  std::unique_ptr<BandThreads<TiffBand>> threads_;
  std::unique_ptr<TiffBand> band_;
  uint32_t nextStrip_ = 0;
  std::vector<IfdEntry> exif_;
  std::vector<IfdEntry> gps_;
  bool bigEndian_ = false;
};

}  // namespace

std::unique_ptr<RowWriter> OpenTiffWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error) {
  return OpenCodec<TiffWriter>(file, info, options, error);
}

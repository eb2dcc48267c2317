#include "relief/codecs/native/jpeg_restart_bands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/native/band_threads.h"

namespace {

// Pixel bytes a band decodes, about: enough that the interval decoded twice where colour is
// subsampled down the picture costs little, few enough to keep every thread busy on a picture
// of a few megapixels.
constexpr size_t kBandBytes = 2 << 20;
// Pixel bytes of the longest interval read in bands: a band holds its intervals' rows, where
// one decoder holds 16, so longer ones are read on one thread.
constexpr size_t kMaxIntervalBytes = 8 << 20;
// A header beyond this (tables on tables) is no photo's; such files are read on one thread.
constexpr size_t kMaxHeaderBytes = 1 << 20;
// Bytes of the file read at a time.
constexpr size_t kChunkBytes = 256 << 10;
// Marker codes.
constexpr int kSof0 = 0xc0, kSof1 = 0xc1, kSoi = 0xd8, kEoi = 0xd9, kSos = 0xda, kRst0 = 0xd0;
constexpr int kApp1 = 0xe1, kApp13 = 0xed, kApp15 = 0xef, kCom = 0xfe;

// The header of the file up to and with its frame's first scan header: its tables, frame and
// restart interval, without the metadata markers (which only the caller's decoder reads). False
// for anything but a plain run of marker segments, one frame of SOF0 or SOF1 among them.
bool ReadScanHeader(std::FILE* file, std::vector<uint8_t>* header, size_t* heightAt) {
  uint8_t two[2];
  if (std::fread(two, 1, 2, file) != 2 || two[0] != 0xff || two[1] != kSoi) return false;
  header->assign(two, two + 2);
  *heightAt = 0;
  for (;;) {
    uint8_t head[4];
    if (std::fread(head, 1, 4, file) != 4 || head[0] != 0xff) return false;
    const int marker = head[1];
    const size_t length = static_cast<size_t>(head[2]) << 8 | head[3];
    // Fill bytes and markers without a length, which libjpeg steps over, are left to it.
    const bool standalone = marker == 0xff || marker == 0x01 || (marker >= kRst0 && marker <= kEoi);
    if (standalone || length < 2 || header->size() + 2 + length > kMaxHeaderBytes) return false;
    const bool kept = !(marker >= kApp1 && marker <= kApp13) && marker != kApp15 && marker != kCom;
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      if ((marker != kSof0 && marker != kSof1) || *heightAt != 0 || length < 8) return false;
      *heightAt = header->size() + 5;
    }
    const size_t at = header->size();
    if (kept) {
      header->insert(header->end(), head, head + 4);
      header->resize(at + 2 + length);
      if (std::fread(header->data() + at + 4, 1, length - 2, file) != length - 2) return false;
    } else if (std::fseek(file, static_cast<long>(length - 2), SEEK_CUR) != 0) {
      return false;
    }
    if (marker == kSos) return *heightAt != 0;
  }
}

// The entropy-coded data of the scan, one restart interval at a time, read on from the end of
// the scan's header.
class IntervalReader {
 public:
  explicit IntervalReader(std::FILE* file) : file_(file), chunk_(kChunkBytes) {}

  // Appends the next interval's bytes to `out`, and says which marker ended it (-1 for the
  // file's end).
  int Read(std::vector<uint8_t>* out) {
    for (;;) {
      if (at_ == end_ && !Refill()) return -1;
      const uint8_t* from = chunk_.data() + at_;
      const auto* mark = static_cast<const uint8_t*>(std::memchr(from, 0xff, end_ - at_));
      const size_t run = mark ? static_cast<size_t>(mark - from) : end_ - at_;
      out->insert(out->end(), from, from + run);
      at_ += run;
      if (!mark) continue;
      // A 0xff, any fill bytes after it, then a zero (a stuffed 0xff of the data) or a marker.
      size_t fill = 0;
      int next;
      do {
        ++fill;
        ++at_;
        next = Peek();
      } while (next == 0xff);
      if (next < 0) return -1;
      ++at_;
      // The fill bytes go with the data; a marker is the caller's to write.
      out->insert(out->end(), fill - 1, 0xff);
      if (next != 0) return next;
      out->push_back(0xff);
      out->push_back(0);
    }
  }

 private:
  bool Refill() {
    at_ = 0;
    end_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    return end_ > 0;
  }
  int Peek() {
    if (at_ == end_ && !Refill()) return -1;
    return chunk_[at_];
  }

  std::FILE* file_;
  std::vector<uint8_t> chunk_;
  size_t at_ = 0;
  size_t end_ = 0;
};

// A band of rows: made a picture of its own, decoded, and cropped to its own rows.
struct RestartBand {
  // The picture: the header with the band's height, intervals, end of image.
  std::vector<uint8_t> stream;
  long maxMemory = 0;
  // Rows decoded before the band's own (the interval before, for colour's context) and its own.
  JDIMENSION skipped = 0;
  JDIMENSION rows = 0;
  size_t rowBytes = 0;
  // The picture holds more data than its height needs (the interval after, for colour's
  // context), so the decoder stops at its last row rather than reading on to the end.
  bool cutShort = false;
  // The file is irregular from this band on; nothing is decoded.
  bool irregular = false;
  // After Process: whether libjpeg decoded every row without a complaint, and the rows.
  bool decoded = false;
  RowBand pixels;

  void Process() {
    decoded = !irregular && pixels.Reserve(rowBytes, rows) && Decode();
    pixels.Filled(decoded ? rows : 0);
  }

  bool Decode() {
    Decoder d;
    ResetDecoder(&d);
    bool ok = ReadHeader(&d, nullptr, stream.data(), stream.size(), maxMemory, false) &&
              StartDecoding(&d);
    JSAMPROW pointers[16];
    // The rows before the band's own all land in its first row, which its own overwrite.
    for (JDIMENSION done = 0; ok && done < skipped;) {
      const JDIMENSION count = std::min<JDIMENSION>(16, skipped - done);
      std::fill(pointers, pointers + count, pixels.Row(0));
      JDIMENSION got = 0;
      ok = DecodeRows(&d, pointers, count, &got, false) && got == count;
      done += count;
    }
    for (JDIMENSION done = 0; ok && done < rows;) {
      const JDIMENSION count = std::min<JDIMENSION>(16, rows - done);
      for (JDIMENSION i = 0; i < count; ++i) pointers[i] = pixels.Row(done + i);
      JDIMENSION got = 0;
      ok = DecodeRows(&d, pointers, count, &got, !cutShort) && got == count;
      done += count;
    }
    jpeg_destroy_decompress(&d.jpeg);
    return ok;
  }
};

class RestartBands final : public JpegRestartBands {
 public:
  RestartBands(std::FILE* file, std::vector<uint8_t> header, size_t heightAt, long maxMemory)
      : header_(std::move(header)), heightAt_(heightAt), maxMemory_(maxMemory), intervals_(file) {}

  // Lays the bands out for `parsed`; false when they would gain nothing.
  bool Plan(const jpeg_decompress_struct& parsed, int threads) {
    const int components = parsed.num_components;
    const int maxH = parsed.max_h_samp_factor;
    const int maxV = parsed.max_v_samp_factor;
    bool upsampledDown = false;
    for (int c = 0; c < components; ++c) {
      upsampledDown = upsampledDown || parsed.comp_info[c].v_samp_factor < maxV;
    }
    // One component forms MCUs of one block whatever its factors say; only plain ones here.
    if (components == 1 && (maxH != 1 || maxV != 1)) return false;
    if (parsed.comps_in_scan != components || parsed.restart_interval == 0) return false;
    height_ = static_cast<int64_t>(parsed.image_height);
    const int64_t mcuSide = 8 * static_cast<int64_t>(maxV);
    const int64_t mcusPerRow =
        (static_cast<int64_t>(parsed.image_width) + 8 * maxH - 1) / (8 * maxH);
    if (parsed.restart_interval % mcusPerRow != 0) return false;
    mcuHeight_ = mcuSide;
    intervalRows_ = mcuSide * (parsed.restart_interval / mcusPerRow);
    intervalCount_ = (height_ + intervalRows_ - 1) / intervalRows_;
    rowBytes_ =
        static_cast<size_t>(parsed.image_width) * (parsed.out_color_space == JCS_CMYK ? 4 : 3);
    if (rowBytes_ * static_cast<size_t>(intervalRows_) > kMaxIntervalBytes) return false;
    // Two bands a thread at least, so that all of them have work in a picture of a few bands.
    const int64_t bytesBand =
        static_cast<int64_t>(kBandBytes / (rowBytes_ * static_cast<size_t>(intervalRows_)));
    perBand_ = std::max<int64_t>(1, std::min(bytesBand, intervalCount_ / (2 * threads)));
    // Colour subsampled down the picture is upsampled from the rows either side: a band
    // decodes the interval before its own and an MCU row after, and keeps its own rows.
    overlap_ = upsampledDown;
    const int64_t bands = (intervalCount_ + perBand_ - 1) / perBand_;
    if (threads < 2 || bands < 2) return false;
    threads_ =
        std::make_unique<BandThreads<RestartBand>>(threads, height_, perBand_ * intervalRows_);
    return true;
  }

  const uint8_t* NextRow() override {
    const uint8_t* row = band_ ? band_->pixels.NextRow() : nullptr;
    if (row || !threads_) return row;
    if (band_) threads_->Recycle(std::move(band_));
    Fill();
    band_ = threads_->Next();
    row = band_ ? band_->pixels.NextRow() : nullptr;
    if (!row) {
      // A band that failed ends the bands: the threads stop, and what they queued is dropped.
      band_.reset();
      threads_.reset();
    }
    return row;
  }

 private:
  // Reads the file on into as many bands as the threads keep in flight.
  void Fill() {
    while (!threads_->Full() && nextInterval_ < intervalCount_ && !irregular_) {
      std::unique_ptr<RestartBand> band = threads_->Spare();
      if (!band) band = std::make_unique<RestartBand>();
      Lay(band.get());
      threads_->Submit(std::move(band));
    }
  }

  // Reads interval `index` into `out`, which it replaces; false when the marker after it is not
  // the next restart marker in turn, or the end of image after the last.
  bool ReadInterval(int64_t index, std::vector<uint8_t>* out) {
    out->clear();
    const int marker = intervals_.Read(out);
    return index + 1 < intervalCount_ ? marker == kRst0 + index % 8 : marker == kEoi;
  }

  void AppendRestart(std::vector<uint8_t>* stream, int* count) {
    stream->push_back(0xff);
    stream->push_back(static_cast<uint8_t>(kRst0 + (*count)++ % 8));
  }

  void Lay(RestartBand* band) {
    const int64_t first = nextInterval_;
    const int64_t last = std::min(first + perBand_, intervalCount_);
    const bool before = overlap_ && first > 0;
    const bool after = overlap_ && last < intervalCount_;
    std::vector<uint8_t>& stream = band->stream;
    stream.assign(header_.begin(), header_.end());
    int restarts = 0;
    if (before) {
      stream.insert(stream.end(), previous_.begin(), previous_.end());
      AppendRestart(&stream, &restarts);
    }
    for (int64_t i = first; i < last && !irregular_; ++i) {
      if (haveAhead_) {
        std::swap(current_, ahead_);
        haveAhead_ = false;
      } else if (!ReadInterval(i, &current_)) {
        irregular_ = true;
      }
      stream.insert(stream.end(), current_.begin(), current_.end());
      if (i + 1 < last || after) AppendRestart(&stream, &restarts);
    }
    std::swap(previous_, current_);
    if (after && !irregular_) {
      irregular_ = !ReadInterval(last, &ahead_);
      haveAhead_ = true;
      stream.insert(stream.end(), ahead_.begin(), ahead_.end());
    }
    stream.push_back(0xff);
    stream.push_back(kEoi);
    const int64_t top = first * intervalRows_;
    const int64_t bottom = std::min(last * intervalRows_, height_);
    const int64_t pictureTop = before ? top - intervalRows_ : top;
    const int64_t pictureBottom = after ? std::min(bottom + mcuHeight_, height_) : bottom;
    const int64_t pictureRows = pictureBottom - pictureTop;
    stream[heightAt_] = static_cast<uint8_t>(pictureRows >> 8);
    stream[heightAt_ + 1] = static_cast<uint8_t>(pictureRows);
    band->maxMemory = maxMemory_;
    band->skipped = static_cast<JDIMENSION>(top - pictureTop);
    band->rows = static_cast<JDIMENSION>(bottom - top);
    band->rowBytes = rowBytes_;
    band->cutShort = after;
    band->irregular = irregular_;
    nextInterval_ = last;
  }

  const std::vector<uint8_t> header_;
  const size_t heightAt_;
  const long maxMemory_;
  IntervalReader intervals_;
  int64_t height_ = 0;
  int64_t mcuHeight_ = 0;
  int64_t intervalRows_ = 0;
  int64_t intervalCount_ = 0;
  int64_t perBand_ = 0;
  size_t rowBytes_ = 0;
  bool overlap_ = false;
  // The next interval to lay into a band; the last one laid (the next band's context above);
  // the one read ahead (the last band's context below, the next band's first).
  int64_t nextInterval_ = 0;
  std::vector<uint8_t> previous_;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> ahead_;
  bool haveAhead_ = false;
  bool irregular_ = false;
  std::unique_ptr<BandThreads<RestartBand>> threads_;
  std::unique_ptr<RestartBand> band_;
};

}  // namespace

bool JpegRestartBands::Suit(const jpeg_decompress_struct& parsed, int threads) {
  return threads > 1 && parsed.restart_interval != 0 &&
         !jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&parsed));
}

std::unique_ptr<JpegRestartBands> JpegRestartBands::Open(std::FILE* file,
                                                         const jpeg_decompress_struct& parsed,
                                                         int threads, long maxMemory) {
  if (!Suit(parsed, threads) || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
  std::vector<uint8_t> header;
  size_t heightAt = 0;
  if (!ReadScanHeader(file, &header, &heightAt)) return nullptr;
  auto bands = std::make_unique<RestartBands>(file, std::move(header), heightAt, maxMemory);
  if (!bands->Plan(parsed, threads)) return nullptr;
  return bands;
}

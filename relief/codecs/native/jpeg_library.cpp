#include "relief/codecs/native/jpeg_library.h"

#include <cstring>

namespace {

// A progressive file with more scans than this is an attack on the decoder's time, not a photo.
constexpr int kMaxScans = 1000;

[[noreturn]] void ExitWithMessage(j_common_ptr common) {
  auto* error = reinterpret_cast<JpegError*>(common->err);
  error->code = common->err->msg_code;
  common->err->format_message(common, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings about damage libjpeg steps over without losing a pixel: stray bytes between the
// header's markers, a broken ICC or Adobe marker, an unknown JFIF version, a sequential scan's
// header with progressive fields set. The others (data cut short, corrupt entropy data, a
// marker where data belongs, an inconsistent progression) mean pixels libjpeg would make up.
bool LosesNoPixels(j_common_ptr common) {
  switch (common->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
      // Once a scan has begun, bytes left before the next marker are entropy data the
      // decoder went out of step with.
      return common->is_decompressor &&
             reinterpret_cast<j_decompress_ptr>(common)->input_scan_number == 0;
    case JWRN_BOGUS_ICC:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void EmitMessage(j_common_ptr common, int level) {
  if (level < 0 && !LosesNoPixels(common)) ExitWithMessage(common);
}

void LimitScans(j_common_ptr common) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
  if (decoder->input_scan_number > kMaxScans) {
    auto* error = reinterpret_cast<JpegError*>(common->err);
    error->code = -1;
    std::snprintf(error->message, sizeof error->message, "more than %d scans", kMaxScans);
    std::longjmp(error->jump, 1);
  }
}

}  // namespace

void InstallErrors(jpeg_common_struct* common, JpegError* error) {
  common->err = jpeg_std_error(&error->manager);
  error->manager.error_exit = ExitWithMessage;
  error->manager.emit_message = EmitMessage;
  error->code = 0;
  error->message[0] = '\0';
}

std::string ReadCause(const JpegError& error) {
  if (error.code == JERR_NO_SOI) return "not a JPEG file";
  if (error.code == JWRN_JPEG_EOF || error.code == JERR_INPUT_EMPTY) return "cut short";
  if (error.code == JERR_NO_BACKING_STORE) {
    return "damaged: the picture needs more memory than a file of this size can fill";
  }
  // Valid files of a kind this libjpeg build does not decode.
  const int precision = error.manager.msg_parm.i[0];
  if (error.code == JERR_BAD_PRECISION && (precision == 12 || precision == 16)) {
    return "not supported: JPEG of " + std::to_string(precision) + "-bit samples (relief reads 8)";
  }
  if (error.code == JERR_SOF_UNSUPPORTED) {
    return "not supported: lossless or hierarchical JPEG (" + std::string(error.message) + ")";
  }
  if (error.code == JERR_ARITH_NOTIMPL || error.code == JERR_NOT_COMPILED ||
      error.code == JERR_CONVERSION_NOTIMPL || error.code == JERR_FRACT_SAMPLE_NOTIMPL ||
      error.code == JERR_CCIR601_NOTIMPL) {
    return std::string("not supported: JPEG layout (") + error.message + ")";
  }
  return std::string("damaged: ") + error.message;
}

void ResetDecoder(Decoder* d) {
  std::memset(d, 0, sizeof *d);
  InstallErrors(reinterpret_cast<jpeg_common_struct*>(&d->jpeg), &d->error);
}

bool ReadHeader(Decoder* d, std::FILE* file, const uint8_t* data, size_t size, long maxMemory,
                bool metadata) {
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->jpeg);
  d->jpeg.mem->max_memory_to_use = maxMemory;
  d->progress.progress_monitor = LimitScans;
  d->jpeg.progress = &d->progress;
  if (file) {
    jpeg_stdio_src(&d->jpeg, file);
  } else {
    jpeg_mem_src(&d->jpeg, data, static_cast<unsigned long>(size));
  }
  if (metadata) {
    jpeg_save_markers(&d->jpeg, JPEG_COM, 0xffff);
    jpeg_save_markers(&d->jpeg, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&d->jpeg, JPEG_APP0 + 2, 0xffff);
    jpeg_save_markers(&d->jpeg, JPEG_APP0 + 13, 0xffff);
  }
  jpeg_read_header(&d->jpeg, TRUE);
  const J_COLOR_SPACE stored = d->jpeg.jpeg_color_space;
  d->jpeg.out_color_space = stored == JCS_CMYK || stored == JCS_YCCK ? JCS_CMYK : JCS_RGB;
  return true;
}

std::vector<uint8_t> IccProfileOf(const jpeg_decompress_struct& jpeg) {
  static constexpr char kIccName[] = "ICC_PROFILE";  // with its zero, then sequence and count
  constexpr size_t kHeaderBytes = sizeof kIccName + 2;
  std::vector<jpeg_saved_marker_ptr> parts;
  for (jpeg_saved_marker_ptr m = jpeg.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < kHeaderBytes ||
        std::memcmp(m->data, kIccName, sizeof kIccName) != 0) {
      continue;
    }
    const size_t sequence = m->data[sizeof kIccName];
    const size_t count = m->data[sizeof kIccName + 1];
    if (parts.empty()) parts.resize(count);
    if (count != parts.size() || sequence < 1 || sequence > count) return {};
    if (parts[sequence - 1] == nullptr) parts[sequence - 1] = m;
  }
  std::vector<uint8_t> profile;
  for (const jpeg_saved_marker_ptr part : parts) {
    if (part == nullptr) return {};
    profile.insert(profile.end(), part->data + kHeaderBytes, part->data + part->data_length);
  }
  return profile;
}

bool StartDecoding(Decoder* d) {
  if (setjmp(d->error.jump)) return false;
  jpeg_start_decompress(&d->jpeg);
  return true;
}

bool DecodeRows(Decoder* d, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got, bool finish) {
  if (setjmp(d->error.jump)) return false;
  *got = 0;
  while (*got < count && d->jpeg.output_scanline < d->jpeg.output_height) {
    const JDIMENSION read = jpeg_read_scanlines(&d->jpeg, rows + *got, count - *got);
    if (read == 0) break;
    *got += read;
  }
  if (finish && d->jpeg.output_scanline == d->jpeg.output_height) jpeg_finish_decompress(&d->jpeg);
  return true;
}

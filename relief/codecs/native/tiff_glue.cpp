#include "relief/codecs/native/tiff_glue.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "relief/codecs/file_stream.h"

namespace {

std::string Format(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return module && *module ? std::string(module) + ": " + text : text;
}

void Record(Reports* reports, const std::string& message) {
  if (reports->failed) return;
  reports->failed = true;
  reports->message = message;
}

// libtiff warns of much it reads all the same: old-style LZW codes or JPEG, tags it does not
// know, a strip's extra bytes. Data is lost only where a read fails (an IO error counts even
// before decoding), a strip ends early (a
// fax or ThunderScan decoder then fills the rest) or libjpeg warns inside a JPEG strip, which
// it does of corrupt data.
bool LosesData(const char* module, const std::string& message) {
  const bool fromLibjpeg =
      module && (std::strcmp(module, "JPEGLib") == 0 || std::strcmp(module, "LibJpeg") == 0);
  return fromLibjpeg || message.find("Read error") != std::string::npos ||
         message.find("Premature EO") != std::string::npos ||
         message.find("Not enough data") != std::string::npos;
}

}  // namespace

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Record(static_cast<Reports*>(user), Format(module, format, args));
  return 1;
}

int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* reports = static_cast<Reports*>(user);
  const std::string message = Format(module, format, args);
  if (message.find("IO error") != std::string::npos ||
      (reports->decoding && LosesData(module, message))) {
    Record(reports, message);
  }
  return 1;
}

namespace {

std::FILE* FileOf(thandle_t handle) {
  return static_cast<std::FILE*>(handle);
}
tmsize_t ReadFile(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(std::fread(data, 1, static_cast<size_t>(size), FileOf(handle)));
}
tmsize_t WriteFile(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(std::fwrite(data, 1, static_cast<size_t>(size), FileOf(handle)));
}
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
  if (fseeko(FileOf(handle), static_cast<off_t>(offset), whence) != 0)
    return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(FileOf(handle)));
}
toff_t SizeOfFile(thandle_t handle) {
  return static_cast<toff_t>(std::max<int64_t>(FileSize(FileOf(handle)), 0));
}

}  // namespace

int KeepFileOpen(thandle_t) {
  return 0;
}
int MapNothing(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapNothing(thandle_t, void*, toff_t) {}

TIFF* OpenTiff(std::FILE* file, const char* mode, Reports* reports) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, reports);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, reports);
  TIFF* tiff = TIFFClientOpenExt("TIFF", mode, file, ReadFile, WriteFile, SeekFile, KeepFileOpen,
                                 SizeOfFile, MapNothing, UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

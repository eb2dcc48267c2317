// The HEIF (HEIC, AVIF) and JPEG XL codecs are modules of their own, loaded the first time a
// picture needs one: libheif and libjxl bring HEVC, AV1, Brotli and Highway with them, whose
// mapping and start-up cost every run about 8 ms of its 12, pictures of those formats or not
// (docs/performance.md).
#include <dlfcn.h>

#include <string>

#include "host/plugin_module.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/native/codec_module.h"

namespace {

constexpr char kHeifModule[] = "librelief_heif.so";
constexpr char kJxlModule[] = "librelief_jxl.so";

// A module's openers, or why it cannot be loaded (dlerror's words, which name its path).
struct LoadedModule {
  const CodecModule* openers = nullptr;
  std::string error;
};

// The module is never unloaded: the readers and writers it makes may outlive any caller.
LoadedModule Load(const char* file) {
  LoadedModule loaded;
  const std::string path = ShippedModulePath(file);
  if (path.empty()) {
    loaded.error = std::string(file) + ": the system cannot say where relief is";
    return loaded;
  }
  void* handle = LoadModuleHandle(path, &loaded.error);
  if (handle == nullptr) return loaded;
  void* entry = dlsym(handle, kCodecModuleEntry);
  if (entry == nullptr) {
    const char* why = dlerror();
    loaded.error = why != nullptr ? why : path + ": has no " + kCodecModuleEntry + " export";
    return loaded;
  }
  loaded.openers = reinterpret_cast<decltype(&ReliefCodecModule)>(entry)();
  return loaded;
}

// Loaded once, by whichever thread first needs it.
template <const char* kFile>
const LoadedModule& Module() {
  static const LoadedModule loaded = Load(kFile);
  return loaded;
}

template <const char* kFile>
std::unique_ptr<RowReader> ModuleReader(const char* format, std::FILE* file,
                                        const ReadLimits& limits, std::string* error) {
  const LoadedModule& module = Module<kFile>();
  if (module.openers == nullptr) {
    *error = std::string("cannot read ") + format + " here: " + module.error;
    return nullptr;
  }
  return module.openers->openReader(file, limits, error);
}

template <const char* kFile>
std::unique_ptr<RowWriter> ModuleWriter(const char* format, std::FILE* file, const ImageInfo& info,
                                        const WriteOptions& options, std::string* error) {
  const LoadedModule& module = Module<kFile>();
  if (module.openers == nullptr) {
    *error = std::string("cannot write ") + format + " here: " + module.error;
    return nullptr;
  }
  return module.openers->openWriter(file, info, options, error);
}

}  // namespace

std::unique_ptr<RowReader> OpenHeifReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error) {
  return ModuleReader<kHeifModule>("HEIF", file, limits, error);
}

std::unique_ptr<RowReader> OpenAvifReader(std::FILE* file, const ReadLimits& limits,
                                          std::string* error) {
  return ModuleReader<kHeifModule>("AVIF", file, limits, error);
}

std::unique_ptr<RowReader> OpenJxlReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  return ModuleReader<kJxlModule>("JPEG XL", file, limits, error);
}

std::unique_ptr<RowWriter> OpenAvifWriter(std::FILE* file, const ImageInfo& info,
                                          const WriteOptions& options, std::string* error) {
  return ModuleWriter<kHeifModule>("AVIF", file, info, options, error);
}

std::unique_ptr<RowWriter> OpenJxlWriter(std::FILE* file, const ImageInfo& info,
                                         const WriteOptions& options, std::string* error) {
  return ModuleWriter<kJxlModule>("JPEG XL", file, info, options, error);
}

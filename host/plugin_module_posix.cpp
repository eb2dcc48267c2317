/*
 * Loads modules with the dynamic linker and works out paths relative to the running executable.
 * Each path helper builds on the one before, and an empty executable path passes through them as
 * an empty result.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "host/plugin_module.h"
#include "host/utf8_path.h"

void* LoadModuleHandle(const std::string& path, std::string* error) {
  // dlopen searches the library path for a name without a slash.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "cannot load " + path;
  }
  return handle;
}

void FreeModuleHandle(void* handle) {
  dlclose(handle);
}

void* PluginModule::FindExport(int, const char* name) const {
  return dlsym(handle_, name);
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which yields an empty string.
  return path.substr(0, path.rfind('/') + 1);
}

std::string ShippedModulePath(const std::string& file) {
  const std::string directory = ExecutableDirectory();
  if (directory.empty()) return "";
  const std::string beside = directory + file;
  // An installed tool has no module beside it: the install rules put it in a lib/ folder.
  const std::filesystem::path installed =
      PathOf(directory + ZY_RLF_INSTALLED_MODULE_DIR + file).lexically_normal();
  std::error_code error;
  // If neither file exists, the path beside the executable is returned, so a load error names that
  // one.
  if (!std::filesystem::exists(PathOf(beside), error) &&
      std::filesystem::exists(installed, error)) {
    return Utf8Of(installed);
  }
  return beside;
}

std::string DefaultPluginPath() {
  return ShippedModulePath("libZY_RLF.so");
}

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "host/plugin_module.h"

void* PluginModule::LoadHandle(const std::string& path, std::string* error) {
  // dlopen searches the library path for a name without a slash.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "cannot load " + path;
  }
  return handle;
}

void PluginModule::FreeHandle(void* handle) {
  dlclose(handle);
}

void* PluginModule::FindExport(int, const char* name) const {
  return dlsym(handle_, name);
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string directory(path, static_cast<size_t>(length));
  return directory.substr(0, directory.rfind('/') + 1);
}

std::string DefaultPluginPath() {
  const std::string directory = ExecutableDirectory();
  return directory.empty() ? "" : directory + "libZY_RLF.so";
}

#include <windows.h>

#include "host/plugin_module.h"

void* PluginModule::LoadHandle(const std::string& path, std::string* error) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) {
    *error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(handle);
}

void PluginModule::FreeHandle(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}

// The host application finds the exports by ordinal, so we do too.
void* PluginModule::FindExport(int ordinal, const char*) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::string ExecutableDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length == sizeof path) return ".\\";
  std::string directory(path, length);
  return directory.substr(0, directory.find_last_of("\\/") + 1);
}

std::string DefaultPluginPath() {
  return ExecutableDirectory() + "ZY_RLF.dll";
}

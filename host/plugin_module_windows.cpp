#include <windows.h>

#include "host/plugin_module.h"

namespace {

// The system's text for `code`, about `path`.
std::string SystemMessage(DWORD code, const std::string& path) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  std::string message(text, length);
  if (const size_t insert = message.find("%1"); insert != std::string::npos) {
    message.replace(insert, 2, path);
  }
  const std::string number = "Windows error " + std::to_string(code);
  return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace

void* PluginModule::LoadHandle(const std::string& path, std::string* error) {
  // LoadLibrary searches the system's folders for a name without a directory.
  const bool bare = path.find_first_of("\\/:") == std::string::npos;
  HMODULE handle = LoadLibraryA((bare ? ".\\" + path : path).c_str());
  if (handle == nullptr) *error = path + ": cannot load: " + SystemMessage(GetLastError(), path);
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

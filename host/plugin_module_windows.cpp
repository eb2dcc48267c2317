#include <windows.h>

#include "host/plugin_module.h"
#include "host/utf8_path.h"
#include "host/windows_error.h"

namespace {

// The system's text for `code`, about `path`.
std::string SystemMessage(DWORD code, const std::string& path) {
  std::string message = WindowsErrorText(code);
  if (const size_t insert = message.find("%1"); insert != std::string::npos) {
    message.replace(insert, 2, path);
  }
  return message;
}

// What `call` writes into a buffer it is given, grown until it fits; empty on failure.
template <typename Call>
std::wstring GrownToFit(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return L"";
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

void* LoadModuleHandle(const std::string& path, std::string* error) {
  // A full path, so that LoadLibrary searches nowhere; the module's own folder then comes first
  // for the DLLs it needs.
  const std::wstring wide = PathOf(path).wstring();
  const std::wstring full = GrownToFit([&wide](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
  });
  if (full.empty()) {
    *error = path + ": cannot load: " + SystemMessage(GetLastError(), path);
    return nullptr;
  }
  // A broken module is our error message, not a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) *error = path + ": cannot load: " + SystemMessage(GetLastError(), path);
  return reinterpret_cast<void*>(handle);
}

void FreeModuleHandle(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}

// The host application finds the exports by ordinal, so we do too.
void* PluginModule::FindExport(int ordinal, const char*) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::string ExecutablePath() {
  // GetModuleFileNameW truncates silently to the buffer and returns its size.
  const std::wstring path = GrownToFit([](wchar_t* buffer, DWORD size) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
    return length == size ? size : length;
  });
  return Utf8Of(std::filesystem::path(path));
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string ShippedModulePath(const std::string& file) {
  const std::string directory = ExecutableDirectory();
  return directory.empty() ? "" : directory + file;
}

std::string DefaultPluginPath() {
  return ShippedModulePath("ZY_RLF.dll");
}

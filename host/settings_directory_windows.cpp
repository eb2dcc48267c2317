#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cerrno>
#include <system_error>

#include "host/settings_directory.h"
#include "host/utf8_path.h"

namespace {

// `wide` in the ANSI code page, or nothing when some character has no place there.
std::optional<std::string> Ansi(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lost);
  if (length <= 0 || lost) return std::nullopt;
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      &lost);
  // What the plug-in's file calls will make of it again.
  std::wstring back(wide.size() * 2, L'\0');
  back.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, back.data(),
                                                      static_cast<int>(back.size()))));
  if (lost || back != wide) return std::nullopt;
  return ansi;
}

std::wstring ShortName(const std::wstring& wide) {
  std::wstring name(wide.size() + 1, L'\0');
  DWORD length = GetShortPathNameW(wide.c_str(), name.data(), static_cast<DWORD>(name.size()));
  if (length >= name.size()) {
    name.resize(length);
    length = GetShortPathNameW(wide.c_str(), name.data(), static_cast<DWORD>(name.size()));
  }
  name.resize(length < name.size() ? length : 0);
  return name;
}

// "Full access for this user only, nothing inherited", in the system's descriptor language.
std::wstring OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::wstring descriptor;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    descriptor = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
  }
  CloseHandle(token);
  return descriptor;
}

std::wstring Environment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length >= value.size()) {
    value.resize(length);
    length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  value.resize(length < value.size() ? length : 0);
  return value;
}

}  // namespace

std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path configured = std::filesystem::temp_directory_path(error);
  if (!error) folders.push_back(Utf8Of(configured));
  // Plain ASCII paths on most systems, whatever the user's name.
  const std::wstring publicFolder = Environment(L"PUBLIC");
  if (!publicFolder.empty()) folders.push_back(Utf8Of(std::filesystem::path(publicFolder)));
  const std::wstring system = Environment(L"SystemRoot");
  if (!system.empty()) folders.push_back(Utf8Of(std::filesystem::path(system) / L"Temp"));
  return folders;
}

bool CreatePrivateDirectory(const std::string& path) {
  const std::wstring descriptor = OwnerOnlyDescriptor();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (descriptor.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(
          descriptor.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    errno = EACCES;
    return false;
  }
  const bool created = CreateDirectoryW(PathOf(path).c_str(), &attributes) != 0;
  errno = created ? 0 : GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
  LocalFree(attributes.lpSecurityDescriptor);
  return created;
}

std::optional<std::string> PluginSettingsPath(const std::string& directory) {
  const std::wstring wide = PathOf(directory).wstring();
  std::optional<std::string> ansi = Ansi(wide);
  if (!ansi) ansi = Ansi(ShortName(wide));
  if (!ansi || ansi->empty()) return std::nullopt;
  if (ansi->back() != '\\' && ansi->back() != '/') *ansi += '\\';
  if (ansi->size() > kMaxSettingsDirectory) return std::nullopt;
  return ansi;
}

std::optional<std::vector<uint8_t>> ReadPlainFile(const std::string& path) {
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or device does.
  const HANDLE file = CreateFileW(PathOf(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    bytes.emplace();
    uint8_t buffer[4096];
    for (DWORD got = 0;; bytes->insert(bytes->end(), buffer, buffer + got)) {
      if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        bytes.reset();
        break;
      }
      if (got == 0) break;
    }
  }
  CloseHandle(file);
  return bytes;
}

// A handle on the directory itself, which the system closes with the process. Both kinds
// share deleting, so the holder still removes the directory. A run's shares everything else
// too; a remover's nothing else, so it opens only where no other handle is open.
DirectoryHold::DirectoryHold(const std::string& path, Kind kind)
    : handle_(reinterpret_cast<intptr_t>(CreateFileW(
          PathOf(path).c_str(), GENERIC_READ,
          FILE_SHARE_DELETE | (kind == Kind::Run ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0), nullptr,
          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))) {}

DirectoryHold::~DirectoryHold() {
  if (Held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool DirectoryHold::Held() const {
  return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
}

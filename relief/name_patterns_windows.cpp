#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/utf8_path.h"
#include "relief/name_patterns.h"

namespace fs = std::filesystem;

namespace {

// The names in `name`'s folder that its last part matches, as the system matches them
// (without regard to case); empty when there are none.
std::vector<std::string> Matches(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  std::vector<std::string> found;
  // Only the last part is a pattern, as the C runtime has it.
  if (folder.find_first_of("*?") != std::string::npos) return found;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileExW(PathOf(name).c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring match = entry.cFileName;
    if (match != L"." && match != L"..") found.push_back(folder + Utf8Of(fs::path(match)));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> ExpandNamePatterns(const std::vector<std::string>& names) {
  std::vector<std::string> expanded;
  for (const std::string& name : names) {
    std::error_code status;
    std::vector<std::string> matches;
    if (name.find_first_of("*?") != std::string::npos && !fs::exists(PathOf(name), status)) {
      matches = Matches(name);
    }
    if (matches.empty()) {
      expanded.push_back(name);
    } else {
      expanded.insert(expanded.end(), matches.begin(), matches.end());
    }
  }
  return expanded;
}

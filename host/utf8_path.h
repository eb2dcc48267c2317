// The one rule for paths in the host library and the relief tool: inside the program a path is
// a UTF-8 std::string on every system. It becomes a std::filesystem::path only through PathOf
// and comes back only through Utf8Of, because the standard library's narrow conversions use
// the ANSI code page on Windows, which cannot hold most names.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  return path.u8string();
}

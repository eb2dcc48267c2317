#include "host/settings_directory.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory() {
  static std::atomic<unsigned> serial{0};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("zy_rlf-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    if (fs::create_directory(candidate, error)) {
      path_ = AsSettingsDirectory(candidate.string());
      return;
    }
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(fs::path(path_), error);
}

std::string AsSettingsDirectory(const std::string& directory) {
  return (fs::path(directory) / "").string();
}

std::optional<std::vector<uint8_t>> ReadSettingsFile(const std::string& directory) {
  std::ifstream file(directory + kSettingsFile, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool WriteSettingsFile(const std::string& directory, const std::vector<uint8_t>& bytes) {
  std::ofstream file(directory + kSettingsFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::vector<uint8_t> SettingsBytes(int32_t direction, int32_t gray) {
  std::vector<uint8_t> bytes(kSettingsBytes, 0);
  SetSettingsField(bytes, kDirectoryField, direction);
  SetSettingsField(bytes, kGrayField, gray);
  return bytes;
}

int32_t SettingsField(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes.at(4 * index + i)) << (8 * i);
  return static_cast<int32_t>(value);
}

void SetSettingsField(std::vector<uint8_t>& bytes, size_t index, int32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    bytes.at(4 * index + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

bool PrepareSettingsDirectory(const std::string& target, const std::optional<std::string>& source,
                              const SettingsChoice& choice, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes;
  if (source) {
    std::error_code status;
    if (!fs::is_directory(*source, status)) {
      *error = *source + ": no such directory";
      return false;
    }
    bytes = ReadSettingsFile(AsSettingsDirectory(*source));
  }
  if (!choice.Empty()) {
    // The plug-in reads only the first 64 bytes, and a fresh one holds zeros where a short
    // file ends.
    if (!bytes) bytes = SettingsBytes(1, 1);
    bytes->resize(kSettingsBytes, 0);
    if (choice.direction) SetSettingsField(*bytes, kDirectoryField, *choice.direction);
    if (choice.gray) SetSettingsField(*bytes, kGrayField, *choice.gray);
  }
  if (bytes && !WriteSettingsFile(target, *bytes)) {
    *error = target + kSettingsFile + ": cannot write the run's settings";
    return false;
  }
  return true;
}

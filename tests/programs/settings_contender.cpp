// One of several processes working one settings file at once. A saver loads the settings and
// saves them back, as the options export does when no dialog can be shown; a reader reads the
// file's bytes as any other program may. Every round, each checks that what it found is the
// stored file, whole. Usage: settings_contender DIRECTORY ROUNDS save|read
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/filter_settings.h"
#include "tests/support/contended_settings.h"

namespace {

// What a load leaves in the record: loads start from other values, so a file that is short
// or missing shows.
std::vector<uint8_t> Loaded(const char* directory) {
  std::memset(&g_filterSettings, 0x5a, sizeof g_filterSettings);
  LoadSettings(directory);
  std::vector<uint8_t> bytes(kSettingsFileBytes);
  EncodeSettings(g_filterSettings, bytes.data());
  return bytes;
}

// A short file by its length, a whole one by its choice.
std::string Describe(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != kSettingsFileBytes) return std::to_string(bytes.size()) + " bytes";
  return "direction " + std::to_string(SettingsField(bytes, kDirectoryField)) + " grey " +
         std::to_string(SettingsField(bytes, kGrayField));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* directory = argv[1];
  const long rounds = std::strtol(argv[2], nullptr, 10);
  const bool saver = std::strcmp(argv[3], "save") == 0;
  const std::vector<uint8_t> stored = ContendedSettingsFile();
  for (long round = 0; round < rounds; ++round) {
    // A reader that cannot open the file while it is replaced waits for the next round.
    const std::optional<std::vector<uint8_t>> found =
        saver ? Loaded(directory) : ReadSettingsFile(directory);
    if (found && *found != stored) {
      std::fprintf(stderr, "settings_contender %s: round %ld found %s, not the stored file\n",
                   argv[3], round, Describe(*found).c_str());
      return 1;
    }
    if (saver) SaveSettings(directory);
  }
  return 0;
}

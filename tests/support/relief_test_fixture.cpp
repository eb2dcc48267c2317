/*
 * Turns pictures, directories and text into forms that tests can compare directly, and runs the
 * loaded plug-in over a decoded picture. Colours and alpha are split from the same interleaved
 * pixel bytes, so each can be checked on its own. PluginRelief builds on the colour split and
 * gives each run its own settings folder.
 */
#include "tests/support/relief_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/settings_directory.h"
#include "tests/support/reference_relief.h"

namespace fs = std::filesystem;

RgbImage ColoursOf(const PictureFile& picture) {
  RgbImage image{picture.info.width, picture.info.height, {}};
  const size_t channels = static_cast<size_t>(picture.info.channels);
  for (size_t i = 0; i < picture.pixels.size(); i += channels) {
    // Copies the first three bytes of each pixel, so there must be at least three channels. With
    // four, bytes 0-2 and 4-6 are kept while 3 and 7 are left to AlphaOf.
    image.pixels.insert(image.pixels.end(), &picture.pixels[i], &picture.pixels[i] + 3);
  }
  return image;
}

Bytes AlphaOf(const PictureFile& picture) {
  Bytes alpha;
  if (picture.info.channels != 4) return alpha;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) alpha.push_back(picture.pixels[i]);
  return alpha;
}

std::optional<PictureFile> Decoded(const std::string& path) {
  PictureFile picture = ReadPictureFile(path);
  if (!picture.ok) {
    // Marks the test as failed but does not stop it, so the caller has to check the result before
    // using it.
    ADD_FAILURE() << path << ": " << picture.error;
    return std::nullopt;
  }
  return picture;
}

std::string Snapshot(const std::string& directory) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::string line = entry.path().filename().string();
    if (entry.is_regular_file()) {
      const Bytes bytes = ReadBytes(entry.path().string());
      // Only the first 64 bytes are printed; the full size and the last write time stand in for
      // the rest.
      line += " " + std::to_string(bytes.size()) +
              " bytes: " + HexRow(bytes.data(), std::min<size_t>(bytes.size(), 64)) + " written " +
              std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
    entries.push_back(line);
  }
  // Directory iteration has no fixed order, so without sorting two snapshots of an unchanged
  // folder could differ.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
  for (const auto& [from, to] : by) {
    // The search resumes after the inserted text, so replacing "a" with "aa" ends: "aba" becomes
    // "aabaa".
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

RgbImage ReliefTest::PluginRelief(const PictureFile& picture, const Bytes& settings) {
  TemporaryDirectory directory;
  EXPECT_TRUE(WriteSettingsFile(directory.Path(), settings));
  RgbImage image = ColoursOf(picture);
  EXPECT_EQ(RunFilter(module_->filterProc, image, directory.Path()), 1);
  return image;
}

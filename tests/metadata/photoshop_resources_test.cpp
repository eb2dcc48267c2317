// Photoshop's resources: thumbnails left out, IPTC-IIM found and wrapped, PNG's raw profile
// text both ways, and damaged blocks read no further than they are whole.
#include "relief/metadata/photoshop_resources.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A resource: its signature, id, an empty name and `data`, padded to even.
std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(12 + data.size() + data.size() % 2);
  const uint8_t header[12] = {
      '8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8),    static_cast<uint8_t>(id), 0,
      0,   0,   0,   0,   static_cast<uint8_t>(data.size())};
  for (size_t i = 0; i < 12; ++i) bytes[i] = header[i];
  for (size_t i = 0; i < data.size(); ++i) bytes[12 + i] = data[i];
  return bytes;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST(PhotoshopResources, ThumbnailsGoAndIptcStays) {
  const std::vector<uint8_t> iptc = {0x1c, 2, 120, 0, 5, 'T', 'o', 'w', 'e', 'r'};
  const std::vector<uint8_t> resolution = Resource(0x03ed, std::vector<uint8_t>(16, 1));
  const std::vector<uint8_t> blocks =
      Joined({resolution, Resource(0x040c, {0xff, 0xd8, 0xff}), Resource(kIptcResource, iptc),
              Resource(0x0409, {0xff, 0xd8})});
  const std::vector<uint8_t> kept = ResourcesWithoutThumbnails(blocks.data(), blocks.size());
  EXPECT_EQ(kept, Joined({resolution, Resource(kIptcResource, iptc)}));
  EXPECT_EQ(IptcOfResources(kept), iptc);
  EXPECT_EQ(ResourcesOfIptc(iptc), Resource(kIptcResource, iptc));
  // Cut anywhere, or with a size past the end: only the whole resources before the damage.
  for (size_t size = 0; size < blocks.size(); ++size) {
    const std::vector<uint8_t> cut = ResourcesWithoutThumbnails(blocks.data(), size);
    EXPECT_LE(cut.size(), size);
  }
  std::vector<uint8_t> oversized = blocks;
  oversized[resolution.size() + 8] = 0x7f;  // the thumbnail's size
  EXPECT_EQ(ResourcesWithoutThumbnails(oversized.data(), oversized.size()), resolution);
}

TEST(PhotoshopResources, RawProfileTextBothWays) {
  std::vector<uint8_t> bytes(80);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const std::string text = RawProfileText("iptc", bytes);
  EXPECT_EQ(text.rfind("\niptc\n      80\n", 0), 0u) << text;
  std::vector<uint8_t> back;
  ASSERT_TRUE(RawProfileBytes(text, &back));
  EXPECT_EQ(back, bytes);
  for (const std::string& broken :
       {std::string(""), std::string("iptc\n 2\n0102"), std::string("\niptc\n 3\n0102\n")}) {
    EXPECT_FALSE(RawProfileBytes(broken, &back)) << broken;
  }
}

}  // namespace

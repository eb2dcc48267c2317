// The record of what a picture carries, and --strip's rule over its kinds.
#include "relief/metadata/picture_metadata.h"

#include <gtest/gtest.h>

namespace {

// Fills each kind that MetadataKinds() lists. The tests below expect Holds to be true for every
// kind not cleared, so a kind added to that table needs a value here too.
PictureMetadata EveryKind() {
  PictureMetadata metadata;
  metadata.iccProfile = {1, 2, 3};
  metadata.exif = {'I', 'I', 42, 0};
  metadata.xmp = "<x:xmpmeta/>";
  metadata.comment = "a comment";
  // The two differ, so swapped axes would fail the strip test.
  metadata.xDpi = 300;
  metadata.yDpi = 150;
  metadata.photoshop = {'8', 'B', 'I', 'M'};
  metadata.texts = {{"Title", "a title", false}};
  return metadata;
}

TEST(PictureMetadata, EachKindClearsAloneAndNothingElse) {
  for (const MetadataKindRow& cleared : MetadataKinds()) {
    SCOPED_TRACE(cleared.name);
    PictureMetadata metadata = EveryKind();
    Clear(cleared.kind, &metadata);
    for (const MetadataKindRow& row : MetadataKinds()) {
      // Checks both directions: the cleared kind is gone and every other one is still held.
      EXPECT_EQ(Holds(metadata, row.kind), row.kind != cleared.kind) << row.name;
    }
  }
  EXPECT_FALSE(Holds(PictureMetadata{}, MetadataKind::Resolution));
}

TEST(PictureMetadata, StripKeepsTheColoursAndTheSizeAndLeavesOutTheRest) {
  PictureMetadata metadata = EveryKind();
  StripMetadata(&metadata);
  for (const MetadataKindRow& row : MetadataKinds()) {
    EXPECT_EQ(Holds(metadata, row.kind), row.keptWhenStripped) << row.name;
  }
  // Holds answers only yes or no, so the loop above would miss a kept value that had changed.
  EXPECT_EQ(metadata.iccProfile, EveryKind().iccProfile);
  EXPECT_EQ(metadata.xDpi, 300);
  EXPECT_EQ(metadata.yDpi, 150);
  // The loop takes its expectations from the table itself; these two lines fail if the table's own
  // flags change.
  EXPECT_TRUE(MetadataKindRowOf(MetadataKind::Profile).keptWhenStripped);
  EXPECT_TRUE(MetadataKindRowOf(MetadataKind::Resolution).keptWhenStripped);
}

}  // namespace

/*
 * Ties each kind of metadata to its fields in the record through two switches, one that asks and
 * one that clears. Stripping goes through the table and clears the rows not marked as kept, so a
 * new kind needs a row there and a case in both switches.
 */
#include "relief/metadata/picture_metadata.h"

const std::vector<MetadataKindRow>& MetadataKinds() {
  // Built at the first call and kept to the program's end, so references to its rows stay valid.
  static const std::vector<MetadataKindRow> kinds = {
      {MetadataKind::Profile, "the ICC profile", true},
      {MetadataKind::Exif, "EXIF (camera, dates, exposure, GPS, the maker's note)", false},
      {MetadataKind::Xmp, "XMP", false},
      {MetadataKind::Iptc, "IPTC (caption, by-line, keywords, copyright notice)", false},
      {MetadataKind::Comment, "a comment", false},
      {MetadataKind::Texts, "text chunks", false},
      {MetadataKind::Resolution, "the resolution", true},
  };
  return kinds;
}

const MetadataKindRow& MetadataKindRowOf(MetadataKind kind) {
  for (const MetadataKindRow& row : MetadataKinds()) {
    if (row.kind == kind) return row;
  }
  // A kind without a row gets the first one, so that there is a row to refer to.
  return MetadataKinds().front();
}

bool Holds(const PictureMetadata& metadata, MetadataKind kind) {
  switch (kind) {
    case MetadataKind::Profile:
      return !metadata.iccProfile.empty();
    case MetadataKind::Exif:
      return !metadata.exif.empty();
    case MetadataKind::Xmp:
      return !metadata.xmp.empty();
    case MetadataKind::Comment:
      return !metadata.comment.empty();
    case MetadataKind::Iptc:
      // Goes by the whole resource block, so resources other than IPTC count here too, and
      // clearing this kind removes them with it.
      return !metadata.photoshop.empty();
    case MetadataKind::Texts:
      return !metadata.texts.empty();
    case MetadataKind::Resolution:
      // One density alone is not a resolution: 72 across and 0 down counts as none.
      return metadata.xDpi > 0 && metadata.yDpi > 0;
  }
  return false;
}

void Clear(MetadataKind kind, PictureMetadata* metadata) {
  switch (kind) {
    case MetadataKind::Profile:
      metadata->iccProfile.clear();
      break;
    case MetadataKind::Exif:
      metadata->exif.clear();
      break;
    case MetadataKind::Xmp:
      metadata->xmp.clear();
      break;
    case MetadataKind::Comment:
      metadata->comment.clear();
      break;
    case MetadataKind::Iptc:
      metadata->photoshop.clear();
      break;
    case MetadataKind::Texts:
      metadata->texts.clear();
      break;
    case MetadataKind::Resolution:
      metadata->xDpi = 0;
      metadata->yDpi = 0;
      // The flag only says how to read the two densities, so it goes back to its default with
      // them.
      metadata->aspectOnly = false;
      break;
  }
}

void StripMetadata(PictureMetadata* metadata) {
  for (const MetadataKindRow& row : MetadataKinds()) {
    if (!row.keptWhenStripped) Clear(row.kind, metadata);
  }
}

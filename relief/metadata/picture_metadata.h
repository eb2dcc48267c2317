// What a picture carries besides its pixels, in one record: readers fill it, the run makes it
// true of the filtered picture, writers store what their format can. Every kind of it is a
// row of MetadataKinds, which says what --strip does with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PNG's text chunk other than its XMP and comment (a title, an author, a creation time...).
struct PictureText {
  std::string keyword;
  std::string text;
  // iTXt's UTF-8, rather than tEXt's and zTXt's Latin-1.
  bool utf8 = false;
};

struct PictureMetadata {
  // The embedded ICC profile, empty when there is none.
  std::vector<uint8_t> iccProfile;
  // The EXIF block: a TIFF header and its IFDs, without JPEG's "Exif\0\0".
  std::vector<uint8_t> exif;
  // The XMP packet.
  std::string xmp;
  // Photoshop's image resources, IPTC-IIM among them, without their thumbnails: JPEG's APP13,
  // TIFF's Photoshop tag (or its IPTC-NAA tag, made a resource), PNG's raw IPTC profile.
  std::vector<uint8_t> photoshop;
  // A text comment (JPEG's COM, PNG's "Comment").
  std::string comment;
  // PNG's other text chunks, in the file's order; a PNG writer stores them as they came.
  std::vector<PictureText> texts;
  // Pixels per inch across and down; 0 when the file gives no physical size.
  double xDpi = 0;
  double yDpi = 0;
  // The file gives the pixels' aspect alone, xDpi:yDpi, in no unit (PNG's pHYs of unknown
  // unit, JFIF's density without one, TIFF's resolution without one); writers store it where
  // the format can, and otherwise no resolution.
  bool aspectOnly = false;
};

enum class MetadataKind { Profile, Exif, Xmp, Iptc, Comment, Texts, Resolution };

struct MetadataKindRow {
  MetadataKind kind;
  // How the help text lists it ("the ICC profile").
  const char* name;
  // Kept by --strip, which leaves out the rest: what defines the colours and the physical
  // size stays, what describes the picture goes.
  bool keptWhenStripped;
};

// Every kind, in the order the help text lists them.
const std::vector<MetadataKindRow>& MetadataKinds();
const MetadataKindRow& MetadataKindRowOf(MetadataKind kind);

// Whether `metadata` holds anything of `kind`.
bool Holds(const PictureMetadata& metadata, MetadataKind kind);
// Leaves out what `metadata` holds of `kind`.
void Clear(MetadataKind kind, PictureMetadata* metadata);
// --strip: every kind that MetadataKinds does not keep left out.
void StripMetadata(PictureMetadata* metadata);

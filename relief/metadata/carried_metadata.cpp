#include "relief/metadata/carried_metadata.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/ifd_toolkit.h"
#include "relief/metadata/maker_note.h"
#include "relief/metadata/xmp_properties.h"

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kXResolutionTag = 0x011a;
constexpr uint16_t kYResolutionTag = 0x011b;
constexpr uint16_t kResolutionUnitTag = 0x0128;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;
constexpr uint16_t kThumbnailLengthTag = 0x0202;
constexpr uint16_t kImageWidthTag = 0x0100;
constexpr uint16_t kImageLengthTag = 0x0101;
constexpr uint16_t kSubjectAreaTag = 0x9214;
constexpr uint16_t kSubjectLocationTag = 0xa214;
constexpr uint16_t kPixelXDimensionTag = 0xa002;
constexpr uint16_t kPixelYDimensionTag = 0xa003;
constexpr uint16_t kInchUnit = 2;
constexpr uint16_t kCentimetreUnit = 3;

// The thumbnail IFD and its JPEG are cut off the block when they come after everything else
// (where cameras put them), and the JPEG's bytes cleared otherwise.
void DropThumbnail(const ExifTiff& tiff, const Ifd& first, uint32_t thumbnailOffset,
                   std::vector<uint8_t>* block) {
  Ifd thumbnail;
  if (!FindIfd(tiff, thumbnailOffset, &thumbnail)) return;
  uint32_t jpeg = 0;
  uint32_t length = 0;
  for (size_t i = 0; i < thumbnail.count; ++i) {
    const size_t entry = thumbnail.Entry(i);
    if (IsSingle(tiff, entry, kThumbnailOffsetTag, kLongType, kLongType)) {
      jpeg = tiff.Read32(entry + 8);
    } else if (IsSingle(tiff, entry, kThumbnailLengthTag, kLongType, kLongType)) {
      length = tiff.Read32(entry + 8);
    }
  }
  const bool hasJpeg = length > 0 && jpeg >= 8 && jpeg <= tiff.size && length <= tiff.size - jpeg;
  const size_t start = hasJpeg ? std::min<size_t>(thumbnailOffset, jpeg) : thumbnailOffset;
  uint64_t used = IfdExtent(tiff, first);
  Ifd sub;
  if (FindIfd(tiff, SubIfd(tiff, first, kExifIfdTag), &sub)) {
    used = std::max(used, IfdExtent(tiff, sub));
    Ifd interop;
    if (FindIfd(tiff, SubIfd(tiff, sub, kInteropIfdTag), &interop)) {
      used = std::max(used, IfdExtent(tiff, interop));
    }
  }
  if (FindIfd(tiff, SubIfd(tiff, first, kGpsIfdTag), &sub)) {
    used = std::max(used, IfdExtent(tiff, sub));
  }
  const size_t offset = static_cast<size_t>(tiff.data - block->data());
  if (start >= used) {
    block->resize(offset + start);
  } else if (hasJpeg) {
    std::memset(tiff.data + jpeg, 0, length);
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Sets every value XMP gives the property `name`, as an attribute (name="6") or an element
// (<name>6</name>), to `value`; a value that is no number is left alone.
void SetXmpNumber(std::string* xmp, const std::string& name, int32_t value) {
  const std::string text = std::to_string(value);
  for (size_t at = xmp->find(name); at != std::string::npos; at = xmp->find(name, at + 1)) {
    // A start tag or an attribute, not a closing tag or a longer name ending the same way.
    if (at == 0 || ((*xmp)[at - 1] != '<' && !IsSpace((*xmp)[at - 1]))) continue;
    size_t next = at + name.size();
    while (next < xmp->size() && IsSpace((*xmp)[next])) ++next;
    if (next >= xmp->size()) return;
    size_t begin = 0;
    char close = '<';
    if ((*xmp)[next] == '=') {
      ++next;
      while (next < xmp->size() && IsSpace((*xmp)[next])) ++next;
      if (next >= xmp->size()) return;
      close = (*xmp)[next];
      if (close != '"' && close != '\'') continue;
      begin = next + 1;
    } else if ((*xmp)[next] == '>') {
      begin = next + 1;
    } else {
      continue;
    }
    const size_t end = xmp->find(close, begin);
    if (end == std::string::npos) return;
    size_t digitsBegin = begin;
    size_t digitsEnd = end;
    while (digitsBegin < digitsEnd && IsSpace((*xmp)[digitsBegin])) ++digitsBegin;
    while (digitsEnd > digitsBegin && IsSpace((*xmp)[digitsEnd - 1])) --digitsEnd;
    if (digitsBegin == digitsEnd || xmp->find_first_not_of("0123456789", digitsBegin) < digitsEnd) {
      continue;
    }
    xmp->replace(digitsBegin, digitsEnd - digitsBegin, text);
  }
}

// Sets a single SHORT or LONG entry to `value`, as a LONG, which fits where a SHORT was and
// holds any side.
void SetSize(ExifTiff& tiff, size_t entry, uint32_t value) {
  tiff.Write16(entry + 2, kLongType);
  tiff.Write32(entry + 8, value);
}

// Where the pixel (x, y) of a picture stored `width` x `height` in EXIF orientation `stored`
// lies once the picture is upright.
void TurnPoint(int32_t stored, uint32_t width, uint32_t height, uint32_t* x, uint32_t* y) {
  const uint32_t left = *x;
  const uint32_t top = *y;
  const uint32_t right = width - 1 - left;
  const uint32_t bottom = height - 1 - top;
  const uint32_t turned[9][2] = {{left, top},     {left, top},     {right, top},
                                 {right, bottom}, {left, bottom},  {top, left},
                                 {bottom, left},  {bottom, right}, {top, right}};
  *x = turned[stored][0];
  *y = turned[stored][1];
}

// SubjectArea (a point, a circle or a rectangle about its centre) and SubjectLocation (a point)
// of the EXIF IFD `sub`, turned upright from a picture stored `width` x `height` in `stored`.
void TurnSubject(ExifTiff& tiff, const Ifd& sub, int32_t stored, uint32_t width, uint32_t height) {
  for (size_t i = 0; i < sub.count; ++i) {
    const size_t entry = sub.Entry(i);
    const uint16_t tag = tiff.Read16(entry);
    const uint32_t count = tiff.Read32(entry + 4);
    if ((tag != kSubjectAreaTag && tag != kSubjectLocationTag) ||
        tiff.Read16(entry + 2) != kShortType || count < 2 || count > 4) {
      continue;
    }
    const size_t at = count <= 2 ? entry + 8 : tiff.Read32(entry + 8);
    if (at < 8 || at > tiff.size || count * 2 > tiff.size - at) continue;
    uint32_t x = tiff.Read16(at);
    uint32_t y = tiff.Read16(at + 2);
    if (x >= width || y >= height) continue;
    TurnPoint(stored, width, height, &x, &y);
    tiff.Write16(at, static_cast<uint16_t>(x));
    tiff.Write16(at + 2, static_cast<uint16_t>(y));
    if (count == 4 && stored >= 5) {
      const uint16_t across = tiff.Read16(at + 4);
      tiff.Write16(at + 4, tiff.Read16(at + 6));
      tiff.Write16(at + 6, across);
    }
  }
}

// Properties that hold or describe the original's own pixels, which no relief may give away:
// a phone's portrait photo keeps the picture before its effects and a depth map; a motion
// photo's container and video come after the picture, where relief keeps nothing; editors keep
// thumbnails. An empty local name stands for the whole namespace. What still describes the
// picture (its panorama, dates, places) stays.
struct PictureProperty {
  const char* namespaceUri;
  const char* localNamePrefix;
};
constexpr PictureProperty kPictureProperties[] = {
    {"http://ns.google.com/photos/1.0/image/", ""},              // GImage
    {"http://ns.google.com/photos/1.0/depthmap/", ""},           // GDepth
    {"http://ns.google.com/photos/1.0/container/", ""},          // Container
    {"http://ns.google.com/photos/1.0/container/item/", ""},     // Item
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideo"},   // GCamera
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhoto"},  // GCamera
    {"http://ns.adobe.com/xap/1.0/", "Thumbnails"},              // xmp
    {"http://ns.adobe.com/xap/1.0/g/img/", ""},                  // xmpGImg
};

bool HoldsPicture(const XmpProperty& property) {
  for (const PictureProperty& picture : kPictureProperties) {
    if (property.namespaceUri == picture.namespaceUri &&
        property.localName.rfind(picture.localNamePrefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string WithoutPictures(const std::string& xmp) {
  std::vector<XmpProperty> pictures = XmpProperties(xmp);
  pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                [](const XmpProperty& p) { return !HoldsPicture(p); }),
                 pictures.end());
  return pictures.empty() ? xmp : XmpWithout(xmp, std::move(pictures));
}

}  // namespace

std::vector<uint8_t> CarriedExif(const std::vector<uint8_t>& exif, int32_t orientation,
                                 int32_t width, int32_t height) {
  const size_t header = HasExifHeader(exif.data(), exif.size()) ? kExifHeaderSize : 0;
  std::vector<uint8_t> block(exif.begin() + static_cast<std::ptrdiff_t>(header), exif.end());
  ExifTiff tiff;
  Ifd first;
  if (!OpenExifTiff(block.data(), block.size(), &tiff) || !FindIfd(tiff, tiff.firstIfd, &first) ||
      first.End() > tiff.size - 4) {
    return {};
  }
  // The orientation the block describes its coordinates in, before it becomes the rows'.
  const int32_t stored = ExifOrientation(block.data(), block.size());
  for (size_t i = 0; i < first.count; ++i) {
    const size_t entry = first.Entry(i);
    const uint16_t tag = tiff.Read16(entry);
    if ((tag == kImageWidthTag || tag == kImageLengthTag) &&
        IsSingle(tiff, entry, tag, kShortType, kLongType)) {
      SetSize(tiff, entry, static_cast<uint32_t>(tag == kImageWidthTag ? width : height));
    } else if (IsSingle(tiff, entry, kOrientationTag, kShortType, kLongType)) {
      // A SHORT, as readers that know no other type ask; it fits where a LONG was.
      tiff.Write16(entry + 2, kShortType);
      tiff.Write32(entry + 8, 0);
      tiff.Write16(entry + 8, static_cast<uint16_t>(orientation));
    }
  }
  Ifd sub;
  if (FindIfd(tiff, SubIfd(tiff, first, kExifIfdTag), &sub)) {
    for (size_t i = 0; i < sub.count; ++i) {
      const size_t entry = sub.Entry(i);
      const uint16_t tag = tiff.Read16(entry);
      if (tag != kPixelXDimensionTag && tag != kPixelYDimensionTag) continue;
      if (!IsSingle(tiff, entry, tag, kShortType, kLongType)) continue;
      SetSize(tiff, entry, static_cast<uint32_t>(tag == kPixelXDimensionTag ? width : height));
    }
    if (stored != orientation && orientation == 1) {
      const bool across = stored >= 5;
      TurnSubject(tiff, sub, stored, static_cast<uint32_t>(across ? height : width),
                  static_cast<uint32_t>(across ? width : height));
    }
  }
  const uint32_t thumbnail = tiff.Read32(first.End());
  tiff.Write32(first.End(), 0);
  DropThumbnail(tiff, first, thumbnail, &block);
  return block;
}

std::string CarriedXmp(std::string xmp, int32_t orientation, int32_t width, int32_t height) {
  xmp = WithoutPictures(xmp);
  SetXmpNumber(&xmp, "tiff:Orientation", orientation);
  SetXmpNumber(&xmp, "exif:PixelXDimension", width);
  SetXmpNumber(&xmp, "exif:PixelYDimension", height);
  SetXmpNumber(&xmp, "tiff:ImageWidth", width);
  SetXmpNumber(&xmp, "tiff:ImageLength", height);
  return xmp;
}

std::vector<uint8_t> ExifWithin(const std::vector<uint8_t>& exif, size_t most, std::string* note) {
  note->clear();
  if (exif.size() <= most) return exif;
  const auto kilobytes = [](size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; };
  const std::string limit = "the format holds " + kilobytes(most) + " of EXIF";
  std::vector<IfdEntry> sub = ExifIfdEntries(exif, kExifIfdTag);
  const auto makerNote = std::find_if(sub.begin(), sub.end(),
                                      [](const IfdEntry& e) { return e.tag == kMakerNoteTag; });
  if (makerNote != sub.end()) {
    const size_t noteBytes = makerNote->value.size();
    sub.erase(makerNote);
    std::vector<uint8_t> rest = BuildExif(ExifIfdEntries(exif, 0), sub,
                                          ExifIfdEntries(exif, kGpsIfdTag), ExifBigEndian(exif));
    if (rest.size() <= most) {
      *note = "its camera's maker note (" + kilobytes(noteBytes) + ") left out: " + limit;
      return rest;
    }
  }
  *note = "its EXIF (" + kilobytes(exif.size()) + ") left out: " + limit;
  return {};
}

bool ExifResolution(const uint8_t* exif, size_t size, double* x, double* y) {
  ExifTiff tiff;
  Ifd first;
  // Only read: the Write calls that would need the bytes writable are never made.
  if (!OpenExifTiff(const_cast<uint8_t*>(exif), size, &tiff) ||
      !FindIfd(tiff, tiff.firstIfd, &first)) {
    return false;
  }
  double values[2] = {0, 0};
  uint16_t unit = kInchUnit;
  for (size_t i = 0; i < first.count; ++i) {
    const size_t entry = first.Entry(i);
    const uint16_t tag = tiff.Read16(entry);
    if (IsSingle(tiff, entry, kResolutionUnitTag, kShortType, kShortType)) {
      unit = tiff.Read16(entry + 8);
    } else if ((tag == kXResolutionTag || tag == kYResolutionTag) &&
               IsSingle(tiff, entry, tag, kRationalType, kRationalType)) {
      const uint32_t at = tiff.Read32(entry + 8);
      if (at < 8 || at > tiff.size - 8) continue;
      const uint32_t denominator = tiff.Read32(at + 4);
      if (denominator == 0) continue;
      values[tag == kYResolutionTag] = static_cast<double>(tiff.Read32(at)) / denominator;
    }
  }
  if (unit != kInchUnit && unit != kCentimetreUnit) return false;
  const double perInch = unit == kCentimetreUnit ? 2.54 : 1.0;
  if (values[0] <= 0 || values[1] <= 0) return false;
  *x = values[0] * perInch;
  *y = values[1] * perInch;
  return true;
}

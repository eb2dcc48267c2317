// Any bytes as the EXIF block and XMP packet a picture carries: they are made true of the
// filtered picture without a read or write outside them, XMP fits JPEG's markers, and a carried
// block is never longer than the one given, still reads, and says the orientation it was given.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "relief/metadata/carried_metadata.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/ifd_toolkit.h"
#include "relief/metadata/jpeg_xmp.h"
#include "relief/metadata/photoshop_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> exif(data, data + size);
  const int32_t orientation = size > 0 ? 1 + data[size - 1] % 8 : 1;
  const std::vector<uint8_t> carried = CarriedExif(exif, orientation, 13, 19);
  if (carried.size() > size) FuzzFailure("the carried EXIF grew");
  const int32_t read = ExifOrientation(carried.data(), carried.size());
  if (read != 1 && read != orientation) FuzzFailure("the carried EXIF has another orientation");
  double x = 0;
  double y = 0;
  if (ExifResolution(exif.data(), exif.size(), &x, &y) && (!(x > 0) || !(y > 0))) {
    FuzzFailure("a resolution that is not positive");
  }
  // Taken apart and laid out again, as for a TIFF file: what comes back reads the same.
  const bool bigEndian = ExifBigEndian(exif);
  const std::vector<IfdEntry> first = ExifIfdEntries(exif, 0);
  const std::vector<IfdEntry> sub = ExifIfdEntries(exif, kExifIfdTag);
  const std::vector<uint8_t> built =
      BuildExif(first, sub, ExifIfdEntries(exif, kGpsIfdTag), bigEndian);
  if (ExifIfdEntries(built, 0).size() != first.size() ||
      ExifIfdEntries(built, kExifIfdTag).size() != sub.size()) {
    FuzzFailure("a block laid out again reads otherwise");
  }
  const std::string xmp(reinterpret_cast<const char*>(data), size);
  const std::string carriedXmp = CarriedXmp(xmp, orientation, 13, 19);
  // Repeated past one JPEG marker, it is split into markers that each fit and read back.
  std::string large = carriedXmp;
  while (!carriedXmp.empty() && large.size() <= 65533) large += carriedXmp;
  JpegXmpReader reader;
  for (const std::string& marker : JpegXmpMarkers(large)) {
    if (marker.size() > 65533) FuzzFailure("an XMP marker too large for JPEG");
    reader.Take(reinterpret_cast<const uint8_t*>(marker.data()), marker.size());
  }
  reader.Xmp();
  // As Photoshop's resources, and as a raw profile's text.
  const std::vector<uint8_t> kept = ResourcesWithoutThumbnails(data, size);
  if (kept.size() > size) FuzzFailure("the resources grew");
  IptcOfResources(kept);
  std::vector<uint8_t> bytes;
  RawProfileBytes(xmp, &bytes);
  return 0;
}

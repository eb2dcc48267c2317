#include "relief/codecs/native/tiff_photoshop.h"

#include "relief/metadata/photoshop_resources.h"

std::vector<uint8_t> ReadTiffPhotoshop(TIFF* tiff) {
  uint32_t size = 0;
  const uint8_t* blocks = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_PHOTOSHOP, &size, &blocks) && blocks && size > 0) {
    return ResourcesWithoutThumbnails(blocks, size);
  }
  // libtiff hands the IPTC-NAA tag over as the file's bytes, whether it was stored as LONGs
  // (as exiftool does) or bytes.
  uint32_t count = 0;
  const uint8_t* bytes = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &count, &bytes) || !bytes || count == 0) {
    return {};
  }
  const std::vector<uint8_t> iptc(bytes, bytes + count);
  return ResourcesOfIptc(iptc);
}

void SetTiffPhotoshop(TIFF* tiff, const std::vector<uint8_t>& resources) {
  if (resources.empty()) return;
  TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()), resources.data());
  const std::vector<uint8_t> iptc = IptcOfResources(resources);
  if (iptc.empty()) return;
  TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(iptc.size()), iptc.data());
}

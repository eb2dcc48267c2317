// Photoshop's resources and IPTC-IIM in a TIFF file: the Photoshop tag (34377) holds the
// resources, the IPTC-NAA tag (33723) the IIM alone, as readers that know only it look for it.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

// The file's resources without their thumbnails: its Photoshop tag's, else its IPTC-NAA tag's
// IIM made a resource; empty when it has neither.
std::vector<uint8_t> ReadTiffPhotoshop(TIFF* tiff);

// Sets both tags for `resources`, the IPTC-NAA tag only when they hold IIM.
void SetTiffPhotoshop(TIFF* tiff, const std::vector<uint8_t>& resources);

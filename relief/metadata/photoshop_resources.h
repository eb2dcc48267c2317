// Photoshop's image resource blocks ("8BIM" resources), which carry IPTC-IIM (resource 0x0404:
// caption, by-line, copyright notice, keywords) in JPEG's APP13 and TIFF's Photoshop tag, and the
// forms other containers give IPTC in: TIFF's IPTC-NAA tag (IIM alone) and PNG's
// "Raw profile type iptc" text (hex), as ImageMagick and exiftool write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kIptcResource = 0x0404;

// The resources of `blocks` that still describe a relief: all but the thumbnails (0x0409 and
// 0x040C), which show the original. The resources up to the first damaged one; empty when
// none is left.
std::vector<uint8_t> ResourcesWithoutThumbnails(const uint8_t* blocks, size_t size);

// The IPTC-IIM `blocks` hold (resource 0x0404), empty when none; and IIM as resources of its own.
std::vector<uint8_t> IptcOfResources(const std::vector<uint8_t>& blocks);
std::vector<uint8_t> ResourcesOfIptc(const std::vector<uint8_t>& iptc);

// `bytes` as the text of a PNG's "Raw profile type NAME" chunk: "\nNAME\n", the length in 8
// columns, and the bytes in hex, 36 a line; and back, false when `text` is not one.
std::string RawProfileText(const char* name, const std::vector<uint8_t>& bytes);
bool RawProfileBytes(const std::string& text, std::vector<uint8_t>* bytes);

// Small PNG files put together chunk by chunk, for layouts and damage the image tools do not
// write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

uint32_t Crc32(const uint8_t* data, size_t size);
void PutBig32(std::vector<uint8_t>* bytes, size_t at, uint32_t value);

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of `png`, its signature skipped.
std::vector<PngChunk> PngChunks(const std::vector<uint8_t>& png);
// The PNG of `chunks`, each with its checksum.
std::vector<uint8_t> PngOf(const std::vector<PngChunk>& chunks);
// `data` as a zlib stream of one stored (uncompressed) block, at most 65535 bytes.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data);
// A one-row 16-bit grey PNG of `samples`.
std::vector<uint8_t> Grey16Png(const std::vector<uint16_t>& samples);

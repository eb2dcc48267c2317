/*
 * Reads image resource blocks in a single forward walk, which hands each whole resource's bounds
 * to a callback. One caller copies resources with their headers and leaves the thumbnails out; the
 * other takes just the data of an IPTC resource. The opposite direction wraps IIM in one resource
 * with an empty name. The raw profile pair works apart from the walk, turning bytes into lined hex
 * text and back.
 */
#include "relief/metadata/photoshop_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kOldThumbnailResource = 0x0409;
constexpr uint16_t kThumbnailResource = 0x040c;
// Every resource's header: a signature, its id, a Pascal name padded to even, its data's size.
constexpr size_t kHeaderBytes = 4 + 2 + 2 + 4;
// The signatures Photoshop and its kin use for resources.
constexpr const char* kSignatures[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};

// Big-endian, so the bytes 0x04 0x0c give 0x040c. More than 4 bytes would push the first ones out
// of the result.
uint32_t Be(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// Calls `visit(id, begin, data, dataSize, end)` for each whole resource of `blocks`, in order;
// stops at the first damaged one.
template <typename Visit>
void WalkResources(const uint8_t* blocks, size_t size, Visit visit) {
  size_t at = 0;
  while (at + kHeaderBytes <= size) {
    bool known = false;
    for (const char* signature : kSignatures) known |= std::memcmp(blocks + at, signature, 4) == 0;
    if (!known) return;
    const uint16_t id = static_cast<uint16_t>(Be(blocks + at + 4, 2));
    // The name is a length byte and its characters. An empty one takes 1 byte and a pad, which
    // puts the size at `at + 8`; three characters take 4 bytes and no pad, which puts it at `at +
    // 10`.
    const size_t name = 1 + size_t{blocks[at + 6]};
    const size_t sizeAt = at + 6 + name + (name % 2);
    // The loop's check allows for an empty name alone, so a longer one can still push the size
    // field past the end.
    if (sizeAt + 4 > size) return;
    const size_t dataSize = Be(blocks + sizeAt, 4);
    const size_t data = sizeAt + 4;
    // `data` is at most `size` here, so the subtraction cannot wrap, as adding a huge `dataSize`
    // to `data` might.
    if (dataSize > size - data) return;
    const size_t end = data + dataSize + (dataSize % 2);
    // The last resource may lack its pad byte, which would put `end` one past the blocks; the
    // visitor gets it cut to `size`.
    visit(id, at, data, dataSize, std::min(end, size));
    at = end;
  }
}

}  // namespace

std::vector<uint8_t> ResourcesWithoutThumbnails(const uint8_t* blocks, size_t size) {
  std::vector<uint8_t> kept;
  WalkResources(blocks, size, [&](uint16_t id, size_t begin, size_t, size_t, size_t end) {
    if (id != kOldThumbnailResource && id != kThumbnailResource) {
      kept.insert(kept.end(), blocks + begin, blocks + end);
    }
  });
  return kept;
}

std::vector<uint8_t> IptcOfResources(const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> iptc;
  WalkResources(blocks.data(), blocks.size(),
                [&](uint16_t id, size_t, size_t data, size_t dataSize, size_t) {
                  // An IPTC resource without data leaves `iptc` empty, so a later one can still
                  // fill it; after that the rest are passed over.
                  if (id == kIptcResource && iptc.empty()) {
                    iptc.assign(blocks.begin() + static_cast<std::ptrdiff_t>(data),
                                blocks.begin() + static_cast<std::ptrdiff_t>(data + dataSize));
                  }
                });
  return iptc;
}

std::vector<uint8_t> ResourcesOfIptc(const std::vector<uint8_t>& iptc) {
  if (iptc.empty()) return {};
  // The two zeros after the id are an empty name's length and its pad.
  std::vector<uint8_t> blocks = {'8', 'B', 'I', 'M', kIptcResource >> 8, kIptcResource & 0xff,
                                 0,   0};
  // The size goes high byte first and leaves out the pad: 300 bytes are written as 00 00 01 2c.
  for (int shift = 24; shift >= 0; shift -= 8) {
    blocks.push_back(static_cast<uint8_t>(iptc.size() >> shift));
  }
  blocks.insert(blocks.end(), iptc.begin(), iptc.end());
  // The header is 12 bytes, so the total is odd exactly when the IIM is.
  if (blocks.size() % 2 != 0) blocks.push_back(0);
  return blocks;
}

std::string RawProfileText(const char* name, const std::vector<uint8_t>& bytes) {
  char length[16];
  std::snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = std::string("\n") + name + "\n" + length + "\n";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
    // The last byte ends its line too, and a count that is a multiple of 36 still gets one line
    // break there, not two.
    if (i % 36 == 35 || i + 1 == bytes.size()) text += '\n';
  }
  return text;
}

bool RawProfileBytes(const std::string& text, std::vector<uint8_t>* bytes) {
  // "\nNAME\n", spaces, the length, "\n", then hex digits with white space among them.
  size_t at = text.find('\n', 1);
  if (text.empty() || text[0] != '\n' || at == std::string::npos) return false;
  while (at < text.size() && std::strchr(" \n", text[at]) != nullptr) ++at;
  size_t length = 0;
  // Digits are no longer taken once the length reaches 2^30, which bounds what a long run of them
  // can add up to.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && length < (1u << 30)) {
    length = length * 10 + static_cast<size_t>(text[at++] - '0');
  }
  bytes->clear();
  // The first digit of a pair waits here, -1 when none does: '4' then 'f' give 0x4f.
  int high = -1;
  for (; at < text.size() && bytes->size() < length; ++at) {
    const char c = text[at];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes->push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // Text that runs out early fails, as does a stated length of 0. On failure `bytes` may hold what
  // was read so far.
  return !bytes->empty() && bytes->size() == length;
}

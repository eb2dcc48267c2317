#include "relief/metadata/jpeg_xmp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "relief/metadata/byte_fields.h"
#include "relief/metadata/xmp_properties.h"

namespace {

// The namespace names that open the two kinds of marker, each with its terminating zero.
constexpr char kStandardName[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kExtensionName[] = "http://ns.adobe.com/xmp/extension/";
constexpr size_t kStandardNameSize = sizeof kStandardName;
constexpr size_t kExtensionNameSize = sizeof kExtensionName;
constexpr size_t kMarkerBytes = 65533;  // an APP1's payload, its length field aside
constexpr size_t kDigestSize = 32;
// Digest, the extension's whole length and the chunk's offset.
constexpr size_t kChunkHeaderSize = kExtensionNameSize + kDigestSize + 8;
constexpr size_t kChunkBytes = kMarkerBytes - kChunkHeaderSize;
// The extension's length as a marker states it; beyond it, no JPEG could hold its chunks.
constexpr uint32_t kMostExtensionBytes = 64u << 20;
// Extensions gathered while no standard packet has named its own yet.
constexpr size_t kMostExtensionsBeforeTheNote = 4;
constexpr char kNoteAttribute[] = "xmpNote:HasExtendedXMP=";
constexpr char kNoteElement[] = "<xmpNote:HasExtendedXMP>";
constexpr char kNoteElementEnd[] = "</xmpNote:HasExtendedXMP>";

void PutBe32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

// `[begin, end)` of the text from `open` to the end of `close`, or npos.
std::pair<size_t, size_t> Span(const std::string& text, const char* open, const char* close) {
  const size_t begin = text.find(open);
  const size_t last = begin == std::string::npos ? begin : text.find(close, begin);
  if (last == std::string::npos) return {std::string::npos, std::string::npos};
  return {begin, last + std::strlen(close)};
}

// The x:xmpmeta of `xmp`, which the extension carries without the packet's wrapper.
std::string Serialization(const std::string& xmp) {
  const auto meta = Span(xmp, "<x:xmpmeta", "</x:xmpmeta>");
  if (meta.first != std::string::npos) return xmp.substr(meta.first, meta.second - meta.first);
  const auto rdf = Span(xmp, "<rdf:RDF", "</rdf:RDF>");
  if (rdf.first == std::string::npos) return "";
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + xmp.substr(rdf.first, rdf.second - rdf.first) +
         "</x:xmpmeta>";
}

constexpr char kNoteDescriptionOpen[] =
    "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
    "xmpNote:HasExtendedXMP=\"";
constexpr char kNoteDescriptionClose[] = "\"/>";
constexpr size_t kNoteDescriptionSize =
    sizeof kNoteDescriptionOpen - 1 + kDigestSize + sizeof kNoteDescriptionClose - 1;
constexpr char kRdfClose[] = "</rdf:RDF>";

std::string StandardPacket(const std::string& digest) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         std::string(kNoteDescriptionOpen) + digest + kNoteDescriptionClose +
         "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// `xmp` without the blank padding its writer left for editing in place before the packet's
// end, which a packet on its way into markers has no use for.
std::string WithoutPadding(std::string xmp) {
  const size_t end = xmp.rfind("<?xpacket end");
  if (end == std::string::npos) return xmp;
  size_t blank = end;
  while (blank > 0 && std::strchr(" \t\r\n", xmp[blank - 1]) != nullptr) --blank;
  xmp.erase(blank, end - blank);
  return xmp;
}

// The largest properties of `xmp` that must leave the standard packet for the rest, with the
// note that names the extension, to fit in one marker; nothing when even all of them leave too
// much, or the packet cannot be followed.
std::vector<XmpProperty> PropertiesToMove(const std::string& xmp) {
  std::vector<XmpProperty> properties = XmpProperties(xmp);
  std::sort(properties.begin(), properties.end(),
            [](const XmpProperty& a, const XmpProperty& b) { return a.Size() > b.Size(); });
  size_t size = xmp.size() + kNoteDescriptionSize;
  size_t moved = 0;
  while (size > kMarkerBytes - kStandardNameSize && moved < properties.size()) {
    size -= properties[moved++].Size();
  }
  if (size > kMarkerBytes - kStandardNameSize || xmp.rfind(kRdfClose) == std::string::npos) {
    return {};
  }
  properties.resize(moved);
  std::sort(properties.begin(), properties.end(),
            [](const XmpProperty& a, const XmpProperty& b) { return a.begin < b.begin; });
  return properties;
}

// The extension's x:xmpmeta: one description holding `moved`, every namespace of `xmp`
// declared on it.
std::string ExtensionOf(const std::string& xmp, const std::vector<XmpProperty>& moved) {
  std::string attributes;
  std::string elements;
  for (const XmpProperty& property : moved) {
    (property.attribute ? attributes : elements) += xmp.substr(property.begin, property.Size());
  }
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\"" +
         XmpNamespaceDeclarations(xmp) + attributes + ">" + elements +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The digest `packet`'s note names, as an attribute or as an element, and the packet without
// the note; an empty digest when it names none.
std::string TakeNote(std::string* packet) {
  const size_t attribute = packet->find(kNoteAttribute);
  if (attribute != std::string::npos) {
    const size_t open = attribute + std::strlen(kNoteAttribute);
    const char quote = open < packet->size() ? (*packet)[open] : '\0';
    const size_t close =
        quote == '"' || quote == '\'' ? packet->find(quote, open + 1) : std::string::npos;
    if (close == std::string::npos) return "";
    std::string digest = packet->substr(open + 1, close - open - 1);
    packet->erase(attribute, close + 1 - attribute);
    return digest;
  }
  const auto element = Span(*packet, kNoteElement, kNoteElementEnd);
  if (element.first == std::string::npos) return "";
  const size_t open = element.first + std::strlen(kNoteElement);
  std::string digest = packet->substr(open, element.second - std::strlen(kNoteElementEnd) - open);
  packet->erase(element.first, element.second - element.first);
  return digest;
}

bool SameDigest(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// What lies inside the rdf:RDF element of `xmp`: its descriptions. Empty when it has none.
std::string Descriptions(const std::string& xmp) {
  const size_t start = xmp.find("<rdf:RDF");
  const size_t open = start == std::string::npos ? start : xmp.find('>', start);
  const size_t close = open == std::string::npos ? open : xmp.find("</rdf:RDF>", open);
  if (close == std::string::npos) return "";
  return xmp.substr(open + 1, close - open - 1);
}

}  // namespace

std::vector<std::string> JpegXmpMarkers(const std::string& xmp) {
  if (xmp.empty()) return {};
  const std::string packet =
      xmp.size() <= kMarkerBytes - kStandardNameSize ? xmp : WithoutPadding(xmp);
  if (packet.size() <= kMarkerBytes - kStandardNameSize) {
    return {std::string(kStandardName, kStandardNameSize) + packet};
  }
  // As XMP's rules for JPEG ask, the standard packet keeps every property that fits, so that
  // readers without the extension still find the title, keywords, rating and orientation;
  // the largest go first. A packet whose properties cannot be told apart goes whole.
  const std::vector<XmpProperty> moved = PropertiesToMove(packet);
  const std::string extension = moved.empty() ? Serialization(packet) : ExtensionOf(packet, moved);
  if (extension.empty() || extension.size() > kMostExtensionBytes) return {};
  const std::string digest = Md5Hex(extension);
  std::string standard = StandardPacket(digest);
  if (!moved.empty()) {
    standard = XmpWithout(packet, moved);
    standard.insert(standard.rfind(kRdfClose),
                    std::string(kNoteDescriptionOpen) + digest + kNoteDescriptionClose);
  }
  std::vector<std::string> markers = {std::string(kStandardName, kStandardNameSize) + standard};
  for (size_t offset = 0; offset < extension.size(); offset += kChunkBytes) {
    std::string marker(kExtensionName, kExtensionNameSize);
    marker += digest;
    PutBe32(&marker, static_cast<uint32_t>(extension.size()));
    PutBe32(&marker, static_cast<uint32_t>(offset));
    marker.append(extension, offset, kChunkBytes);
    markers.push_back(std::move(marker));
  }
  return markers;
}

bool JpegXmpReader::Take(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  if (size > kStandardNameSize && std::memcmp(data, kStandardName, kStandardNameSize) == 0) {
    if (!standardSeen_) {
      standardSeen_ = true;
      standard_.assign(text + kStandardNameSize, size - kStandardNameSize);
      std::string packet = standard_;
      namedDigest_ = TakeNote(&packet);
      // Chunks gathered before it of another extension are of no use now.
      for (auto it = extensions_.begin(); it != extensions_.end();) {
        it = SameDigest(it->first, namedDigest_) ? std::next(it) : extensions_.erase(it);
      }
    }
    return true;
  }
  if (size <= kChunkHeaderSize || std::memcmp(data, kExtensionName, kExtensionNameSize) != 0) {
    return false;
  }
  const std::string digest(text + kExtensionNameSize, kDigestSize);
  const uint32_t length = Be32(data + kExtensionNameSize + kDigestSize);
  const uint32_t offset = Be32(data + kExtensionNameSize + kDigestSize + 4);
  const size_t bytes = size - kChunkHeaderSize;
  // Only the extension the standard packet names is kept, or before it comes, the first few
  // met: a file of chunks each of a digest of its own costs a few extensions at most.
  const bool wanted = standardSeen_ ? SameDigest(digest, namedDigest_)
                                    : extensions_.count(digest) > 0 ||
                                          extensions_.size() < kMostExtensionsBeforeTheNote;
  if (!wanted) return true;
  // A chunk that does not fit the length it states, or another than the first's, is ignored.
  Extension& extension = extensions_[digest];
  if (extension.chunks.empty()) extension.length = length;
  if (length != extension.length || length > kMostExtensionBytes || offset > length ||
      bytes > length - offset) {
    return true;
  }
  extension.chunks.emplace(offset, std::string(text + kChunkHeaderSize, bytes));
  return true;
}

size_t JpegXmpReader::HeldBytes() const {
  size_t bytes = standard_.size();
  for (const auto& [digest, extension] : extensions_) {
    for (const auto& [offset, chunk] : extension.chunks) bytes += chunk.size();
  }
  return bytes;
}

std::string JpegXmpReader::Xmp() const {
  std::string packet = standard_;
  const std::string digest = TakeNote(&packet);
  const auto found = digest.empty() ? extensions_.end() : extensions_.find(digest);
  if (found == extensions_.end() || !SameDigest(found->first, digest)) return standard_;
  // The chunks must tile the extension exactly.
  std::string whole;
  for (const auto& [offset, chunk] : found->second.chunks) {
    if (offset != whole.size()) return standard_;
    whole += chunk;
  }
  const std::string descriptions = whole.size() == found->second.length ? Descriptions(whole) : "";
  const size_t close = packet.rfind("</rdf:RDF>");
  if (descriptions.empty() || close == std::string::npos) return standard_;
  packet.insert(close, descriptions);
  return packet;
}

std::string Md5Hex(const std::string& bytes) {
  static constexpr uint32_t kShifts[64] = {
      7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
      14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
      4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
  // floor(|sin(i + 1)| * 2^32), as the algorithm defines them.
  static constexpr uint32_t kSines[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  std::string message = bytes;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(bits >> (8 * i)));
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
      words[i] = Le32(reinterpret_cast<const uint8_t*>(message.data()) + block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t sum = a + f + kSines[i] + words[g];
      a = d;
      d = c;
      c = b;
      b += (sum << kShifts[i]) | (sum >> (32 - kShifts[i]));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const uint32_t word : state) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(word >> (8 * i));
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
  }
  return hex;
}

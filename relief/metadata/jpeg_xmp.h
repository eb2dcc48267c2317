// XMP in a JPEG, where one APP1 marker holds at most 65504 bytes of it. A larger packet goes as
// XMP's own extension for JPEG does it: a standard packet whose xmpNote:HasExtendedXMP names the
// rest by its MD5 digest, and the rest (the whole x:xmpmeta) in chunks of markers of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The APP1 payloads, namespace name and all, that carry `xmp`: one while it fits, else the
// standard packet and the extension's chunks; none for a packet too large for one marker that
// holds no x:xmpmeta or rdf:RDF to move into the extension.
std::vector<std::string> JpegXmpMarkers(const std::string& xmp);

// Gathers a JPEG's XMP from its APP1 markers, in the file's order: the first standard packet,
// and the chunks of the extension it names.
class JpegXmpReader {
 public:
  // False when the marker holds neither kind of XMP.
  bool Take(const uint8_t* data, size_t size);
  // The standard packet, with the extension's descriptions moved into it when all its chunks
  // came; the packet as it is otherwise.
  std::string Xmp() const;
  // The bytes of XMP held so far: the standard packet's, and the chunks' of the extension it
  // names, or before it comes of the first few extensions met.
  size_t HeldBytes() const;

 private:
  struct Extension {
    uint32_t length = 0;
    std::map<uint32_t, std::string> chunks;  // by offset
  };
  bool standardSeen_ = false;
  std::string standard_;
  // The digest of the extension the standard packet names; empty when it names none.
  std::string namedDigest_;
  std::map<std::string, Extension> extensions_;  // by digest
};

// The MD5 digest of `bytes`, in 32 upper-case hex digits, as the extension names itself.
std::string Md5Hex(const std::string& bytes);

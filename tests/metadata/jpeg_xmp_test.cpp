// XMP too large for one JPEG marker: split into the standard packet and the extension's chunks,
// and joined back whole, in whatever order the chunks come.
#include "relief/metadata/jpeg_xmp.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A packet of `descriptionBytes` or more, its one long property last.
std::string PacketOf(size_t descriptionBytes) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
         "<dc:title>Tower</dc:title><dc:description>" +
         std::string(descriptionBytes, 'd') +
         "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

std::string ReadBack(const std::vector<std::string>& markers) {
  JpegXmpReader reader;
  for (const std::string& marker : markers) {
    EXPECT_TRUE(reader.Take(reinterpret_cast<const uint8_t*>(marker.data()), marker.size()));
  }
  return reader.Xmp();
}

TEST(JpegXmp, Md5OfKnownMessages) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
      // 56 bytes: the length no longer fits the first block.
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
      {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << c.message.size();
}

// The digest the standard packet (the first marker) names, and the extension the chunks hold.
std::string NamedDigest(const std::vector<std::string>& markers) {
  const size_t at = markers[0].find("HasExtendedXMP=\"");
  return at == std::string::npos ? "" : markers[0].substr(at + 16, 32);
}
std::string ExtensionOf(const std::vector<std::string>& markers) {
  std::string extension;
  for (size_t i = 1; i < markers.size(); ++i) extension += markers[i].substr(35 + 32 + 8);
  return extension;
}

TEST(JpegXmp, PacketsTooLargeForAMarkerGoIntoTheExtension) {
  const size_t fits = 65533 - 29 - PacketOf(0).size();
  const struct {
    size_t descriptionBytes;
    size_t markers;
  } cases[] = {{10, 1}, {fits, 1}, {fits + 1, 2}, {200000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptionBytes);
    const std::string xmp = PacketOf(c.descriptionBytes);
    std::vector<std::string> markers = JpegXmpMarkers(xmp);
    ASSERT_EQ(markers.size(), c.markers);
    for (const std::string& marker : markers) EXPECT_LE(marker.size(), 65533u);
    if (c.markers == 1) {
      EXPECT_TRUE(ReadBack(markers) == xmp);
      continue;
    }
    // The standard packet names the extension by the digest of what the chunks hold.
    EXPECT_EQ(NamedDigest(markers), Md5Hex(ExtensionOf(markers)));
    // Chunks in any order; the standard packet first, as readers take the first one.
    std::reverse(markers.begin() + 1, markers.end());
    const std::string joined = ReadBack(markers);
    EXPECT_EQ(joined.find("HasExtendedXMP"), std::string::npos);
    EXPECT_NE(joined.find("<dc:title>Tower</dc:title>"), std::string::npos);
    EXPECT_NE(joined.find(std::string(c.descriptionBytes, 'd') + "</dc:description>"),
              std::string::npos);
    EXPECT_LT(joined.size(), xmp.size() + 600);
  }
}

// Readers without the extension still find what fits in the standard packet: the largest
// properties leave it first, and only as many as must.
TEST(JpegXmp, TheStandardPacketKeepsEveryPropertyThatFits) {
  const std::string small =
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
      " xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmp:Rating='4' tiff:Orientation='1'>"
      "<dc:subject><rdf:Bag><rdf:li>tower</rdf:li></rdf:Bag></dc:subject></rdf:Description>";
  const auto packet = [&](size_t rights, size_t history, size_t description) {
    std::string xmp = PacketOf(description);
    xmp.insert(xmp.find("<dc:title>"), "<dc:rights>" + std::string(rights, 'r') + "</dc:rights>");
    xmp.insert(xmp.find("</rdf:RDF>"),
               "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'"
               " photoshop:History='" +
                   std::string(history, 'h') + "'/>" + small);
    // Padding, which goes before anything else.
    xmp.insert(xmp.find("<?xpacket end"), std::string(4000, ' '));
    return xmp;
  };
  const struct {
    size_t rights, history, description;
    bool rightsStay, historyStays;
  } cases[] = {
      {30000, 20000, 40000, true, true},
      {36000, 35000, 37000, false, true},
      {30000, 29000, 71000, true, true},
      {70000, 100, 100, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rights) + " " + std::to_string(c.description));
    const std::vector<std::string> markers =
        JpegXmpMarkers(packet(c.rights, c.history, c.description));
    ASSERT_GE(markers.size(), 2u);
    ASSERT_LE(markers[0].size(), 65533u);
    const std::string& standard = markers[0];
    EXPECT_NE(standard.find(small), std::string::npos);
    EXPECT_NE(standard.find("<dc:title>Tower</dc:title>"), std::string::npos);
    EXPECT_EQ(standard.find("<dc:rights>") != std::string::npos, c.rightsStay);
    EXPECT_EQ(standard.find("photoshop:History") != std::string::npos, c.historyStays);
    EXPECT_EQ(NamedDigest(markers), Md5Hex(ExtensionOf(markers)));
    const std::string joined = ReadBack(markers);
    for (const char* property : {"<dc:rights>", "photoshop:History='", "<dc:description>"}) {
      EXPECT_NE(joined.find(property), std::string::npos) << property;
    }
  }
  // A packet whose properties cannot be told apart goes whole into the extension.
  std::string unclosed = PacketOf(100000);
  unclosed.erase(unclosed.find("</dc:description>"), 17);
  const std::vector<std::string> markers = JpegXmpMarkers(unclosed);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].find("Tower"), std::string::npos);
  EXPECT_EQ(ExtensionOf(markers).find("<x:xmpmeta"), 0u);
}

// Other writers name the extension in an element of its own.
TEST(JpegXmp, ReadsANoteGivenAsAnElement) {
  const std::vector<std::string> markers = JpegXmpMarkers(PacketOf(100000));
  ASSERT_EQ(markers.size(), 3u);
  const size_t digestAt = markers[0].find("HasExtendedXMP=\"") + 16;
  std::vector<std::string> withElement = markers;
  withElement[0] =
      std::string("http://ns.adobe.com/xap/1.0/", 29) +
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
      "22-rdf-syntax-ns#'><rdf:Description rdf:about='' xmlns:xmpNote='http://ns.adobe.com/"
      "xmp/note/'><xmpNote:HasExtendedXMP>" +
      markers[0].substr(digestAt, 32) +
      "</xmpNote:HasExtendedXMP></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string joined = ReadBack(withElement);
  EXPECT_EQ(joined.find("HasExtendedXMP"), std::string::npos);
  EXPECT_NE(joined.find(std::string(100000, 'd')), std::string::npos);
}

TEST(JpegXmp, AnIncompleteOrForeignExtensionLeavesTheStandardPacket) {
  const std::vector<std::string> markers = JpegXmpMarkers(PacketOf(200000));
  ASSERT_EQ(markers.size(), 5u);
  const std::string standard = markers[0].substr(29);
  std::vector<std::string> missing = markers;
  missing.erase(missing.begin() + 2);
  std::vector<std::string> foreign = markers;
  foreign[3][35] = foreign[3][35] == 'A' ? 'B' : 'A';  // another digest
  std::vector<std::string> overlong = markers;
  overlong[4] += "x";
  for (const auto& damaged : {missing, foreign, overlong}) {
    EXPECT_TRUE(ReadBack(damaged) == standard);
  }
  // A chunk whose stated length does not hold it is not taken either.
  std::string cut = markers[1];
  cut.replace(35 + 32, 4, std::string("\0\0\0\1", 4));  // the extension's length: 1 byte
  JpegXmpReader reader;
  EXPECT_TRUE(reader.Take(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
  EXPECT_FALSE(reader.Take(reinterpret_cast<const uint8_t*>("Exif\0\0"), 6));
  EXPECT_EQ(reader.Xmp(), "");
}

// Thousands of chunks, each of a digest of its own, before and after the standard packet: what
// the reader holds stays near the one extension it wants, and that one still joins.
TEST(JpegXmp, ChunksOfOtherExtensionsAreNotHeld) {
  const std::vector<std::string> markers = JpegXmpMarkers(PacketOf(200000));
  size_t wanted = 0;
  for (const std::string& marker : markers) wanted += marker.size();
  const auto foreign = [](int number) {
    std::string marker("http://ns.adobe.com/xmp/extension/", 35);
    marker += Md5Hex(std::to_string(number));
    marker += std::string("\0\0\x03\xe8\0\0\0\0", 8);  // 1000 bytes, from offset 0
    return marker + std::string(1000, 'f');
  };
  std::vector<std::string> all;
  for (int number = 0; number < 1500; ++number) all.push_back(foreign(number));
  all.insert(all.end(), markers.begin(), markers.end());
  for (int number = 1500; number < 3000; ++number) all.push_back(foreign(number));
  JpegXmpReader reader;
  for (const std::string& marker : all) {
    ASSERT_TRUE(reader.Take(reinterpret_cast<const uint8_t*>(marker.data()), marker.size()));
  }
  EXPECT_LE(reader.HeldBytes(), wanted);
  EXPECT_NE(reader.Xmp().find(std::string(200000, 'd')), std::string::npos);
}

}  // namespace

/*
 * Carries four text chunks over into XMP and EXIF, driven by one table that pairs each keyword
 * with its property and tag. Both directions look up the text, skip fields the target already
 * states, and convert the rest to UTF-8. XMP gets one new description spliced into the packet, or
 * a packet of its own; EXIF is taken apart into entries and built again. When nothing is to be
 * added, the target is left untouched.
 */
#include "relief/metadata/png_text.h"

#include <algorithm>

#include "relief/metadata/ifd_toolkit.h"
#include "relief/metadata/xmp_properties.h"

namespace {

constexpr char kDublinCore[] = "http://purl.org/dc/elements/1.1/";
constexpr uint16_t kAsciiType = 2;

struct Field {
  const char* keyword;
  const char* xmpName;  // dc's
  bool ordered;         // an rdf:Seq (people) rather than an rdf:Alt of languages
  uint16_t exifTag;     // 0 for none
};
// Title has no EXIF tag of its own here; it reaches EXIF only in place of a missing description.
constexpr Field kFields[] = {
    {"Title", "title", false, 0},
    {"Author", "creator", true, 0x013b},
    {"Description", "description", false, 0x010e},
    {"Copyright", "rights", false, 0x8298},
};
constexpr uint16_t kImageDescriptionTag = 0x010e;

// Keywords match exactly, case included, and an empty text is passed over for a later one with the
// same keyword. The result points into `texts`, so it is good only while that vector stays
// unchanged.
const PictureText* Find(const std::vector<PictureText>& texts, const char* keyword) {
  for (const PictureText& text : texts) {
    if (text.keyword == keyword && !text.text.empty()) return &text;
  }
  return nullptr;
}

// `text` as UTF-8, from Latin-1 unless it is UTF-8 already.
std::string Utf8(const PictureText& text) {
  if (text.utf8) return text.text;
  std::string utf8;
  for (const char c : text.text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // A Latin-1 byte is its own code point, and from 0x80 up it takes two bytes: 0xe9 becomes
      // 0xc3 0xa9.
      utf8 += static_cast<char>(0xc0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return utf8;
}

// Goes character by character over the source, so the ampersands it writes are not escaped again.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void IntoXmp(const std::vector<PictureText>& texts, std::string* xmp) {
  const std::vector<XmpProperty> stated = XmpProperties(*xmp);
  std::string properties;
  for (const Field& field : kFields) {
    const PictureText* text = Find(texts, field.keyword);
    // Compares the namespace, not the prefix, so a packet that binds another prefix to Dublin Core
    // still counts as stating the field.
    const bool set = std::any_of(stated.begin(), stated.end(), [&field](const XmpProperty& p) {
      return p.namespaceUri == kDublinCore && p.localName == field.xmpName;
    });
    if (!text || set) continue;
    const std::string item = field.ordered ? "<rdf:li>" : "<rdf:li xml:lang=\"x-default\">";
    const char* list = field.ordered ? "rdf:Seq" : "rdf:Alt";
    properties += std::string("<dc:") + field.xmpName + "><" + list + ">" + item +
                  Escaped(Utf8(*text)) + "</rdf:li></" + list + "></dc:" + field.xmpName + ">";
  }
  if (properties.empty()) return;
  // Declares `dc` itself, so it holds whatever prefixes the packet around it declares.
  const std::string description = "<rdf:Description rdf:about=\"\" xmlns:dc=\"" +
                                  std::string(kDublinCore) + "\">" + properties +
                                  "</rdf:Description>";
  if (xmp->empty()) {
    *xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
        description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return;
  }
  // Just before the last closing tag the new description becomes a sibling of those already there.
  // A packet without that exact tag stays as it is.
  const size_t close = xmp->rfind("</rdf:RDF>");
  if (close != std::string::npos) xmp->insert(close, description);
}

void IntoExif(const std::vector<PictureText>& texts, std::vector<uint8_t>* exif) {
  std::vector<IfdEntry> first = ExifIfdEntries(*exif, 0);
  bool added = false;
  for (const Field& field : kFields) {
    const PictureText* text = Find(texts, field.keyword);
    // This runs before the test for a present tag, so a title does not replace a description the
    // EXIF already has.
    if (field.exifTag == kImageDescriptionTag && !text) text = Find(texts, "Title");
    const bool set = std::any_of(first.begin(), first.end(),
                                 [&field](const IfdEntry& e) { return e.tag == field.exifTag; });
    if (field.exifTag == 0 || !text || set) continue;
    // UTF-8, as EXIF's readers take its text today.
    const std::string utf8 = Utf8(*text);
    std::vector<uint8_t> value(utf8.begin(), utf8.end());
    // ASCII values end in a NUL, which their count includes: a text of 4 bytes is stored with a
    // count of 5.
    value.push_back(0);
    // The size is taken before the entry is built, and `std::move` moves nothing until then, so
    // the count is that of the full value.
    first.emplace_back(field.exifTag, kAsciiType, static_cast<uint32_t>(value.size()),
                       std::move(value));
    added = true;
  }
  if (!added) return;
  // TIFF wants an IFD's entries in ascending tag order, while the table yields 0x013b before
  // 0x010e.
  std::sort(first.begin(), first.end(),
            [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
  // Entries cannot be added in place: the block is laid out anew, maker note and all.
  *exif = BuildExif(std::move(first), ExifIfdEntries(*exif, kExifIfdTag),
                    ExifIfdEntries(*exif, kGpsIfdTag), !exif->empty() && ExifBigEndian(*exif));
}

}  // namespace

void TextsIntoXmpAndExif(const std::vector<PictureText>& texts, std::string* xmp,
                         std::vector<uint8_t>* exif) {
  IntoXmp(texts, xmp);
  IntoExif(texts, exif);
}

/*
 * Finds a packet's properties by scanning its tags forward, without building a tree. The scanner
 * yields one tag at a time, a walk over it counts depth to tell descriptions and their direct
 * children from deeper elements, and each property is recorded with its byte range in the text.
 * Removal erases those ranges, so they must be used on the same text they were read from, before
 * it changes.
 */
#include "relief/metadata/xmp_properties.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The value is the raw text between the quotes, with its entities not decoded.
struct XmlAttribute {
  size_t begin = 0;  // its leading space
  size_t end = 0;    // past its closing quote
  std::string name;
  std::string value;
};

struct XmlTag {
  size_t begin = 0;
  size_t end = 0;  // past its '>'
  std::string name;
  bool closing = false;
  bool empty = false;  // <name/>
  std::vector<XmlAttribute> attributes;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `at` must not lie past the end of the text, or `compare` throws; a text too short for the prefix
// simply does not match.
bool StartsAt(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// Returns `at` itself when no name stands there, which callers see as an empty name.
size_t NameEnd(const std::string& text, size_t at) {
  while (at < text.size() && !IsSpace(text[at]) && text[at] != '>' && text[at] != '/' &&
         text[at] != '=') {
    ++at;
  }
  return at;
}

// The next element tag at or after `from`, past processing instructions, comments, CDATA and
// declarations; false at the end of the text or where a tag is broken.
bool NextTag(const std::string& text, size_t from, XmlTag* tag) {
  // The order matters: "<!" also begins comments and CDATA, so it comes last. Tried first, it
  // would end a comment at the first '>' inside it.
  static constexpr std::pair<const char*, const char*> kSkipped[] = {
      {"<?", "?>"}, {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<!", ">"}};
  for (size_t at = text.find('<', from); at != std::string::npos; at = text.find('<', at)) {
    bool skipped = false;
    for (const auto& [open, close] : kSkipped) {
      if (!StartsAt(text, at, open)) continue;
      const size_t end = text.find(close, at + std::strlen(open));
      if (end == std::string::npos) return false;
      // The loop's own search goes on from here, so a '<' inside the skipped part is not taken for
      // a tag.
      at = end + std::strlen(close);
      skipped = true;
      break;
    }
    if (skipped) continue;
    *tag = XmlTag();
    tag->begin = at++;
    tag->closing = at < text.size() && text[at] == '/';
    if (tag->closing) ++at;
    size_t end = NameEnd(text, at);
    tag->name = text.substr(at, end - at);
    at = end;
    while (true) {
      // An attribute's range starts at the white space before it, so erasing `b` from <a b="1"
      // c="2"> leaves <a c="2">.
      const size_t space = at;
      while (at < text.size() && IsSpace(text[at])) ++at;
      if (at >= text.size() || tag->name.empty()) return false;
      if (text[at] == '>' || StartsAt(text, at, "/>")) {
        tag->empty = text[at] == '/';
        tag->end = at + (tag->empty ? 2 : 1);
        return true;
      }
      XmlAttribute attribute;
      attribute.begin = space;
      end = NameEnd(text, at);
      attribute.name = text.substr(at, end - at);
      at = end;
      while (at < text.size() && IsSpace(text[at])) ++at;
      if (attribute.name.empty() || at >= text.size() || text[at] != '=') return false;
      ++at;
      while (at < text.size() && IsSpace(text[at])) ++at;
      const char quote = at < text.size() ? text[at] : '\0';
      // Only the quote that opened the value closes it, so the other kind, and a '>', may stand
      // inside.
      const size_t close =
          quote == '"' || quote == '\'' ? text.find(quote, at + 1) : std::string::npos;
      if (close == std::string::npos) return false;
      attribute.value = text.substr(at + 1, close - at - 1);
      // Scanning goes on right behind the closing quote, and the next attribute's range begins
      // there.
      attribute.end = at = close + 1;
      tag->attributes.push_back(std::move(attribute));
    }
  }
  return false;
}

bool IsNamespaceDeclaration(const std::string& name) {
  return name.rfind("xmlns:", 0) == 0 || name == "xmlns";
}

// Calls `visit(description)` for every rdf:Description start tag directly inside rdf:RDF, and
// `child(description, first, last)` for each element inside it, its start and end tags.
template <typename Visit, typename Child>
bool WalkDescriptions(const std::string& xmp, Visit visit, Child child) {
  XmlTag tag;
  size_t depth = 0;
  // The depth at which rdf:RDF's direct children open. With x:xmpmeta around it, rdf:RDF opens at
  // depth 1 and this becomes 2; descriptions open at 2 and their properties at 3.
  size_t rdfDepth = 0;  // 0 outside rdf:RDF
  size_t childStart = 0;
  XmlTag description;
  for (size_t at = 0; NextTag(xmp, at, &tag); at = tag.end) {
    if (tag.closing) {
      // A closing tag with nothing open means the nesting is broken. Depth alone is checked; the
      // names of the two tags are not compared.
      if (depth == 0) return false;
      --depth;
      // `depth` is already lowered, so it equals the depth at which the closed element opened.
      // Deeper elements, such as list items, do not match and stay part of their property.
      if (rdfDepth != 0 && depth == rdfDepth + 1) child(description, childStart, tag.end);
      if (depth < rdfDepth) rdfDepth = 0;
      continue;
    }
    if (rdfDepth == 0 && tag.name == "rdf:RDF") rdfDepth = depth + 1;
    if (rdfDepth != 0 && depth == rdfDepth && tag.name == "rdf:Description") {
      description = tag;
      visit(description);
    } else if (rdfDepth != 0 && depth == rdfDepth + 1) {
      // Set for direct children only, so the tags nested in a property do not move its start.
      childStart = tag.begin;
      // No closing tag will follow, so an empty element is reported at once.
      if (tag.empty) child(description, childStart, tag.end);
    }
    if (!tag.empty) ++depth;
  }
  // Elements still open mean the text ended early or the scanner met a broken tag inside them.
  return depth == 0;
}

// Each prefix the packet declares anywhere, bound to the first namespace it names: XMP's
// writers bind a prefix to one namespace throughout.
std::map<std::string, std::string> Namespaces(const std::string& xmp) {
  std::map<std::string, std::string> namespaces;
  XmlTag tag;
  for (size_t at = 0; NextTag(xmp, at, &tag); at = tag.end) {
    for (const XmlAttribute& attribute : tag.attributes) {
      if (attribute.name.rfind("xmlns:", 0) == 0) {
        namespaces.emplace(attribute.name.substr(6), attribute.value);
      }
    }
  }
  return namespaces;
}

}  // namespace

std::vector<XmpProperty> XmpProperties(const std::string& xmp) {
  // Gathered from the whole packet before the walk, because `add` looks prefixes up while the walk
  // runs. `emplace` keeps the first namespace given to a prefix.
  std::map<std::string, std::string> namespaces;
  XmlTag tag;
  for (size_t at = 0; NextTag(xmp, at, &tag); at = tag.end) {
    for (const XmlAttribute& attribute : tag.attributes) {
      if (attribute.name.rfind("xmlns:", 0) == 0)
        namespaces.emplace(attribute.name.substr(6), attribute.value);
    }
  }
  std::vector<XmpProperty> properties;
  const auto add = [&](std::string name, size_t begin, size_t end, bool attribute) {
    XmpProperty property;
    const size_t colon = name.find(':');
    // "dc:title" is looked up as "dc" and keeps "title" as its local name. When the prefix is not
    // found the property is still listed, without a namespace set.
    const auto bound = namespaces.find(name.substr(0, colon == std::string::npos ? 0 : colon));
    if (bound != namespaces.end()) property.namespaceUri = bound->second;
    property.localName = colon == std::string::npos ? name : name.substr(colon + 1);
    // Moved only after the local name has been copied out of it.
    property.name = std::move(name);
    property.begin = begin;
    property.end = end;
    property.attribute = attribute;
    properties.push_back(std::move(property));
  };
  const bool whole = WalkDescriptions(
      xmp,
      [&](const XmlTag& description) {
        for (const XmlAttribute& attribute : description.attributes) {
          // Declarations and RDF's own attributes, such as rdf:about, are syntax and not
          // properties.
          if (IsNamespaceDeclaration(attribute.name) || attribute.name.rfind("rdf:", 0) == 0) {
            continue;
          }
          add(attribute.name, attribute.begin, attribute.end, true);
        }
      },
      [&](const XmlTag&, size_t begin, size_t end) {
        // `begin` is at the '<'. For <dc:title> at 100 the name runs from 101 to 109, which is 8
        // characters.
        add(xmp.substr(begin + 1, NameEnd(xmp, begin + 1) - begin - 1), begin, end, false);
      });
  // All or nothing: what was collected before the nesting broke is dropped, so no caller edits by
  // places in a damaged packet.
  if (!whole) return {};
  std::sort(properties.begin(), properties.end(),
            [](const XmpProperty& a, const XmpProperty& b) { return a.begin < b.begin; });
  return properties;
}

std::string XmpNamespaceDeclarations(const std::string& xmp) {
  std::string declarations;
  for (const auto& [prefix, uri] : Namespaces(xmp)) {
    // Each declaration brings its own leading space, so the result can follow a tag's name
    // directly. The URI goes out as it was read, entities included.
    if (prefix != "x" && prefix != "rdf") declarations += " xmlns:" + prefix + "=\"" + uri + "\"";
  }
  return declarations;
}

// The properties must come from this same text and must not overlap. Both strings and list are
// copies, so the caller's stay as they were.
std::string XmpWithout(std::string xmp, std::vector<XmpProperty> properties) {
  // From the last, so that the earlier ones' places still hold.
  std::sort(properties.begin(), properties.end(),
            [](const XmpProperty& a, const XmpProperty& b) { return a.begin > b.begin; });
  for (const XmpProperty& property : properties) xmp.erase(property.begin, property.Size());
  return xmp;
}

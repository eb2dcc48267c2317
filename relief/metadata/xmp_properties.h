// The top-level properties of an XMP packet, found in its RDF/XML text so that single ones can be
// left out or moved without parsing the rest: the packet stays as its writer laid it out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct XmpProperty {
  // As written ("dc:title"), and the namespace its prefix is bound to in the packet.
  std::string name;
  std::string namespaceUri;
  std::string localName;
  // The text [begin, end) that holds it: an attribute of its rdf:Description (with the space
  // before it), or a whole element inside one.
  size_t begin = 0;
  size_t end = 0;
  bool attribute = false;

  size_t Size() const { return end - begin; }
};

// The properties of every rdf:Description directly inside the packet's rdf:RDF, in text order;
// none when the packet is no RDF/XML this code can follow.
std::vector<XmpProperty> XmpProperties(const std::string& xmp);

// The packet's namespace declarations (` xmlns:p="uri"`, each with its space), one for each
// prefix, the first it is bound to; x and rdf, which every packet's wrapper declares, aside.
std::string XmpNamespaceDeclarations(const std::string& xmp);

// `xmp` with the text of `properties` (taken from XmpProperties of this same text) removed.
std::string XmpWithout(std::string xmp, std::vector<XmpProperty> properties);

// The read-only XML document (see xmldom.h) on libxml2's tree parser.
#include "platform/xml/xmldom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace {

// Parses XML bytes into a libxml2 tree and lets callers walk its elements and read names and text
// as UTF-16. The public handles are libxml2's own pointers under another type, so nothing is
// wrapped or allocated per node. Each node handle belongs to its document and dangles once
// PlatXml_Free has run. The walking and reading functions accept a null node, so lookups can be
// chained without checks between them.
const xmlNode* XmlDom_Node(const PlatXmlNode* node) { return reinterpret_cast<const xmlNode*>(node); }
const PlatXmlNode* XmlDom_Handle(const xmlNode* node) { return reinterpret_cast<const PlatXmlNode*>(node); }

// Tests the node it is given before moving on, so callers pass the first child or the next
// sibling, not the current element.
const xmlNode* XmlDom_Element(const xmlNode* n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

char16_t XmlDom_Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

PlatXmlDoc* PlatXml_Parse(const void* bytes, size_t size) {
  // xmlReadMemory takes its length as an int, so a larger size must be refused before the cast.
  if (!bytes || size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
  // No entity expansion, no external DTD, no network: only what the bytes say.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;
  // UTF-16 without a byte-order mark or declaration is told by its zero bytes.
  const auto* b = static_cast<const unsigned char*>(bytes);
  const char* encoding = nullptr;
  const bool bom = size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
  // The bytes 3C 00 ("<" in UTF-16LE) select this; otherwise the encoding stays null and libxml2
  // detects it.
  if (!bom && size >= 2 && b[0] != 0 && b[1] == 0) encoding = "UTF-16LE";
  if (!bom && size >= 2 && b[0] == 0 && b[1] != 0) encoding = "UTF-16BE";
  xmlDoc* doc = xmlReadMemory(static_cast<const char*>(bytes), static_cast<int>(size), nullptr, encoding, options);
  return reinterpret_cast<PlatXmlDoc*>(doc);
}

void PlatXml_Free(PlatXmlDoc* doc) {
  if (doc) xmlFreeDoc(reinterpret_cast<xmlDoc*>(doc));
}

const PlatXmlNode* PlatXml_Root(const PlatXmlDoc* doc) {
  return doc ? XmlDom_Handle(xmlDocGetRootElement(reinterpret_cast<const xmlDoc*>(doc))) : nullptr;
}

const PlatXmlNode* PlatXml_FirstChild(const PlatXmlNode* node) {
  return node ? XmlDom_Handle(XmlDom_Element(XmlDom_Node(node)->children)) : nullptr;
}

const PlatXmlNode* PlatXml_Next(const PlatXmlNode* node) {
  return node ? XmlDom_Handle(XmlDom_Element(XmlDom_Node(node)->next)) : nullptr;
}

BOOL PlatXml_NameIs(const PlatXmlNode* node, LPCWSTR name) {
  if (!node || !name) return FALSE;
  const xmlNode* n = XmlDom_Node(node);
  // libxml2 keeps a declared namespace prefix apart from the name, so <a:b> matches "b".
  const std::u16string own = Plat_FromUtf8(reinterpret_cast<const char*>(n->name));
  size_t i = 0;
  for (; name[i] && i < own.size(); ++i)
    if (XmlDom_Lower(name[i]) != XmlDom_Lower(own[i])) return FALSE;
  // Both names must end together: "ab" against "abc" stops at i = 2 and fails.
  return !name[i] && i == own.size();
}

const PlatXmlNode* PlatXml_Child(const PlatXmlNode* node, LPCWSTR name) {
  for (const PlatXmlNode* c = PlatXml_FirstChild(node); c; c = PlatXml_Next(c))
    if (PlatXml_NameIs(c, name)) return c;
  return nullptr;
}

namespace {

// Needs capacity of at least 1, which both callers check. With capacity 4, six characters are cut
// to three plus the terminator, and 3 is returned.
int XmlDom_Copy(const xmlChar* content, LPWSTR out, int capacity) {
  const std::u16string text = Plat_FromUtf8(reinterpret_cast<const char*>(content));
  const int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(capacity - 1)));
  for (int i = 0; i < n; ++i) out[i] = text[static_cast<size_t>(i)];
  out[n] = 0;
  return n;
}

}  // namespace

int PlatXml_FirstText(const PlatXmlNode* node, LPWSTR out, int capacity) {
  if (out && capacity > 0) out[0] = 0;
  if (!node) return -1;
  for (const xmlNode* c = XmlDom_Node(node)->children; c; c = c->next) {
    if (c->type != XML_TEXT_NODE) continue;
    // Without a buffer, 0 still tells the caller that a text child exists, unlike -1.
    if (!out || capacity <= 0) return 0;
    return c->content ? XmlDom_Copy(c->content, out, capacity) : 0;
  }
  return -1;
}

int PlatXml_Text(const PlatXmlNode* node, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (!node) return 0;
  // libxml2 allocates this string for the caller, so it must be released with xmlFree after the
  // copy.
  xmlChar* content = xmlNodeGetContent(XmlDom_Node(node));
  if (!content) return 0;
  const int n = XmlDom_Copy(content, out, capacity);
  xmlFree(content);
  return n;
}

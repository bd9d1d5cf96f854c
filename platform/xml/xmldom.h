// A read-only XML document over libxml2, in the spirit of a DOM: parsed
// from bytes in UTF-8 or UTF-16 (little- or big-endian, with or without a
// byte-order mark), walked element by element, names and text read as
// UTF-16. Entities are not expanded and nothing outside the bytes is
// fetched, so a hostile file cannot reach other files or the network.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct PlatXmlDoc;
struct PlatXmlNode;

// Null when the bytes are not well-formed XML.
PLATAPI PlatXmlDoc* PlatXml_Parse(const void* bytes, size_t size);
PLATAPI void PlatXml_Free(PlatXmlDoc* doc);
// The document's root element.
PLATAPI const PlatXmlNode* PlatXml_Root(const PlatXmlDoc* doc);
// Element children only: text, comments and processing instructions are skipped.
PLATAPI const PlatXmlNode* PlatXml_FirstChild(const PlatXmlNode* node);
PLATAPI const PlatXmlNode* PlatXml_Next(const PlatXmlNode* node);
// The first element child whose name equals `name` without regard to ASCII case.
PLATAPI const PlatXmlNode* PlatXml_Child(const PlatXmlNode* node, LPCWSTR name);
PLATAPI BOOL PlatXml_NameIs(const PlatXmlNode* node, LPCWSTR name);
// The element's text (all its text, entities and character references
// resolved), cut to capacity - 1 characters and terminated; its length.
PLATAPI int PlatXml_Text(const PlatXmlNode* node, LPWSTR out, int capacity);
// The value of the element's first text child alone (a DOM's first "#text"
// node: not CDATA, not an entity reference, not a nested element's text),
// cut and terminated as PlatXml_Text; -1 with an empty text when the
// element has no text child.
PLATAPI int PlatXml_FirstText(const PlatXmlNode* node, LPWSTR out, int capacity);

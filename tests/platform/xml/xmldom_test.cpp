// The XML document's text of an element: all of it, or its own first text
// alone (not CDATA, not a nested element's, not an entity reference).
#include <gtest/gtest.h>

#include <string>

#include "platform/xml/xmldom.h"

namespace {

TEST(XmlDom, AnElementsOwnTextByTable) {
  struct Row {
    const char* xml;
    int length;  // of the first text; -1: none
    const char16_t* first;
    const char16_t* all;
  };
  const Row rows[] = {
      {"<r>64</r>", 2, u"64", u"64"},
      {"<r>6<!-- c -->4</r>", 1, u"6", u"64"},
      {"<r><v>5</v></r>", -1, u"", u"5"},
      {"<r><![CDATA[9]]></r>", -1, u"", u"9"},
      {"<r><v>5</v>7</r>", 1, u"7", u"57"},
      {"<!DOCTYPE r [<!ENTITY n \"555\">]><r>&n;</r>", -1, u"", u"555"},
      {"<r/>", -1, u"", u""},
      {"<r>caf\xC3\xA9</r>", 4, u"caf\u00E9", u"caf\u00E9"},
  };
  for (const Row& r : rows) {
    const std::string bytes = r.xml;
    PlatXmlDoc* doc = PlatXml_Parse(bytes.data(), bytes.size());
    ASSERT_NE(doc, nullptr) << r.xml;
    WCHAR text[16] = {u'x'};
    EXPECT_EQ(PlatXml_FirstText(PlatXml_Root(doc), text, 16), r.length) << r.xml;
    EXPECT_EQ(std::u16string(text), r.first) << r.xml;
    EXPECT_EQ(PlatXml_Text(PlatXml_Root(doc), text, 16), static_cast<int>(std::u16string(r.all).size())) << r.xml;
    EXPECT_EQ(std::u16string(text), r.all) << r.xml;
    PlatXml_Free(doc);
  }
  // Cut to the room given, and nothing without a node.
  const std::string long_text = "<r>0123456789</r>";
  PlatXmlDoc* doc = PlatXml_Parse(long_text.data(), long_text.size());
  WCHAR text[4];
  EXPECT_EQ(PlatXml_FirstText(PlatXml_Root(doc), text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"012");
  EXPECT_EQ(PlatXml_FirstText(nullptr, text, 4), -1);
  EXPECT_EQ(text[0], 0);
  PlatXml_Free(doc);
}

}  // namespace

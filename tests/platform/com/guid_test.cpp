/*
 * Checks the text form of GUIDs in both directions, the refusal of malformed text, and the version
 * and variant bits of newly created ids.
 */
#include <gtest/gtest.h>

#include "platform/com/guid.h"

namespace {

TEST(Guid, FormatsAndParsesRegistryForm) {
  const GUID g = {0xEA1C076D, 0xEFA3, 0x4C78, {0x90, 0x57, 0x7F, 0x79, 0xEE, 0x25, 0x2A, 0xAE}};
  WCHAR text[CHARS_IN_GUID];
  // The count includes the terminator: 38 characters plus one. A buffer of 38 is therefore too
  // small, and the call returns 0.
  ASSERT_EQ(StringFromGUID2(g, text, CHARS_IN_GUID), 39);
  EXPECT_EQ(std::u16string(text), u"{EA1C076D-EFA3-4C78-9057-7F79EE252AAE}");
  GUID back{};
  ASSERT_EQ(CLSIDFromString(u"{ea1c076d-efa3-4c78-9057-7f79ee252aae}", &back), S_OK);
  EXPECT_EQ(back, g);
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

TEST(Guid, RejectsMalformedText) {
  GUID g;
  // The bad forms include missing braces, a digit too few, an extra character, a wrong separator
  // and a non-hex digit.
  for (const char16_t* bad : {u"EA1C076D-EFA3-4C78-9057-7F79EE252AAE", u"{EA1C076D-EFA3-4C78-9057-7F79EE252AA}",
                              u"{EA1C076D-EFA3-4C78-9057-7F79EE252AAEX}", u"{EA1C076D_EFA3-4C78-9057-7F79EE252AAE}",
                              u"{GA1C076D-EFA3-4C78-9057-7F79EE252AAE}", u""})
    EXPECT_EQ(CLSIDFromString(bad, &g), E_INVALIDARG);
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // The version is the top four bits of Data3; the variant is the top two bits of Data4[0], which
  // must be binary 10.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

}  // namespace

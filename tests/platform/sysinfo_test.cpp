// The operating system's own name, as the computer report shows it.
#include <gtest/gtest.h>

#include <string>

#include "platform/sysinfo.h"
#include "platform/unicode.h"

namespace {

// When both are present, PRETTY_NAME wins over NAME and VERSION even though it comes last. Without
// it, NAME and VERSION are joined by one space. NAME alone stands as it is, and text with none of
// them gives "Linux".
TEST(PlatOsDescription, TheNameComesFromOsRelease) {
  struct Case {
    const char* text;
    std::u16string name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       u"Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION='39 (Workstation Edition)'\n", u"Fedora 39 (Workstation Edition)"},
      {"NAME=Alpine\n", u"Alpine"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", u"Say \"hi\" OS"},
      {"# nothing but a comment\n", u"Linux"},
      {"", u"Linux"},
  };
  for (const Case& c : cases) {
    // Starts with a stray 'x', so a call that wrote nothing would fail the comparison.
    WCHAR name[64] = {u'x'};
    Plat_OsNameFromRelease(c.text, name, 64);
    EXPECT_EQ(std::u16string(name), c.name) << c.text;
  }
  // Seven units hold six characters and the terminator, so "Debian GNU/Linux 12" is cut to
  // "Debian".
  WCHAR small[7];
  Plat_OsNameFromRelease("PRETTY_NAME=Debian GNU/Linux 12", small, 7);
  EXPECT_EQ(std::u16string(small), u"Debian") << "cut to the buffer";
}

TEST(PlatOsDescription, TheMachineNamesItselfAndInjectedFactsMayNot) {
  WCHAR name[128] = {}, version[128] = {};
  ASSERT_TRUE(Plat_GetOsDescription(name, 128, version, 128));
  EXPECT_NE(name[0], 0);
  EXPECT_EQ(std::u16string(version).rfind(u"Linux ", 0), 0u) << Plat_ToUtf8(version);
  EXPECT_EQ(std::u16string(name).find(u"Windows"), std::u16string::npos);

  PLAT_SYSTEM_FACTS facts{};
  // Only a version number is injected at first: with both names empty the call must fail.
  facts.majorVersion = 5;
  Plat_SetSystemFactsForTest(&facts);
  EXPECT_FALSE(Plat_GetOsDescription(name, 128, version, 128));
  lstrcpynW(facts.osName, u"Test OS 1", 128);
  lstrcpynW(facts.osVersion, u"Linux 9.9", 128);
  Plat_SetSystemFactsForTest(&facts);
  EXPECT_TRUE(Plat_GetOsDescription(name, 128, version, 128));
  EXPECT_EQ(std::u16string(name), u"Test OS 1");
  EXPECT_EQ(std::u16string(version), u"Linux 9.9");
  // The injected facts are local to this test, so they are withdrawn before it ends.
  Plat_SetSystemFactsForTest(nullptr);
}

}  // namespace

/*
 * Checks how a version record is turned into a system name and into yes-or-no answers about kinds
 * of system. Os builds records for made-up systems, so KvOs_Name and KvOs_VersionOK can be tested
 * without depending on the machine. The last test goes through KvGetOS, KvIsWin95 and
 * KvOSVersionOK, which take no record and describe the running system.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/startup/osversion.h"

namespace {

OSVERSIONINFOW Os(DWORD platform, DWORD major, DWORD minor, const char16_t* csd = u"") {
  OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof os;
  os.dwPlatformId = platform;
  os.dwMajorVersion = major;
  os.dwMinorVersion = minor;
  std::u16string s(csd);
  // No terminator is copied; the zeroed structure supplies it, so csd must be shorter than the
  // szCSDVersion array.
  for (size_t i = 0; i < s.size(); ++i) os.szCSDVersion[i] = s[i];
  return os;
}

constexpr DWORD W9X = VER_PLATFORM_WIN32_WINDOWS, NT = VER_PLATFORM_WIN32_NT;

// The service pack text matters only for 4.10, where an A between blanks means the second edition
// and a B does not. NT versions above 5.1 keep the name of 5.1.
TEST(KvOsName, NamesByPlatformAndVersion) {
  struct {
    OSVERSIONINFOW os;
    const char16_t* name;
    BOOL known;
  } cases[] = {
      {Os(W9X, 3, 95), u"Windows 95", TRUE},
      {Os(W9X, 4, 0), u"Windows 95", TRUE},
      {Os(W9X, 4, 10, u" A "), u"Windows 98 SE", TRUE},
      {Os(W9X, 4, 10, u""), u"Windows 98", TRUE},
      {Os(W9X, 4, 10, u"B"), u"Windows 98", TRUE},
      {Os(W9X, 4, 90), u"Windows Me", TRUE},
      {Os(W9X, 5, 0), u"(none)", TRUE},
      {Os(NT, 4, 0), u"Windows NT", TRUE},
      {Os(NT, 5, 0), u"Windows 2000", TRUE},
      {Os(NT, 5, 1), u"Windows XP", TRUE},
      {Os(NT, 6, 1), u"Windows XP", TRUE},
      {Os(0, 3, 1), u"Unknown", FALSE},
  };
  for (auto& c : cases) {
    // Preset so that a call which writes no name shows up: version 5.0 of the 9x line returns TRUE
    // but leaves this text standing.
    WCHAR buf[32] = u"(none)";
    EXPECT_EQ(KvOs_Name(c.os, buf, 32), c.known) << std::string(c.name, c.name + 3);
    EXPECT_EQ(std::u16string(buf), c.name);
  }
  // Five characters hold four letters and the terminator. With size 0 the buffer is not touched,
  // so the earlier text remains.
  WCHAR small[5] = u"xxxx";
  KvOs_Name(Os(NT, 5, 1), small, 5);
  EXPECT_EQ(std::u16string(small), u"Wind");
  KvOs_Name(Os(NT, 5, 1), small, 0);
  EXPECT_EQ(std::u16string(small), u"Wind");
}

TEST(KvOsVersionOK, KindsByPlatformVersionAndServicePack) {
  OSVERSIONINFOW xp = Os(NT, 5, 1, u"Service Pack 2"), w2k = Os(NT, 5, 0, u"Service Pack 4");
  OSVERSIONINFOW nt4 = Os(NT, 4, 0, u"Service Pack 6");
  OSVERSIONINFOW w98 = Os(W9X, 4, 10), w98sp = Os(W9X, 4, 1, u"Service Pack 1"), w95 = Os(W9X, 4, 0);
  EXPECT_TRUE(KvOs_VersionOK(xp, KVOS_WINXP));
  EXPECT_TRUE(KvOs_VersionOK(Os(NT, 5, 1), KVOS_WINXP));
  EXPECT_FALSE(KvOs_VersionOK(w2k, KVOS_WINXP));
  // Within a platform a kind is a lower limit: 5.1 also passes for 2000, and 4.0 passes for NT4
  // but not for 2000.
  EXPECT_TRUE(KvOs_VersionOK(xp, KVOS_WIN2000));
  EXPECT_TRUE(KvOs_VersionOK(nt4, KVOS_NT4));
  EXPECT_FALSE(KvOs_VersionOK(nt4, KVOS_WIN2000));
  // An NT system fails each 9x kind whatever its version number, and 17, which is no kind at all,
  // fails as well.
  for (int kind : {KVOS_WIN95, KVOS_WIN98, KVOS_WIN98_SP, KVOS_ANY9X, 17}) EXPECT_FALSE(KvOs_VersionOK(xp, kind));
  for (int kind : {KVOS_NT4, KVOS_WIN2000, KVOS_WINXP}) EXPECT_FALSE(KvOs_VersionOK(w98, kind));
  EXPECT_TRUE(KvOs_VersionOK(w95, KVOS_WIN95));
  EXPECT_FALSE(KvOs_VersionOK(w95, KVOS_WIN98));
  EXPECT_TRUE(KvOs_VersionOK(w98, KVOS_WIN98));
  EXPECT_TRUE(KvOs_VersionOK(w98, KVOS_WIN98_SP));  // minor 10 is above 1
  // At minor version 1 the service pack text decides: without it the answer is no, with "Service
  // Pack 1" it is yes.
  EXPECT_FALSE(KvOs_VersionOK(Os(W9X, 4, 1), KVOS_WIN98_SP));
  EXPECT_TRUE(KvOs_VersionOK(w98sp, KVOS_WIN98_SP));
  EXPECT_TRUE(KvOs_VersionOK(w95, KVOS_ANY9X));
}

TEST(KvOs, RunningSystemIsXp) {
  WCHAR buf[32];
  EXPECT_TRUE(KvGetOS(buf, 32));
  EXPECT_EQ(std::u16string(buf), u"Windows XP");
  EXPECT_FALSE(KvIsWin95());
  EXPECT_TRUE(KvOSVersionOK(KVOS_WINXP));
  EXPECT_FALSE(KvOSVersionOK(KVOS_ANY9X));
}

}  // namespace

/*
 * Exercises numeric, binary and string settings stored through metric handles, then the registry
 * helpers for GUID text, key trees and machine settings. Each test runs against a registry kept in
 * its own temporary folder. Values are written through a handle and read back either through the
 * same interface or directly from the registry, so both the data and its place are checked.
 * Several steps depend on what earlier lines of the same test stored or deleted, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/settings/reghelpers.h"

namespace {

using S = std::u16string;

// GoogleTest builds a new fixture object for each test, so dir_ is a fresh folder each time.
// TearDown runs before dir_ is destroyed, so the registry lets go of the folder while it still
// exists.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override { Plat_RegistrySetFolder(dir_.path().c_str()); }
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }
  // Accepts a value of whatever type, up to the 64 bytes of v; a longer one makes the read fail
  // and counts as absent. The optional output is the first four bytes, which is the whole number
  // for a REG_DWORD.
  static bool HasValue(HKEY root, const WCHAR* path, const WCHAR* name, DWORD* value = nullptr) {
    DWORD v[16] = {}, size = sizeof v, type = 0;
    if (RegGetValueW(root, path, name, RRF_RT_ANY, &type, v, &size) != ERROR_SUCCESS) return false;
    if (value) *value = v[0];
    return true;
  }
  tarn_test::TempDir dir_;
};

// The 5.0 comes from the version 0x05000109 passed to KvMetric_Open: major byte 0x05, minor byte
// 0x00. The low word 0x0109 plays no part in the path.
constexpr WCHAR kPath[] = u"Software\\Halvern Media Software\\X\\5.0\\Metrics";

using MetricTest = RegistryFixture;

// The sign of the id picks the root: negative ids live under HKEY_LOCAL_MACHINE, positive ones
// under HKEY_CURRENT_USER. The value name is the id without its sign, so -10367 and 10367 are both
// named 10367 and only the different data, 11 and 22, tells them apart.
TEST_F(MetricTest, NumbersBySign) {
  HKVMETRIC m = nullptr;
  ASSERT_EQ(KvMetric_Open(&m, u"X", 0x05000109, nullptr), S_OK);
  EXPECT_EQ(S(m->userPath), kPath);
  EXPECT_EQ(KvSetMetric(m, -10367, 11), S_OK);
  EXPECT_EQ(KvSetMetric(m, 10367, 22), S_OK);
  DWORD v = 0;
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kPath, u"10367", &v));
  EXPECT_EQ(v, 11u);
  EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, kPath, u"10367", &v));
  EXPECT_EQ(v, 22u);
  EXPECT_EQ(KvGetMetric(m, -10367), 11u);
  EXPECT_EQ(KvGetMetric(m, 10367), 22u);
  // No fall-back between the parts.
  EXPECT_EQ(KvSetMetric(m, -5, 9), S_OK);
  // Only -5 was stored, so reading 5 finds nothing: the plain getter gives 0 and the Ex form gives
  // its default, 7.
  EXPECT_EQ(KvGetMetric(m, 5), 0u);
  EXPECT_EQ(KvGetMetricEx(m, 5, 0, 0, 7), 7u);

  EXPECT_EQ(KvSetMetric(m, 1, 1000), S_OK);
  // Limits of 0 and 0 mean no clamping, so 1000 comes back whole; with limits 1 and 100 the same
  // stored value reads as 100.
  EXPECT_EQ(KvGetMetricEx(m, 1, 0, 0, 7), 1000u);
  EXPECT_EQ(KvGetMetricEx(m, 1, 1, 100, 7), 100u);
  EXPECT_EQ(KvGetMetricEx(m, 2, 10, 100, 7), 10u);  // the default is clamped too
  // A null handle returns the default before clamping: 7 stays 7 although the lower limit is 10.
  EXPECT_EQ(KvGetMetricEx(nullptr, 2, 10, 100, 7), 7u);
  EXPECT_TRUE(KvGetMetricBool(m, 1, FALSE));
  EXPECT_TRUE(KvGetMetricBool(m, 3, 5));
  // With a null handle the default comes back unchanged, 5 and not 1, so callers may only test the
  // result for zero or nonzero.
  EXPECT_EQ(KvGetMetricBool(nullptr, 3, 5), 5);

  // Saving a default deletes the stored value: reads give the default again.
  EXPECT_EQ(KvDoesMetricExist(m, 1, REG_DWORD), S_OK);
  // Existence is checked together with the type: metric 1 is a REG_DWORD, so asking for a REG_SZ
  // answers S_FALSE.
  EXPECT_EQ(KvDoesMetricExist(m, 1, REG_SZ), S_FALSE);
  EXPECT_EQ(KvDeleteMetric(m, 1, REG_DWORD), S_OK);
  EXPECT_EQ(KvDoesMetricExist(m, 1, REG_DWORD), S_FALSE);
  EXPECT_EQ(KvGetMetricEx(m, 1, 0, 0, 7), 7u);
  // Deleting a value that is already gone is E_FAIL, while a null handle gives S_FALSE.
  EXPECT_EQ(KvDeleteMetric(m, 1, REG_DWORD), E_FAIL);
  EXPECT_EQ(KvDeleteMetric(nullptr, 1, REG_DWORD), S_FALSE);

  EXPECT_EQ(KvSetMetricUsingName(m, u"Named", 4), S_OK);
  EXPECT_EQ(KvGetMetricUsingName(m, u"Named", 0), 4u);
  EXPECT_EQ(KvDeleteMetricUsingName(m, u"Named", REG_DWORD), S_OK);
  EXPECT_EQ(KvGetMetricUsingName(m, u"Named", 3), 3u);
  KvMetric_Close(m);
}

TEST_F(MetricTest, BinaryAndStrings) {
  HKVMETRIC m = nullptr;
  ASSERT_EQ(KvMetric_Open(&m, u"X", 0x05000109, u"Sub"), S_OK);
  const BYTE data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(KvSetMetricBinary(m, 7, data, 5), S_OK);
  // Binary metrics carry the prefix B in their value name, and the sub-key given at opening is
  // appended to the Metrics path.
  EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\X\\5.0\\Metrics\\Sub", u"B7"));
  BYTE buf[8];
  // The 0xEE fill shows that the read zeroes the rest of the buffer: five bytes are data and the
  // last three must turn to 0.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(KvGetMetricBinary(m, 7, buf, 8), 5u);
  EXPECT_EQ(std::memcmp(buf, "\1\2\3\4\5\0\0\0", 8), 0);
  DWORD bytes = 0;
  // With too little room the Ex form still reports the size needed, 5, while the plain form can
  // only answer 0.
  EXPECT_EQ(KvGetMetricBinaryEx(m, 7, buf, 4, &bytes), KVERR_BUFFERTOOSMALL);
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(KvGetMetricBinary(m, 7, buf, 4), 0u);
  EXPECT_EQ(KvGetMetricBinaryEx(m, 8, buf, 8, &bytes), S_FALSE);
  EXPECT_EQ(KvGetMetricBinaryEx(nullptr, 8, buf, 8, &bytes), KVERR_NOTFOUND);
  EXPECT_EQ(KvGetMetricBinaryEx(m, 8, buf, 8, nullptr), E_INVALIDARG);
  EXPECT_EQ(KvSetMetricBinary(KVMETRIC_KERNEL, 7, data, 5), E_FAIL);
  EXPECT_EQ(KvSetMetricString(KVMETRIC_KERNEL, 7, u"x"), E_FAIL);

  WCHAR text[16];
  EXPECT_EQ(KvSetMetricString(m, 3, u"Hello"), S_OK);
  EXPECT_EQ(KvGetMetricStringEx(m, 3, text, 16, u"def", FALSE), 5);
  EXPECT_EQ(S(text), u"Hello");
  // Hello needs six characters with its terminator and only four fit, so the default is used; def
  // with its terminator fills the buffer exactly.
  EXPECT_EQ(KvGetMetricStringEx(m, 3, text, 4, u"def", FALSE), 3);  // too long: the default
  EXPECT_EQ(S(text), u"def");
  EXPECT_EQ(KvSetMetricString(m, 4, u""), S_OK);
  // The last argument says whether a stored empty string counts as a value: FALSE replaces it with
  // the default, TRUE returns it with length 0.
  EXPECT_EQ(KvGetMetricStringEx(m, 4, text, 16, u"def", FALSE), 3);
  EXPECT_EQ(KvGetMetricStringEx(m, 4, text, 16, u"def", TRUE), 0);
  EXPECT_EQ(S(text), u"");
  EXPECT_EQ(KvGetMetricStringEx(m, 5, text, 16, nullptr, FALSE), 0);
  EXPECT_EQ(S(text), u"");
  // The literal adds its own closing zero, making the seven characters passed below. The read
  // returns 6, leaving out that final zero, though the buffer receives it.
  const WCHAR multi[] = u"ab\0cd\0";
  EXPECT_EQ(KvSetMetricMultiString(m, 6, multi, 7), S_OK);
  EXPECT_EQ(KvGetMetricMultiStringEx(m, 6, text, 16, u"x", FALSE), 6);
  EXPECT_EQ(std::memcmp(text, multi, 7 * sizeof(WCHAR)), 0);

  // A sub-key handle of a sub-key addresses the product's Metrics key directly.
  HKVMETRIC sub = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&sub, m, u"Other"), S_OK);
  EXPECT_EQ(S(sub->userPath), S(kPath) + u"\\Other");
  HKVMETRIC service = nullptr, bad = nullptr;
  ASSERT_EQ(KvMetric_OpenService(&service, u"Svc", 0x01020000, nullptr), S_OK);
  EXPECT_EQ(S(service->machinePath), u"SYSTEM\\CurrentControlSet\\Services\\Svc\\1.2\\Metrics");
  // A service handle cannot be the parent of a sub-key handle, and neither can null.
  EXPECT_EQ(KvMetric_OpenSubKey(&bad, service, u"x"), E_FAIL);
  EXPECT_EQ(KvMetric_OpenSubKey(&bad, nullptr, u"x"), E_FAIL);
  KvMetric_Close(service);
  EXPECT_EQ(KvMetric_CloseAndDeleteKey(sub), S_OK);
  KvMetric_Close(m);
  EXPECT_EQ(KvMetric_DeleteAll(u"X", 0x05000000), S_OK);
  // A count of 0 and not -1 means that the 5.0 key itself remains and only its sub-keys are gone.
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\X\\5.0", nullptr), 0);
}

using RegHelpersTest = RegistryFixture;

TEST_F(RegHelpersTest, GuidText) {
  const GUID g = {0x1405EADB, 0xCBE9, 0x11D0, {0x96, 0xC6, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
  WCHAR text[40];
  EXPECT_EQ(KvGuidToString(g, text, 40), S_OK);
  EXPECT_EQ(S(text), u"1405eadb-cbe9-11d0-96c6-08002be5d609");
  GUID back{};
  EXPECT_EQ(KvGuidFromString(text, &back), S_OK);
  EXPECT_EQ(std::memcmp(&back, &g, sizeof g), 0);
  back = {};
  EXPECT_EQ(KvGuidFromString(u"1405EADB-CBE9-11D0-96C6-08002BE5D609", &back), S_OK);
  EXPECT_EQ(std::memcmp(&back, &g, sizeof g), 0);
  // A rejected text must leave the output as it was, so copy starts with recognisable bytes.
  // Braces and a text two digits short are both refused.
  GUID untouched = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID copy = untouched;
  EXPECT_EQ(KvGuidFromString(u"{1405EADB-CBE9-11D0-96C6-08002BE5D609}", &copy), E_FAIL);
  EXPECT_EQ(KvGuidFromString(u"1405EADB-CBE9-11D0-96C6-08002BE5D6", &copy), E_FAIL);
  EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
  // Nine characters hold eight digits and the terminator; the text is cut there and the call still
  // succeeds.
  EXPECT_EQ(KvGuidToString(g, text, 9), S_OK);
  EXPECT_EQ(S(text), u"1405eadb");
}

TEST_F(RegHelpersTest, KeyTreesAndMachineSettings) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) {
      HKEY k;
      std::u16string path = u"Software\\T\\k" + S(1, u'0' + i) + u"\\s" + S(1, u'0' + j);
      ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), &k), ERROR_SUCCESS);
      RegCloseKey(k);
    }
  DWORD longest = 0;
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CURRENT_USER, u"Software\\T", &longest), 5);
  // The longest name counts its terminator: k0 to k4 have two characters, giving 3. For a key that
  // does not exist the count is -1 and the length 1.
  EXPECT_EQ(longest, 3u);
  EXPECT_EQ(KvRegDeleteKey(HKEY_CURRENT_USER, u"Software\\T"), ERROR_SUCCESS);
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CURRENT_USER, u"Software\\T", &longest), -1);
  EXPECT_EQ(longest, 1u);

  EXPECT_EQ(KvGetLocale(), 0u);
  EXPECT_EQ(KvSetLocale(1031), S_OK);
  EXPECT_EQ(KvGetLocale(), 1031u);

  EXPECT_TRUE(KvIsExplorerFileExtHidden());
  HKEY adv;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", &adv),
            ERROR_SUCCESS);
  // The string 0 takes four bytes with its terminator, the same size as a DWORD, so only the type
  // check keeps it from being used and the default, hidden, stands.
  RegSetValueExW(adv, u"HideFileExt", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"0"), 4);
  EXPECT_TRUE(KvIsExplorerFileExtHidden());
  DWORD zero = 0;
  RegSetValueExW(adv, u"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  EXPECT_FALSE(KvIsExplorerFileExtHidden());
  RegCloseKey(adv);
  EXPECT_TRUE(KvIsPowerUser());
}

}  // namespace

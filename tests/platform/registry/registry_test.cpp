/*
 * Runs the Win32-style registry calls against a real folder and checks the results, error codes
 * and sizes they give. The fixture points the registry at a temporary folder before a test and
 * away from it afterwards, and pointing it there again in mid-test makes the next call read the
 * files, so a test can compare what is in memory with what was stored. Small static helpers wrap
 * the create, open, query and enumerate calls. They record a failure without stopping the test,
 * and the handles they return belong to the caller, who closes them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"

namespace {

// Writes each UTF-16 unit low byte first, so u"A" becomes 41 00. The length comes from the view:
// built straight from a literal it stops at the first zero and leaves the terminator out, so
// Bytes(u"abc") gives 6 bytes.
std::vector<BYTE> Bytes(std::u16string_view s) {
  std::vector<BYTE> b;
  for (char16_t c : s) {
    b.push_back(static_cast<BYTE>(c & 0xFF));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  return b;
}

// The bytes of a string literal with its terminator (and any it spells out).
template <size_t N>
std::vector<BYTE> Lit(const char16_t (&s)[N]) {
  // N counts the literal's own terminator, and passing it as the length keeps embedded zeros that
  // a plain view would stop at. For u"one\0two\0" N is 9, giving 18 bytes that end in the two zero
  // units a REG_MULTI_SZ list closes with.
  return Bytes(std::u16string_view(s, N));
}

// GoogleTest builds a new fixture object for each test, so dir_ and the keys stored under it are
// not shared between tests. That is why tests can expect a full list of sub-keys under a common
// parent such as Software.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { Plat_RegistrySetFolder(dir_.path().c_str()); }
  // Runs while dir_ still exists, because the fixture's members are destroyed after TearDown. The
  // registry therefore stops using the folder before its TempDir object goes away.
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }

  // Drops everything loaded, so the next call reads the files again.
  void Reload() { Plat_RegistrySetFolder(dir_.path().c_str()); }

  // Opens the key if it is already there, which several tests use to get a writable handle on an
  // existing key. The disposition is not asked for, so a test that cares whether the key is new
  // has to make the call itself.
  static HKEY Create(HKEY base, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(base, path, 0, nullptr, 0, sam, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  // Asks for KEY_READ unless told otherwise, so a test that writes values through the handle must
  // pass wider rights.
  static HKEY Open(HKEY base, const char16_t* path, REGSAM sam = KEY_READ) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(base, path, 0, sam, &k), ERROR_SUCCESS);
    return k;
  }
  // Asks twice: a null buffer yields the size, then a buffer of that size takes the data. For an
  // empty value data.data() may itself be null, so the second call can be another size query and
  // must succeed too.
  static std::vector<BYTE> Query(HKEY k, const char16_t* name, DWORD* type) {
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, nullptr, &cb), ERROR_SUCCESS);
    std::vector<BYTE> data(cb);
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, data.data(), &cb), ERROR_SUCCESS);
    data.resize(cb);
    return data;
  }
  static std::vector<std::u16string> SubKeys(HKEY k) {
    std::vector<std::u16string> names;
    WCHAR buf[256];
    for (DWORD i = 0;; ++i) {
      // Goes in as the buffer's capacity with room for the terminator and comes back as the name's
      // length without it. It has to be reset on each turn, or a short name would shrink the
      // buffer offered to the next one.
      DWORD cch = 256;
      LONG r = RegEnumKeyExW(k, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(r, ERROR_SUCCESS);
      names.emplace_back(buf, cch);
    }
    return names;
  }
  // The same walk as SubKeys, over value names. The default value would appear here as an empty
  // string, since its name is empty.
  static std::vector<std::u16string> ValueNames(HKEY k) {
    std::vector<std::u16string> names;
    WCHAR buf[256];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 256;
      LONG r = RegEnumValueW(k, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(r, ERROR_SUCCESS);
      names.emplace_back(buf, cch);
    }
    return names;
  }

  tarn_test::TempDir dir_;
};

TEST(RegistryHandles, PredefinedKeysHaveTheirWin32Values) {
  // The 32-bit handle values are sign-extended to pointer width, which is why the upper half is
  // all ones on a 64-bit build.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), 0xFFFFFFFF80000000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), 0xFFFFFFFF80000001u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), 0xFFFFFFFF80000002u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_USERS), 0xFFFFFFFF80000003u);
  // Stored in a 32-bit field and widened back, they stay the same keys.
  auto narrowed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE));
  // The step through int32_t matters: 0x80000002 is negative there and widens to
  // 0xFFFFFFFF80000002. Widening the unsigned value directly would give 0x0000000080000002, which
  // is a different handle.
  EXPECT_EQ(reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(narrowed))), HKEY_LOCAL_MACHINE);
}

TEST_F(Registry, ValuesRoundTripByTypeThroughTheFile) {
  struct Case {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The rows favour data that a careless writer would alter: a DWORD with its top bit set, binary
  // holding zero, line feed, carriage return and a quote, strings with an odd byte count or no
  // terminator, a DWORD of two bytes, a name with a lone surrogate, and a type number outside the
  // usual set. What comes back must match byte for byte, type included.
  const Case cases[] = {
      {u"Dword", REG_DWORD, {0x2A, 0x00, 0x00, 0x80}},
      {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
      {u"Text", REG_SZ, Lit(u"Caf\u00E9 \"quoted\" back\\slash")},
      {u"Expand", REG_EXPAND_SZ, Lit(u"%HOME%\\loops")},
      {u"Multi", REG_MULTI_SZ, Lit(u"one\0two\0")},
      {u"Binary", REG_BINARY, {0x00, 0x0A, 0x0D, 0xFF, 0x22}},
      {u"Nothing", REG_NONE, {}},
      {u"", REG_SZ, Lit(u"default")},
      {u"Odd string", REG_SZ, {0x41, 0x00, 0x42}},                  // kept as stored, even malformed
      {u"Unterminated", REG_SZ, Bytes(u"no end")},
      {u"Short dword", REG_DWORD, {7, 0}},
      {u"Lone \xD800 surrogate\n", REG_BINARY, {1}},
      {u"Other type", 0x12345, {9, 8, 7}},
  };
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\RoundTrip");
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueExW(k, c.name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  RegCloseKey(k);
  // The first pass reads what the set calls left in memory. The Reload at its end makes the second
  // pass depend on the file. The key is opened afresh in each pass because a handle does not
  // outlive a reload.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "in memory" : "after reload");
    k = Open(HKEY_CURRENT_USER, u"Software\\RoundTrip");
    for (const auto& c : cases) {
      DWORD type = 0;
      // The name is narrowed unit by unit just to label a failure; it plays no part in the
      // comparison.
      EXPECT_EQ(Query(k, c.name.c_str(), &type), c.data) << std::string(c.name.begin(), c.name.end());
      EXPECT_EQ(type, c.type);
    }
    RegCloseKey(k);
    Reload();
  }
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirCase) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\MixedCase");
  DWORD one = 1, two = 2;
  ASSERT_EQ(RegSetValueExW(k, u"ValueName", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  // Hits the value set on the line before, since the names differ only in case. The data becomes
  // 2, but the spelling from the first call stays, so the enumeration below sees one name,
  // "ValueName".
  ASSERT_EQ(RegSetValueExW(k, u"VALUENAME", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(k), std::vector<std::u16string>{u"ValueName"});
  DWORD type;
  EXPECT_EQ(Query(k, u"valuename", &type), (std::vector<BYTE>{2, 0, 0, 0}));
  RegCloseKey(k);
  // The lookup ignores case at both levels of the path, and Open itself checks that it succeeds.
  HKEY again = Open(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase");
  RegCloseKey(again);
  HKEY sw = Open(HKEY_CURRENT_USER, u"software");
  EXPECT_EQ(SubKeys(sw), std::vector<std::u16string>{u"MixedCase"});
  RegCloseKey(sw);
}

TEST_F(Registry, ShortBuffersFailWithTheSizeNeeded) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Sizes");
  const std::u16string text = u"hello";
  // The size is in bytes and includes the terminator c_str() supplies: (5 + 1) * 2 = 12.
  ASSERT_EQ(RegSetValueExW(k, u"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 12), ERROR_SUCCESS);

  DWORD type = 0, cb = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 12u);  // five characters and the terminator, in bytes
  EXPECT_EQ(type, REG_SZ);

  WCHAR buf[8] = {};
  // One byte too few. The call must fail and replace 11 with the 12 it needs, so a caller can
  // allocate and try again.
  cb = 11;
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 12u);
  cb = 12;
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"hello");

  // Enumeration reports short name and data buffers the same way.
  WCHAR name[2];
  // The name "s" takes two units with its terminator. The call must go by the stated capacity of
  // 1, although the array behind it has room for 2.
  DWORD cch = 1;
  EXPECT_EQ(RegEnumValueW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  WCHAR name8[8];
  cch = 8;
  // Here the name fits and the data does not: 4 bytes are offered for 12. The needed size comes
  // back in cb, as it does from a direct query.
  cb = 4;
  EXPECT_EQ(RegEnumValueW(k, 0, name8, &cch, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 12u);

  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused, as the call could not know how much it may
  // write.
  EXPECT_EQ(RegQueryValueExW(k, u"s", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
}

TEST_F(Registry, CreateMakesEveryLevelAndReportsTheDisposition) {
  HKEY k = nullptr;
  DWORD disp = 0;
  // None of the four levels exists yet in the fresh folder, so one call has to create them all.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product\\5.0", 0, nullptr, 0, KEY_READ, nullptr,
                            &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(k);
  // Differs from the first path in case and in its trailing backslash, and must still find the
  // same key. A leading backslash, tried further down, is an error instead.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\VENDOR\\Product\\5.0\\", 0, nullptr, 0, KEY_READ, nullptr,
                            &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(k);
  for (const char16_t* level : {u"Software", u"Software\\Vendor", u"Software\\Vendor\\Product"})
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, level));

  // Creating below a key opened relative to another works the same.
  HKEY vendor = Open(HKEY_LOCAL_MACHINE, u"Software\\Vendor", KEY_READ);
  // The parent handle holds KEY_READ alone and the create is still expected to succeed. KEY_WRITE
  // describes the new handle, not a right needed on the parent.
  ASSERT_EQ(RegCreateKeyExW(vendor, u"Other\\Deep", 0, nullptr, 0, KEY_WRITE, nullptr, &k, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(k);
  RegCloseKey(vendor);

  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // Before the failed open, k still held the value of a handle closed above, so a null here shows
  // that the call cleared the output.
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  // A predefined key is a constant rather than an opened handle, so closing it succeeds, unlike
  // the made-up handle above.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, DeleteKeyRefusesKeysWithSubKeysAndTreeDeletesAll) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Tree\\A\\A1"));
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Tree\\B"));
  HKEY tree = Open(HKEY_CURRENT_USER, u"Software\\Tree", KEY_READ);
  // Refused because A still holds A1. Once A1 is gone the same call succeeds, and a further one
  // finds nothing.
  EXPECT_EQ(RegDeleteKeyW(tree, u"A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(tree, u"A\\A1"), ERROR_SUCCESS);  // the handle's rights do not matter
  EXPECT_EQ(RegDeleteKeyW(tree, u"A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(tree, u"A"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SubKeys(tree), std::vector<std::u16string>{u"B"});
  // An empty path names the root itself, which may not be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);

  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Tree\\B\\C\\D"));
  // With a sub-key given, the named key goes together with everything below it. That is why the
  // tree handle then lists no children and a repeat reports the key as missing.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree\\B"), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(tree).empty());
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree\\B"), ERROR_FILE_NOT_FOUND);

  // A NULL sub-key empties the key and keeps it; that needs the rights to do so.
  HKEY full = Create(HKEY_CURRENT_USER, u"Software\\Tree\\Full");
  RegCloseKey(Create(full, u"Child"));
  DWORD v = 5;
  ASSERT_EQ(RegSetValueExW(full, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  HKEY reader = Open(HKEY_CURRENT_USER, u"Software\\Tree\\Full", KEY_READ);
  EXPECT_EQ(RegDeleteTreeW(reader, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(full, nullptr), ERROR_SUCCESS);
  // Starting at 9 makes the zeros below prove that the call filled them in. Its success also shows
  // that the emptied key still exists, since a handle on a deleted key would get
  // ERROR_KEY_DELETED.
  DWORD subs = 9, values = 9;
  EXPECT_EQ(RegQueryInfoKeyW(full, nullptr, nullptr, nullptr, &subs, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subs, 0u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(reader);
  RegCloseKey(full);
  RegCloseKey(tree);
}

// A handle is bound to the key it was opened on, not to its path. Once that key is deleted, reads,
// writes, enumeration and creation below it fail, even with a new key in the same place, but the
// handle must still close normally.
TEST_F(Registry, HandlesOfDeletedKeysReportKeyDeleted) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Gone");
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone"), ERROR_SUCCESS);
  // A new key of the same name is not the one the handle was opened on.
  HKEY again = Create(HKEY_CURRENT_USER, u"Software\\Gone");
  DWORD v = 1, cb = 4;
  EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_KEY_DELETED);
  WCHAR name[16];
  DWORD cch = 16;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyExW(k, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // The new key stays usable, also when another process's write made the
  // store read its file again.
  EXPECT_EQ(RegSetValueExW(again, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  // Writes the same bytes to a second file and renames it over the first. The store then finds a
  // different file with equal content, and the open handle must find its key again in the data
  // read from it.
  std::string file = tarn_test::ReadFile(dir_.file("HKCU.reg"));
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg.new"), file));
  std::rename(dir_.file("HKCU.reg.new").c_str(), dir_.file("HKCU.reg").c_str());
  EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
  // Switching folders leaves handles of the old folder behind.
  Reload();
  // Reload names the same folder as before, yet the open handle is dropped with the loaded data.
  // The value itself is on disk, so opening the key anew finds it.
  EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_KEY_DELETED);
  RegCloseKey(again);
  HKEY reopened = Open(HKEY_CURRENT_USER, u"Software\\Gone");
  EXPECT_EQ(RegQueryValueExW(reopened, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
  RegCloseKey(reopened);
}

// The names are chosen so that creation order differs from sorted order, with or without regard to
// case. A store that sorted its entries would fail here.
TEST_F(Registry, EnumerationKeepsCreationOrderAcrossReloads) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Order");
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid", u"beta"}) RegCloseKey(Create(k, name));
  DWORD v = 0;
  for (const char16_t* name : {u"b", u"A", u"c"})
    ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  const std::vector<std::u16string> keys = {u"zeta", u"Alpha", u"mid", u"beta"};
  const std::vector<std::u16string> values = {u"b", u"A", u"c"};
  EXPECT_EQ(SubKeys(k), keys);
  EXPECT_EQ(ValueNames(k), values);
  RegCloseKey(k);
  Reload();
  // Needs more than the default KEY_READ, because values are deleted and set through this handle
  // further down.
  k = Open(HKEY_CURRENT_USER, u"Software\\Order", KEY_ALL_ACCESS);
  EXPECT_EQ(SubKeys(k), keys);
  EXPECT_EQ(ValueNames(k), values);

  // Removing one keeps the others' order; new ones come last; changing a
  // value keeps its place.
  ASSERT_EQ(RegDeleteKeyW(k, u"Alpha"), ERROR_SUCCESS);
  // Deleting and creating again makes a new key, so Alpha moves from second place to last: zeta,
  // mid, beta, Alpha.
  RegCloseKey(Create(k, u"Alpha"));
  ASSERT_EQ(RegDeleteValueW(k, u"b"), ERROR_SUCCESS);
  v = 9;
  // Changed before b is added back. After the deletion the order is A, c; changing c leaves it in
  // place, and b then joins at the end.
  ASSERT_EQ(RegSetValueExW(k, u"c", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"b", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"zeta", u"mid", u"beta", u"Alpha"}));
  EXPECT_EQ(ValueNames(k), (std::vector<std::u16string>{u"A", u"c", u"b"}));
  EXPECT_EQ(RegDeleteValueW(k, u"never"), ERROR_FILE_NOT_FOUND);

  DWORD subs, maxSub, vals, maxName, maxData;
  FILETIME ft{};
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subs, &maxSub, nullptr, &vals, &maxName, &maxData,
                             nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subs, 4u);
  EXPECT_EQ(maxSub, 5u);  // "Alpha", without the terminator
  EXPECT_EQ(vals, 3u);
  EXPECT_EQ(maxName, 1u);
  EXPECT_EQ(maxData, 4u);
  // A FILETIME counts 100-nanosecond steps from 1601, so any present-day time has a nonzero high
  // half. With ft zeroed beforehand, this shows that a write time was reported.
  EXPECT_NE(ft.dwHighDateTime, 0u);

  WCHAR name[4];
  DWORD cch = 4;  // "zeta" needs five characters with its terminator
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 4;
  // Four sub-keys remain, so index 4 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExW(k, 4, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
}

TEST_F(Registry, AccessRightsAreEnforced) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Rights\\Sub"));
  DWORD v = 1;
  {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Rights");
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // One row per requested access mask, with the result expected from each of the four calls the
  // loop makes through a handle opened with it.
  struct Case {
    REGSAM sam;
    LONG query, set, enumKeys, del;
  };
  // In each row set and del agree, because both changing and deleting a value need KEY_SET_VALUE.
  // Querying and listing sub-keys have separate rights, and KEY_READ includes both of them.
  const Case cases[] = {
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
      {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_ENUMERATE_SUB_KEYS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {0x80000000u /* GENERIC_READ */, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {0x02000000u /* MAXIMUM_ALLOWED */, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sam);
    HKEY k = nullptr;
    // The open succeeds for every mask in the table; the rights take effect when the handle is
    // used.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Rights", 0, c.sam, &k), ERROR_SUCCESS);
    DWORD cb = 4, got;
    // The query has to come before the delete further down. With v gone, a row that allows reading
    // would get ERROR_FILE_NOT_FOUND instead of success.
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &cb), c.query);
    EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), c.set);
    WCHAR name[8];
    DWORD cch = 8;
    // Index 0 is the Sub key created at the start. Without it, a permitted enumeration would
    // report ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), c.enumKeys);
    EXPECT_EQ(RegDeleteValueW(k, u"v"), c.del);
    RegCloseKey(k);
    // Put the value back for the next case.
    HKEY w = Create(HKEY_CURRENT_USER, u"Software\\Rights");
    ASSERT_EQ(RegSetValueExW(w, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(w);
  }
  // A denied write leaves the stored value alone.
  HKEY reader = Open(HKEY_CURRENT_USER, u"Software\\Rights", KEY_READ);
  // Differs from the stored 1, so a write that got through despite the error code would show in
  // the query.
  DWORD other = 77;
  EXPECT_EQ(RegSetValueExW(reader, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&other), 4), ERROR_ACCESS_DENIED);
  DWORD type;
  EXPECT_EQ(Query(reader, u"v", &type), (std::vector<BYTE>{1, 0, 0, 0}));
  RegCloseKey(reader);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  // Written through HKEY_CLASSES_ROOT and read back below Software\Classes of the machine key,
  // which shows that both paths lead to one key rather than to copies.
  HKEY k = Create(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32");
  const std::u16string path = u"Z:\\lib\\server.so";
  // A null name selects the key's default value. The path has 16 characters, so (16 + 1) * 2 = 34
  // bytes are stored, terminator included.
  ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(k);
  HKEY m = Open(HKEY_LOCAL_MACHINE,
                u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32");
  DWORD type;
  // Building the string with size() + 1 takes in the terminator as a character, so that Bytes
  // produces the same 34 bytes.
  EXPECT_EQ(Query(m, nullptr, &type), Bytes(std::u16string(path.c_str(), path.size() + 1)));
  RegCloseKey(m);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, OldDefaultValueForms) {
  // Creates the missing levels and stores the default value. The size argument of 0 does not
  // matter, as the length is taken from the text: reading it back gives (4 + 1) * 2 = 10 bytes.
  ASSERT_EQ(RegSetValueW(HKEY_CURRENT_USER, u"Software\\Old\\Sub", REG_SZ, u"text", 0), ERROR_SUCCESS);
  WCHAR buf[16];
  LONG cb = sizeof buf;
  ASSERT_EQ(RegQueryValueW(HKEY_CURRENT_USER, u"Software\\Old\\Sub", buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"text");
  EXPECT_EQ(cb, 10);
  // A key without a default value reads as the empty string.
  cb = sizeof buf;
  ASSERT_EQ(RegQueryValueW(HKEY_CURRENT_USER, u"Software\\Old", buf, &cb), ERROR_SUCCESS);
  // Just the terminator. Software\Old exists because it is the parent of Sub, and nothing has set
  // its default value yet.
  EXPECT_EQ(cb, 2);
  EXPECT_EQ(RegSetValueW(HKEY_CURRENT_USER, u"Software\\Old", REG_DWORD, u"x", 0), ERROR_INVALID_PARAMETER);

  HKEY k = nullptr, same = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Old", &k), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyW(k, nullptr, &same), ERROR_SUCCESS);
  // A null sub-key hands back the same handle and not a second one, so the single close below is
  // enough.
  EXPECT_EQ(same, k);
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(Registry, GetValueChecksTypesAndTerminatesStrings) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Get");
  DWORD d = 0x1234;
  ASSERT_EQ(RegSetValueExW(k, u"d", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
  std::vector<BYTE> raw = Bytes(u"abc");  // stored without its terminator
  ASSERT_EQ(RegSetValueExW(k, u"s", 0, REG_SZ, raw.data(), static_cast<DWORD>(raw.size())), ERROR_SUCCESS);
  // Expansion reads the process environment, so the variable is set here and removed at the end of
  // the test. The other name in the value must stay unset for the check on unexpanded text to
  // hold.
  setenv("TARN_REG_TEST_VAR", "loops", 1);
  std::vector<BYTE> ex = Lit(u"Z:\\%TARN_REG_TEST_VAR%\\%NOT_SET_ANYWHERE%");
  ASSERT_EQ(RegSetValueExW(k, u"e", 0, REG_EXPAND_SZ, ex.data(), static_cast<DWORD>(ex.size())), ERROR_SUCCESS);
  RegCloseKey(k);

  DWORD out = 0, cb = 4, type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"d", RRF_RT_DWORD, &type, &out, &cb), ERROR_SUCCESS);
  EXPECT_EQ(out, 0x1234u);
  cb = 4;
  // The value exists but is a DWORD, and the flags admit strings, so the type check refuses it.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"d", RRF_RT_REG_SZ, &type, &out, &cb),
            ERROR_UNSUPPORTED_TYPE);

  WCHAR text[64];
  cb = sizeof text;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"s", RRF_RT_REG_SZ, &type, text, &cb), ERROR_SUCCESS);
  // Six bytes are stored and the call adds the missing terminator, so it reports 8.
  EXPECT_EQ(cb, 8u);
  EXPECT_EQ(std::u16string(text), u"abc");
  // Enough for the stored bytes but not for the added terminator, so the call must fail and ask
  // for 8. The buffer still holds "abc" from the read before, which lets the check on text[0] show
  // that RRF_ZEROONFAILURE cleared it.
  cb = 6;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"s", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, &type, text,
                         &cb),
            ERROR_MORE_DATA);
  EXPECT_EQ(cb, 8u);
  EXPECT_EQ(text[0], 0);

  cb = sizeof text;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"e", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, &type,
                         text, &cb),
            ERROR_SUCCESS);
  // The reported type follows the returned data: once expanded, the text is a plain string. With
  // RRF_NOEXPAND, below, the stored type comes back. A variable that is not set keeps its percent
  // signs.
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(text), u"Z:\\loops\\%NOT_SET_ANYWHERE%");
  cb = sizeof text;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"e", RRF_RT_ANY | RRF_NOEXPAND, &type, text, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Nope", u"e", RRF_RT_ANY, &type, text, &cb),
            ERROR_FILE_NOT_FOUND);
  unsetenv("TARN_REG_TEST_VAR");
}

}  // namespace

/*
 * Checks how plug-in classes are matched and how the plug-in list is read from the registry.
 * Register writes a plug-in key with its types and the class keys that name its server;
 * ZrListCount then builds a list for a value and mask and returns its length. TearDown deletes the
 * plug-in tree and the registered classes, so entries don't carry over into the next test.
 */
#include "tarnk/fxhost/midi/zuvareg.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"
#include "tarnk/fxhost/midi/zuvaapi.h"
#include "tests/tarn/tarnk/fxhost/midi/zuvatest_support.h"

namespace {

const GUID kZrGroup2Current = {0x983AA8E1, 0xA1BB, 0x4E79, {0x84, 0xEE, 0xA6, 0xAB, 0x03, 0x4A, 0x11, 0x74}};
const GUID kZrGroup2Second = {0xBD69DDAC, 0xED51, 0x4BB0, {0xBA, 0xB5, 0x8F, 0xF4, 0xEE, 0xF4, 0x2B, 0xD2}};
const GUID kZrGroup1Old = {0x11C589F5, 0x713B, 0x4ED3, {0x87, 0x5F, 0xA2, 0x50, 0xE5, 0x51, 0x9B, 0xFA}};
const GUID kZrGroup1Current = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};

// Gives the text form in braces, which serves as the key name both under the plug-in key and under
// CLSID.
std::u16string ZrClsidText(const GUID& g) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(g, text, CHARS_IN_GUID);
  return text;
}

// Writes the key's default value, as the value name is null. The size is in bytes and includes the
// terminator: a text of three characters takes eight.
void ZrSetString(HKEY root, const std::u16string& key, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(k);
}

void ZrSetDword(const std::u16string& key, LPCWSTR name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

class ZuvaRegistry : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, KVZUVA_PLUGINS_KEY);
    for (const auto& c : classes) RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + c).c_str());
  }
  // A registered plug-in whose server is the kit's transposer (or a missing file).
  void Register(const GUID& clsid, DWORD type, const DWORD* exType, bool serverExists, const char16_t* name) {
    const std::u16string text = ZrClsidText(clsid);
    // Noted before anything is written, so TearDown also removes an entry that was only partly
    // made.
    classes.push_back(text);
    const std::u16string key = std::u16string(KVZUVA_PLUGINS_KEY) + u"\\" + text;
    ZrSetDword(key, u"Type", type);
    // A null pointer leaves the value out altogether, which is not the same as writing 0.
    if (exType) ZrSetDword(key, u"ExType", *exType);
    ZrSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + text, name);
    ZrSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + text + u"\\InProcServer32",
              serverExists ? zuvatest::KitFolder() + u"\\midikit_transpose.dll" : u"C:\\nowhere\\gone.dll");
  }
  std::vector<std::u16string> classes;
};

LONG ZrListCount(DWORD value, DWORD mask, _zuvareginfo* first = nullptr) {
  tKVLIST* list = nullptr;
  EXPECT_EQ(KvList_CreateExZ(&list, sizeof(_zuvareginfo), 0, 8, KVLIST_INPLACE, 0, 0, 0), S_OK);
  // KVS_ZUVA_NOMORE is the normal end of the walk, expected for a filled list as well as for an
  // empty one.
  EXPECT_EQ(KvZUVA_BuildPlugList(list, value, mask), KVS_ZUVA_NOMORE);
  const LONG n = list->count;
  // Copied while the list still exists, because its items go with it.
  if (first && n) *first = *static_cast<_zuvareginfo*>(list->items);
  KvList_Destroy(list);
  return n;
}

TEST(ZuvaRecords, AliasGroupsMatchOneWayOnly) {
  // The older class comes first and the current one second; swapped, they don't match.
  EXPECT_TRUE(Plug_HasAnEqual(kZrGroup2Second, kZrGroup2Current));
  EXPECT_FALSE(Plug_HasAnEqual(kZrGroup2Current, kZrGroup2Second));
  EXPECT_FALSE(Plug_HasAnEqual(kZrGroup2Second, kZrGroup1Current)) << "only its own group's current class";
  EXPECT_FALSE(Plug_HasAnEqual(GUID{}, GUID{}));

  _zuvareginfo a{}, b{};
  a.clsid = kZrGroup1Old;
  b.clsid = kZrGroup1Current;
  a.type = b.type = 5;
  a.order = 1;
  b.order = 2;
  EXPECT_TRUE(a == b) << "orders differ, kind is not the ordered one";
  EXPECT_FALSE(b == a) << "the alias holds one way";
  // For this kind the order counts too: 1 against 2 makes the records differ until b.order is set
  // to 1.
  a.kind = b.kind = ZUVAREG_KIND_ORDERED;
  EXPECT_FALSE(a == b);
  b.order = 1;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // After this, == and != are both true, so neither may be replaced by the negation of the other.
  b.name[0] = u'X';
  EXPECT_TRUE(a == b) << "the reference form ignores names";
  EXPECT_TRUE(a != b) << "the full comparison does not";
}

TEST_F(ZuvaRegistry, TypeAndExTypeSelectEntriesAndMissingServersAreLeftOut) {
  const GUID listed = {0x7E570001, 0, 0, {1}};
  const GUID gone = {0x7E570002, 0, 0, {2}};
  // Type 1 and ExType 4 are joined into type 5, which is what the record shows below.
  const DWORD ex = 4;
  Register(listed, 1, &ex, true, u"Arpeggio");
  Register(gone, 5, nullptr, false, u"Gone");
  Register(kZrGroup2Second, 5, nullptr, true, u"Renamed");  // an excluded older name

  // An entry is taken when its type under the mask equals the value. For the joined type 5, 4/4,
  // 5/5 and 1/1 match, but 1/5 does not, since 5 & 5 is 5. The other two entries have type 5 as
  // well, yet the count for 5/5 stays at 1.
  struct { DWORD value, mask; LONG count; } cases[] = {{4, 4, 1}, {5, 5, 1}, {1, 5, 0}, {1, 1, 1}, {2, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(ZrListCount(c.value, c.mask), c.count) << c.value << "/" << c.mask;
  _zuvareginfo first{};
  ASSERT_EQ(ZrListCount(5, 5, &first), 1);
  EXPECT_EQ(first.clsid, listed);
  EXPECT_EQ(std::u16string(first.name), u"Arpeggio");
  EXPECT_EQ(first.type, 5u);
  EXPECT_EQ(first.flags, 0u);

  // A host's lookup of an older name finds the registered current class.
  Register(kZrGroup2Current, 8, nullptr, true, u"Current");
  IZUVAHost* host = nullptr;
  ASSERT_EQ(KvZUVA_CreateZUVAHost(&host), S_OK);
  _zuvareginfo info{};
  info.clsid = kZrGroup2Second;
  EXPECT_EQ(host->GetPlugInInfo(&info), S_OK);
  // The lookup replaces the class id that was asked for with the one found and sets a flag for it.
  EXPECT_EQ(info.clsid, kZrGroup2Current);
  EXPECT_EQ(info.flags & ZUVAREG_CURRENTCLASS, ZUVAREG_CURRENTCLASS);
  info.clsid = gone;
  EXPECT_EQ(host->GetPlugInInfo(&info), S_FALSE) << "its server is missing";
  host->Release();
}

TEST_F(ZuvaRegistry, AMissingKeyEndsTheListAtOnce) {
  // Nothing has been registered in this test, so there is no plug-in key to walk.
  EXPECT_EQ(ZrListCount(1, 1), 0);
  EXPECT_EQ(KvZUVA_BuildPlugList(nullptr, 1, 1), E_UNEXPECTED);
}

}  // namespace

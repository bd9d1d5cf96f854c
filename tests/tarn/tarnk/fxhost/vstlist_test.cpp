/*
 * Checks how VST effects join a plug-in list and how edits to them reach the wrapper's cache. The
 * fixture loads a wrapper library, resolves its three exported hooks and resets it before a test;
 * the tests then drive the KvPlugIn functions and read the results back through those hooks.
 * Freeing the list also ends the VST state, so calls made after KvPlugIn_FreeList are expected to
 * fail. The last test needs no wrapper and checks GUID normalisation by table.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/proppage.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"
#include "tarnk/fxhost/fxguid.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tests/fixtures/vstwrapdouble/vstwrapdouble_api.h"

namespace {

// The wrapper stand-in sits beside the test program, as the component sits
// beside the program.
class VstPlugInList : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, which is why that checks
  // module for null.
  void SetUp() override {
    const std::string path = tarn_test::BuildDir() + "/tests/kvvstwrap.dll";
    module = LoadLibraryW(Plat_LinuxToWinPath(path).c_str());
    ASSERT_NE(module, nullptr) << path;
    reset = reinterpret_cast<VSTDOUBLE_RESETPROC>(GetProcAddress(module, "VstDouble_Reset"));
    get = reinterpret_cast<VSTDOUBLE_GETPROC>(GetProcAddress(module, "VstDouble_Get"));
    cachePath = reinterpret_cast<VSTDOUBLE_CACHEPATHPROC>(GetProcAddress(module, "VstDouble_CachePath"));
    ASSERT_TRUE(reset && get && cachePath);
    reset();
  }
  void TearDown() override {
    // Comes before FreeLibrary, so the VST list object ends while the fixture still holds the
    // library loaded.
    KvPlugIn_FreeList(nullptr);  // ends any VST list object a test left
    if (module) FreeLibrary(module);
  }
  // Builds a node as if another source had listed it. The calloc leaves next null and every flag
  // but KVPLUGIN_VALID clear. The name must fit node->name with its terminator, as the copy is not
  // bounded.
  static tKVPLUGIN_LIST_NODE* DirectXNode(REFCLSID clsid, const char16_t* name) {
    auto* node = static_cast<tKVPLUGIN_LIST_NODE*>(std::calloc(1, sizeof(tKVPLUGIN_LIST_NODE)));
    node->kind = 4;
    node->flags = KVPLUGIN_VALID;
    node->clsid = clsid;
    std::memcpy(node->name, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
    return node;
  }
  HMODULE module = nullptr;
  VSTDOUBLE_RESETPROC reset = nullptr;
  VSTDOUBLE_GETPROC get = nullptr;
  VSTDOUBLE_CACHEPATHPROC cachePath = nullptr;
};

// Joins the names in list order, each closed by a semicolon, so one comparison covers order, count
// and spelling. A null list gives an empty string.
std::u16string VstNames(tKVPLUGIN_LIST_NODE* list) {
  std::u16string all;
  for (; list; list = list->next) all += std::u16string(list->name) + u";";
  return all;
}

TEST_F(VstPlugInList, VstEffectsJoinTheListOnceSortedWithTheRest) {
  for (DWORD flags : {0u, 0x40u}) {
    SCOPED_TRACE(flags);
    // The count goes in as the nodes already present and comes back as the total: 1 here plus two
    // VST effects makes 3.
    LONG count = 1;
    tKVPLUGIN_LIST_NODE* list = DirectXNode(VSTDOUBLE_SHARED, u"Mixer Echo");
    list = KvPlugIn_AddVstPlugIns(list, &count, flags, nullptr);
    ASSERT_EQ(count, 3) << "the shared id is not added twice and the excluded one is dropped";
    // The order ignores case: by character code the small a of "alpha" would come after both M and
    // Z.
    EXPECT_EQ(VstNames(list), u"alpha Chorus;Mixer Echo;Zeta Delay;");
    DWORD expectedIndex = 0;
    for (auto* n = list; n; n = n->next) {
      EXPECT_EQ(n->index, expectedIndex++);
      // The node that was in the list first keeps the shared id, so it must not carry the VST bit.
      if (n->clsid == VSTDOUBLE_SHARED) {
        EXPECT_FALSE(n->flags & KVPLUGIN_VST);
        continue;
      }
      EXPECT_EQ(n->kind, 4u);
      EXPECT_EQ(n->flags & (KVPLUGIN_VALID | KVPLUGIN_VST), KVPLUGIN_VALID | KVPLUGIN_VST);
      EXPECT_EQ(n->flags & KVPLUGIN_AUTOMATION, flags & KVPLUGIN_AUTOMATION)
          << "the automation bit comes from the caller, whatever the wrapper reports";
    }
    EXPECT_TRUE(KvPlugIn_ClsidIsVst(VSTDOUBLE_ZETA));
    EXPECT_FALSE(KvPlugIn_ClsidIsVst(GUID{1, 2, 3, {}}));
    KvPlugIn_FreeList(list);
    EXPECT_FALSE(KvPlugIn_ClsidIsVst(VSTDOUBLE_ZETA)) << "freeing the list ends the VST list object";
  }
  WCHAR path[300];
  cachePath(path, 300);
  const std::u16string cache(path);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(cache.rfind(u"Software\\Halvern Media Software\\", 0), 0u);
  EXPECT_NE(cache.find(u"\\5.0\\Metrics\\VstCache"), std::u16string::npos);
}

TEST_F(VstPlugInList, RenamesAndFlagsLandInTheVstCacheUntilTheListIsFreed) {
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* list = KvPlugIn_AddVstPlugIns(nullptr, &count, 0, nullptr);
  // No earlier node holds the shared id this time, so the wrapper's own entry for it counts as
  // well.
  ASSERT_EQ(count, 3);
  const std::u16string longName(80, u'n');
  ASSERT_EQ(KvPlugIn_Rename(VSTDOUBLE_ALPHA, longName.c_str()), S_OK);
  WCHAR name[64];
  DWORD flags = 0;
  ASSERT_TRUE(get(VSTDOUBLE_ALPHA, name, &flags));
  // The cached name holds 64 characters with its terminator, so 63 of the 80 survive.
  EXPECT_EQ(std::u16string(name), longName.substr(0, 63));
  ASSERT_EQ(KvPlugIn_SetFlags(VSTDOUBLE_ALPHA, 0x80, FALSE), S_OK);
  // The word already holds 0x80. Of the two bits passed, 0x02000000 is taken and 0x4 is dropped,
  // which gives 0x02000080.
  ASSERT_EQ(KvPlugIn_Ignore(VSTDOUBLE_ALPHA, TRUE, 0x02000000 | 0x4), S_OK);
  ASSERT_TRUE(get(VSTDOUBLE_ALPHA, name, &flags));
  EXPECT_EQ(flags, 0x02000080u) << "only exclusion bits change";
  tKVPLUGIN_LIST_NODE* zeta = KvPlugIn_FindNode(list, VSTDOUBLE_ZETA);
  ASSERT_NE(zeta, nullptr);
  zeta->flags |= 0x80;
  ASSERT_EQ(KvPlugIn_UpdateFlags(zeta), S_OK);
  ASSERT_TRUE(get(VSTDOUBLE_ZETA, name, &flags));
  EXPECT_EQ(flags, zeta->flags);
  EXPECT_EQ(KvPlugIn_Rename(GUID{9, 9, 9, {}}, u"x"), E_FAIL) << "an id neither cache knows";

  GUID old = VSTDOUBLE_OLDZETA;
  EXPECT_EQ(KvGraph_MapFxGUID_FindVstMapping(&old), S_OK);
  const GUID zetaId = VSTDOUBLE_ZETA;
  EXPECT_EQ(old, zetaId);

  KvPlugIn_FreeList(list);
  EXPECT_EQ(KvPlugIn_Rename(VSTDOUBLE_ALPHA, u"After"), E_FAIL);
  // Loaded again because the successful mapping above overwrote it; a failed mapping must leave
  // the id as it was.
  old = VSTDOUBLE_OLDZETA;
  EXPECT_EQ(KvGraph_MapFxGUID_FindVstMapping(&old), E_NOINTERFACE);
  const GUID oldId = VSTDOUBLE_OLDZETA;
  EXPECT_EQ(old, oldId);
}

TEST_F(VstPlugInList, ThePreferencesPageIsBoundToTheWrapper) {
  IPropertyPage* page = nullptr;
  ASSERT_EQ(KvPlugIn_CreateVstPrefsPage(nullptr, &page), S_OK);
  ASSERT_NE(page, nullptr);
  page->Release();
}

// Later checks pick rows by position (0, 1 and 3), so new rows belong at the end. In the third row
// the last bytes FF FE 7B hold every bit of the first row's 8F BE 7A.
TEST(FxClassIds, NormalisationGoldenAndMappings) {
  struct { GUID in, out; } cases[] = {
      // A wrapper-family id with the first mark becomes the wrapper's canonical tail.
      {{0x12345678, 0x0F56, 0x11D2, {0x98, 0x87, 0x00, 0x00, 0x00, 0x8F, 0xBE, 0x7A}},
       {0x12345678, 0x0F56, 0x11D2, {0x98, 0x87, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x5B}}},
      // Any other id with the second mark takes the general tail.
      {{0xCAFE0001, 0x1111, 0x2222, {0x01, 0x02, 0x33, 0x44, 0x55, 0x8F, 0xDE, 0xB6}},
       {0xCAFE0001, 0x1111, 0x2222, {0x01, 0x02, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}},
      // Marks are masks: extra bits still count.
      {{0xCAFE0002, 0x1111, 0x2222, {0x01, 0x02, 0x33, 0x44, 0x55, 0xFF, 0xFE, 0x7B}},
       {0xCAFE0002, 0x1111, 0x2222, {0x01, 0x02, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}}},
      // Without a mark nothing changes.
      {{0xCAFE0003, 0x1111, 0x2222, {0x01, 0x02, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
       {0xCAFE0003, 0x1111, 0x2222, {0x01, 0x02, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
  };
  for (const auto& c : cases) {
    GUID g = c.in;
    KvGraph_NormalizeFxGUID(&g);
    EXPECT_EQ(g, c.out);
    FxGuid_Normalize(&g);
    EXPECT_EQ(g, c.out) << "normalising twice changes nothing";
  }
  // The wrapper test must accept an id both before and after normalisation, so callers may ask in
  // either order.
  EXPECT_TRUE(KvGraph_IsWrapperFxGUID(cases[0].in));
  EXPECT_TRUE(KvGraph_IsWrapperFxGUID(cases[0].out));
  EXPECT_FALSE(KvGraph_IsWrapperFxGUID(cases[1].in));

  GUID unknown = cases[3].in;
  EXPECT_EQ(KvGraph_MapFxGUID_OriginalToBrenvikVideo(&unknown), E_NOINTERFACE);
  EXPECT_EQ(KvGraph_MapFxGUID_BrenvikVideoToOriginal(&unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, cases[3].in);
}

}  // namespace

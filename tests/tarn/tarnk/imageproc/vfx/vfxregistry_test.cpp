// The registry cache of video effect plug-ins, over the video kit's module:
// classes of the category are probed into kinds, the list is kept and read
// back while the installed set stays the same, and rebuilt when a class
// comes, goes or its server file is re-dated; entries travel through the
// registry byte for byte. In non-shared mode the kit's folder is listed
// through its own enumerator.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comcat.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "platform/modules/module.h"
#include "tarnk/imageproc/vfx/vfxobjectmap.h"
#include "tests/fixtures/vfxkit/vfxkit_api.h"
#include "tests/tarn/tarnk/imageproc/vfx/vfxkit_register.h"

namespace {

// The kit's classes by number, as the cases below name them.
const CLSID kVfxRegistryKit[] = {GUID_NULL,          CLSID_VfxKitInvert,  CLSID_VfxKitCrossFade, CLSID_VfxKitGenerator,
                                 CLSID_VfxKitInPlace, CLSID_VfxKitKind7,  CLSID_VfxKitKind10,    CLSID_VfxKitNoSite,
                                 CLSID_VfxKitSurface};
const CLSID& Clsid(int n) { return kVfxRegistryKit[n]; }

struct Plugin {
  CLSID clsid;
  const char16_t* name;
};

// The video kit, copied into the test's own folder so that re-dating it
// touches nothing else, and registered class by class.
class VfxRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
    std::filesystem::create_directories(files_.file("private"));
    std::filesystem::copy_file(vfxtest::KitModule(), KitFile());
    kit_ = LoadLibraryW(Plat_LinuxToWinPath(KitFile()).c_str());
    ASSERT_NE(kit_, nullptr);
    created_ = reinterpret_cast<VFXKIT_CREATEDPROC>(GetProcAddress(kit_, VFXKIT_CREATED));
    ASSERT_NE(created_, nullptr);
  }
  void TearDown() override {
    KvVideoPlugin_SetToNonSharedMode(nullptr, nullptr, FALSE, nullptr, 0, 0);
    FreeLibrary(kit_);
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  std::string KitFile() { return files_.file("private/vfxkit.dll"); }
  LONG Created() { return created_(); }
  void Install(const Plugin& p) { ASSERT_TRUE(vfxtest::RegisterKitClass(p.clsid, p.name, KitFile())); }
  void Uninstall(const CLSID& clsid) {
    WCHAR id[CHARS_IN_GUID];
    StringFromGUID2(clsid, id, CHARS_IN_GUID);
    HKEY classes = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_ALL_ACCESS, &classes), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(classes, id), ERROR_SUCCESS);
    RegCloseKey(classes);
  }
  static std::vector<tKVVIDEOPLUGINENTRY> Enumerate() {
    tKVLIST* list = nullptr;
    EXPECT_TRUE(KvVideoPlugin_EnumeratePlugins(&list, FALSE));
    std::vector<tKVVIDEOPLUGINENTRY> out;
    if (list) {
      const auto* items = static_cast<const tKVVIDEOPLUGINENTRY*>(list->items);
      out.assign(items, items + list->count);
      KvList_Destroy(list);
    }
    return out;
  }
  static const tKVVIDEOPLUGINENTRY* Find(const std::vector<tKVVIDEOPLUGINENTRY>& list, const CLSID& clsid) {
    for (const auto& e : list) {
      if (e.clsid == clsid) return &e;
    }
    return nullptr;
  }
  tarn_test::TempDir registry_, files_;
  HMODULE kit_ = nullptr;
  VFXKIT_CREATEDPROC created_ = nullptr;
};

const Plugin kPlugins[] = {
    {Clsid(1), u"Invert"},  {Clsid(2), u"Cross-fade"}, {Clsid(3), u"Generator"}, {Clsid(4), u"In place"},
    {Clsid(5), u"Kind seven"}, {Clsid(6), u"Kind ten"}, {Clsid(7), u"No site"},   {Clsid(8), u"Surface"},
};

TEST_F(VfxRegistry, ProbesEveryClassIntoItsKind) {
  for (const Plugin& p : kPlugins) Install(p);
  const auto list = Enumerate();
  struct Want {
    int plugin;
    DWORD kind;  // 0: not listed
    DWORD inputs;
  };
  const Want wants[] = {{1, KVVFX_KIND_FILTER, 1}, {2, KVVFX_KIND_TRANSITION, 2}, {3, KVVFX_KIND_NOINPUT, 0},
                        {4, KVVFX_KIND_NOINPUT, 1}, {5, 0, 0},
                        {6, KVVFX_KIND_TEN, 1},    {7, 0, 0},
                        {8, KVVFX_KIND_SURFACE, 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.plugin);
    const tKVVIDEOPLUGINENTRY* e = Find(list, Clsid(w.plugin));
    if (w.kind == 0) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, w.kind);
    EXPECT_EQ(e->inputsA, w.inputs);
  }
  const tKVVIDEOPLUGINENTRY* ten = Find(list, Clsid(6));
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->flags, 0x40u);
  EXPECT_EQ(ten->pluginWord, 0x22u);
  EXPECT_EQ(std::u16string(ten->description), u"Kind ten");
  EXPECT_EQ(list.size(), 6u);
}

TEST_F(VfxRegistry, TheCacheHoldsUntilTheInstalledSetChanges) {
  Install(kPlugins[0]);
  Install(kPlugins[1]);
  EXPECT_EQ(Enumerate().size(), 2u);
  const LONG afterBuild = Created();
  EXPECT_GT(afterBuild, 0);
  // Unchanged: read from the registry without creating a plug-in.
  EXPECT_EQ(Enumerate().size(), 2u);
  EXPECT_EQ(Created(), afterBuild);

  // Re-dating a server file past the DOS grain rebuilds.
  const auto file = std::filesystem::path(KitFile());
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  EXPECT_EQ(Enumerate().size(), 2u);
  EXPECT_GT(Created(), afterBuild);

  // Adding and removing rebuild; shrinking deletes the surplus values.
  Install(kPlugins[2]);
  EXPECT_EQ(Enumerate().size(), 3u);
  Uninstall(Clsid(2));
  Uninstall(Clsid(3));
  const auto one = Enumerate();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].clsid, Clsid(1));
  HKVMETRIC key = nullptr;
  ASSERT_EQ(KvMetric_Open(&key, u"DXImageTransCache", 1, u"Plug-In Description"), S_OK);
  BYTE raw[KVVFX_ENTRY_BYTES];
  DWORD got = 0;
  KvGetMetricBinaryEx(key, KVVFX_CACHE_FIRSTENTRY + 1, raw, sizeof raw, &got);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(KvGetMetric(key, KVVFX_CACHE_COUNT), 1u);

  // A damaged entry (short value) rebuilds the whole cache.
  KvSetMetricBinary(key, KVVFX_CACHE_FIRSTENTRY, raw, 100);
  const LONG beforeDamage = Created();
  EXPECT_EQ(Enumerate().size(), 1u);
  EXPECT_GT(Created(), beforeDamage);
  KvMetric_Close(key);
}

TEST_F(VfxRegistry, AnEmptySetIsRebuiltEveryTime) {
  EXPECT_TRUE(Enumerate().empty());
  Install(kPlugins[4]);  // probed, but never listed
  const LONG before = Created();
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_EQ(Created(), before + 2);  // count 0 is no cache
}

TEST_F(VfxRegistry, EntryBytesAndDescriptions) {
  tKVVIDEOPLUGINENTRY e{};
  const CLSID fortyTwo = {0x7E57002A, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};
  e.clsid = fortyTwo;
  e.kind = 5;
  e.inputsA = 2;
  e.inputsB = 3;
  e.flags = 0x11223344;
  e.pluginWord = 0x55;
  std::memcpy(e.description, u"Fade", 10);
  BYTE raw[KVVFX_ENTRY_BYTES];
  KvVfxEntryToBytes(e, raw);
  EXPECT_EQ(raw[0], 0x2A);  // Data1 low byte first
  EXPECT_EQ(raw[3], 0x7E);
  EXPECT_EQ(raw[16], 5);
  EXPECT_EQ(raw[28], 0x44);
  EXPECT_EQ(raw[31], 0x11);
  EXPECT_EQ(raw[40], 'F');
  EXPECT_EQ(raw[42], 'a');
  EXPECT_EQ(raw[559], 0);
  // A value from elsewhere without a terminating zero is cut at 259 characters.
  std::memset(raw + 40, 'z', 520);
  tKVVIDEOPLUGINENTRY back;
  KvVfxEntryFromBytes(raw, &back);
  EXPECT_EQ(back.clsid, fortyTwo);
  EXPECT_EQ(back.inputsB, 3u);
  EXPECT_EQ(std::u16string(back.description).size(), 259u);

  Install(kPlugins[0]);
  ASSERT_EQ(Enumerate().size(), 1u);
  const std::u16string text = u"Negative";
  const CLSID invert = Clsid(1);
  EXPECT_EQ(KvVideoPlugin_SetDescription(text.c_str(), DWORD((text.size() + 1) * 2), &invert), S_OK);
  EXPECT_EQ(std::u16string(Enumerate()[0].description), u"Negative");
}

TEST_F(VfxRegistry, CreateTransformAndInterfaces) {
  Install(kPlugins[0]);
  Install(kPlugins[6]);
  const CLSID invert = Clsid(1), noSite = Clsid(7);
  PlatComPtr<IUnknown> transform;
  ASSERT_EQ(KvVideoPlugin_CreateTransform(transform.put(), nullptr, &invert), S_OK);
  PlatComPtr<IDXEffect> effect;
  EXPECT_EQ(KvVideoPlugin_GetInterface(&IID_IDXEffect, effect.putVoid(), transform.get()), S_OK);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(KvVideoPlugin_GetInterface(nullptr, &none, transform.get()), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  IUnknown* failed = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(KvVideoPlugin_CreateTransform(&failed, nullptr, &noSite), E_NOINTERFACE);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(KvVideoPlugin_CreateTransform(&failed, nullptr, nullptr), E_POINTER);
}

// Non-shared mode: the kit's folder is listed by the kit's own enumerator,
// under the caller's key, and its classes are made without the registry.
TEST_F(VfxRegistry, NonSharedModeListsThePrivateFolder) {
  HKVMETRIC caller = nullptr;
  ASSERT_EQ(KvMetric_Open(&caller, u"VfxHostTest", 1, u"Video"), S_OK);
  const std::u16string folder = Plat_LinuxToWinPath(files_.file("private"));
  EXPECT_EQ(KvVideoPlugin_SetToNonSharedMode(u"private", caller, TRUE, nullptr, 0, 0), E_INVALIDARG);
  ASSERT_EQ(KvVideoPlugin_SetToNonSharedMode(folder.c_str(), caller, TRUE, u"Host", 3, 4), S_OK);
  WCHAR host[16] = {};
  DWORD words[2] = {};
  reinterpret_cast<VFXKIT_HOSTPROC>(GetProcAddress(kit_, VFXKIT_HOST))(host, 16, &words[0], &words[1]);
  EXPECT_EQ(std::u16string(host), u"Host");
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], 4u);

  // Exclusive: only the folder's transforms (the page is of another category).
  Install(kPlugins[5]);
  auto list = Enumerate();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].clsid, Clsid(1));
  EXPECT_EQ(std::u16string(list[0].description), u"Kit Invert");
  EXPECT_EQ(list[1].kind, DWORD(KVVFX_KIND_TRANSITION));
  EXPECT_EQ(list[2].kind, DWORD(KVVFX_KIND_NOINPUT));
  HKVMETRIC cache = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&cache, caller, u"DXImageTransCache.1"), S_OK);
  EXPECT_EQ(KvGetMetric(cache, KVVFX_CACHE_COUNT), 3u);
  KvMetric_Close(cache);
  const LONG built = Created();
  EXPECT_EQ(Enumerate().size(), 3u);  // read back
  EXPECT_EQ(Created(), built);

  // Made from the DLL, with no registration of the class at all.
  PlatComPtr<IUnknown> made;
  EXPECT_EQ(KvVideoPlugin_CreateTransform(made.put(), nullptr, &Clsid(3)), S_OK);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(KvCoCreateInstanceFromObjectMap(&Clsid(7), nullptr, 0, &IID_IUnknown, &none, nullptr), S_FALSE);
  EXPECT_EQ(none, nullptr);

  // Not exclusive: the shared classes too, a class in both listed once with
  // the DLL's name.
  Install(kPlugins[0]);
  ASSERT_EQ(KvVideoPlugin_SetToNonSharedMode(folder.c_str(), caller, FALSE, nullptr, 0, 0), S_OK);
  list = Enumerate();
  ASSERT_EQ(list.size(), 4u);
  int invert = 0;
  for (const auto& e : list) invert += e.clsid == Clsid(1) ? 1 : 0;
  EXPECT_EQ(invert, 1);
  EXPECT_EQ(std::u16string(Find(list, Clsid(1))->description), u"Kit Invert");
  EXPECT_EQ(std::u16string(Find(list, Clsid(6))->description), u"Kind ten");

  // Back in shared mode the registry's classes alone, under the shared key.
  ASSERT_EQ(KvVideoPlugin_SetToNonSharedMode(nullptr, nullptr, FALSE, nullptr, 0, 0), S_OK);
  list = Enumerate();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::u16string(Find(list, Clsid(1))->description), u"Invert");
  KvMetric_Close(caller);
}

}  // namespace

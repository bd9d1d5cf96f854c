// The registry cache of video effect plug-ins: classes of the category are
// probed into kinds, the list is kept and read back while the installed set
// stays the same, and rebuilt when a class comes, goes or its server file is
// re-dated; entries travel through the registry byte for byte.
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
#include "tests/tarn/tarnk/imageproc/vfx/fake_transform.h"

namespace {

using vfxtest::FakeTransform;
using vfxtest::Shape;

constexpr CLSID Clsid(int n) { return {0x7E570000u + unsigned(n), 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}}; }

struct Plugin {
  CLSID clsid;
  PlatClassFactory::Creator create;
  const char16_t* name;
};

class VfxRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
    vfxtest::g_created = 0;
  }
  void TearDown() override {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  std::string ServerFile(const CLSID& clsid) { return files_.file("server" + std::to_string(clsid.Data1) + ".dll"); }
  void Install(const Plugin& p) {
    WCHAR id[CHARS_IN_GUID], category[CHARS_IN_GUID];
    StringFromGUID2(p.clsid, id, CHARS_IN_GUID);
    StringFromGUID2(CATID_DXImageTransform, category, CHARS_IN_GUID);
    const std::u16string key = u"CLSID\\" + std::u16string(id);
    tarn_test::WriteFile(ServerFile(p.clsid), "x");
    const std::u16string server = Plat_LinuxToWinPath(ServerFile(p.clsid));
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, p.name, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), REG_SZ, server.c_str(), 0),
              ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + u"\\Implemented Categories\\" + category).c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    auto* factory = new PlatClassFactory(p.create);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(p.clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    factory->Release();
    cookies_.push_back(cookie);
  }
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
  std::vector<DWORD> cookies_;
};

const Plugin kPlugins[] = {
    {Clsid(1), PlatCreateObject<FakeTransform<Shape::kFilter>>, u"Invert"},
    {Clsid(2), PlatCreateObject<FakeTransform<Shape::kTransition>>, u"Cross-fade"},
    {Clsid(3), PlatCreateObject<FakeTransform<Shape::kGenerator>>, u"Generator"},
    {Clsid(4), PlatCreateObject<FakeTransform<Shape::kInPlace>>, u"In place"},
    {Clsid(5), PlatCreateObject<FakeTransform<Shape::kKind7>>, u"Kind seven"},
    {Clsid(6), PlatCreateObject<FakeTransform<Shape::kKind10>>, u"Kind ten"},
    {Clsid(7), PlatCreateObject<FakeTransform<Shape::kNoSite>>, u"No site"},
    {Clsid(8), PlatCreateObject<FakeTransform<Shape::kSurface>>, u"Surface"},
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
  const int afterBuild = vfxtest::g_created;
  EXPECT_GT(afterBuild, 0);
  // Unchanged: read from the registry without creating a plug-in.
  EXPECT_EQ(Enumerate().size(), 2u);
  EXPECT_EQ(vfxtest::g_created, afterBuild);

  // Re-dating a server file past the DOS grain rebuilds.
  const auto file = std::filesystem::path(ServerFile(Clsid(1)));
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  EXPECT_EQ(Enumerate().size(), 2u);
  EXPECT_GT(vfxtest::g_created, afterBuild);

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
  const int beforeDamage = vfxtest::g_created;
  EXPECT_EQ(Enumerate().size(), 1u);
  EXPECT_GT(vfxtest::g_created, beforeDamage);
  KvMetric_Close(key);
}

TEST_F(VfxRegistry, AnEmptySetIsRebuiltEveryTime) {
  EXPECT_TRUE(Enumerate().empty());
  Install(kPlugins[4]);  // probed, but never listed
  const int before = vfxtest::g_created;
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_EQ(vfxtest::g_created, before + 2);  // count 0 is no cache
}

TEST_F(VfxRegistry, EntryBytesAndDescriptions) {
  tKVVIDEOPLUGINENTRY e{};
  e.clsid = Clsid(42);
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
  EXPECT_EQ(back.clsid, Clsid(42));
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

}  // namespace

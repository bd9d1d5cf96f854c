// The effect plug-in list: its sources in a test registry, handing out,
// the DXCache cache and its per-entry operations, the capability tests and
// the LADSPA module's registrations.
#include "tarnk/fxhost/pluginlist.h"

#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/dshow/filtermapper.h"
#include "platform/registry/registry.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/kernel/kernel.h"
#include "platform/unicode.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

constexpr WCHAR kAudio[] = u"{73647561-0000-0010-8000-00AA00389B71}";
constexpr WCHAR kVideo[] = u"{73646976-0000-0010-8000-00AA00389B71}";
constexpr WCHAR kAny[] = u"{00000000-0000-0000-0000-000000000000}";

CLSID TestId(DWORD n) { return {0x7C11A000u + n, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}}; }

std::u16string Text(REFCLSID c) {
  WCHAR t[CHARS_IN_GUID];
  StringFromGUID2(c, t, CHARS_IN_GUID);
  return t;
}

void SetText(HKEY root, const std::u16string& key, LPCWSTR name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(k);
}

void SetDword(HKEY root, const std::u16string& key, LPCWSTR name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
}

struct Pin {
  DWORD direction;
  LPCWSTR major;
};

// A legacy registration under "Filter" with its pins.
void RegisterLegacy(REFCLSID c, const std::u16string& name, std::vector<Pin> pins) {
  SetText(HKEY_CLASSES_ROOT, u"Filter\\" + Text(c), nullptr, name);
  int n = 0;
  for (const Pin& p : pins) {
    const std::u16string pin = u"CLSID\\" + Text(c) + u"\\Pins\\Pin" + static_cast<char16_t>(u'0' + n++);
    SetDword(HKEY_CLASSES_ROOT, pin, u"Direction", p.direction);
    SetText(HKEY_CLASSES_ROOT, pin + u"\\Types\\" + p.major + u"\\" + kAny, nullptr, u"");
  }
}

// A filter registered with the mapper: an instance of the legacy category
// with audio pins under its class key.
void RegisterMapped(REFCLSID c, const std::u16string& name) {
  SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(CLSID_LegacyAmFilterCategory) + u"\\Instance\\" + Text(c),
          u"FriendlyName", name);
  SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(CLSID_LegacyAmFilterCategory) + u"\\Instance\\" + Text(c), u"CLSID",
          Text(c));
  for (DWORD d : {0u, 1u}) {
    const std::u16string pin = u"CLSID\\" + Text(c) + u"\\Pins\\" + (d ? u"Out" : u"In");
    SetDword(HKEY_CLASSES_ROOT, pin, u"Direction", d);
    SetText(HKEY_CLASSES_ROOT, pin + u"\\Types\\" + kAudio + u"\\" + kAny, nullptr, u"");
  }
}

struct Listed {
  std::vector<std::u16string> names;
  std::vector<DWORD> flags;
  std::vector<CLSID> ids;
  bool indexesInOrder = true;
};

Listed Make(DWORD flags) {
  LONG count = -1;
  tKVPLUGIN_LIST_NODE* list = KvPlugIn_CreateList(&count, flags, 0);
  Listed r;
  DWORD i = 0;
  for (auto* n = list; n; n = n->next, ++i) {
    r.names.push_back(n->name);
    r.flags.push_back(n->flags);
    r.ids.push_back(n->clsid);
    r.indexesInOrder = r.indexesInOrder && n->index == i && n->kind == 4;
  }
  EXPECT_EQ(count, static_cast<LONG>(i));
  KvPlugIn_FreeList(list);
  return r;
}

// In this process, without the cache or the capability tests.
constexpr DWORD kPlain = KVPLF_ALWAYS | KVPLF_NOCACHE | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION;

}  // namespace

class FxPlugInList : public ::testing::Test {
 protected:
  void SetUp() override {
    Clear();
    // No LADSPA plug-ins unless a test puts some in the folder.
    const char* old = std::getenv("LADSPA_PATH");
    hadLadspaPath_ = old != nullptr;
    if (old) oldLadspaPath_ = old;
    setenv("LADSPA_PATH", ladspa_.path().c_str(), 1);
    com_ = std::make_unique<fxtest::ComScope>();
  }
  void TearDown() override {
    Clear();
    com_.reset();
    if (hadLadspaPath_) setenv("LADSPA_PATH", oldLadspaPath_.c_str(), 1);
    else unsetenv("LADSPA_PATH");
  }
  static void Clear() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Filter");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Text(CLSID_LegacyAmFilterCategory)).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"MfxSoftSynths");
    for (DWORD i = 0; i < 16; ++i) RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Text(TestId(i))).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey);
  }
  tarn_test::TempDir ladspa_;
  std::unique_ptr<fxtest::ComScope> com_;
  bool hadLadspaPath_ = false;
  std::string oldLadspaPath_;
};

TEST_F(FxPlugInList, SourcesMergeAndPinsClassify) {
  RegisterMapped(TestId(1), u"Mapped Name");
  RegisterLegacy(TestId(1), u"Legacy Name", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(TestId(2), u"Plain Legacy", {{0, kAudio}, {1, kAudio}});
  // Audio in and out plus a non-audio pin: classified 3, 2 or 1.
  RegisterLegacy(TestId(3), u"Three", {{0, kAudio}, {1, kAudio}, {0, kVideo}, {1, kVideo}});
  RegisterLegacy(TestId(4), u"Two", {{0, kAudio}, {1, kAudio}, {0, kVideo}});
  RegisterLegacy(TestId(5), u"One", {{0, kAudio}, {1, kAudio}, {1, kVideo}});
  RegisterLegacy(TestId(6), u"No Pins", {});
  Listed l = Make(kPlain);
  EXPECT_EQ(l.names, (std::vector<std::u16string>{u"Mapped Name", u"Plain Legacy"}));
  for (DWORD f : l.flags) EXPECT_EQ(f, 0x200003u);
  EXPECT_TRUE(l.indexesInOrder);
}

TEST_F(FxPlugInList, HandsOutInNameOrderWithTheMasks) {
  RegisterLegacy(TestId(1), u"beta", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(TestId(2), u"Alpha", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(TestId(3), u"GAMMA", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(TestId(4), u"Delta Synth", {{0, kAudio}, {1, kAudio}});
  SetText(HKEY_CLASSES_ROOT, u"MfxSoftSynths\\" + Text(TestId(4)), nullptr, u"");
  // The ACM wrapper is never an effect here, whatever the mask.
  const CLSID acm = {0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
  RegisterLegacy(acm, u"ACM Wrapper", {{0, kAudio}, {1, kAudio}});

  Listed all = Make(kPlain);
  EXPECT_EQ(all.names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta Synth", u"GAMMA"}));
  EXPECT_TRUE(all.indexesInOrder);
  EXPECT_EQ(all.flags[2], 0xC0600013u);  // DXi: 0x10, do-not-test, exclusion 0xC0
  for (DWORD mask : {0x80000000u, 0x40000000u}) {
    Listed l = Make(kPlain | mask);
    EXPECT_EQ(l.names, (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"})) << std::hex << mask;
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(acm)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Text(acm)).c_str());
}

TEST_F(FxPlugInList, BuiltInTable) {
  WCHAR dll[32];
  EXPECT_FALSE(KvPlugIn_GetKvDllName(TestId(1), dll, 32));
  EXPECT_TRUE(KvPlugIn_GetKvDllName(CLSID_TarnFx, dll, 32));
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* own = KvPlugIn_AddKvEntries(&count, KVPLF_GROUP_TARNFX);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(own->name), u"Halvern TARN FX");
  EXPECT_EQ(own->flags, 0x7u);
  KvPlugIn_FreeList(own);
  // Not installed here: only-installed merges nothing.
  EXPECT_EQ(KvPlugIn_AddKvEntries(&count, KVPLF_GROUP_TARNFX | KVPLF_INSTALLEDONLY), nullptr);
  EXPECT_EQ(count, 0);
  GUID g{};
  EXPECT_EQ(KvPlugIn_GetKilnmarkPanCLSID(&g), &g);
  EXPECT_EQ(Text(g), u"{EB6213DB-08FF-4510-9F8D-3058B0ECE4C6}");
}

TEST_F(FxPlugInList, CacheIsReusedUntilARegistrationChanges) {
  constexpr DWORD kCached = KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION;
  RegisterLegacy(TestId(1), u"First", {{0, kAudio}, {1, kAudio}});
  EXPECT_EQ(Make(kCached).names, (std::vector<std::u16string>{u"First"}));
  // The cache answers while the checksums match: a name changed in it shows.
  EXPECT_EQ(KvPlugIn_Rename(TestId(1), u"Renamed"), S_OK);
  EXPECT_EQ(Make(kCached).names, (std::vector<std::u16string>{u"Renamed"}));
  // A new registration changes the "Filter" checksum: rebuilt, on top of
  // the cached entries (a name given by the user stays).
  RegisterLegacy(TestId(2), u"Second", {{0, kAudio}, {1, kAudio}});
  EXPECT_EQ(Make(kCached).names, (std::vector<std::u16string>{u"Renamed", u"Second"}));
  // So does one with the mapper.
  RegisterMapped(TestId(3), u"Third");
  EXPECT_EQ(Make(kCached).names.size(), 3u);
}

TEST_F(FxPlugInList, CachedEntriesNeedTheirValidFlags) {
  constexpr DWORD kCached = KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION;
  RegisterLegacy(TestId(1), u"First", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(TestId(2), u"Second", {{0, kAudio}, {1, kAudio}});
  RegisterMapped(TestId(3), u"Third");
  EXPECT_EQ(Make(kCached).names.size(), 3u);
  // Entries without "Flags" read as 3; "Flags" 1 yields no node.
  const std::u16string cache = kvplugin::kCacheKey;
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (cache + u"\\" + Text(TestId(1))).c_str(), 0, KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  RegDeleteValueW(k, u"Flags");
  RegCloseKey(k);
  SetDword(HKEY_LOCAL_MACHINE, cache + u"\\" + Text(TestId(2)), u"Flags", 1);
  Listed l = Make(kCached);
  EXPECT_EQ(l.names, (std::vector<std::u16string>{u"First", u"Third"}));
  EXPECT_EQ(l.flags[0], 3u);

  // A cache without "Version" is stale.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cache.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegDeleteValueW(k, u"Version");
  RegCloseKey(k);
  EXPECT_EQ(Make(kCached).names.size(), 3u);
}

TEST_F(FxPlugInList, PerEntryOperations) {
  RegisterLegacy(TestId(1), u"Entry", {{0, kAudio}, {1, kAudio}});
  Make(KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION);
  EXPECT_EQ(KvPlugIn_Ignore(TestId(1), TRUE, 0x81000000u), S_OK);
  EXPECT_TRUE(Make(KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION).names.empty());
  EXPECT_EQ(KvPlugIn_Ignore(TestId(1), FALSE, 0xFF000000u), S_OK);
  EXPECT_EQ(KvPlugIn_SetFlags(TestId(1), 0x47, TRUE), S_OK);
  Listed l = Make(KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION);
  ASSERT_EQ(l.flags.size(), 1u);
  EXPECT_EQ(l.flags[0], 0x47u);
  // Entries the cache does not hold.
  EXPECT_EQ(KvPlugIn_Rename(TestId(9), u"x"), E_FAIL);
  EXPECT_EQ(KvPlugIn_Ignore(TestId(9), TRUE, 0x01000000), E_FAIL);
  EXPECT_EQ(KvPlugIn_SetFlags(TestId(9), 3, FALSE), E_FAIL);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kvplugin::kCacheKey);
  EXPECT_EQ(KvPlugIn_SetFlags(TestId(1), 3, FALSE), E_FAIL);
}

TEST_F(FxPlugInList, CapabilityTestsOnlyTheMakersPlugIns) {
  fxtest::RegisterKit();
  // The kit's parameter plug-in answers both automation interfaces.
  RegisterLegacy(CLSID_FxKitParams, u"Halvern Params", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(CLSID_FxKitGain, u"Other Gain", {{0, kAudio}, {1, kAudio}});
  Listed l = Make(KVPLF_ALWAYS | KVPLF_NOCACHE | KVPLF_INPROCESS);
  ASSERT_EQ(l.names, (std::vector<std::u16string>{u"Halvern Params", u"Other Gain"}));
  EXPECT_EQ(l.flags[0] & (KVPLUGIN_AUTOMATION | KVPLUGIN_TRACK | KVPLUGIN_UNTESTED), KVPLUGIN_AUTOMATION);
  EXPECT_EQ(l.flags[1] & (KVPLUGIN_AUTOMATION | KVPLUGIN_TRACK | KVPLUGIN_UNTESTED), 0u);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(CLSID_FxKitParams)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(CLSID_FxKitGain)).c_str());
}

namespace {

// The plug-in names listplugins gives for the folder.
std::set<std::u16string> ListPluginsNames(const std::string& folder) {
  std::set<std::u16string> names;
  FILE* p = popen(("LADSPA_PATH='" + folder + "' listplugins 2>/dev/null").c_str(), "r");
  if (!p) return names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s = line;
    if (s.empty() || s[0] != '\t') continue;
    size_t open = s.rfind(" (");
    if (open == std::string::npos) continue;
    names.insert(Plat_FromUtf8(s.substr(1, open - 1)));
  }
  pclose(p);
  return names;
}

constexpr DWORD kCachedList = KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION;

}  // namespace

TEST_F(FxPlugInList, LadspaPackagesShowAndMakeTheCacheStale) {
  if (access("/usr/lib/ladspa/amp.so", R_OK) != 0 || access("/usr/lib/ladspa/delay.so", R_OK) != 0 ||
      access("/usr/bin/listplugins", X_OK) != 0)
    GTEST_SKIP() << "ladspa-sdk is not installed";
  const std::string folder = ladspa_.path();
  std::filesystem::create_symlink("/usr/lib/ladspa/amp.so", ladspa_.file("amp.so"));
  Listed sdk = Make(kCachedList);
  const std::set<std::u16string> sdkNames = ListPluginsNames(folder);
  EXPECT_EQ(std::set<std::u16string>(sdk.names.begin(), sdk.names.end()), sdkNames);
  EXPECT_EQ(sdkNames.count(u"Mono Amplifier"), 1u);

  // A library added to the folder: the cache is stale and its plug-ins join
  // under listplugins' names. (Every registration is written through to
  // the registry's file, so the test keeps to the SDK's small libraries.)
  std::filesystem::create_symlink("/usr/lib/ladspa/delay.so", ladspa_.file("delay.so"));
  Listed both = Make(kCachedList);
  const std::set<std::u16string> all = ListPluginsNames(folder);
  EXPECT_EQ(std::set<std::u16string>(both.names.begin(), both.names.end()), all);
  EXPECT_GT(all.size(), sdkNames.size());

  // Removed again: its plug-ins leave the list.
  std::filesystem::remove(ladspa_.file("delay.so"));
  Listed after = Make(kCachedList);
  EXPECT_EQ(std::set<std::u16string>(after.names.begin(), after.names.end()), sdkNames);
}

TEST_F(FxPlugInList, ProbeEntryWithOnlyTheNumberBuildsTheCache) {
  RegisterLegacy(TestId(1), u"Probed", {{0, kAudio}, {1, kAudio}});
  char line[] = "0";
  EXPECT_EQ(KvPlugIn_Grovel(nullptr, nullptr, line, 0), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kvplugin::kCacheKey) + u"\\" + Text(TestId(1))).c_str(),
                          0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // The cache is complete: the list comes from it without a child.
  EXPECT_EQ(Make(KVPLF_ALWAYS).names, (std::vector<std::u16string>{u"Probed"}));
}

TEST_F(FxPlugInList, ProbeChildCrashLeavesTheMarker) {
  fxtest::RegisterKit();
  fxtest::RegisterClass(CLSID_FxKitCrash, Plat_LinuxToWinPath(fxtest::KitPath()));
  RegisterLegacy(CLSID_FxKitCrash, u"Halvern Crash", {{0, kAudio}, {1, kAudio}});
  RegisterLegacy(CLSID_FxKitParams, u"Halvern Params", {{0, kAudio}, {1, kAudio}});
  // A cache without the capability flags (placeholders): the first child
  // tests with crash markers and dies on the plug-in, the next skips it and
  // finishes the cache.
  Make(KVPLF_ALWAYS | KVPLF_INPROCESS | KVPLF_NOTRACK | KVPLF_NOAUTOMATION);
  Listed l;
  for (int run = 0; run < 2; ++run) l = Make(KVPLF_ALWAYS);
  ASSERT_EQ(l.names, (std::vector<std::u16string>{u"Halvern Crash", u"Halvern Params"}));
  EXPECT_EQ(l.flags[0] & (KVPLUGIN_DONOTTEST | KVPLUGIN_TRACK | KVPLUGIN_AUTOMATION), KVPLUGIN_DONOTTEST);
  EXPECT_EQ(l.flags[1] & (KVPLUGIN_DONOTTEST | KVPLUGIN_AUTOMATION), KVPLUGIN_AUTOMATION);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Text(CLSID_FxKitCrash)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(CLSID_FxKitCrash)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(CLSID_FxKitParams)).c_str());
}

namespace {

std::atomic<int64_t> g_closedAtMs{-1};
LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    g_closedAtMs = Plat_NowMs();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST_F(FxPlugInList, HangingProbeClosesTheSplashAfterTenSecondsAndIsGivenUp) {
  fxtest::RegisterKit();
  fxtest::RegisterClass(CLSID_FxKitHang, Plat_LinuxToWinPath(fxtest::KitPath()));
  RegisterLegacy(CLSID_FxKitHang, u"Halvern Hang", {{0, kAudio}, {1, kAudio}});
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, FXKIT_HANG_RELEASE_EVENT);
  ASSERT_NE(release, nullptr);
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, FXKIT_HANG_ENTERED_EVENT);
  ASSERT_NE(entered, nullptr);
  PlatManualClock clock(0);
  PlatClock* old = Plat_SetClock(&clock);
  Plat_RtProbeReset();
  std::atomic<bool> done{false};
  g_closedAtMs = -1;
  std::thread caller([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SplashProc;
    wc.lpszClassName = u"FxPlugInListSplash";
    RegisterClassW(&wc);
    HWND splash = CreateWindowExW(0, u"FxPlugInListSplash", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    KvKernel_SetSplash(splash);
    // The probe's handle waits are counted from here.
    Plat_RtProbeBegin();
    LONG count = 0;
    KvPlugIn_FreeList(KvPlugIn_CreateList(&count, KVPLF_ALWAYS, 0));
    Plat_RtProbeEnd();
    KvKernel_SetSplash(nullptr);
    DestroyWindow(splash);
    done = true;
  });
  while (Plat_RtProbeTotals().waits == 0) std::this_thread::yield();
  // The child runs on the real clock: the probe must not be given up
  // before the child hangs, or the release below would come too early and
  // the child would hang on after this test.
  // (The manual clock is in force, so the bound is kept on the real one.)
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (WaitForSingleObject(entered, 0) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(WaitForSingleObject(entered, 0), WAIT_OBJECT_0);
  CloseHandle(entered);
  const int64_t start = Plat_NowMs();
  clock.AdvanceMs(9999);
  clock.AdvanceMs(2);
  while (g_closedAtMs < 0) std::this_thread::yield();
  EXPECT_GE(g_closedAtMs - start, 10000);
  // The child still hangs: given up after the long wait.
  EXPECT_FALSE(done.load());
  // The long wait may start after a single step of the clock: step until
  // the probe gives the child up.
  while (!done.load()) {
    clock.AdvanceMs(240001);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  caller.join();
  Plat_SetClock(old);
  // Let the child go and see it finish before the next test uses the
  // registry.
  HANDLE finished = OpenEventW(SYNCHRONIZE, FALSE, u"Corvane_Grovel_Event");
  SetEvent(release);
  if (finished) {
    EXPECT_EQ(WaitForSingleObject(finished, 20000), WAIT_OBJECT_0);
    CloseHandle(finished);
  }
  CloseHandle(release);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Text(CLSID_FxKitHang)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + Text(CLSID_FxKitHang)).c_str());
}

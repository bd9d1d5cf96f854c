// Registering the media database fixture component for a test (its class
// under its name and assembly, and the database's own registration) and
// reaching the state it records.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "prefs/prefs.h"
#include "support/test_env.h"
#include "tests/fixtures/cratelog/cratelog_fixture.h"

inline std::string CratelogTest_ModulePath() {
  std::string p = tarn_test::BuildDir() + "/tests/fixtures/cratelogfixture.so";
  char resolved[PATH_MAX];
  return realpath(p.c_str(), resolved) ? std::string(resolved) : p;
}

inline bool CratelogTest_SetString(HKEY root, const std::u16string& sub, LPCWSTR name, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
  RegFlushKey(key);
  RegCloseKey(key);
  return ok;
}

// The fixture's class (served by its module) and the database's
// registration naming it; a null name leaves that value out.
inline bool CratelogTest_Register(LPCWSTR assembly = KVCRATELOGFIXTURE_ASSEMBLY,
                                  LPCWSTR className = KVCRATELOGFIXTURE_CLASS) {
  WCHAR clsid[CHARS_IN_GUID];
  StringFromGUID2(CLSID_CratelogFixture, clsid, CHARS_IN_GUID);
  const std::u16string server = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
  bool ok =
      CratelogTest_SetString(HKEY_CLASSES_ROOT, server, nullptr, Plat_LinuxToWinPath(CratelogTest_ModulePath())) &&
      CratelogTest_SetString(HKEY_CLASSES_ROOT, server, u"Assembly", KVCRATELOGFIXTURE_ASSEMBLY) &&
      CratelogTest_SetString(HKEY_CLASSES_ROOT, std::u16string(KVCRATELOGFIXTURE_CLASS) + u"\\CLSID", nullptr, clsid);
  if (ok && assembly)
    ok = CratelogTest_SetString(HKEY_LOCAL_MACHINE, KVCRATELOG_REGKEY, KVCRATELOG_REGASSEMBLY, assembly);
  if (ok && className)
    ok = CratelogTest_SetString(HKEY_LOCAL_MACHINE, KVCRATELOG_REGKEY, KVCRATELOG_REGCLASS, className);
  return ok;
}

// The program's settings in the registry folder `folder` with the media
// database switch (setting 10567) stored as `on`, and with `registered` the
// fixture component registered.
inline bool CratelogTest_PrepareProgram(const std::string& folder, bool on, bool registered) {
  std::filesystem::create_directories(folder);
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(folder.c_str());
  bool ok = false;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\TARN Pro\\5.0\\Metrics", 0, nullptr, 0,
                      KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    // The settings' version, else the stored settings are all reset.
    const DWORD version = KVPREFS_VERSION, value = on ? 1 : 0;
    ok = RegSetValueExW(key, u"10000", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), sizeof version) ==
             ERROR_SUCCESS &&
         RegSetValueExW(key, u"10567", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
             ERROR_SUCCESS;
    RegFlushKey(key);
    RegCloseKey(key);
  }
  if (ok && registered) ok = CratelogTest_Register();
  Plat_RegistrySetFolder(before.empty() ? nullptr : before.c_str());
  return ok;
}

// The fixture's state (its module loaded for the rest of the run).
inline KVCRATELOGFIXTURESTATE* CratelogTest_FixtureState() {
  HMODULE module = LoadLibraryW(Plat_LinuxToWinPath(CratelogTest_ModulePath()).c_str());
  auto state = module ? reinterpret_cast<PFN_CratelogFixture_State>(GetProcAddress(module, "CratelogFixture_State"))
                      : nullptr;
  return state ? state() : nullptr;
}

// The fixture's answers and counts as at the start of a run.
inline KVCRATELOGFIXTURESTATE* CratelogTest_ResetFixture() {
  KVCRATELOGFIXTURESTATE* s = CratelogTest_FixtureState();
  if (!s) return nullptr;
  const LONG live = s->liveObjects;
  *s = KVCRATELOGFIXTURESTATE{};
  s->liveObjects = live;
  return s;
}

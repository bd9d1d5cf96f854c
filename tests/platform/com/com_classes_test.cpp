#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/fixtures/comserver/comserver_api.h"

namespace {

// Initialisation ------------------------------------------------------------

TEST(ComInit, CountsPerThreadAndKeepsTheFirstModel) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_TRUE(Plat_ComUsable());
  OleUninitialize();
  CoUninitialize();
  EXPECT_TRUE(Plat_ComUsable());
  CoUninitialize();
  EXPECT_FALSE(Plat_ComUsable());
  CoUninitialize();  // one too many does no harm
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(ComInitThreads, MultithreadedApartmentServesUninitialisedThreads) {
  EXPECT_FALSE(Plat_ComUsable());
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
            CO_E_NOTINITIALIZED);
  // A single-threaded apartment on another thread does not help this one.
  bool otherUsable = false;
  std::thread([&] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    otherUsable = Plat_ComUsable();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(otherUsable);
  EXPECT_FALSE(Plat_ComUsable());
  // A thread in the multithreaded apartment makes it exist for everyone,
  // until that thread leaves (here: by ending without uninitialising).
  std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }).join();
  EXPECT_FALSE(Plat_ComUsable());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  bool usable = false;
  std::thread([&] { usable = Plat_ComUsable(); }).join();
  EXPECT_TRUE(usable);
  CoUninitialize();
}

// Class objects registered in the process -------------------------------

inline constexpr CLSID CLSID_LocalThing = {0x0D5E7A10, 0x33B2, 0x4F0C, {0xA1, 0x6E, 0x52, 0x90, 0x11, 0x7C, 0x3D, 0x44}};

std::atomic<LONG> g_localCount{0};

class LocalAdder final : public PlatComObject<ITestAdder> {
 public:
  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b + 1000;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE ServerCount() override { return g_localCount.load(); }
};

class ComClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }

  // Names `server` (a Windows-form path) as the class's in-process server.
  static void RegisterServer(REFCLSID clsid, const std::u16string& server) {
    WCHAR text[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(clsid, text, CHARS_IN_GUID), CHARS_IN_GUID);
    std::u16string sub = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                             static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static std::string FixturePath(const char* name) {
    std::string p = tarn_test::BuildDir() + "/tests/fixtures/" + name;
    char resolved[PATH_MAX];
    return realpath(p.c_str(), resolved) ? std::string(resolved) : p;
  }

  static bool Loaded(const std::string& linuxPath) {
    return GetModuleHandleW(Plat_LinuxToWinPath(linuxPath).c_str()) != nullptr;
  }

  tarn_test::TempDir registry_;
};

TEST_F(ComClasses, RegisteredClassObjectServesCoCreateInstanceUntilRevoked) {
  std::atomic<LONG> factoryCount{0};
  auto* factory = new PlatClassFactory(PlatCreateObject<LocalAdder>, &factoryCount);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_LocalThing, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_NE(cookie, 0u);
  factory->Release();  // the table keeps its own reference
  EXPECT_EQ(factoryCount, 1);

  PlatComPtr<ITestAdder> adder;
  ASSERT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_ALL, IID_PPV_ARGS(adder.put())), S_OK);
  LONG sum = 0;
  EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 1005);

  // Aggregation is refused, a context the object was not registered for and
  // an interface it lacks fail cleanly.
  IUnknown* outer = adder.get();
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  PlatComPtr<IClassFactory> again;
  ASSERT_EQ(CoGetClassObject(CLSID_LocalThing, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(again.put())), S_OK);
  EXPECT_EQ(again.get(), static_cast<IClassFactory*>(factory));
  EXPECT_EQ(again->LockServer(TRUE), S_OK);
  EXPECT_EQ(factoryCount, 2);
  EXPECT_EQ(again->LockServer(FALSE), S_OK);
  again.Reset();

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factoryCount, 0);  // revoking released the last reference
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(adder->Add(1, 1, &sum), S_OK);  // objects made before live on
}

// Server modules named in the registry ----------------------------------

TEST_F(ComClasses, ServerModuleIsLoadedThroughTheRegistryAndFreedWhenUnused) {
  const std::string server = FixturePath("comserver.so");
  ASSERT_FALSE(Loaded(server));
  RegisterServer(CLSID_TestAdder, Plat_LinuxToWinPath(server));

  PlatComPtr<ITestAdder> adder;
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(adder.put())), S_OK);
  LONG sum = 0;
  ASSERT_EQ(adder->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  EXPECT_EQ(adder->ServerCount(), 1);  // the factory is gone, the object counts
  EXPECT_TRUE(Loaded(server));

  // A live object keeps its module.
  CoFreeUnusedLibraries();
  ASSERT_TRUE(Loaded(server));
  EXPECT_EQ(adder->Add(1, 2, &sum), S_OK);

  // So does a locked factory.
  PlatComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(factory.put())), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  adder.Reset();
  CoFreeUnusedLibraries();
  ASSERT_TRUE(Loaded(server));
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(factory.put())), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();

  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(server));

  // And it comes back when asked again.
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(adder.put())), S_OK);
  EXPECT_EQ(adder->Add(5, 5, &sum), S_OK);
  EXPECT_EQ(sum, 10);
  adder.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(server));
}

TEST_F(ComClasses, BadServerRegistrationsFailCleanly) {
  const std::string server = FixturePath("comserver.so");
  struct Case {
    std::u16string path;
    HRESULT expected;
  };
  const Case cases[] = {
      {u"comserver.so", REGDB_E_CLASSNOTREG},                       // bare name: would be searched for
      {u"..\\fixtures\\comserver.so", REGDB_E_CLASSNOTREG},         // relative to the current folder
      {u"\\" + Plat_LinuxToWinPath(server).substr(3), REGDB_E_CLASSNOTREG},  // no drive
      {u"", REGDB_E_CLASSNOTREG},
      {Plat_LinuxToWinPath(registry_.file("missing.so")), CO_E_DLLNOTFOUND},
      {Plat_LinuxToWinPath(FixturePath("comserver_noexport.so")), CO_E_ERRORINDLL},
  };
  for (const Case& c : cases) {
    RegisterServer(CLSID_TestAdder, c.path);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder, &out), c.expected)
        << Plat_ToUtf8(c.path);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_FALSE(Loaded(server));
  EXPECT_FALSE(Loaded(FixturePath("comserver_noexport.so")));

  // A class that is not in the registry at all.
  const CLSID unknown = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  // The server module answers only for its own class.
  RegisterServer(unknown, Plat_LinuxToWinPath(server));
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
}

class ComClassesThreads : public ComClasses {};

TEST_F(ComClassesThreads, ServerModuleSurvivesConcurrentUseAndFreeing) {
  // Threads create and drop objects while another keeps freeing unused
  // modules: the module must never go while an object or factory lives.
  const std::string server = FixturePath("comserver.so");
  RegisterServer(CLSID_TestAdder, Plat_LinuxToWinPath(server));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // The freer passes the default delay: a module that goes at once could
  // still hold a thread returning from its last Release.
  std::thread freer([&] {
    while (!stop.load()) CoFreeUnusedLibrariesEx(INFINITE, 0);
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t)
    users.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        PlatComPtr<ITestAdder> adder;
        LONG sum = 0;
        if (FAILED(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(adder.put()))) ||
            FAILED(adder->Add(t, i, &sum)) || sum != t + i)
          ++failures;
      }
    });
  for (auto& u : users) u.join();
  stop = true;
  freer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(Loaded(server)) << "not before its delay";
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(server));
}

TEST_F(ComClasses, DelayedFreeingWaitsForTheModuleToStayUnused) {
  const std::string server = FixturePath("comserver.so");
  RegisterServer(CLSID_TestAdder, Plat_LinuxToWinPath(server));
  PlatManualClock clock(10000LL * 10000);
  PlatClock* real = Plat_SetClock(&clock);
  auto use = [] {
    PlatComPtr<ITestAdder> adder;
    LONG sum = 0;
    ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(adder.put())), S_OK);
    ASSERT_EQ(adder->Add(1, 1, &sum), S_OK);
  };
  use();
  CoFreeUnusedLibrariesEx(1000, 0);  // it says it can go: the delay starts
  clock.AdvanceMs(999);
  CoFreeUnusedLibrariesEx(1000, 0);
  EXPECT_TRUE(Loaded(server));
  use();  // used again: the delay starts over
  clock.AdvanceMs(1);
  CoFreeUnusedLibrariesEx(1000, 0);
  EXPECT_TRUE(Loaded(server));
  clock.AdvanceMs(999);
  CoFreeUnusedLibrariesEx(1000, 0);
  EXPECT_TRUE(Loaded(server));
  clock.AdvanceMs(1);
  CoFreeUnusedLibrariesEx(1000, 0);
  EXPECT_FALSE(Loaded(server));
  Plat_SetClock(real);
}

}  // namespace

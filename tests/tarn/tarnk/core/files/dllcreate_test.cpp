// COM objects made straight from module files.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com/com.h"
#include "platform/files/fullpath.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/core/files/dllcreate.h"
#include "tests/fixtures/comserver/comserver_api.h"

namespace {

using S = std::u16string;

// The fixture modules lie in the build tree under a Linux path, which is turned into a Windows
// path because the calls under test and LoadLibraryW take one.
S Fixture(const char* name) { return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/" + name); }

S CurrentFolder() {
  WCHAR folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

TEST(KvDllCreate, FailuresLeaveTheFolderAndNothingMade) {
  const S before = CurrentFolder();
  struct Case {
    S path;
    CLSID clsid;
    HRESULT expected;
  };
  // The last case passes an interface id as the class id: the module loads and has its export, so
  // the server's own refusal comes back instead of E_FAIL.
  const Case cases[] = {
      {Fixture("no_such_server.so"), CLSID_TestAdder, E_FAIL},
      {Fixture("comserver_noexport.so"), CLSID_TestAdder, E_FAIL},  // no DllGetClassObject
      {Fixture("comserver.so"), IID_ITestAdder, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // The pointer starts as a non-null junk value, so the null check below proves that a failed
    // call clears it.
    ITestAdder* adder = reinterpret_cast<ITestAdder*>(1);
    EXPECT_EQ(KvDllCreateInstanceFromFile(c.path.c_str(), c.clsid, nullptr, IID_ITestAdder,
                                          reinterpret_cast<void**>(&adder)),
              c.expected);
    EXPECT_EQ(adder, nullptr);
    EXPECT_EQ(CurrentFolder(), before);
  }
}

TEST(KvDllCreate, ObjectOutlivesTheCallAndComStaysAsItWas) {
  // On a thread that had COM already: it stays initialised.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  PlatComPtr<ITestAdder> adder;
  ASSERT_EQ(KvDllCreateInstanceFromFile(Fixture("comserver.so").c_str(), CLSID_TestAdder, nullptr, IID_ITestAdder,
                                        adder.putVoid()),
            S_OK);
  // The call must leave this thread's own initialisation in place.
  EXPECT_TRUE(Plat_ComUsable());
  LONG sum = 0;
  EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  // The object made above is kept past this point, because the server count further down includes
  // it.
  CoUninitialize();

  // On a thread without COM: initialised for the call only, and the module
  // stays loaded while its object lives.
  std::thread([] {
    PlatComPtr<ITestAdder> other;
    ASSERT_EQ(KvDllCreateInstanceFromFile(Fixture("comserver.so").c_str(), CLSID_TestAdder, nullptr, IID_ITestAdder,
                                          other.putVoid()),
              S_OK);
    EXPECT_FALSE(Plat_ComUsable());
    // This asks for idle modules to be unloaded, so the Add that follows would run in unmapped
    // code if the live object did not hold its module.
    CoFreeUnusedLibraries();
    LONG sum = 0;
    EXPECT_EQ(other->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
  }).join();

  // By module handle: the module must export DllGetClassObject.
  HMODULE module = LoadLibraryW(Fixture("comserver.so").c_str());
  ASSERT_NE(module, nullptr);
  PlatComPtr<ITestAdder> third;
  EXPECT_EQ(KvDllCreateInstance(module, CLSID_TestAdder, nullptr, IID_ITestAdder, third.putVoid()), S_OK);
  EXPECT_EQ(third->ServerCount(), 2);  // adder and third
  // Both objects go before FreeLibrary, since their Release code lives in the module.
  adder = nullptr;
  third = nullptr;
  FreeLibrary(module);
  HMODULE noExport = LoadLibraryW(Fixture("comserver_noexport.so").c_str());
  void* out = nullptr;
  EXPECT_EQ(KvDllCreateInstance(noExport, CLSID_TestAdder, nullptr, IID_ITestAdder, &out), E_FAIL);
  FreeLibrary(noExport);
}

}  // namespace

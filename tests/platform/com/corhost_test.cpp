// The runtime host: "mscoree.dll" binds to the platform library, a started
// runtime makes domains, and a domain creates the object of a class whose
// registration names the asked assembly, through the class's module.
#include "platform/com/corhost.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tests/fixtures/comserver/comserver_api.h"

namespace {

// The class name doubles as a ProgID: its CLSID subkey leads to the class id, and that class's
// InprocServer32 key names the assembly and the module.
constexpr char16_t kCorHostTestClass[] = u"Tests.Registered.Adder";
constexpr char16_t kCorHostTestAssembly[] = u"TestAdders, Version=1.0.0.0";

// Writes one string value, creating the key if needed; a null name sets the key's default value.
// The size is in bytes and includes the terminator: the 27 characters of kCorHostTestAssembly give
// (27 + 1) * 2 = 56. An ASSERT here ends the helper, not the calling test.
void CorHostTest_SetString(HKEY root, const std::u16string& sub, LPCWSTR name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Registers the test adder in a registry folder of its own, with the three values that creating it
// by assembly and class name depends on.
class CorHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
    WCHAR clsid[CHARS_IN_GUID];
    StringFromGUID2(CLSID_TestAdder, clsid, CHARS_IN_GUID);
    const std::u16string server = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
    std::string module = tarn_test::BuildDir() + "/tests/fixtures/comserver.so";
    char resolved[PATH_MAX];
    // Links in the build path are resolved when possible; if realpath fails, the path is used as
    // it was built.
    if (realpath(module.c_str(), resolved)) module = resolved;
    // The registry holds Windows paths, so the module's Linux path is converted before it is
    // stored.
    CorHostTest_SetString(HKEY_CLASSES_ROOT, server, nullptr, Plat_LinuxToWinPath(module));
    CorHostTest_SetString(HKEY_CLASSES_ROOT, server, u"Assembly", kCorHostTestAssembly);
    CorHostTest_SetString(HKEY_CLASSES_ROOT, std::u16string(kCorHostTestClass) + u"\\CLSID", nullptr, clsid);
  }
  void TearDown() override {
    // Server modules with no live objects are let go while COM is still initialised and the
    // registry folder is still set.
    CoFreeUnusedLibraries();
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }

  // The runtime as a host program binds it: by name and export.
  static PlatComPtr<ICorRuntimeHost> Bind() {
    PlatComPtr<ICorRuntimeHost> host;
    HMODULE library = LoadLibraryW(u"mscoree.dll");
    auto bind = reinterpret_cast<PFN_CorBindToRuntimeEx>(GetProcAddress(library, "CorBindToRuntimeEx"));
    // If the export is not found, the host stays empty and is returned that way; the caller has to
    // test it before use.
    if (bind) bind(u"v1.1.4322", u"wks", 0, CLSID_CorRuntimeHost, IID_ICorRuntimeHost, host.putVoid());
    return host;
  }

  tarn_test::TempDir registry_;
};

TEST_F(CorHost, ADomainCreatesTheRegisteredClassOfItsAssembly) {
  PlatComPtr<ICorRuntimeHost> host = Bind();
  ASSERT_TRUE(host);
  PlatComPtr<IUnknown> unknown;
  // Creating a domain before Start must fail. The same call succeeds once the runtime has started,
  // so the order Start, then CreateDomain, is a rule for every host.
  EXPECT_EQ(host->CreateDomain(u"Early", nullptr, unknown.put()), HOST_E_CLRNOTAVAILABLE) << "not started";
  ASSERT_EQ(host->Start(), S_OK);
  ASSERT_EQ(host->CreateDomain(u"Tests", nullptr, unknown.put()), S_OK);
  PlatComPtr<_AppDomain> domain;
  // Both pointers to the domain are kept: CreateInstance is called on _AppDomain, while
  // UnloadDomain below takes the IUnknown.
  ASSERT_EQ(unknown->QueryInterface(IID__AppDomain, domain.putVoid()), S_OK);

  // The first row asks the right assembly for a class nobody registered, the second asks for the
  // registered class under an assembly its Assembly value does not name. The two mistakes have
  // different error codes.
  struct Case {
    const char16_t* assembly;
    const char16_t* type;
    HRESULT result;
  } const cases[] = {
      {kCorHostTestAssembly, u"Tests.Unknown", COR_E_TYPELOAD},
      {u"OtherAssembly", kCorHostTestClass, COR_E_FILENOTFOUND},
      {u"testadders, version=1.0.0.0", kCorHostTestClass, S_OK},  // names compare without case
      {kCorHostTestAssembly, kCorHostTestClass, S_OK},
  };
  for (const Case& c : cases) {
    // The interface takes BSTRs, which carry a length in front of the text, so plain literals
    // cannot be passed. The caller frees them after the call.
    BSTR assembly = SysAllocString(c.assembly), type = SysAllocString(c.type);
    PlatComPtr<_ObjectHandle> handle;
    EXPECT_EQ(domain->CreateInstance(assembly, type, handle.put()), c.result) << std::string(c.type, c.type + 5);
    SysFreeString(assembly);
    SysFreeString(type);
    // A refused row has no object to unwrap.
    if (FAILED(c.result)) continue;
    VARIANT object;
    ASSERT_EQ(handle->Unwrap(&object), S_OK);
    ASSERT_EQ(object.vt, VT_UNKNOWN);
    PlatComPtr<ITestAdder> adder;
    ASSERT_EQ(object.punkVal->QueryInterface(IID_ITestAdder, adder.putVoid()), S_OK);
    LONG sum = 0;
    EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    // Releases the reference the variant holds; adder keeps the object alive through its own
    // reference until the end of the loop body.
    VariantClear(&object);
  }

  EXPECT_EQ(host->UnloadDomain(unknown.get()), S_OK);
  BSTR assembly = SysAllocString(kCorHostTestAssembly), type = SysAllocString(kCorHostTestClass);
  PlatComPtr<_ObjectHandle> handle;
  // The same assembly and class that worked above now fail, because the domain is unloaded. Our
  // reference keeps the domain object callable, so it can still report this.
  EXPECT_EQ(domain->CreateInstance(assembly, type, handle.put()), COR_E_APPDOMAINUNLOADED);
  SysFreeString(assembly);
  SysFreeString(type);
  EXPECT_EQ(host->Stop(), S_OK);
}

TEST_F(CorHost, OnlyTheRuntimeHostClassBindsAndTheNameCanBeHidden) {
  void* out = nullptr;
  // The class id is a real one, that of the test adder, but only the runtime host class can be
  // bound here, and the out pointer stays null.
  EXPECT_EQ(CorBindToRuntimeEx(nullptr, nullptr, 0, CLSID_TestAdder, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // Hiding takes the bare name in capitals and still blocks "mscoree.dll", so the match ignores
  // case and extension. The second call lifts the hiding again, so that loading works.
  Plat_HideSystemModuleName(u"MSCOREE", TRUE);
  EXPECT_EQ(LoadLibraryW(u"mscoree.dll"), nullptr);
  Plat_HideSystemModuleName(u"MSCOREE", FALSE);
  EXPECT_NE(LoadLibraryW(u"MSCOREE"), nullptr);
}

// Runs without the fixture and so without initialising COM: the lookup needs only the registry. It
// therefore sets and unsets the folder itself.
TEST(ProgId, NamesMapToTheirRegisteredClass) {
  tarn_test::TempDir registry;
  Plat_RegistrySetFolder(registry.path().c_str());
  CorHostTest_SetString(HKEY_CLASSES_ROOT, u"Good.Name\\CLSID", nullptr, u"{6B1D2E52-8C1F-4A36-9E21-5D0B7A44C318}");
  CorHostTest_SetString(HKEY_CLASSES_ROOT, u"Bad.Name\\CLSID", nullptr, u"not a guid");
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Good.Name", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestAdder);
  // A CLSID value that does not parse gives the same code as a name that is not registered, so
  // callers cannot tell the two apart.
  EXPECT_EQ(CLSIDFromProgID(u"Bad.Name", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Missing.Name", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  Plat_RegistrySetFolder(nullptr);
}

}  // namespace

/*
 * Registers and unregisters fixture modules by path and checks the class keys this leaves in a
 * registry kept in a temporary folder. The support query is tested first, because registration
 * gives the same error for a module that does not offer it. The main test then registers twice and
 * unregisters twice, comparing the keys with the table shared with the fixture, so each step
 * relies on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/guid.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tests/fixtures/selfreg/selfreg_table.h"

namespace {

using S = std::u16string;

S FixturePath(const char* name) {
  return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/" + name + ".so");
}

// StringFromGUID2 writes the braces too, so the result has the form CLSID\{...}; its 38 characters
// and terminator fit in the 64.
S ClassKey(const GUID& clsid) {
  WCHAR name[64];
  StringFromGUID2(clsid, name, 64);
  return S(u"CLSID\\") + name;
}

// A failed read, including a value that is not a REG_SZ, gives a marker text instead of an empty
// string, so it cannot be mistaken for a stored empty value. A null name reads the key's default
// value.
S StringValue(HKEY root, const S& path, const WCHAR* name) {
  WCHAR text[300] = {};
  DWORD size = sizeof text, type = 0;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, &type, text, &size) != ERROR_SUCCESS) return u"<missing>";
  return text;
}

class SelfRegister : public ::testing::Test {
 protected:
  void SetUp() override { Plat_RegistrySetFolder(dir_.path().c_str()); }
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }
  tarn_test::TempDir dir_;
};

TEST_F(SelfRegister, VersionResourceDecidesWhetherAModuleOffersIt) {
  EXPECT_EQ(KvSelfRegister_IsSupported(FixturePath("selfreg").c_str()), S_OK);
  EXPECT_EQ(KvSelfRegister_IsSupported(FixturePath("selfreg_unflagged").c_str()), E_NOTIMPL);
  EXPECT_EQ(KvSelfRegister_IsSupported(FixturePath("selfreg_noversion").c_str()), E_FAIL);
  EXPECT_EQ(KvSelfRegister_IsSupported(u"Z:\\no\\such\\module.so"), E_FAIL);

  // A module that does not offer it is neither loaded nor asked.
  EXPECT_EQ(KvSelfRegister_Register(FixturePath("selfreg_unflagged").c_str(), FALSE), E_NOTIMPL);
  EXPECT_EQ(KvSelfRegister_Register(FixturePath("selfreg_noversion").c_str(), FALSE), E_FAIL);
  // -1 means that the CLSID key does not exist at all, so neither refused call above wrote a
  // class.
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CLASSES_ROOT, u"CLSID", nullptr), -1);
}

TEST_F(SelfRegister, RegisterWritesTheTableAndUnregisterLeavesNothing) {
  const S path = FixturePath("selfreg");
  ASSERT_EQ(KvSelfRegister_Register(path.c_str(), FALSE), S_OK);
  // The module is not kept loaded.
  EXPECT_EQ(GetModuleHandleW(u"selfreg.so"), nullptr);

  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CLASSES_ROOT, u"CLSID", nullptr), 2);
  for (const SelfRegEntry& e : kSelfRegTable) {
    const S key = ClassKey(e.clsid);
    SCOPED_TRACE(std::string(key.begin(), key.end()));
    // Outside text is stored as it is, never read as a format.
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key, nullptr), e.description);
    // The server path is stored in the same Windows form that was passed to the call.
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key + u"\\InProcServer32", nullptr), path);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key + u"\\InProcServer32", u"ThreadingModel"), u"Both");
    // HKEY_CLASSES_ROOT is the machine's classes.
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, u"Software\\Classes\\" + key, nullptr), e.description);
  }

  // Registering again replaces, it does not add.
  ASSERT_EQ(KvSelfRegister_Register(path.c_str(), FALSE), S_OK);
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CLASSES_ROOT, u"CLSID", nullptr), 2);

  ASSERT_EQ(KvSelfRegister_Register(path.c_str(), TRUE), S_OK);
  // Unregistering removes the class keys but leaves CLSID itself, hence 0 here and -1 for each
  // class below.
  EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CLASSES_ROOT, u"CLSID", nullptr), 0);
  for (const SelfRegEntry& e : kSelfRegTable)
    EXPECT_EQ(KvRegGetSubKeyCount(HKEY_CLASSES_ROOT, ClassKey(e.clsid).c_str(), nullptr), -1);
  // Unregistering what is not there is no error.
  EXPECT_EQ(KvSelfRegister_Register(path.c_str(), TRUE), S_OK);
}

}  // namespace

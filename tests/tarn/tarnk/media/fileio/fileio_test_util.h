// Shared set-up of the file-format manager tests: a private registry, the
// test plug-in modules copied into a temporary folder, registrations, and
// the log of plug-in instances the test plug-ins write.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/fixtures/fileformats/fiotest_ids.h"
#include "tests/support/test_env.h"

namespace fileio_test {

inline std::u16string ClsidText(const GUID& g) {
  WCHAR text[40];
  StringFromGUID2(g, text, 40);
  return text;
}

// Gives the renderer a named format (rate, audio word) and saves it as a
// template.
inline void SaveTemplateAs(IKvFileIOManager* m, IKvRenderFileClass* r, const char16_t* name, DWORD rate,
                           DWORD word = 0) {
  IKvFioStreamInfo* info = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
  KVFIOSTREAMINFO* rec = nullptr;
  ASSERT_EQ(info->Create(&rec), S_OK);
  std::memcpy(rec->name, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
  std::memcpy(rec->description, u"mine", 10);
  WAVEFORMATEX f{1, 1, rate, rate * 2, 2, 16, 0};
  std::memcpy(rec->audio->baseFormat, &f, 18);
  rec->audio->word = word;
  EXPECT_EQ(r->SetStreamInfo(rec), S_OK);
  info->Free(rec);
  info->Release();
  ASSERT_EQ(m->SaveTemplate(r, nullptr, 0), S_OK);
}

// The sample rate the renderer is set to.
inline DWORD RendererRate(IKvRenderFileClass* r) {
  KVFIOSTREAMINFO* rec = nullptr;
  r->GetStreamInfo(&rec);
  WAVEFORMATEX f;
  std::memcpy(&f, rec->audio->baseFormat, 18);
  r->FreeStreamInfo(rec);
  return f.nSamplesPerSec;
}

class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_RegistrySetFolder(reg_.path().c_str());
    setenv("TARN_REGISTRY_DIR", reg_.path().c_str(), 1);
    setenv("FIOTEST_LOG", dir_.file("log").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.file("appdata").c_str(), 1);
    std::filesystem::create_directories(dir_.file("appdata"));
    std::string built = tarn_test::BuildDir() + "/tests/fixtures/fileformats/";
    for (const char* name : {"fiotest.dll", "fiofail.dll"})
      std::filesystem::copy_file(built + name, dir_.file(name));
  }
  void TearDown() override {
    unsetenv("FIOTEST_LOG");
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
  }

  std::u16string PluginPath(const char* name) { return dir_.winPath(name); }

  // Where the templates of a renderer class of the test plug-in are kept.
  std::string TemplateFolder(const GUID& clsid) {
    std::string text;
    for (char16_t ch : ClsidText(clsid)) text += static_cast<char>(ch);
    return dir_.file("appdata/Halvern/File Templates/fiotest/" + text);
  }

  // Puts a file of these bytes in the test folder; gives its path.
  std::u16string Write(const char* name, const std::string& bytes) {
    tarn_test::WriteFile(dir_.file(name), bytes);
    return dir_.winPath(name);
  }

  void Register(const GUID& clsid, const char16_t* name, DWORD access, const char* dll = "fiotest.dll",
                DWORD flags = 0, const char16_t* root = u"Software\\Halvern Media Software\\File Formats 2") {
    std::u16string path = std::u16string(root) + u"\\" + ClsidText(clsid);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto str = [&](LPCWSTR value, const std::u16string& text) {
      RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * 2));
    };
    auto dword = [&](LPCWSTR value, DWORD v) {
      RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    };
    str(nullptr, name);
    str(u"Path", PluginPath(dll));
    dword(u"Access", access);
    dword(u"StreamType", 1);
    dword(u"Flags", flags);
    RegCloseKey(key);
  }

  // Makes a manager with the program's application-level mask.
  IKvFileIOManager* Start(LPCWSTR key = u"", HRESULT expect = S_OK) {
    IKvFileIOManager* m = nullptr;
    EXPECT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, key), expect);
    return m;
  }

  std::string TakeLog() {
    std::string log = tarn_test::ReadFile(dir_.file("log"));
    std::filesystem::remove(dir_.file("log"));
    return log;
  }

  // Moves a file's modification time on, as a new build of the plug-in would.
  void Touch(const char* name, int seconds) {
    struct stat st;
    stat(dir_.file(name).c_str(), &st);
    struct utimbuf times{st.st_atime, st.st_mtime + seconds};
    utime(dir_.file(name).c_str(), &times);
  }

  tarn_test::TempDir reg_;
  tarn_test::TempDir dir_;
};

}  // namespace fileio_test

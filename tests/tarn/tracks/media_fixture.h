// A file-format manager with the system's own WAV, Wave64 and AIFF plug-in,
// installed for media records while a suite runs, and sox-made files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/support/test_env.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace tarn_test {

class MediaReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = new TempDir();
    Plat_RegistrySetFolder(registry_->path().c_str());
    setenv("XDG_DATA_HOME", registry_->file("appdata").c_str(), 1);
    std::filesystem::create_directories(registry_->file("appdata"));
    IKvFileIOManager* m = nullptr;
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"),
              S_OK);
    Media_SetFileIOManager(m);
    m->Release();
  }
  static void TearDownTestSuite() {
    Media_SetFileIOManager(nullptr);
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
    delete registry_;
    registry_ = nullptr;
  }
  static bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }
  // A file made by sox from the arguments before the output path.
  std::u16string Sox(const std::string& name, const std::string& format, const std::string& synth = "synth 0.1 sine 440") {
    const std::string path = dir_.file(name);
    const std::string command = "sox -D -n " + format + " '" + path + "' " + synth + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir_.winPath(name);
  }

  static inline TempDir* registry_ = nullptr;
  TempDir dir_;
};

}  // namespace tarn_test

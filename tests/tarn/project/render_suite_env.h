// A render suite's surroundings: settings in a folder of its own, the
// application data folder inside it, and a file-format manager of the
// program's plug-ins as the render code's manager.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry_store.h"
#include "project/render.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/support/test_env.h"

namespace render_test {

// `*folder` is made; with `keep` the caller gets a reference on the manager.
inline HRESULT RenderSuite_Begin(tarn_test::TempDir** folder, IKvFileIOManager** keep = nullptr) {
  *folder = new tarn_test::TempDir();
  Plat_RegistrySetFolder((*folder)->path().c_str());
  setenv("XDG_DATA_HOME", (*folder)->file("appdata").c_str(), 1);
  std::filesystem::create_directories((*folder)->file("appdata"));
  IKvFileIOManager* m = nullptr;
  const HRESULT hr =
      KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test");
  if (FAILED(hr)) return hr;
  Render_SetFileIOManager(m);
  if (keep) {
    *keep = m;
  } else {
    m->Release();
  }
  return S_OK;
}

inline void RenderSuite_End(tarn_test::TempDir** folder) {
  Render_SetFileIOManager(nullptr);
  unsetenv("XDG_DATA_HOME");
  Plat_RegistrySetFolder(nullptr);
  delete *folder;
  *folder = nullptr;
}

}  // namespace render_test

// Entry point of every test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry_store.h"
#include "support/test_env.h"

int main(int argc, char** argv) {
  // Diagnostics the code under test reports go to a log in the build tree,
  // never into the user's own state folder.
  setenv("XDG_STATE_HOME", (tarn_test::BuildDir() + "/tests/state").c_str(), 1);
  // Settings validation makes the user's application-data and documents
  // folders when missing: keep them in the build tree too.
  const std::string home = tarn_test::BuildDir() + "/tests/home";
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  std::filesystem::create_directories(home + "/Documents");
  std::filesystem::create_directories(home + "/config");
  {
    // Test programs start side by side: each writes its own copy and renames
    // it over, so none reads a half-written file.
    const std::string dirs = home + "/config/user-dirs.dirs";
    const std::string mine = dirs + "." + std::to_string(getpid());
    std::ofstream(mine) << "XDG_DOCUMENTS_DIR=\"" << home << "/Documents\"\n";
    std::error_code ignored;
    std::filesystem::rename(mine, dirs, ignored);
  }
  // ctest runs the suites of one program as parallel processes: each gets a
  // registry (and WIN.INI) of its own, so a value one case writes is never
  // read by another running beside it.
  std::string registry = tarn_test::BuildDir() + "/tests/registry";
  std::filesystem::create_directories(registry);
  registry += "/run-XXXXXX";
  if (!mkdtemp(registry.data())) return 2;
  setenv("TARN_REGISTRY_DIR", registry.c_str(), 1);
  // The kernel library read its settings when it was loaded, before this
  // ran: point the store at the new folder too.
  Plat_RegistrySetFolder(registry.c_str());
  // Top-level windows are found across processes: those of test programs
  // running beside this one must not answer its searches. The folder holds
  // sockets, so its path stays short.
  // A test process started by another keeps its parent's folder, so the two
  // can find each other.
  std::string windows;
  if (const char* inherited = std::getenv("TARN_WINDOWS_DIR"); !inherited || !*inherited) {
    const char* tmp = std::getenv("TMPDIR");
    windows = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarn-win-XXXXXX";
    if (!mkdtemp(windows.data())) return 2;
    setenv("TARN_WINDOWS_DIR", windows.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(registry, ignored);
  if (!windows.empty()) std::filesystem::remove_all(windows, ignored);
  return rc;
}

// Entry point of every test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry_store.h"
#include "support/test_env.h"

int main(int argc, char** argv) {
  // Diagnostics the code under test reports go to a log in the build tree,
  // never into the user's own state folder.
  setenv("XDG_STATE_HOME", (tarn_test::BuildDir() + "/tests/state").c_str(), 1);
  // ctest runs the cases of one program as parallel processes: each gets a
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
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(registry, ignored);
  return rc;
}

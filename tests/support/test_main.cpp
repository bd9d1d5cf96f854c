// Entry point of every test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_env.h"

int main(int argc, char** argv) {
  // Diagnostics the code under test reports go to a log in the build tree,
  // never into the user's own state folder.
  setenv("XDG_STATE_HOME", (tarn_test::BuildDir() + "/tests/state").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

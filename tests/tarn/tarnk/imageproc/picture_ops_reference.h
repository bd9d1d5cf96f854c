// Runs picture_ops_reference.py on a top-down 4-byte picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/types.h"
#include "support/test_env.h"

namespace picref {

// Passes a picture and arguments to the Python script through files in a temporary directory and
// returns the bytes it wrote; args goes into the shell command unquoted, so spaces in it separate
// arguments.
inline std::vector<BYTE> Run(const std::string& op, LONG w, LONG h, const std::vector<BYTE>& px,
                             const std::string& args) {
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("in"), std::string(px.begin(), px.end()));
  const std::string cmd = std::string("/usr/bin/python3 ") + tarn_test::DataDir() +
                          "/../tarn/tarnk/imageproc/picture_ops_reference.py " + op + " " + std::to_string(w) + " " +
                          std::to_string(h) + " " + dir.file("in") + " " + dir.file("out") + " " + args;
  // A failed script is recorded without stopping, so callers should check the size before
  // indexing.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string out = tarn_test::ReadFile(dir.file("out"));
  return std::vector<BYTE>(out.begin(), out.end());
}

}  // namespace picref

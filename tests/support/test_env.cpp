/*
 * Gives tests scratch folders, the build's locations and whole-file reading and writing. Locations
 * are looked up in the environment at each call, so a change made during a run takes effect.
 */
#include "support/test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/files/pathmap.h"

namespace tarn_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
  // Replaces the six X's in place, so tmpl then holds the real folder name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error-code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::winPath(const std::string& name) const {
  // An empty name means the folder itself, with a closing slash.
  return Plat_LinuxToWinPath(name.empty() ? path_ + "/" : file(name));
}

// A variable that is set but empty counts as unset.
static std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The build bakes in its own folders; the environment may move them (to run
// a copied build, say).
std::string BinDir() { return Env("TARN_TEST_BIN_DIR", TARN_TEST_BIN_DIR); }
std::string BuildDir() { return Env("TARN_TEST_BUILD_DIR", TARN_TEST_BUILD_DIR); }
std::string DataDir() { return Env("TARN_TEST_DATA_DIR", TARN_TEST_SOURCE_DIR "/tests/data"); }

std::string PythonCommand() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace tarn_test

// Shared helpers for tests: temporary folders and locations of build output.
#pragma once

#include <string>

namespace tarn_test {

// A fresh folder under the system's temporary folder, removed (with its
// contents) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Linux path of a name inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The same path in the system's Windows form.
  std::u16string winPath(const std::string& name = std::string()) const;

 private:
  std::string path_;
};

// Folder holding the deliverables (program, kernel library, plug-in folders).
std::string BinDir();
// Folder of the build tree, where helper programs and modules are built.
std::string BuildDir();
// Folder of committed test data.
std::string DataDir();

// The command that starts Python 3 for a test's script: the system's own
// interpreter where there is one, since a version manager's wrapper first on
// PATH can take longer to start than the script takes to run.
std::string PythonCommand();

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace tarn_test

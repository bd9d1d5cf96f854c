// Helpers of the archive tests: outside tools, file trees and fakes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/archiveprogress.h"
#include "tarnk/media/archive/kvprogress.h"

namespace archive_test {

// Four bytes of v, low byte first, as zip fields hold them.
inline std::string LeBytes32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

inline std::string ArcQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

#define SKIP_WITHOUT(tool) \
  if (!archive_test::HaveTool(tool)) GTEST_SKIP() << tool " is not installed"

// Runs a shell command; its exit code and standard output.
inline int ShellStatus(const std::string& command, std::string* out = nullptr) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script with arguments; its standard output.
inline int Python(const tarn_test::TempDir& dir, const std::string& script, const std::string& args,
                  std::string* out) {
  std::string path = dir.file("script.py");
  tarn_test::WriteFile(path, script);
  return ShellStatus(tarn_test::PythonCommand() + " " + ArcQuote(path) + " " + args, out);
}

inline std::string Bytes(size_t n, unsigned seed, bool compressible) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = compressible ? static_cast<char>("tarn loops "[(i / 7 + rng() % 2) % 11]) : static_cast<char>(rng());
  return s;
}

inline void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(tarn_test::WriteFile(path, bytes)) << path;
}

inline std::u16string Win(const tarn_test::TempDir& dir, const std::string& name) { return dir.winPath(name); }

// Records the calls the zip reader and writer make.
struct FakeProgress : IKvProgress {
  ULONGLONG end = 0, position = 0;
  int begins = 0, positions = 0;
  int cancelAfter = -1;  // CheckCancel calls before it answers "cancelled"
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Begin(DWORD, ULONGLONG e) override {
    ++begins;
    end = e;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEnd(ULONGLONG e) override {
    end = e;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(ULONGLONG p) override {
    ++positions;
    position = p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckCancel() override {
    if (cancelAfter == 0) return KVERR_CANCELLED;
    if (cancelAfter > 0) --cancelAfter;
    return S_OK;
  }
};

// Answers the archive editor's questions from a script and records codes.
class ScriptedProgress : public CKvArchiveProgress {
 public:
  std::vector<HRESULT> answers;  // given in turn to the questions
  std::vector<DWORD> errors, notes;
  std::vector<std::u16string> asked;
  HRESULT NotifyError(DWORD code) override {
    errors.push_back(code);
    return S_OK;
  }
  HRESULT Notify(DWORD code) override {
    notes.push_back(code);
    if (code == 0x0AAAAAA4u || code == 0x0AAAAAA9u) {
      asked.push_back(FileName());
      SetPending();
      HRESULT a = answers.empty() ? 2 : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      SetAnswer(a);
    }
    return S_OK;
  }
  bool HasError(DWORD code) const { return std::find(errors.begin(), errors.end(), code) != errors.end(); }
};

}  // namespace archive_test

// A base for the audio streams tests hand to the code under test: every
// operation answers E_NOTIMPL (references are the test's own) except those
// a test overrides; and the output of an outside tool's command.
#pragma once

#include <cstdio>
#include <string>

#include "tarnk/media/fileio/mediaread.h"

namespace tarn_test {

// Gives tests an IKvReadAudioStream to derive from, so that a test writes just the operations its
// code under test really uses, and runs outside commands whose text output a test wants to read.
// The stream keeps no state and no reference count, so its owner alone decides how long it lives.
class TestAudioStream : public IKvReadAudioStream {
 public:
  virtual ~TestAudioStream() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is a constant, so no Release deletes the object. It can be a local or a member, but
  // it must outlive every pointer handed out.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return E_NOTIMPL; }
};

inline std::string TestCommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A command that can't be started gives the same empty string as one that prints nothing.
  if (!p) return out;
  // A line longer than 255 characters arrives in pieces that the loop joins again.
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

}  // namespace tarn_test

// Audio sources for the burn tests: bytes in memory, the whole or a
// selection of them, counting what is read.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "cddrvs/kvcdx/kvcdxburn.h"

namespace burn_test {

// Audio that differs in every sector, so a shifted or swapped track shows.
inline std::string Audio(size_t frames, unsigned seed) {
  std::string bytes(frames * 4, '\0');
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned v = static_cast<unsigned>(i / 2352) * 2654435761u + seed * 40503u + static_cast<unsigned>(i & 0xFF);
    memcpy(&bytes[i], &v, 4);
  }
  return bytes;
}

// The program's track-at-once source over `whole`; with the selection on it
// delivers `selection` instead. Read failures and empty reads can be asked for.
class Source final : public IKvCDTrackAudioSource {
 public:
  explicit Source(std::string whole, std::string selection = std::string())
      : whole_(std::move(whole)), selection_(std::move(selection)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKvCDAudioSource || iid == IID_IUnknown) {
      *out = static_cast<IKvCDAudioSource*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE Open() override {
    at_ = 0;
    ++opens;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) override {
    ++reads;
    *read = 0;
    if (failAtRead && reads >= failAtRead) return E_FAIL;
    if (deliverNothing) return S_OK;
    const std::string& b = Bytes();
    size_t n = std::min<size_t>(static_cast<size_t>(frames) * 4, b.size() - at_);
    if (beforeRead) beforeRead((at_ + n) / 4);
    memcpy(buffer, b.data() + at_, n);
    at_ += n;
    *read = static_cast<DWORD>(n / 4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return nullptr; }
  LONGLONG STDMETHODCALLTYPE GetLength() override { return static_cast<LONGLONG>(Bytes().size() / 4); }
  HRESULT STDMETHODCALLTYPE SetSelectionOnly(DWORD on) override {
    selectionOnly = on;
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  int opens = 0;
  int reads = 0;
  int failAtRead = 0;          // 1-based; 0 never
  bool deliverNothing = false;
  // Called on the reading thread with the frame a read ends at, before it
  // delivers: a test holds the source there to pace it.
  std::function<void(size_t endFrame)> beforeRead;
  DWORD selectionOnly = 0;

 private:
  const std::string& Bytes() const { return selectionOnly && !selection_.empty() ? selection_ : whole_; }
  std::string whole_, selection_;
  size_t at_ = 0;
};

}  // namespace burn_test

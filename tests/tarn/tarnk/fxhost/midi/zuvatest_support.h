// A track stand-in for the MIDI plug-in host's tests: an IZUVAClient that
// hands out its records and counts what the host asks of it, and a plug-in
// made in the test whose answers a test sets.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/taskmem.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

namespace zuvatest {

// The kit's folder as a Windows path, with links and dots resolved first. If the folder can't be
// resolved, the plain build path is used instead.
inline std::u16string KitFolder() {
  std::string p = tarn_test::BuildDir() + "/tests/fixtures/midikit";
  char resolved[PATH_MAX];
  return Plat_LinuxToWinPath(realpath(p.c_str(), resolved) ? std::string(resolved) : p);
}

// Reference counting for the test's COM objects. The count starts at 1 for whoever calls new, and
// the last release deletes through Self, since this base has no virtual destructor. Self has to
// name it a friend, because the destructors are private to prevent a direct delete.
template <class Self>
class RefCounted {
 public:
  ULONG DoAddRef() { return ++refs_; }
  ULONG DoRelease() {
    // The result is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }
  ULONG refs() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Defines a method with four ignored arguments that logs its own name, so a test can ask for
// Calls("Service12").
#define ZUVATEST_FORWARD(n) \
  HRESULT STDMETHODCALLTYPE n(ZUVAARG, ZUVAARG, ZUVAARG, ZUVAARG) override { return Count(#n); }

class MockClient final : public IZUVAClient, public RefCounted<MockClient> {
 public:
  // Plain pointers to records the test owns; they must stay valid while the client can be asked
  // for them.
  std::vector<_zuvareginfo*> records;
  std::vector<GUID> ownPages;
  std::vector<std::string> calls;
  // The answer to AttachHost. A failure code plays a client that refuses the host.
  HRESULT attachResult = S_OK;
  // Attaches less detaches, so 0 means that no host is attached at the moment.
  int attached = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IZUVAClient) {
      *out = static_cast<IZUVAClient*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRecord(DWORD index, _zuvareginfo** record) override {
    // S_FALSE tells the caller that the records are at an end; the output pointer is then left
    // alone.
    if (index >= records.size()) return S_FALSE;
    *record = records[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AttachHost(IZUVAHost*) override {
    // A refused attach is not counted, as no detach is expected to balance it.
    if (SUCCEEDED(attachResult)) ++attached;
    return attachResult;
  }
  HRESULT STDMETHODCALLTYPE DetachHost(IZUVAHost*) override {
    --attached;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    // Without pages of its own the client answers S_FALSE and does not touch the structure.
    if (ownPages.empty()) return S_FALSE;
    pages->cElems = static_cast<ULONG>(ownPages.size());
    // The array comes from the task allocator and passes to the caller, who has to free it.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * ownPages.size()));
    for (size_t i = 0; i < ownPages.size(); ++i) pages->pElems[i] = ownPages[i];
    return S_OK;
  }
  ZUVATEST_FORWARD(Service12)
  ZUVATEST_FORWARD(Service13)
  ZUVATEST_FORWARD(Service14)
  ZUVATEST_FORWARD(Service15)
  ZUVATEST_FORWARD(Service16)
  ZUVATEST_FORWARD(Service17)
  ZUVATEST_FORWARD(Service18)
  ZUVATEST_FORWARD(Service19)
  ZUVATEST_FORWARD(Service20)
  ZUVATEST_FORWARD(Service21)
  ZUVATEST_FORWARD(Service22)
  ZUVATEST_FORWARD(Service23)
  ZUVATEST_FORWARD(Service24)
  ZUVATEST_FORWARD(Service25)
  HRESULT STDMETHODCALLTYPE GetText(LPWSTR buffer, DWORD chars, ZUVAARG) override {
    Fill(buffer, chars, u"Track 1");
    return Count("GetText");
  }
  HRESULT STDMETHODCALLTYPE GetText1(LPWSTR buffer, DWORD chars) override {
    Fill(buffer, chars, u"one");
    return Count("GetText1");
  }
  // Logs the call but writes no text. Its answer can be set, so a test can let the second of two
  // texts fail after the first has succeeded.
  HRESULT STDMETHODCALLTYPE GetText2(LPWSTR, DWORD) override {
    Count("GetText2");
    return text2Result;
  }
  HRESULT text2Result = S_OK;
  // The parameter methods only log their names: buffers are neither read nor filled, so tests can
  // check which call arrived but not any values.
  HRESULT STDMETHODCALLTYPE GetParam0(ZUVAARG, ZUVAARG, ZUVAARG, void*) override { return Count("GetParam0"); }
  HRESULT STDMETHODCALLTYPE SetParam0(ZUVAARG, ZUVAARG, const void*) override { return Count("SetParam0"); }
  HRESULT STDMETHODCALLTYPE GetParam1(ZUVAARG, ZUVAARG, void*) override { return Count("GetParam1"); }
  HRESULT STDMETHODCALLTYPE SetParam1(ZUVAARG, ZUVAARG, const void*) override { return Count("SetParam1"); }
  HRESULT STDMETHODCALLTYPE GetParam2(ZUVAARG, ZUVAARG, void*) override { return Count("GetParam2"); }
  HRESULT STDMETHODCALLTYPE SetParam2(ZUVAARG, ZUVAARG, const void*) override { return Count("SetParam2"); }
  HRESULT STDMETHODCALLTYPE GetParam5(void*) override { return Count("GetParam5"); }
  HRESULT STDMETHODCALLTYPE SetParam5(const void*) override { return Count("SetParam5"); }
  HRESULT STDMETHODCALLTYPE GetParam6(void*) override { return Count("GetParam6"); }
  HRESULT STDMETHODCALLTYPE SetParam6(const void*) override { return Count("SetParam6"); }
  HRESULT STDMETHODCALLTYPE GetParam7(void*) override { return Count("GetParam7"); }
  HRESULT STDMETHODCALLTYPE SetParam7(const void*) override { return Count("SetParam7"); }
  HRESULT STDMETHODCALLTYPE GetParameter(REFGUID, ZUVAARG, ZUVAARG, ZUVAARG, DWORD, void*) override {
    return Count("GetParameter");
  }
  HRESULT STDMETHODCALLTYPE SetParameter(REFGUID, ZUVAARG, ZUVAARG, DWORD, const void*) override {
    return Count("SetParameter");
  }
  ZUVATEST_FORWARD(Extra43)
  ZUVATEST_FORWARD(Extra44)
  ZUVATEST_FORWARD(Extra45)
  ZUVATEST_FORWARD(Extra46)
  ZUVATEST_FORWARD(Lookup47)
  HRESULT STDMETHODCALLTYPE GetLabel(ZUVAARG, ZUVAARG, LPWSTR buffer, DWORD chars) override {
    Fill(buffer, chars, u"Label");
    return Count("GetLabel");
  }
  ZUVATEST_FORWARD(Lookup49)
  ZUVATEST_FORWARD(Site50)

  size_t Calls(const std::string& name) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }

 private:
  friend class RefCounted<MockClient>;
  ~MockClient() = default;
  // The log only grows, so counts cover the whole life of the client. S_OK is returned to let the
  // callers pass it straight on.
  HRESULT Count(const char* name) {
    calls.push_back(name);
    return S_OK;
  }
  // Cuts the text to fit and ends it with a zero: with room for 4, Label becomes Lab. The
  // terminator is always written, so chars must be at least 1.
  static void Fill(LPWSTR buffer, DWORD chars, const char16_t* text) {
    DWORD i = 0;
    for (; text[i] && i + 1 < chars; ++i) buffer[i] = text[i];
    buffer[i] = 0;
  }
};

// A plug-in whose Connect answer a test chooses and which counts its calls.
class ProbePlugIn final : public INUVPlugIn, public INUVEventProcessor, public RefCounted<ProbePlugIn> {
 public:
  // S_FALSE is a success code that the host treats differently when a client attaches and when a
  // plug-in is added.
  HRESULT connectResult = S_OK;
  DWORD cookieAnswer = 0;  // 0: keep the host's cookie
  int connects = 0, disconnects = 0, processed = 0, notified = 0;
  // IUnknown is answered through the INUVPlugIn base, so that asking for it gives the same pointer
  // each time although two bases contain it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_INUVPlugIn)
      *out = static_cast<INUVPlugIn*>(this);
    else if (iid == IID_INUVEventProcessor)
      *out = static_cast<INUVEventProcessor*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }
  HRESULT STDMETHODCALLTYPE Connect(IZUVAHost*, INUVHostSite* site, DWORD, DWORD, DWORD* cookie) override {
    ++connects;
    // Kept without a reference, so it may be used only as long as the host keeps the site alive.
    lastSite = site;
    if (cookieAnswer) *cookie = cookieAnswer;
    return connectResult;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    ++disconnects;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Process(IUnknown* unknown, KVZUVAPROCESS*) override {
    // Counted before the queue is looked at, so a pass over an empty or unusable queue counts too.
    ++processed;
    IKvZUVAEventQueue* queue = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_INUVEventQueue, reinterpret_cast<void**>(&queue)))) {
      void* entry = nullptr;
      MPEVENT ev{};
      DWORD_PTR cursor = 0;
      // Reset first, so an empty queue leaves -1 and not the time from an earlier pass.
      firstTime = -1;
      // Only looks at the first event and takes nothing out, so a later pass finds the same
      // events.
      if (queue->GetFirstEvent(&entry, &ev, &cursor, 0xFFFFFFFF) == S_OK && entry) firstTime = ev.time;
      queue->Release();
    }
    return S_OK;
  }
  LONGLONG firstTime = -1;  // of the queue the last pass handed over
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Notify(DWORD) override {
    ++notified;
    return S_OK;
  }
  INUVHostSite* lastSite = nullptr;

 private:
  friend class RefCounted<ProbePlugIn>;
  ~ProbePlugIn() = default;
};

}  // namespace zuvatest

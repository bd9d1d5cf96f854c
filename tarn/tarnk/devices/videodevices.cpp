// Video outputs and inputs: what both keep (flags, name, clock, listeners)
// and each one's operations.
#include "tarnk/devices/videodevices.h"

#include <new>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/sync.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/core/text/format.h"

namespace kvdevices {

namespace {

// Implements the two kinds of video device over one shared core, which holds the state flags,
// name, clock and listener list. An output turns play, cue, seek and stop into calls on the
// renderer given to Open, while an input keeps a callback and a start time. Each maker constructs
// the device and then runs its Init, which sets up the lock. The hub later reads the open bit
// through VideoDeviceFlags to decide whether an output is to be driven, and VideoDeviceNotify
// reaches the listeners by the same cast to the core.
constexpr UINT kVideoDeviceNameId = 48176;

// Passing null empties the slot. The old object is let go by the smart pointer's assignment, so
// callers do not release it themselves.
template <class T>
void Replace(PlatComPtr<T>& slot, T* value) {
  slot = PlatComPtr<T>(value);
}

// What outputs and inputs share; the listener notices and flags reach a
// device through it.
class VideoDeviceCore {
 public:
  // The listeners and the clock are let go before the lock is deleted. lockMade_ keeps
  // DeleteCriticalSection away from a lock that InitLock never set up.
  virtual ~VideoDeviceCore() {
    sinks_.clear();
    clock_.Reset();
    if (lockMade_) DeleteCriticalSection(&lock_);
  }
  DWORD Flags() const { return flags_; }

  // Kinds 0 and 1 carry only the device and the listener's own context. Kinds 2 to 4 pass b and c
  // and ignore a, and kind 5 passes all three. An unknown kind leaves at the first listener, so
  // nobody is told anything.
  void Notify(IUnknown* self, DWORD kind, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) {
    for (Node& n : sinks_) {
      switch (kind) {
        case 0: n.sink->Opened(self, n.context); break;
        case 1: n.sink->Closed(self, n.context); break;
        case 2: n.sink->Notice2(self, b, c, n.context); break;
        case 3: n.sink->Notice3(self, b, c, n.context); break;
        case 4: n.sink->Notice4(self, b, c, n.context); break;
        case 5: n.sink->Notice5(self, a, b, c, n.context); break;
        default: return;
      }
    }
  }

 protected:
  // One listener: its reference, the cookie that Unadvise looks for, and the context handed back
  // with each notice.
  struct Node {
    PlatComPtr<IKvVideoSink> sink;
    DWORD cookie;
    DWORD_PTR context;
  };

  explicit VideoDeviceCore(ULONG index) : index_(index) {}

  void InitLock() {
    InitializeCriticalSection(&lock_);
    lockMade_ = true;
  }

  // New entries go at the end with the last cookie plus one, so the list stays in rising cookie
  // order and no two current listeners share a number. With 0, 1 and 2 present and 1 removed, the
  // next is 3. An empty list starts again at 0.
  HRESULT AdviseCore(IKvVideoSink* sink, DWORD_PTR context, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    const DWORD next = sinks_.empty() ? 0 : sinks_.back().cookie + 1;
    try {
      sinks_.push_back({PlatComPtr<IKvVideoSink>(sink), next, context});
    } catch (const std::bad_alloc&) {
      // The caller's cookie is written only once the entry is stored, so it stays untouched here.
      return E_OUTOFMEMORY;
    }
    *cookie = next;
    return S_OK;
  }

  // An unknown cookie is not an error: the loop finds nothing and the answer is still S_OK.
  HRESULT UnadviseCore(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->cookie != cookie) continue;
      // The reference is moved out and dropped only after the entry is erased. Releasing it may
      // run the listener's own code, which then meets a list that no longer holds it.
      auto sink = std::move(it->sink);
      sinks_.erase(it);
      sink = nullptr;
      break;
    }
    return S_OK;
  }

  // A length of 0 copies nothing and still succeeds.
  HRESULT NameCore(LPWSTR buffer, DWORD length) const {
    if (!buffer) return E_POINTER;
    if (length) KvStrCopyN(buffer, name_, static_cast<int>(length));
    return S_OK;
  }

  static HRESULT ReservedGetter(DWORD* out) { return out ? E_NOTIMPL : E_POINTER; }

  // The clock's milliseconds when one is set, else the kernel's.
  DWORD DeviceTime() {
    DWORD ms = 0;
    // A clock that fails to answer is treated like no clock at all, so the caller still gets a
    // time.
    if (clock_ && SUCCEEDED(clock_->GetTimeMs(&ms))) return ms;
    return KvGetMillisec();
  }

  // Holds the kVideo* bits. Playing and cued exclude each other: whichever is set, the same
  // statement clears the other.
  DWORD flags_ = 0;
  ULONG index_;
  WCHAR name_[260] = {};
  PlatComPtr<IKvClock> clock_;
  std::vector<Node> sinks_;

 private:
  CRITICAL_SECTION lock_{};
  bool lockMade_ = false;
};

// An output keeps a window, a renderer and a manual-reset event. The event is set by play and cue
// and reset by stop. Both families of calls, plain and with the suffix 2, share the same flags and
// event and differ only in the renderer methods they reach.
class VideoOutDevice final : public PlatComObject<IKvVideoOutput>, public VideoDeviceCore {
 public:
  explicit VideoOutDevice(ULONG index) : VideoDeviceCore(index) {}
  // Covers a device released while still open, whose event Close has not yet closed.
  ~VideoOutDevice() override {
    renderer_.Reset();
    if (event_) CloseHandle(event_);
  }

  // The index counts from 0 and the shown name from 1, so index 0 is formatted with the number 1.
  void Init() {
    InitLock();
    WCHAR format[64] = {};
    KvLoadString(KVLANG_KERNEL, kVideoDeviceNameId, format, 64);
    KvPrintF(name_, 260, format, static_cast<int>(index_ + 1));
  }

  HRESULT STDMETHODCALLTYPE Advise(IKvVideoSink* sink, DWORD_PTR context, DWORD* cookie) override {
    return AdviseCore(sink, context, cookie);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return UnadviseCore(cookie); }
  HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD* out) override { return ReservedGetter(out); }
  HRESULT STDMETHODCALLTYPE Reserved7(DWORD, DWORD* out) override { return ReservedGetter(out); }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override { return NameCore(buffer, length); }

  HRESULT STDMETHODCALLTYPE Open(HWND window, IKvVideoRenderer* renderer, tKVVIDEOPARAMS* parameters) override {
    if (flags_ & kVideoOpen) return KVERR_ALLOCATED;
    window_ = window;
    flags_ |= kVideoOpen;
    // Manual reset and unsignalled at first, so once play or cue sets it, it stays set until
    // StopOn resets it.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Replace(renderer_, renderer);
    // Filled in before Attach so the renderer can read it there. This is the device's own pointer,
    // lent without an added reference.
    if (parameters) parameters->clock = clock_.get();
    // A null renderer is allowed: the output then opens with a window alone, and later calls
    // change only flags and event.
    if (renderer_) {
      const HRESULT hr = renderer_->Attach(window, parameters);
      if (FAILED(hr)) {
        // Refused: the output stays closed.
        Replace<IKvVideoRenderer>(renderer_, nullptr);
        window_ = nullptr;
        flags_ &= ~kVideoOpen;
        CloseHandle(event_);
        event_ = nullptr;
        return hr;
      }
      // Gives the renderer its first rectangle, since Attach receives only the window.
      Resized();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!(flags_ & kVideoOpen)) return KVERR_NOTENABLED;
    Replace<IKvVideoRenderer>(renderer_, nullptr);
    // Signalled before the handle goes, because closing a handle does not by itself end a wait on
    // it.
    if (event_) SetEvent(event_);
    flags_ &= ~(kVideoOpen | kVideoPlaying | kVideoCued);
    window_ = nullptr;
    if (event_) CloseHandle(event_);
    event_ = nullptr;
    // A successful close answers S_FALSE, so callers should test with SUCCEEDED rather than
    // compare with S_OK.
    return S_FALSE;
  }

  // Play, Stop and Cue do not test the open bit themselves, while both seeks do. The hub makes
  // that test before it forwards anything.
  HRESULT STDMETHODCALLTYPE Play(int64_t time) override { return PlayOn(time, false); }
  HRESULT STDMETHODCALLTYPE Stop() override { return StopOn(false); }
  HRESULT STDMETHODCALLTYPE Cue(int64_t time) override { return CueOn(time, false); }
  HRESULT STDMETHODCALLTYPE Seek(int64_t time) override {
    if (!(flags_ & kVideoOpen)) return KVERR_NOTENABLED;
    if (renderer_) renderer_->Seek(time);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play2(int64_t time) override { return PlayOn(time, true); }
  HRESULT STDMETHODCALLTYPE Stop2() override { return StopOn(true); }
  HRESULT STDMETHODCALLTYPE Cue2(int64_t time) override { return CueOn(time, true); }
  HRESULT STDMETHODCALLTYPE Seek2(int64_t time) override {
    if (!(flags_ & kVideoOpen)) return KVERR_NOTENABLED;
    // A playing stream restarts at the new time.
    if (flags_ & kVideoPlaying) {
      // The flags go from playing to none, to cued, and back to playing. The renderer sees Stop2,
      // Pause2, Seek2, then Seek2 again and Run2, and the caller gets the answer of Run2.
      StopOn(true);
      CueOn(time, true);
      return PlayOn(time, true);
    }
    if (renderer_) renderer_->Seek2(time);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTimeRange(int64_t* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    // Zero is stored even though the call is not implemented, so a caller that ignores the answer
    // reads a defined value.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) override {
    // Kept for the next Open as well as passed to a renderer already attached.
    Replace(clock_, clock);
    if (renderer_) renderer_->SetClock(clock);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRendererOption(DWORD_PTR value) override {
    if (renderer_) renderer_->SetOption(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resized() override {
    if (!renderer_) return S_OK;
    // Without a window the rectangle stays empty and the renderer is still told.
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    renderer_->SetRect(&client, 0);
    return S_OK;
  }

 private:
  // The flags and event change before the renderer is asked, and stay changed if it refuses. The
  // seek comes before the run so that playback begins at the given time.
  HRESULT PlayOn(int64_t time, bool second) {
    flags_ = (flags_ | kVideoPlaying) & ~kVideoCued;
    if (event_) SetEvent(event_);
    if (!renderer_) return S_OK;
    if (second) {
      renderer_->Seek2(time);
      return renderer_->Run2();
    }
    renderer_->Seek(time);
    return renderer_->Run();
  }
  // The renderer's own answer to the stop is not passed on.
  HRESULT StopOn(bool second) {
    if (event_) ResetEvent(event_);
    flags_ &= ~(kVideoPlaying | kVideoCued);
    if (renderer_) second ? renderer_->Stop2() : renderer_->Stop();
    return S_OK;
  }
  // Pauses first and seeks afterwards, the reverse of PlayOn, so the renderer is no longer running
  // when it moves to the cue point.
  HRESULT CueOn(int64_t time, bool second) {
    flags_ = (flags_ | kVideoCued) & ~kVideoPlaying;
    if (event_) SetEvent(event_);
    if (!renderer_) return S_OK;
    if (second) {
      renderer_->Pause2();
      renderer_->Seek2(time);
    } else {
      renderer_->Pause();
      renderer_->Seek(time);
    }
    return S_OK;
  }

  HWND window_ = nullptr;
  PlatComPtr<IKvVideoRenderer> renderer_;
  HANDLE event_ = nullptr;
};

// An input holds no capture graph of its own; it records its state and start time and calls the
// callback it was opened with.
class VideoCaptureDevice final : public PlatComObject<IKvVideoInput>, public VideoDeviceCore {
 public:
  VideoCaptureDevice(ULONG index, LPCWSTR name) : VideoDeviceCore(index) {
    if (name) KvStrCopyN(name_, name, 260);
  }
  void Init() { InitLock(); }

  HRESULT STDMETHODCALLTYPE Advise(IKvVideoSink* sink, DWORD_PTR context, DWORD* cookie) override {
    return AdviseCore(sink, context, cookie);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return UnadviseCore(cookie); }
  HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD* out) override { return ReservedGetter(out); }
  HRESULT STDMETHODCALLTYPE Reserved7(DWORD, DWORD* out) override { return ReservedGetter(out); }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override { return NameCore(buffer, length); }

  HRESULT STDMETHODCALLTYPE Open(DWORD* target, DWORD, DWORD, KVVIDEOINPUTPROC callback,
                                 DWORD_PTR context) override {
    if (!callback || !target) return E_POINTER;
    if (flags_ & kVideoOpen) return KVERR_ALLOCATED;
    callback_ = callback;
    context_ = context;
    // The pointer itself is kept and read later by Seek, so the caller's DWORD must stay alive
    // until Close.
    target_ = target;
    startMs_ = 0;
    flags_ |= kVideoOpen;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!(flags_ & kVideoOpen)) return KVERR_NOTENABLED;
    callback_ = nullptr;
    context_ = 0;
    target_ = nullptr;
    startMs_ = 0;
    flags_ = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    startMs_ = DeviceTime();
    flags_ = (flags_ | kVideoPlaying) & ~kVideoCued;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    flags_ &= ~(kVideoPlaying | kVideoCued);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    flags_ = (flags_ | kVideoCued) & ~kVideoPlaying;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(int64_t time) override {
    if (!(flags_ & kVideoOpen)) return KVERR_NOTENABLED;
    if (flags_ & kVideoPlaying) {
      Stop();
      Pause();
      return Start();
    }
    // The callback and target cannot be null here: Open refuses either as null, and Close clears
    // them together with the open bit tested above.
    return callback_(this, 0, context_, time, 0, *target_, 0);
  }
  HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) override {
    Replace(clock_, clock);
    return S_OK;
  }

  DWORD StartMs() const { return startMs_; }

 private:
  KVVIDEOINPUTPROC callback_ = nullptr;
  DWORD_PTR context_ = 0;
  DWORD* target_ = nullptr;
  DWORD startMs_ = 0;
};

// A cross-cast: the core is a sibling base of the COM interface, so only dynamic_cast can find it.
// An object of another class, or null, gives null, which the two callers below check.
VideoDeviceCore* Core(IUnknown* device) { return dynamic_cast<VideoDeviceCore*>(device); }

}  // namespace

IKvVideoOutput* NewVideoOutput(ULONG index) {
  auto* d = new (std::nothrow) VideoOutDevice(index);
  if (d) d->Init();
  return d;
}

IKvVideoInput* NewVideoInput(ULONG index, LPCWSTR name) {
  auto* d = new (std::nothrow) VideoCaptureDevice(index, name);
  if (d) d->Init();
  return d;
}

DWORD VideoDeviceFlags(IUnknown* device) {
  VideoDeviceCore* c = Core(device);
  return c ? c->Flags() : 0;
}

void VideoDeviceNotify(IUnknown* device, DWORD kind, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) {
  if (VideoDeviceCore* core = Core(device)) core->Notify(device, kind, a, b, c);
}

}  // namespace kvdevices

// CKvAXVideoPreview: the command queue, the "VideoRender" thread with its
// play loop, and rendering a frame into the window or to the external
// device.
#include "video/previewrender.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/wait.h"
#include "platform/window.h"
#include "platform/window/clipboard.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/videoslots.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/videodevices.h"

namespace {

// Runs the video preview: callers queue commands, and one worker thread takes them, plays or shows
// single frames, and draws into the window or sends to an external device. Playback follows a
// clock instead of counting frames: each pass draws the frame at the current position, waits for
// the next frame's time and reads the clock again, so a slow pass skips frames. Project mode asks
// a callback for its frames, while media mode reads them from a stream. Attach prepares the events
// and the thread that commands depend on, and Destroy ends that thread before releasing what it
// draws with.
constexpr double kRenderTicks = 10000000.0;
constexpr int kRenderRing = 32;
constexpr int kRenderUiFont = 129;
constexpr double kRenderStatsSlack = 0.2;

enum : int { kRenderCmdPlay = 1, kRenderCmdPosition = 2, kRenderCmdShow = 3, kRenderCmdPause = 4, kRenderCmdStop = 5, kRenderCmdQuit = 6 };

// Both flags are shared by all previews in the process. A copy request is used up by the first
// preview that draws a frame to its window path.
std::atomic<bool> g_renderCopyRequest{false};
std::atomic<bool> g_renderExternal{false};

struct PreviewRenderCommand {
  int type;
  DWORD word;
  int64_t argument;
};

class CKvAXVideoPreview final : public PlatComObject<IKvAXVideoPreview> {
 public:
  CKvAXVideoPreview() { InitializeCriticalSection(&lock_); InitializeCriticalSection(&queueLock_); }
  // Destroy takes both locks, so it has to run before they are deleted.
  ~CKvAXVideoPreview() override {
    Destroy(0);
    DeleteCriticalSection(&queueLock_);
    DeleteCriticalSection(&lock_);
  }

  // Only the preview interface is answered, not IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return iid == IID_IKvAXVideoPreview ? PlatComObject::QueryInterface(iid, out) : E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Attach(HWND window, tKVVIDEOPARAMS* init) override {
    if (!events_) {
      // This event is manual-reset and stays set until the queue is found or left empty. The other
      // two reset themselves, so each signal releases a single waiter.
      commandsWaiting_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      wake_ = CreateEventW(nullptr, FALSE, TRUE, nullptr);
      done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (!commandsWaiting_ || !wake_ || !done_) {
        CloseEvents();
        return E_OUTOFMEMORY;
      }
      events_ = true;
    }
    if (init == nullptr) return E_POINTER;
    // An open preview must go through Destroy before it can be attached again.
    if (opened_) return E_INVALIDARG;
    rate_ = init->frameRate;
    if (init->formatBlock != nullptr) std::memcpy(format_, init->formatBlock, sizeof format_);
    // The rate lives both in rate_ and inside the block passed to the request callback, so the
    // copy in the block is overwritten to agree.
    std::memcpy(format_ + 16, &rate_, sizeof rate_);
    request_ = reinterpret_cast<KVFRAMEREQUESTPROC>(init->request);
    release_ = reinterpret_cast<KVFRAMERELEASEPROCF>(init->release);
    userData_ = init->userData;
    SetOutput(&projectOutput_, init->clock);
    drawDib_ = DrawDibOpen();
    if (drawDib_ == nullptr) return E_OUTOFMEMORY;
    if (init->bitmap != nullptr) {
      const HRESULT hr = AllocateConversion(static_cast<const BITMAPINFOHEADER*>(init->bitmap));
      if (FAILED(hr)) return hr;
    }
    lastFrameWord_ = -1;
    // Set before the thread starts, because RenderAt draws nothing while it is false.
    opened_ = true;
    window_ = window;
    if (thread_ == nullptr) {
      thread_ = CreateThread(nullptr, 0, &CKvAXVideoPreview::ThreadMain, this, 0, nullptr);
      if (thread_ == nullptr) {
        opened_ = false;
        return E_OUTOFMEMORY;
      }
      Plat_SetThreadName(thread_, u"VideoRender");
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run() override {
    SetProjectMode(TRUE);
    // Plays still waiting are removed, so repeated calls leave one play command in the queue.
    DropCommands(kRenderCmdPlay);
    Queue(kRenderCmdPlay, 0);
    return S_OK;
  }
  // Returns only after the worker has left any playback and handled the stop. It must not be
  // called on the worker itself, which is the thread that signals done_.
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (!events_) return S_OK;
    Queue(kRenderCmdStop, 0);
    WaitForSingleObject(done_, INFINITE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    if (!opened_) return E_FAIL;
    Queue(kRenderCmdPause, 0);
    WaitForSingleObject(done_, INFINITE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ShowFrame(int64_t time) override {
    if (!opened_) return E_FAIL;
    lastFrameWord_ = -1;
    // Only the newest requested frame is worth drawing while scrubbing, so older waiting requests
    // are dropped.
    DropCommands(kRenderCmdShow);
    Queue(kRenderCmdShow, time);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMediaSource(IUnknown* stream) override {
    if (stream == nullptr) {
      // Switching mode may wait for the worker, and the worker needs lock_ to finish a frame, so
      // the switch is made before the lock is taken.
      SetProjectMode(TRUE);
      PlatCriticalSectionLock hold(&lock_);
      reader_ = nullptr;
      return S_OK;
    }
    HRESULT hr;
    {
      PlatCriticalSectionLock hold(&lock_);
      hr = stream->QueryInterface(IID_IKvReadVideoStream, reader_.putVoid());
      if (SUCCEEDED(hr) && reader_ != nullptr) reader_->GetFrameRate(&mediaRate_);
    }
    // Outside the locked block for the same reason: the pause inside would otherwise wait for a
    // worker that is waiting for lock_.
    SetProjectMode(FALSE);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Run2() override {
    SetProjectMode(FALSE);
    DropCommands(kRenderCmdPlay);
    Queue(kRenderCmdPlay, 0);
    return S_OK;
  }
  // Unlike Stop, this also puts the preview back in project mode.
  HRESULT STDMETHODCALLTYPE Stop2() override {
    if (events_) {
      Queue(kRenderCmdStop, 0);
      WaitForSingleObject(done_, INFINITE);
    }
    SetProjectMode(TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause2() override {
    if (!opened_) return E_FAIL;
    Queue(kRenderCmdPause, 0);
    WaitForSingleObject(done_, INFINITE);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Seek2(int64_t time) override {
    if (!opened_) return E_FAIL;
    DropCommands(kRenderCmdPosition);
    Queue(kRenderCmdPosition, time);
    return S_OK;
  }
  // The integer carries a clock pointer, which becomes the time source for media mode.
  HRESULT STDMETHODCALLTYPE SetOption(DWORD_PTR output) override {
    SetOutput(&mediaOutput_, reinterpret_cast<IKvClock*>(output));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFormat(const void* bitmap, const BYTE* block) override {
    // The pause waits until the worker is done with its current frame, as the conversion picture
    // is about to be freed and replaced.
    if (opened_) Pause();
    if (block != nullptr) std::memcpy(format_, block, sizeof format_);
    return bitmap != nullptr ? AllocateConversion(static_cast<const BITMAPINFOHEADER*>(bitmap)) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFrameRate(double rate) override {
    PlatCriticalSectionLock hold(&lock_);
    rate_ = rate;
    std::memcpy(format_ + 16, &rate_, sizeof rate_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRect(const RECT* rect, DWORD) override {
    if (rect != nullptr) {
      PlatCriticalSectionLock hold(&lock_);
      dest_ = *rect;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetWindow(HWND window) override {
    window_ = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) override {
    SetOutput(&projectOutput_, clock);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPlaybackStats(double stats[3]) override {
    if (stats == nullptr) return E_POINTER;
    PlatCriticalSectionLock hold(&lock_);
    // The lock keeps PlayLoop from adding an interval while the average is computed.
    VideoPreview_Stats(NominalRate(), intervals_, intervalCount_, state_ == kRenderCmdPlay, stats);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved28() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved29() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved30() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved31(DWORD, DWORD, DWORD) override { return S_OK; }
  // When open, pauses before the flag changes, so a running playback ends in the mode it began in.
  // Playback does not resume by itself; a new run command is needed.
  HRESULT STDMETHODCALLTYPE SetProjectMode(BOOL project) override {
    if ((project != FALSE) == projectMode_.load()) return S_OK;
    if (projectMode_) {
      Pause();
    } else {
      Pause2();
    }
    projectMode_ = project != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved33(DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved34(BYTE record[16], DWORD* word) override {
    if (record) std::memset(record, 0, 16);
    if (word) *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLoopRange(BOOL enabled, int64_t start, int64_t length) override {
    PlatCriticalSectionLock hold(&lock_);
    // A negative start or length keeps the earlier value, so (TRUE, -1, -1) turns looping on with
    // the range already set.
    if (start >= 0) loopStart_ = start;
    if (length >= 0) loopLength_ = length;
    loopOn_ = enabled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved36(DWORD, DWORD) override { return E_NOTIMPL; }
  // The order matters: the worker must have ended before the events, clocks, drawing handle and
  // conversion picture go away. Each handle is cleared once released, so the destructor can call
  // this again after an explicit call.
  HRESULT STDMETHODCALLTYPE Destroy(DWORD) override {
    if (thread_ != nullptr) {
      Queue(kRenderCmdQuit, 0);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    {
      PlatCriticalSectionLock hold(&queueLock_);
      // Quit overtakes other commands, so some may still be left here.
      queue_.clear();
    }
    CloseEvents();
    if (opened_) {
      SetOutput(&projectOutput_, nullptr);
      SetOutput(&mediaOutput_, nullptr);
      if (drawDib_) DrawDibClose(drawDib_);
      drawDib_ = nullptr;
      opened_ = false;
    }
    if (conversion_) KvDibFree(conversion_, 0);
    conversion_ = nullptr;
    PlatCriticalSectionLock hold(&lock_);
    reader_ = nullptr;
    return S_OK;
  }

  // Commands waiting, for tests: the queue's types in order.
  int QueuedOfType(int type) {
    PlatCriticalSectionLock hold(&queueLock_);
    return int(std::count_if(queue_.begin(), queue_.end(), [type](const PreviewRenderCommand& c) { return c.type == type; }));
  }

 private:
  // Also handles a set that was only partly created, since null handles are skipped. Clearing
  // events_ makes Queue ignore later commands instead of signalling closed handles.
  void CloseEvents() {
    for (HANDLE* h : {&commandsWaiting_, &wake_, &done_}) {
      if (*h) CloseHandle(*h);
      *h = nullptr;
    }
    events_ = false;
  }

  void SetOutput(PlatComPtr<IKvClock>* slot, IKvClock* output) {
    PlatCriticalSectionLock hold(&lock_);
    *slot = PlatComPtr<IKvClock>(output);
  }

  HRESULT AllocateConversion(const BITMAPINFOHEADER* h) {
    if (conversion_) KvDibFree(conversion_, 0);
    conversion_ = nullptr;
    pixelType_ = KvGetPixelType(h);
    // The height may be negative for a top-down picture, so its absolute value is used, and each
    // side is at least 1.
    return KvDibAlloc(&conversion_, KVPT_RGB32, std::max<LONG>(1, h->biWidth), std::max<LONG>(1, std::abs(h->biHeight)),
                      nullptr, 0, 0);
  }

  // Quit goes to the front so that shutdown does not wait for older commands; the rest keep their
  // order. The events are set after the command is in the list, so a woken worker can find it.
  void Queue(int type, int64_t argument) {
    if (!events_) return;
    {
      PlatCriticalSectionLock hold(&queueLock_);
      if (type == kRenderCmdQuit) {
        queue_.push_front(PreviewRenderCommand{type, 0, argument});
      } else {
        queue_.push_back(PreviewRenderCommand{type, 0, argument});
      }
    }
    SetEvent(commandsWaiting_);
    SetEvent(wake_);
    // PlayLoop waits on wake_ between frames, so the signal is withdrawn here to keep the play
    // command from cutting short its own first wait.
    if (type == kRenderCmdPlay) ResetEvent(wake_);
  }

  void DropCommands(int type) {
    PlatCriticalSectionLock hold(&queueLock_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [type](const PreviewRenderCommand& c) { return c.type == type; }),
                 queue_.end());
  }

  bool TakeCommand(PreviewRenderCommand* out) {
    PlatCriticalSectionLock hold(&queueLock_);
    if (queue_.empty()) {
      // The event can be set after its command was already taken. Resetting it here sends the
      // worker back to waiting instead of spinning.
      ResetEvent(commandsWaiting_);
      return false;
    }
    *out = queue_.front();
    queue_.pop_front();
    if (queue_.empty()) ResetEvent(commandsWaiting_);
    return true;
  }

  // Only looks, so the command that ends PlayLoop is still there for Loop to take.
  bool CommandWaiting() {
    PlatCriticalSectionLock hold(&queueLock_);
    return !queue_.empty();
  }

  double NominalRate() const {
    if (projectMode_) return rate_;
    // A stream without a usable rate falls back to the preferred default.
    return mediaRate_ > 0.0 ? mediaRate_ : ProjPrefs_GetDouble(kPrefDefaultFrameRate);
  }

  // Without a clock the time is 0, so PlayLoop draws the first frame and then waits until a
  // command arrives.
  int64_t ClockNow() {
    PlatCriticalSectionLock hold(&lock_);
    IKvClock* clock = projectMode_ ? projectOutput_.get() : mediaOutput_.get();
    int64_t t = 0;
    if (clock) clock->GetTime(&t);
    return t;
  }

  static DWORD WINAPI ThreadMain(LPVOID self) {
    static_cast<CKvAXVideoPreview*>(self)->Loop();
    return 0;
  }

  void Loop() {
    for (;;) {
      PreviewRenderCommand c{};
      while (!TakeCommand(&c)) WaitForSingleObject(commandsWaiting_, INFINITE);
      switch (c.type) {
        case kRenderCmdPlay:
          state_ = kRenderCmdPlay;
          PlayLoop();
          break;
        case kRenderCmdPosition:
          state_ = kRenderCmdPosition;
          position_ = c.argument;
          break;
        case kRenderCmdShow: {
          state_ = kRenderCmdShow;
          const LONGLONG interval = ProjPrefs_GetInt64(kPrefVideoSeekScrubUpdateInterval);
          // The pause limits how often scrubbing redraws. Requests made meanwhile replace one
          // another in the queue, so the next pass gets the latest.
          if (interval > 0) Sleep(DWORD(interval));
          position_ = c.argument;
          RenderAt(position_, false);
          break;
        }
        case kRenderCmdPause:
        case kRenderCmdStop:
          state_ = c.type;
          // Releases the caller blocked in Stop or Pause. Since PlayLoop runs on this same thread,
          // playback is over by now.
          SetEvent(done_);
          break;
        case kRenderCmdQuit:
          // Destroy waits on the thread handle, so no done_ signal is needed.
          return;
        default:
          break;
      }
    }
  }

  // Runs until any command is waiting. Positions are in units of 100 ns, so at 25 frames a second
  // one frame lasts 400000.
  void PlayLoop() {
    const double rate = NominalRate();
    // Written as a negated test so that a rate that is not a number is refused along with zero.
    if (!(rate > 0.0)) return;
    const double duration = kRenderTicks / rate;
    position_ = ClockNow();
    bool first = true;
    while (!CommandWaiting()) {
      RenderAt(position_, true);
      int64_t now = ClockNow();
      // Waits only if drawing took no longer than about one frame; a later pass goes straight on
      // to the current time. At 25 frames a second, position 1000000 is in frame 2 and frame 3
      // starts at 1200000, so a clock at 1050000 gives a wait of 15 ms.
      if (double(now - position_) <= duration + 1.0) {
        const int64_t next = VideoPreview_FrameOfTime(position_, rate) + 1;
        const int64_t nextTime = std::llround(double(next) / rate * kRenderTicks);
        // A clock that moves back behind the position also ends the wait, so a jump backwards is
        // drawn at once.
        while (now < nextTime && now >= position_ && !CommandWaiting()) {
          // At least 1 ms, so the loop does not spin over the last fraction. The clock is read
          // again after each wait because it need not run in step with the timeout.
          const DWORD ms = DWORD(std::max<int64_t>(1, (nextTime - now) / 10000));
          if (WaitForSingleObject(wake_, ms) == WAIT_OBJECT_0) break;
          now = ClockNow();
        }
      }
      now = ClockNow();
      // The first pass includes start-up time and is left out of the statistics, as is a clock
      // that stood still or went back.
      if (!first && now > position_) {
        PlatCriticalSectionLock hold(&lock_);
        // The count keeps growing while the index wraps, so the 33rd interval replaces the first.
        intervals_[intervalCount_ % kRenderRing] = now - position_;
        ++intervalCount_;
      }
      first = false;
      position_ = now;
    }
    PlatCriticalSectionLock hold(&lock_);
    intervalCount_ = 0;
  }

  void Post(LPARAM what) {
    // Posted rather than sent, because the window's thread may be blocked in Stop or Pause waiting
    // for this one.
    if (window_) PostMessageW(window_, KVPREVIEW_MSG_FRAMESTATE, 0, what);
  }

  void RenderAt(int64_t time, bool compensate) {
    RECT rect;
    {
      PlatCriticalSectionLock hold(&lock_);
      rect = dest_;
    }
    const bool external = g_renderExternal.load();
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
      if (!external) return;
      // An external device still needs its frames when the window area is empty, so a one-pixel
      // rectangle keeps the rendering going.
      rect = RECT{rect.left, rect.top, rect.left + 1, rect.top + 1};
    }
    if (!opened_) return;
    HDC dc = window_ ? GetDC(window_) : nullptr;
    tVIDEODEVICEENTRY* device = external ? VideoDevices_LockCurrent(nullptr) : nullptr;
    if (projectMode_) {
      RenderProject(dc, rect, device, time, compensate);
    } else {
      RenderMedia(dc, rect, device, time);
    }
    if (device) VideoDevices_Unlock(device);
    if (dc) ReleaseDC(window_, dc);
  }

  void RenderProject(HDC dc, const RECT& rect, tVIDEODEVICEENTRY* device, int64_t time, bool compensate) {
    tKVPROJECT* project = Host_CurrentProject();
    if (!Project_GetVideo(project, nullptr) || request_ == nullptr) {
      Post(KVPREVIEW_NOTHING);
      return;
    }
    double rate;
    bool loopOn;
    int64_t loopStart, loopLength;
    {
      PlatCriticalSectionLock hold(&lock_);
      rate = rate_;
      loopOn = loopOn_;
      loopStart = loopStart_;
      loopLength = loopLength_;
    }
    int64_t n = VideoPreview_FrameOfTime(time, rate);
    if (device && compensate && rate > 0.0) {
      DWORD latency = 0, word = 0;
      // The device shows a frame some time after receiving it, so playback asks for a later one.
      // Single frames are not shifted, and neither is playback if the device cannot be queried.
      if (SUCCEEDED(VideoDevice_QueryValue(device, &latency, &word))) n += VideoPreview_LatencyFrames(latency, rate);
    }
    if (loopOn && rate > 0.0) {
      const int64_t end = VideoPreview_FrameOfTime(loopStart + loopLength, rate);
      // Folds a frame past the loop's end back to its start. With the loop starting at frame 10
      // and ending at 30, frame 31 becomes 10 and frame 33 becomes 12; a negative result is raised
      // to 0.
      if (end > 0 && n > end) n = std::max<int64_t>(0, VideoPreview_FrameOfTime(loopStart, rate) + n % end - 1);
    }
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    DWORD word = 0;
    tKVFRAMEBUF* record = nullptr;
    float display[4] = {};
    const HRESULT hr = request_(n, n, LONG(userData_), &header, format_, &bits, nullptr, &word, &record, display, 0,
                                nullptr);
    lastFrameWord_ = LONG(word);
    // No frame was supplied, so nothing is drawn and the release callback is not called.
    if (hr == S_FALSE) {
      Post(KVPREVIEW_NOTHING);
      return;
    }
    double aspect = 1.0;
    std::memcpy(&aspect, format_ + 24, sizeof aspect);
    Draw(dc, rect, device, hr, header, bits, 0, aspect, false);
    // The picture belongs to the callback's side, so it is given back only after Draw has finished
    // with it.
    if (SUCCEEDED(hr) && release_ != nullptr) release_(LONG(userData_), 0, bits, record);
  }

  void RenderMedia(HDC dc, const RECT& rect, tVIDEODEVICEENTRY* device, int64_t time) {
    // Held for the whole read and draw, so SetMediaSource cannot release the reader in the middle
    // of a frame.
    PlatCriticalSectionLock hold(&lock_);
    if (reader_ == nullptr) return;
    const int64_t n = mediaRate_ > 0.0 ? VideoPreview_FrameOfTime(time, mediaRate_) : 0;
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* header = nullptr;
    bool direct = false;
    HRESULT hr = E_FAIL;
    if (device != nullptr) {
      if (tKVDEVICEFRAMEBUFFER* target = VideoDevices_GetFrameBuffer(device)) {
        // First tries to read straight into the device's own frame buffer. Anything but S_OK falls
        // through to an ordinary read below.
        hr = reader_->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, KVREADFRAME_LEND, target);
        direct = hr == S_OK;
      }
    }
    if (!direct) hr = reader_->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, 0, nullptr);
    if (hr != S_OK || header == nullptr) {
      // A successful read must be paired with a release even when it brought no header.
      if (hr == S_OK) reader_->ReleaseFrame(pixels);
      Draw(dc, rect, device, FAILED(hr) ? hr : E_FAIL, nullptr, nullptr, 0, 1.0, false);
      return;
    }
    BITMAPINFOHEADER* drawHeader = header;
    void* drawBits = pixels;
    const int type = KvGetPixelType(header);
    // DrawDib is given no stride, so a frame with a negative one, or with a pixel type outside
    // this range, is first copied into the 32-bit picture. Null bits then stand for that picture's
    // own pixels.
    if ((stride < 0 || type < KVPT_PAL4 || type > KVPT_RGB32) && conversion_ != nullptr) {
      KvDibCopy(conversion_, nullptr, nullptr, 0, header, pixels, nullptr, stride, 3);
      drawHeader = conversion_;
      drawBits = nullptr;
    }
    double aspect = 1.0;
    BYTE block[64];
    if (SUCCEEDED(reader_->GetFormat(nullptr, 0, nullptr, block, sizeof block, nullptr))) {
      std::memcpy(&aspect, block + 24, sizeof aspect);
      // The negated test catches zero, negative values and not-a-number together.
      if (!(aspect > 0.0)) aspect = 1.0;
    }
    Draw(dc, rect, device, S_OK, drawHeader, drawBits, stride, aspect, direct);
    reader_->ReleaseFrame(pixels);
  }

  void DrawFailure(HDC dc, const RECT& rect, HRESULT hr) {
    if (dc == nullptr) return;
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &rect, black);
    const char16_t* text = hr == KVERR_FILEREAD ? u"(Media Offline)" : u"Error reading frame";
    const int length = int(std::char_traits<char16_t>::length(text));
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kRenderUiFont));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    // Centred across, with the baseline a third of the way down: text 100 wide in a rectangle 300
    // wide starts 100 from its left edge.
    TextOutW(dc, rect.left + (rect.right - rect.left - extent.cx) / 2, rect.top + (rect.bottom - rect.top) / 3, text,
             length);
    SelectObject(dc, old);
  }

  void CopyToClipboard(const BITMAPINFOHEADER* header, const void* bits) {
    // CF_DIB wants the header, then the colour masks or table, then the pixels in one block. Three
    // masks take 12 bytes; otherwise each colour used takes 4, so a 40-byte header with 256
    // colours comes to 1064.
    const SIZE_T headerBytes = header->biSize + (header->biCompression == BI_BITFIELDS ? 12 : header->biClrUsed * 4);
    const SIZE_T imageBytes = SIZE_T(KvDibGetStride(header, 0)) * SIZE_T(std::abs(header->biHeight));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, headerBytes + imageBytes);
    if (block == nullptr) return;
    auto* p = static_cast<BYTE*>(GlobalLock(block));
    std::memcpy(p, header, headerBytes);
    std::memcpy(p + headerBytes, bits != nullptr ? bits : KvDibBitsOrDefault(header, nullptr), imageBytes);
    GlobalUnlock(block);
    bool taken = false;
    if (OpenClipboard(window_)) {
      EmptyClipboard();
      taken = SetClipboardData(CF_DIB, block) != nullptr;
      CloseClipboard();
    }
    // Once the clipboard accepts the block the system owns it, so it is freed here only when it
    // was not taken.
    if (!taken) GlobalFree(block);
  }

  void Draw(HDC dc, const RECT& rect, tVIDEODEVICEENTRY* device, HRESULT hr, BITMAPINFOHEADER* header, void* bits,
            LONG stride, double aspect, bool direct) {
    if (FAILED(hr) || header == nullptr) {
      DrawFailure(dc, rect, hr);
      return;
    }
    // The device gets the frame if it was read into its buffer or if the device can compress it
    // itself. Otherwise the frame goes to the window.
    if (device != nullptr && !VideoDevice_HasFailed(device) && (direct || VideoDevice_SupportsRecompression(device))) {
      VideoDevice_SendFrame(device, header, aspect, direct ? TRUE : FALSE, bits, stride, FALSE);
      Post(direct ? KVPREVIEW_DEVICE_DIRECT : KVPREVIEW_DEVICE_FRAME);
      return;
    }
    // The pixels are in the device's buffer, so there is nothing here to draw in the window.
    if (direct) return;
    Post(KVPREVIEW_DRAWN);
    // Float pixels are converted before the copy request is served, so the clipboard and the
    // window both get the 32-bit picture.
    if (KvGetPixelType(header) == KVPT_RGBAF && conversion_ != nullptr) {
      KvDibCopy(conversion_, nullptr, nullptr, 0, header, bits, nullptr, 0, 3);
      header = conversion_;
      bits = nullptr;
    }
    // The exchange reads and clears the flag in one step, so one request copies one frame. Frames
    // sent to the device return earlier and leave the request pending.
    if (g_renderCopyRequest.exchange(false)) CopyToClipboard(header, bits);
    if (dc != nullptr && drawDib_ != nullptr) {
      DrawDibDraw(drawDib_, dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, header,
                  KvDibBitsOrDefault(header, bits), 0, 0, header->biWidth, std::abs(header->biHeight), 0);
    }
  }

  CRITICAL_SECTION lock_;
  // Kept apart from lock_, which RenderMedia holds for a whole frame, so that queuing a command
  // does not wait for drawing.
  CRITICAL_SECTION queueLock_;
  std::deque<PreviewRenderCommand> queue_;
  bool events_ = false;
  HANDLE commandsWaiting_ = nullptr, wake_ = nullptr, done_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> state_{0};
  std::atomic<bool> projectMode_{true};
  std::atomic<bool> opened_{false};
  double rate_ = 0.0;
  // Bytes 16 to 23 hold the frame rate and bytes 24 to 31 the aspect, both as doubles and copied
  // with memcpy.
  BYTE format_[64] = {};
  KVFRAMEREQUESTPROC request_ = nullptr;
  KVFRAMERELEASEPROCF release_ = nullptr;
  DWORD_PTR userData_ = 0;
  PlatComPtr<IKvClock> projectOutput_;
  PlatComPtr<IKvClock> mediaOutput_;
  HDRAWDIB drawDib_ = nullptr;
  std::atomic<LONG> lastFrameWord_{-1};
  int pixelType_ = 0;
  BITMAPINFOHEADER* conversion_ = nullptr;
  int64_t intervals_[kRenderRing] = {};
  int intervalCount_ = 0;
  RECT dest_{};
  std::atomic<int64_t> position_{0};
  PlatComPtr<IKvReadVideoStream> reader_;
  double mediaRate_ = 1.0;
  int64_t loopStart_ = 0, loopLength_ = 0;
  bool loopOn_ = false;
};

}  // namespace

extern "C" HRESULT KvAXFunc_GetVideoPreviewClass2(IKvAXVideoPreview** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) CKvAXVideoPreview();
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void VideoPreview_RequestCopy() { g_renderCopyRequest = true; }
void VideoPreview_SetExternalMonitor(BOOL on) { g_renderExternal = on != FALSE; }
BOOL VideoPreview_ExternalMonitor() { return g_renderExternal.load() ? TRUE : FALSE; }

// The small addition makes up for times rounded down to whole ticks: frame 1 at 30 frames a second
// is at 333333, which gives 0.999999 and would otherwise be cut to frame 0.
int64_t VideoPreview_FrameOfTime(int64_t time, double rate) {
  return int64_t(std::trunc(double(time) * 1e-7 * rate + 0.00001));
}

// Rates below 25 scale the latency as a share of 30, so 5 at 24 frames a second becomes 4. Other
// rates return it unchanged.
int64_t VideoPreview_LatencyFrames(DWORD latency, double rate) {
  if (rate > 0.0 && rate < 25.0) return std::llround(double(latency) * rate / 30.0);
  return int64_t(latency);
}

// Fills in the nominal rate, the measured rate and how full the interval ring is, from 0 to 1.
// When not playing, or before any interval is recorded, the measured rate equals the nominal one
// and the fill is 0.
void VideoPreview_Stats(double nominal, const int64_t* intervals, int count, bool playing, double stats[3]) {
  stats[0] = nominal;
  stats[1] = nominal;
  stats[2] = 0.0;
  if (!playing) return;
  // The count may have passed the ring's size, but only that many intervals are stored.
  const int n = std::min(count, kRenderRing);
  if (n <= 0) return;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += double(intervals[i]);
  const double average = sum / n / kRenderTicks;
  if (average > 0.0001) {
    stats[1] = 1.0 / average;
    stats[2] = double(n) / kRenderRing;
  }
  // Small shortfalls and rates above nominal are reported as nominal. At 25, an average interval
  // of 500000 gives 20 and is kept, while a measured 24.9 is shown as 25.
  if (!(stats[1] <= nominal - kRenderStatsSlack)) stats[1] = nominal;
}

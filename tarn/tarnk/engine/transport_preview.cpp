// The transport's audio and MIDI previews: a run beside the play run, with
// a position of its own that runs from an anchor and wraps in the preview
// loop, ended by the worker at the preview's end.
#include "platform/threads/sync.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

// Audio and MIDI previews share one start, position, anchor, loop and port, and a midi argument
// picks the status bits and mixer calls. Starts go through BeginPreview, stops through EndPreview
// and PreviewStopBody, and moves through MovePreview. Starts and stops hold commands_; a move
// takes only positionLock_, which guards the shared position state. The time line is the held
// port's while there is one, and otherwise the clock's, counted from previewAnchor_.
constexpr DWORD kPreviewRestart = 0x100000;
constexpr DWORD kPreviewSubDevice = 0x80000000u;
constexpr DWORD kPreviewBits = KVTS_PREVIEW | KVTS_MIDIPREVIEW;
constexpr DWORD kPreviewVideoModes = 0xC0000000u;

bool PreviewRecordsForReal(DWORD flags) { return (flags & KVTR_RECORD) && !(flags & KVTR_MONITORONLY); }

// Maps a preview position into its loop, forward or in reverse.
int64_t MapIntoLoop(int64_t position, int64_t start, const _tag_looppoint& loop, bool reverse) {
  const int64_t ls = loop.startTime, len = loop.lengthTime;
  if (!loop.looping || len <= 0) return position;
  if (!reverse) {
    // A run that began before the loop's end wraps: with a loop from 20,000,000 of length
    // 10,000,000, position 47,000,000 becomes 20,000,000 + 27,000,000 % 10,000,000 = 27,000,000.
    // One that began at or after the end is left alone.
    if (start < ls + len && position >= ls + len) return ls + (position - ls) % len;
    return position;
  }
  if (start >= ls && position <= ls) {
    // C++ gives the remainder the sign of the dividend, so r is 0 or negative: for a loop from
    // 20,000,000 of length 10,000,000, position 17,000,000 gives -13,000,000 % 10,000,000 =
    // -3,000,000 and maps to 27,000,000.
    int64_t r = (position - ls - len) % len;
    return ls + len + r;
  }
  return position;
}

}  // namespace

// With the preview bus held the preview is where its port says; a port that
// cannot tell keeps the last position rather than mixing two time lines.
int64_t Transport::PreviewPosition() {
  PlatCriticalSectionLock hold(&positionLock_);
  if (!(status_.load() & KVTS_PREVIEW)) return previewPosition_;
  if (previewPort_) {
    int64_t time = 0;
    if (SUCCEEDED(previewPort_->GetDeviceTime(&time))) previewPosition_ = time;
    return previewPosition_;
  }
  const int64_t elapsed = static_cast<int64_t>(static_cast<DWORD>(ClockNow() - previewAnchor_)) * 10000;
  // The whole elapsed time is mapped anew on each read, so the anchor need not move when the loop
  // wraps, unlike in PositionSet.
  previewPosition_ = MapIntoLoop(previewStart_ + elapsed, previewStart_, previewLoop_, reverse_);
  return previewPosition_;
}

HRESULT Transport::StartPreview(DWORD flags, int64_t position) { return BeginPreview(flags, position, false); }
HRESULT Transport::StartMIDIPreview(DWORD flags, int64_t position) { return BeginPreview(flags, position, true); }
HRESULT Transport::StopPreview(DWORD flags) { return EndPreview(flags, false); }
HRESULT Transport::StopMIDIPreview(DWORD flags) { return EndPreview(flags, true); }
HRESULT Transport::SeekPreview(int64_t position, int64_t end, const _tag_looppoint* region) {
  return MovePreview(position, end, region, false);
}
HRESULT Transport::SeekMIDIPreview(int64_t position, int64_t end, const _tag_looppoint* region) {
  return MovePreview(position, end, region, true);
}

// Holds `port` (already referenced, or null) as the preview port; the
// position lock covers the swap, since position reads use the port.
void Transport::HoldPreviewPort(IKVMixerIn* port) {
  // Declared outside the inner block so that the old port's reference is dropped after that
  // block's lock; Adopt takes over the reference that previewPort_ held.
  PlatComPtr<IKVMixerIn> old;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    old = PlatComPtr<IKVMixerIn>::Adopt(previewPort_);
    previewPort_ = port;
  }
  old = nullptr;
}

void Transport::TakePreviewPort() {
  IKVMixerIn* port = nullptr;
  if (!mixer_ || FAILED(mixer_->GetPort(&port, KVBUS_PREVIEW, -1))) port = nullptr;
  HoldPreviewPort(port);
}

void Transport::ReleasePreviewPort() { HoldPreviewPort(nullptr); }

// The preview's anchor in milliseconds of the held port's time line, or of
// the clock. A port that cannot tell its time is let go.
DWORD Transport::PreviewAnchorNow() {
  if (previewPort_) {
    int64_t time = 0;
    if (SUCCEEDED(previewPort_->GetDeviceTime(&time))) return static_cast<DWORD>(time / 10000);
    // The port goes first, so that later position reads use the clock that the anchor now comes
    // from.
    ReleasePreviewPort();
  }
  return ClockNow();
}

// Without KVTR_PLAY the preview is cued but not started: no status bit is set and no
// KVTM_PREVIEWSTARTED is sent. With it, the order is client, port, cue, start, anchor, status bit,
// and a failure in the cue or start lets the port go.
HRESULT Transport::BeginPreview(DWORD flags, int64_t position, bool midi) {
  if (!Initialised()) return E_UNEXPECTED;
  commands_.Acquire(INFINITE);
  const DWORD runningBit = midi ? KVTS_MIDIPREVIEW : KVTS_PREVIEW;
  if (status_.load() & runningBit) {
    if (!(flags & kPreviewRestart)) {
      commands_.Release();
      return S_OK;
    }
    const HRESULT hr = PreviewStopBody(previewRequestHigh_.load(), 0, midi);
    if (FAILED(hr) || midi) {
      if (FAILED(hr)) status_.fetch_and(~runningBit);
      commands_.Release();
      return hr;
    }
  }
  // For MIDI this is 0xF3FF0000, the mask used again below on the flags that the client hands
  // back; for audio the low 17 bits go.
  const DWORD highMask = midi ? ~0x0C00FFFFu : ~0x1FFFFu;
  previewRequestHigh_ = flags & highMask;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    previewStart_ = previewPosition_ = position;
    previewAnchor_ = 0;
  }
  DWORD f = flags;
  int64_t at = position;
  HRESULT hr = Message(KVTM_PREVIEWSTARTING, &f, &at, 0);
  if (hr >= 0) {
    previewRequestHigh_ = f & (midi ? 0xF3FF0000u : ~0x1FFFFu);
    // The preview bus goes with a playing preview; a sub-device preview
    // runs by the clock.
    if (f & KVTR_PLAY) TakePreviewPort();
    if (f & kPreviewSubDevice) ReleasePreviewPort();
    VideoHandPreviewClock();
    _tag_looppoint copy;
    bool past;
    {
      PlatCriticalSectionLock hold(&positionLock_);
      copy = previewLoop_;
      // Only the copy sent to the mixer stops looping; previewLoop_ stays as set, and in a forward
      // run MapIntoLoop leaves such a start unwrapped by itself.
      past = previewLoop_.looping && position > previewLoop_.startTime + previewLoop_.lengthTime;
    }
    if (past && mixer_) {
      copy.looping = copy.loopingCopy = 0;
      mixer_->SetPreviewLoop(-1, -1, &copy);
    }
    if (mixer_) hr = midi ? mixer_->MIDIPreviewCall3(position) : mixer_->CuePreview(position);
    if (SUCCEEDED(hr) && (f & kPreviewVideoModes)) {
      const HRESULT video = VideoPreviewStep(VideoStep::Cue, position);
      if (FAILED(video)) hr = video;
    }
    if (FAILED(hr)) Message(KVTM_PREVIEWSTOPPED, &f, nullptr, 0);
  }
  if (hr != S_OK) ReleasePreviewPort();
  if (hr == S_OK && (f & KVTR_PLAY)) {
    {
      PlatCriticalSectionLock hold(&positionLock_);
      previewAnchor_ = ClockNow();
    }
    if (mixer_) hr = midi ? mixer_->MIDIPreviewCall1(position) : mixer_->PlayPreview(position);
    if (SUCCEEDED(hr)) {
      const HRESULT video = VideoPreviewStep(VideoStep::Start, position);
      if (FAILED(video)) hr = video;
    }
    if (FAILED(hr)) ReleasePreviewPort();
    if (SUCCEEDED(hr)) {
      {
        PlatCriticalSectionLock hold(&positionLock_);
        // Replaces the anchor taken before the start, so that start-up time is not counted; it has
        // to be in place before KVTS_PREVIEW lets PreviewPosition use it.
        previewAnchor_ = PreviewAnchorNow();
      }
      // A MIDI preview sets both bits, so that the tests of KVTS_PREVIEW in PreviewPosition and
      // the worker cover it too.
      status_.fetch_or(midi ? kPreviewBits : KVTS_PREVIEW);
      // During a play run the worker already has that run's time-out, so it is set and woken only
      // otherwise.
      if (!(status_.load() & KVTS_RUNNING)) {
        int64_t latency = 0;
        DWORD buffers = 0;
        DWORD timeout = 100;
        if (mixer_ && SUCCEEDED(mixer_->GetLatency(&latency, &buffers)) && latency > 0)
          timeout = static_cast<DWORD>(latency / 2 / 10000);
        waitTimeoutMs_ = timeout;
        if (wakeEvent_) SetEvent(wakeEvent_);
      }
      const LONG answer = Message(KVTM_PREVIEWSTARTED, &f, &at, 0);
      if (answer < 0) {
        PreviewStopBody(f, answer, midi);
        hr = answer;
      }
    }
  }
  commands_.Release();
  return hr;
}

// KVTS_PREVIEWSTOPPING makes a nested stop, for example one from the client's callback, return
// S_FALSE, as the command lock admits the same thread again.
HRESULT Transport::EndPreview(DWORD flags, bool midi) {
  commands_.Acquire(INFINITE);
  HRESULT hr;
  const DWORD status = status_.load();
  const DWORD runningBit = midi ? KVTS_MIDIPREVIEW : KVTS_PREVIEW;
  if (!Initialised()) {
    hr = E_UNEXPECTED;
  } else if (status & KVTS_PREVIEWSTOPPING) {
    hr = S_FALSE;
  } else if (!(status & runningBit)) {
    hr = KVS_NOTHINGDONE;
  } else {
    status_.fetch_or(KVTS_PREVIEWSTOPPING);
    hr = PreviewStopBody(flags, 0, midi);
    status_.fetch_and(~KVTS_PREVIEWSTOPPING);
  }
  if (midi) previewRequestHigh_.fetch_and(~KVTR_MIDI);
  commands_.Release();
  return hr;
}

// Call with commands_ held. A negative answer refuses the stop before anything is touched; unlike
// in StopBody, 1 has no special meaning.
HRESULT Transport::PreviewStopBody(DWORD flags, LONG reason, bool midi) {
  DWORD f = flags;
  const LONG answer = Message(KVTM_PREVIEWSTOPPING, &f, nullptr, static_cast<DWORD>(reason));
  if (answer < 0) return answer;
  if (mixer_ && mixer_->QueryState80000() == S_OK && (flags & KVTR_PLAY)) {
    if (midi)
      mixer_->MIDIPreviewCall2();
    else
      mixer_->StopPreview(0);
  }
  VideoPreviewStep(VideoStep::Stop, 0);
  const DWORD high = previewRequestHigh_.load();
  // As in StopBody, the preview ends only when flags cover the whole remaining request; otherwise
  // the bits given are just struck from it below.
  if ((flags & high) == high) {
    PlatCriticalSectionLock hold(&positionLock_);
    previewAnchor_ = PreviewAnchorNow();
    status_.fetch_and(midi ? ~kPreviewBits : ~KVTS_PREVIEW);
  }
  // Follows the status change, since the port stays while either preview bit is still set.
  if (!(status_.load() & kPreviewBits)) ReleasePreviewPort();
  previewRequestHigh_.fetch_and(~(flags & ~0x1FFFFu));
  if ((flags & KVTR_PLAY) || PreviewRecordsForReal(flags)) {
    DWORD g = flags;
    Message(KVTM_PREVIEWSTOPPED, &g, nullptr, static_cast<DWORD>(reason));
  }
  return S_OK;
}

// A running preview (or the held preview bus) is moved in the mixer too; a
// position given then restarts the preview's time line there.
HRESULT Transport::MovePreview(int64_t position, int64_t end, const _tag_looppoint* region, bool midi) {
  if (!Initialised()) return E_UNEXPECTED;
  const int64_t current = PreviewPosition();
  _tag_looppoint loop{};
  bool moveMixer;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    if (region) {
      if (region->startTime != -1) previewLoop_.startTime = region->startTime;
      if (region->lengthTime != -1) previewLoop_.lengthTime = region->lengthTime;
      previewLoop_.maxPasses = region->maxPasses;
      previewLoop_.looping = region->looping;
      const int64_t target = position == -1 ? current : position;
      // With a loop from 2 s to 3 s, a target of 1 s or 3.5 s turns looping off, while 2 s and 3 s
      // themselves keep it; Seek, by contrast, keeps looping for a target before the loop.
      if (target < previewLoop_.startTime || target > previewLoop_.startTime + previewLoop_.lengthTime)
        previewLoop_.looping = 0;
      previewLoop_.loopingCopy = previewLoop_.looping;
    }
    if (end >= 0) previewEnd_ = end;
    loop = previewLoop_;
    moveMixer = mixer_ && (previewPort_ || (status_.load() & kPreviewBits));
  }
  HRESULT hr = S_OK;
  if (position >= 0 && !(status_.load() & kPreviewBits)) VideoPreviewStep(VideoStep::Seek, position);
  if (moveMixer) {
    const _tag_looppoint* L = region ? &loop : nullptr;
    hr = midi ? mixer_->MIDIPreviewCall4(position, end, L) : mixer_->SeekPreviewPorts(position, end, L);
  }
  // The time line restarts only once the mixer has accepted the move, so a refused one leaves the
  // start and anchor as they were.
  if (SUCCEEDED(hr) && position >= 0) {
    PlatCriticalSectionLock hold(&positionLock_);
    previewAnchor_ = PreviewAnchorNow();
    previewStart_ = previewPosition_ = position;
  }
  return hr;
}

}  // namespace kvengine

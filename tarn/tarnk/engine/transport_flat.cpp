/*
 * Offers the engine's current transport as plain functions, many of which only check that a
 * transport exists and forward the call. The start and stop functions add the order that previews,
 * recording and input monitoring need: read the status, wait for a pending change or stop what
 * conflicts, set loop, rate and length, then start. When a start fails they may stop the mixer's
 * streams or bring monitoring back. No state is kept here; the transport, mixer and client
 * callback are read from the engine state at each use.
 */
#include "tarnk/engine/transport_flat.h"

#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/window/message.h"
#include "tarnk/engine/engine_state.h"

namespace {

using kvengine::Engine;

constexpr HRESULT kFlatNoTransport = E_UNEXPECTED;
// The request words combine by bits: kFlagsPreviewMonitor is kFlagsPreview with kFlagsMonitor, and
// kFlagsMidiPreview is kFlagsPlay with kFlagsMidi. A change to one bit must be carried into each
// combined constant.
constexpr DWORD kFlagsRecord = 0x10000000u;
constexpr DWORD kFlagsAllRecord = 0xB0000000u;
constexpr DWORD kFlagsMidi = 0x0C000000u;
constexpr DWORD kFlagsMonitor = 0x10800000u;
constexpr DWORD kFlagsMonitorMidi = 0x1C800000u;
constexpr DWORD kFlagsPlay = 0x20000000u;
constexpr DWORD kFlagsPlayMonitor = 0x30800000u;
constexpr DWORD kFlagsPreview = 0xA0000000u;
constexpr DWORD kFlagsPreviewMonitor = 0xB0800000u;
constexpr DWORD kFlagsMidiPreview = 0x2C000000u;
constexpr DWORD kFlagsMonitorOnly = 0x00800000u;
// Length given to the transport when a recording has no set end; it leaves room below the int64_t
// limit for adding a position.
constexpr int64_t kFlatEndless = 0x0FFFFFFFFFFFFFFFLL;

IKVTransport* FlatT() { return Engine().transport; }

bool FlatReadStatus(DWORD& status) {
  // Cleared first, so without a transport a caller that ignores the result sees no state bits.
  status = 0;
  return FlatT() && SUCCEEDED(FlatT()->GetStatus(&status));
}

// Failure hooks the program's older builds filled; nothing to do here.
void FlatOnStartFailed() {}
void FlatOnMonitorStopped(int) {}

// Waits while a change is pending, pumping the GUI thread's sent messages.
// S_OK when the transport then plays, S_FALSE when not, E_FAIL when it never
// settled within the limit.
HRESULT FlatWaitSettled() {
  DWORD status = 0;
  if (!FlatReadStatus(status)) return S_FALSE;
  const int64_t began = Plat_NowMs();
  for (int waits = 0; status & KVTS_CHANGING; ++waits) {
    // Bounded by elapsed time and also by the number of waits, so the loop ends even if WaitState
    // returns early each time.
    if (Plat_NowMs() - began >= kvengine::kSettleLimitMs || waits >= static_cast<int>(kvengine::kSettleLimitMs / 100))
      return E_FAIL;
    const HRESULT hr = FlatT()->WaitState(100);
    if (hr == S_FALSE) {
      if (GetCurrentThreadId() == Engine().guiThreadId) {
        MSG msg;
        // Peeking delivers messages sent by other threads, while PM_NOREMOVE leaves posted ones
        // queued for the normal loop. Without it, a thread sending to a GUI window could block
        // while this thread waits.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      }
    } else if (hr == S_OK) {
      // The status is read again only after S_OK; after S_FALSE the loop goes on with the old
      // value.
      if (!FlatReadStatus(status)) return S_FALSE;
    } else {
      break;
    }
  }
  return (status & KVTS_RUNNING) ? S_OK : S_FALSE;
}

// A preview that is just stopping gets one WaitState(0) before the verdict, so it need not count
// as busy. A failed status read counts as not busy.
bool FlatPreviewBusy() {
  DWORD status = 0;
  if (!FlatReadStatus(status)) return false;
  if (status & KVTS_PREVIEWSTOPPING) {
    FlatT()->WaitState(0);
    if (!FlatReadStatus(status)) return false;
  }
  return (status & (KVTS_MIDIPREVIEW | KVTS_PREVIEW)) != 0;
}

// Monitoring with the transport not playing adds the monitor bits to the stop request and honours
// restart. If the transport plays, only the preview is stopped and restart is ignored. A wait that
// fails returns before anything is stopped.
HRESULT FlatStopConflictingPreview(int restart) {
  DWORD flags = kFlagsPlay;
  int pass = 0;
  DWORD status = 0;
  if (FlatReadStatus(status) && (status & KVTS_MONITORING)) {
    const HRESULT settled = FlatWaitSettled();
    if (FAILED(settled)) return settled;
    if (settled == S_FALSE) {
      flags = kFlagsPlayMonitor;
      pass = restart;
    }
  }
  return Transport_StopPreview(flags, pass);
}

_tag_looppoint FlatLoopPoint(int64_t start, int64_t length, int looping) {
  _tag_looppoint L{};
  L.startTime = start;
  L.lengthTime = length;
  L.maxPasses = -1;
  // Both fields come from one argument so that they cannot disagree; fields not named here stay
  // zero.
  L.looping = L.loopingCopy = looping;
  return L;
}

IKVMixer* FlatMixer() { return Engine().currentMixer; }

}  // namespace

DWORD Transport_GetStatus() {
  DWORD status = 0;
  return FlatReadStatus(status) ? status : 0;
}

int64_t Transport_GetLength() {
  int64_t length = -1;
  if (!FlatT()) return -1;
  FlatT()->GetLength(&length);
  return length;
}

HRESULT Transport_SetLength(int64_t length) { return FlatT() ? FlatT()->SetLength(length) : kFlatNoTransport; }

int64_t Transport_GetPreviewPos() {
  // The 16 passed below is the size of this two-value record in bytes. Only the first value is
  // returned, and -1 means that no position could be read.
  int64_t record[2] = {-1, 0};
  if (!FlatT() || FAILED(FlatT()->GetTransportPosition(record, 1, 16))) return -1;
  return record[0];
}

int64_t Transport_GetRecPos() { return -1; }

HRESULT Transport_SetCurrentPos(int64_t position) {
  return FlatT() ? FlatT()->SetCurrentPos(position, -1, 1) : kFlatNoTransport;
}
HRESULT Transport_SetTempo(DWORD tempo) { return FlatT() ? FlatT()->SetTempo(tempo, -1, 1) : kFlatNoTransport; }
HRESULT Transport_SetOffset(int64_t offset) { return FlatT() ? FlatT()->SetOffset(0, offset) : kFlatNoTransport; }

double Transport_GetRate() {
  double rate = 1.0;
  if (FlatT()) FlatT()->GetRate(&rate);
  return rate;
}

HRESULT Transport_SetRate(double rate, DWORD flags) {
  if (!FlatT()) return kFlatNoTransport;
  double now = 0;
  // An exact match skips the change and returns S_FALSE; if the current rate cannot be read, the
  // new one is set anyway.
  if (SUCCEEDED(FlatT()->GetRate(&now)) && now == rate) return S_FALSE;
  return FlatT()->SetRate(rate, flags);
}

HRESULT Transport_Seek(DWORD flags, int64_t position, int64_t end, _tag_looppoint* loop) {
  if (!FlatT()) return kFlatNoTransport;
  // Seeking is refused during recording with S_FALSE, which a FAILED test does not catch.
  if (Transport_GetStatus() & KVTS_RECORDING) return S_FALSE;
  return FlatT()->Seek(flags, position, end, 1, loop);
}

HRESULT Transport_SeekPreview(int64_t position, int64_t end, int64_t loopStart, int64_t loopLength, int looping) {
  if (!FlatT()) return kFlatNoTransport;
  const _tag_looppoint L = FlatLoopPoint(loopStart, loopLength, looping);
  return FlatT()->SeekPreview(position, end, &L);
}

HRESULT Transport_SeekMIDIPreview(int64_t position, int64_t end, int64_t loopStart, int64_t loopLength,
                                  int looping) {
  if (!FlatT()) return kFlatNoTransport;
  const _tag_looppoint L = FlatLoopPoint(loopStart, loopLength, looping);
  return FlatT()->SeekMIDIPreview(position, end, &L);
}

HRESULT Transport_StopMIDIPreview() { return FlatT() ? FlatT()->StopMIDIPreview(kFlagsMidiPreview) : kFlatNoTransport; }

HRESULT Transport_StopRec(int all, int, int midi) {
  if (!FlatT()) return kFlatNoTransport;
  // The constants share no bits, so adding acts as OR: record with MIDI gives 0x1C000000.
  return FlatT()->StopPlayback((all ? kFlagsAllRecord : kFlagsRecord) + (midi ? kFlagsMidi : 0));
}

HRESULT Transport_GetSMPTE_MTC(DWORD format, DWORD* out, int* rate, int64_t* offset) {
  (void)format;
  return FlatT() ? FlatT()->GetSMPTE_MTC(format, out, rate, offset) : kFlatNoTransport;
}
HRESULT Transport_EnumMIDIIn(void** out) { return FlatT() ? FlatT()->EnumMIDIIn(out) : kFlatNoTransport; }
HRESULT Transport_EnumMIDIOut(void** out) { return FlatT() ? FlatT()->EnumMIDIOut(out) : kFlatNoTransport; }
HRESULT Transport_CanEnableExternalSync(DWORD kind) {
  return FlatT() ? FlatT()->CanEnableExternalSync(kind) : kFlatNoTransport;
}
HRESULT Transport_EnableExternalSync(int on, DWORD kind) {
  return FlatT() ? FlatT()->EnableExternalSync(on, kind) : kFlatNoTransport;
}
HRESULT Transport_CanGenerateSync(DWORD kind) { return FlatT() ? FlatT()->CanGenerateSync(kind) : kFlatNoTransport; }
HRESULT Transport_GenerateSync(int on, DWORD kind) { return FlatT() ? FlatT()->GenerateSync(on, kind) : kFlatNoTransport; }
HRESULT Transport_ResumeListenForSync() { return FlatT() ? FlatT()->ResumeListenForSync() : kFlatNoTransport; }
HRESULT Transport_SetMetric(DWORD id, void* data) { return FlatT() ? FlatT()->SetMetric(id, data) : kFlatNoTransport; }
HRESULT Transport_GetMetric(DWORD id, void* data) { return FlatT() ? FlatT()->GetMetric(id, data) : kFlatNoTransport; }
HRESULT Transport_ToggleGenerateMTC() { return E_NOTIMPL; }
HRESULT Transport_ToggleListenToMTC(int) { return S_OK; }
HRESULT Transport_ToggleGenerateMIDI() { return S_OK; }
HRESULT Transport_SetPrefs() { return S_OK; }
HRESULT Transport_GetPrefs() { return S_OK; }

HRESULT Transport_SuspendEx() {
  const kvengine::EngineState& e = Engine();
  // Goes straight to the client's callback and not through the transport, so without a callback
  // there is nobody to ask.
  if (!e.clientCallback) return S_FALSE;
  return e.clientCallback(e.transport, KVTM_SUSPEND, nullptr, e.clientContext, nullptr, 0);
}

HRESULT Transport_ResumeEx(int onlyRelease) {
  const kvengine::EngineState& e = Engine();
  if (!e.clientCallback) return S_FALSE;
  // The callback gets the address of this local, so it may use the value only during the call.
  DWORD value = static_cast<DWORD>(onlyRelease);
  return e.clientCallback(e.transport, KVTM_RESUME, &value, e.clientContext, nullptr, 0);
}

bool Transport_MonitorOn() {
  DWORD status = 0;
  return FlatReadStatus(status) && (status & KVTS_MONITORING);
}

HRESULT Transport_StopPreview(DWORD flags, int restartMonitor) {
  if (!FlatT()) return kFlatNoTransport;
  DWORD status = 0;
  // If this read fails the status stays 0: nothing is stopped and the result is still S_OK.
  FlatReadStatus(status);
  HRESULT result = S_OK;
  if (status & KVTS_MIDIPREVIEW) result = FlatT()->StopMIDIPreview(flags | kFlagsMidi);
  if (status & KVTS_PREVIEW) result = FlatT()->StopPreview(flags);
  // Only an exact S_OK restarts monitoring; S_FALSE from a stop does not.
  if (result == S_OK && restartMonitor) return Transport_StartRecMonitor(0);
  return result;
}

HRESULT Transport_StopRecMonitor(int midi) {
  if (!FlatT()) return kFlatNoTransport;
  // While a preview runs, its stop request can carry the monitor bits, so no separate StopPlayback
  // is made.
  if (FlatPreviewBusy()) return FlatStopConflictingPreview(0);
  return FlatT()->StopPlayback(midi ? kFlagsMonitorMidi : kFlagsMonitor);
}

HRESULT Transport_StartRecMonitor(int midi) {
  if (!FlatT()) return kFlatNoTransport;
  const DWORD flags = kFlagsMonitor + (midi ? kFlagsMidi : 0);
  const bool busy = FlatPreviewBusy();
  const bool monitorOn = Transport_MonitorOn();
  if (busy) {
    // Passing 0 matters: Transport_StopPreview calls back into this function when asked to
    // restart, and 0 ends that circle. The stop's result is ignored, so the start below decides
    // what is returned.
    FlatStopConflictingPreview(0);
  } else if (monitorOn) {
    if (FlatPreviewBusy())
      FlatStopConflictingPreview(0);
    else
      FlatT()->StopPlayback(kFlagsMonitor);
  }
  const HRESULT hr = FlatT()->StartPlayback(flags, 0);
  if (FAILED(hr)) FlatOnStartFailed();
  return hr;
}

HRESULT Transport_StartRec(DWORD flags, int64_t position, int64_t length, int64_t loopStart, int64_t loopLength,
                           int looping, int prepareMixer) {
  if (!FlatT()) return kFlatNoTransport;
  if (FlatPreviewBusy()) {
    const HRESULT stopped = FlatStopConflictingPreview(0);
    // Only E_FAIL, the code for a transport that did not settle, ends the attempt; other failures
    // to stop the preview do not prevent the recording.
    if (stopped == E_FAIL) return stopped;
  } else {
    FlatT()->StopPlayback(kFlagsMonitor);
  }
  const _tag_looppoint L = FlatLoopPoint(loopStart, loopLength, looping);
  FlatT()->SetLoop(&L);
  FlatT()->SetRate(1.0, 0);
  // Loop, rate and length are set before the start so that the run begins with them. A negative
  // length selects the endless value.
  FlatT()->SetLength(length < 0 ? kFlatEndless : length);
  const HRESULT hr = FlatT()->StartPlayback(flags, position);
  if (FAILED(hr)) {
    FlatOnStartFailed();
    // With prepareMixer set, a failed start also stops the mixer's play streams.
    if (prepareMixer && FlatMixer()) FlatMixer()->StopPlayStreams();
  }
  return hr;
}

HRESULT Transport_StartPreview(int64_t start, int64_t length, _tag_looppoint* loop, double rate) {
  if (!FlatT()) return E_FAIL;
  DWORD status = 0;
  if (!FlatReadStatus(status)) return S_FALSE;
  if (status & KVTS_PREVIEWSTOPPING) {
    FlatT()->WaitState(0);
    if (!FlatReadStatus(status)) return S_FALSE;
  }
  // A second preview is refused with S_FALSE before any loop, rate or length is changed, which
  // protects the one already running.
  if (status & (KVTS_MIDIPREVIEW | KVTS_PREVIEW)) return S_FALSE;
  if (loop) FlatT()->SetPreviewLoop(loop);
  FlatT()->SetRate(rate, 0);
  // The transport wants an end position, not a duration: start 50,000,000 with length 20,000,000
  // sets 70,000,000, or 7 seconds.
  FlatT()->SetPreviewLength(start + length);
  DWORD flags = kFlagsPreview;
  if (FlatReadStatus(status) && (status & KVTS_MONITORING)) {
    const HRESULT settled = FlatWaitSettled();
    if (FAILED(settled)) return settled;
    // Monitoring without playback is stopped first and its bits go into the preview request. If
    // the transport is playing, monitoring is left as it is and the plain preview flags are used.
    if (settled == S_FALSE) {
      Transport_StopRecMonitor(0);
      FlatOnMonitorStopped(1);
      flags = kFlagsPreviewMonitor;
    }
  }
  const HRESULT hr = FlatT()->StartPreview(flags, start);
  if (FAILED(hr)) {
    if (FlatMixer()) FlatMixer()->StopPreviewStreams();
    // This bit is present only if monitoring was stopped above, so a failed preview restores it
    // only in that case.
    if (flags & kFlagsMonitorOnly) {
      FlatOnStartFailed();
      Transport_StartRecMonitor(0);
    }
  }
  return hr;
}

HRESULT Transport_StartMIDIPreview(int64_t start, int64_t length, _tag_looppoint* loop) {
  if (!FlatT()) return kFlatNoTransport;
  DWORD status = 0;
  if (!FlatReadStatus(status)) return S_FALSE;
  if (status & KVTS_PREVIEWSTOPPING) {
    FlatT()->WaitState(0);
    if (!FlatReadStatus(status)) return S_FALSE;
  }
  if (status & (KVTS_MIDIPREVIEW | KVTS_PREVIEW)) return S_FALSE;
  if (loop) FlatT()->SetPreviewLoop(loop);
  // Unlike the audio preview this takes no rate from the caller and leaves monitoring alone.
  FlatT()->SetRate(1.0, 0);
  FlatT()->SetPreviewLength(start + length);
  const HRESULT hr = FlatT()->StartMIDIPreview(kFlagsMidiPreview, start);
  if (FAILED(hr) && FlatMixer()) FlatMixer()->StopMIDIPreviewStreams();
  return hr;
}

/*
 * Drives the kernel transport for the GUI and takes its callbacks. Start, seek and loop requests
 * convert tick positions to time through the project's tempo map, build a loop record and then
 * call the transport. The transport answers through the callback, which changes the atomic state
 * bits at once; off the GUI thread it also posts a message to the main frame, whose handler
 * repeats the notification on the GUI thread so that the host calls happen there. A controller
 * must be installed first. In ReWire mode starts, seeks, loops and stops go to the ReWire
 * functions instead.
 */
#include "playback/playctl.h"

#include "host/services.h"
#include "platform/threads/thread.h"
#include "playback/playctl_internal.h"
#include "playback/suspend.h"
#include "playback/syncctl.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "playback/takewriter.h"
#include "playback/trackbuffer.h"
#include "playback/videorange.h"
#include "platform/msgbox.h"
#include "prefs/prefids.h"
#include "project/appupdate.h"
#include "tarnk/core/errors/errorhandler.h"
#include "platform/window/message.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kStopMonitorFlags = kPlayCtlPlayRequest | KVTR_RECORD | KVTR_MONITORONLY;
constexpr int64_t kOpenEnd = 0x7FFFFFFFFFFFFFFFLL;

CPlayController* g_playCtl = nullptr;
std::atomic<int64_t> g_viewCursor{-1};

PlayCtlLastRequest g_lastRequest;
PlayCtlContext g_playContext;


// Clears mask and sets bits in one atomic step, so kernel threads and the GUI thread cannot lose
// each other's changes. A failed exchange reloads old, and the new value is worked out again from
// it. With state 0x05, mask 0x0B and bits 0x03 the result is 0x07: the previewing bit survives
// because it is outside the mask.
void PlayCtl_SetBits(DWORD mask, DWORD bits) {
  DWORD old = g_playCtl->state.load();
  while (!g_playCtl->state.compare_exchange_weak(old, (old & ~mask) | bits)) {
  }
}

// Replaces the playing, recording and monitoring bits as a group, so none is left over from the
// run before. A record request counts as monitoring when the monitor-only flag is set, otherwise
// as recording. The posted message carries only the flags; its handler reads the position afresh
// and calls this again.
void PlayCtl_StartNotification(DWORD f, int64_t position, int unit) {
  DWORD bits = 0;
  if (f & KVTR_PLAY) bits |= kPlayCtlPlaying;
  if ((f & KVTR_RECORD) && !(f & KVTR_MONITORONLY)) bits |= kPlayCtlRecording;
  if ((f & KVTR_RECORD) && (f & KVTR_MONITORONLY)) bits |= kPlayCtlMonitoring;
  PlayCtl_SetBits(kPlayCtlPlaying | kPlayCtlRecording | kPlayCtlMonitoring, bits);
  if (f & KVTR_PLAY) Sync_TransportStarted(unit == 2 ? Project_TicksToTime(position) : position);
  if (PlayCtl_OnGuiThread()) Host_PlayStarted(position, unit);
  else PlayCtl_Post(kPlayCtlMsgStarted, f, 0);
}

// A track silenced for samples that are not numbers played without its
// sound: once the transport stops, the user is told which.
void PlayCtl_ReportSilencedTracks() {
  tKVPROJECT* project = g_playCtl->playProject.load();
  if (!project) project = Project_GetCurrent();
  if (TrackPlay_NoteSilencedTracks(project) > 0)
    Host_ErrorBox(g_playCtl->mainFrame, MB_ICONEXCLAMATION, reinterpret_cast<DWORD_PTR>(kPlayCtlPlayingSentence),
                  KVERR_FILECORRUPT, nullptr, TRUE);
}

// Clears only the bits the flags name, so stopping the recording alone leaves the playing bit set.
// Silenced tracks are reported only when playback stopped without an error.
void PlayCtl_StopNotification(DWORD f, HRESULT hr, int64_t position, int unit) {
  DWORD clear = 0;
  if (f & KVTR_RECORD) clear |= kPlayCtlRecording;
  if (f & KVTR_PLAY) clear |= kPlayCtlPlaying;
  PlayCtl_SetBits(clear, 0);
  if (f & KVTR_PLAY) Sync_TransportStopped();
  if (PlayCtl_OnGuiThread()) {
    Host_PlayStopped(position, unit);
    if (SUCCEEDED(hr) && (f & KVTR_PLAY)) PlayCtl_ReportSilencedTracks();
  } else {
    // Set before the post: the GUI thread may handle the message at once and clear the flag.
    // Setting it afterwards could leave it stuck, and PlayCtl_StartPlayback would refuse to start.
    g_playCtl->stopPending = true;
    PlayCtl_Post(kPlayCtlMsgStopped, f, static_cast<LPARAM>(hr));
  }
}

void PlayCtl_PreviewStartNotification(DWORD f) {
  DWORD bits = 0;
  if (f & KVTR_PLAY) bits |= kPlayCtlPreviewing;
  if (f & KVTR_MIDI) bits |= kPlayCtlMidiPreviewing;
  // Mask and bits are the same, so this only adds: one kind of preview starting leaves the other
  // kind's bit alone.
  PlayCtl_SetBits(bits, bits);
  if (PlayCtl_OnGuiThread()) Host_PreviewStarted();
  else PlayCtl_Post(kPlayCtlMsgPreviewStarted, f, 0);
}

}  // namespace

const KvTarn_TempoMap* PlayCtl_TempoMap(tKVPROJECT* project) {
  if (!project) project = Project_GetCurrent();
  return project ? Project_GetTempoMap(project) : nullptr;
}

// Keeps a start inside the loop when only the loop region plays.
int64_t PlayCtl_ClampIntoLoop(int64_t start, int64_t loopStart, int64_t loopLength, int loopRequested) {
  // All values must be in one unit. With a loop at 100 of length 50, a start of 80 becomes 100,
  // 170 becomes 150, and 120 or 150 stays.
  if (!loopRequested || !ProjPrefs_GetDword(kPrefLoopRegionOnly)) return start;
  if (loopStart < 0 || loopLength < 0) return start;  // no loop given
  if (start < loopStart) return loopStart;
  if (start > loopStart + loopLength) return loopStart + loopLength;
  return start;
}

PlayCtlLastRequest& PlayCtl_LastRequest() { return g_lastRequest; }
PlayCtlContext& PlayCtl_Context() { return g_playContext; }

bool PlayCtl_OnGuiThread() { return g_playCtl && GetCurrentThreadId() == g_playCtl->guiThread; }

void PlayCtl_Post(UINT message, WPARAM w, LPARAM l) {
  if (g_playCtl && g_playCtl->mainFrame) PostMessageW(g_playCtl->mainFrame, message, w, l);
}

CPlayController* PlayCtl_Get() { return g_playCtl; }

// Stores the pointer, not a copy, so the controller must stay alive while installed. Resetting the
// last request also drops anything kept for a restart.
void PlayCtl_Install(CPlayController* controller) {
  g_playCtl = controller;
  if (controller) controller->guiThread = GetCurrentThreadId();
  g_lastRequest = PlayCtlLastRequest{};
  g_playContext = PlayCtlContext{};
  g_viewCursor = -1;
  PlayCtl_ResetViewState();
}

void PlayCtl_SetMainFrame(HWND frame) {
  if (g_playCtl) g_playCtl->mainFrame = frame;
}

void PlayCtl_SetViewCursor(int64_t ticks) { g_viewCursor = ticks; }
int64_t PlayCtl_GetViewCursor() { return g_viewCursor.load(); }

// May run off the GUI thread. Without data, a started message reports position 0 and a stopped one
// -1; extra carries the result of the stop.
LONG CALLBACK PlayCtl_TransportCallback(IKVTransport*, DWORD message, DWORD* flags, DWORD_PTR, void* data,
                                        DWORD extra) {
  if (!g_playCtl) return E_UNEXPECTED;
  const DWORD f = flags ? *flags : 0;
  switch (message) {
    case 0:
    case 0x4000:
      return g_playCtl->playProject.load() ? S_OK : KVERR_NOTENABLED;
    case 1:
    case 0x4001:
      PlayCtl_StartNotification(f, data ? *static_cast<const int64_t*>(data) : 0, 1);
      return S_OK;
    case 3: case 4: case 5: case 6: case 10: case 12: case 16: case 48: case 240:
    case 0x2500: case 0x4006: case 0x8000: case 0x8006:
      return S_OK;
    case 7:
    case 0x4007: {
      const int64_t position = data ? *static_cast<const int64_t*>(data) : -1;
      // Bit 0x8000 marks a stop that came as message 0x4007; the handler of the posted message
      // tests it to resume listening for sync.
      PlayCtl_StopNotification(message == 7 ? f : f | 0x8000, static_cast<HRESULT>(extra), position, 1);
      return S_OK;
    }
    case 8:
      // Posted even on the GUI thread, so the transport is not stopped from inside its own
      // callback.
      PlayCtl_Post(kPlayCtlMsgEndReached, 0, 0);
      return E_NOTIMPL;
    case 11:
    case 13:
      // The follower is the main loop's: only the GUI thread switches it.
      if (PlayCtl_OnGuiThread() && message == 11) Host_FollowPlay(TRUE);
      if (PlayCtl_OnGuiThread() && message == 13) Host_FollowPlay(FALSE);
      return S_OK;
    case 0x400:
      if (flags) {
        *flags |= kPlayCtlPlayRequest;
        // Must come after the request bits are added, which would put the play bit back. While
        // monitoring with the preference off, only the top and MIDI bits of that request remain.
        if ((g_playCtl->state.load() & kPlayCtlMonitoring) && !ProjPrefs_GetDword(kPrefMonitorKeepsPlayRequest)) *flags &= ~KVTR_PLAY;
      }
      return S_OK;
    case 0x2000:
      if (flags) *flags |= 0xA0000000u;
      if (data && *static_cast<int64_t*>(data) < 0) *static_cast<int64_t*>(data) = 0;
      return S_OK;
    case 0x600:
      return PlayCtl_Suspend();
    case 0x700:
      return PlayCtl_Resume(flags ? static_cast<int>(*flags) : 0);
    case 0x8001:
      PlayCtl_PreviewStartNotification(f);
      return S_OK;
    case 0x8007:
      PlayCtl_PreviewStopped(f, static_cast<HRESULT>(extra));
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

DWORD PlayCtl_HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_playCtl) return 0;
  const DWORD f = static_cast<DWORD>(wParam);
  switch (message) {
    case kPlayCtlMsgEndReached:
      PlayCtl_StopPlayback(nullptr, -1, 1);
      return 0;
    case kPlayCtlMsgStarted: {
      // A start whose stop was already handled leaves the state as it is.
      if (!(g_playCtl->state.load() & kPlayCtlPlaying)) return 0;
      int unit = 2;
      const int64_t position = PlayCtl_GetPosition(&unit);
      PlayCtl_StartNotification(f, position, unit);
      return KVAPPUPDATE_TOOLBARSTATES;
    }
    case kPlayCtlMsgStopped: {
      DWORD update = 0;
      // If playback has started again before this message is handled, clearing the bits would hide
      // the new run, so the notification and the error box are skipped. The steps after this block
      // still run.
      if (!(g_playCtl->state.load() & kPlayCtlPlaying)) {
        int unit = 2;
        const int64_t position = PlayCtl_GetPosition(&unit);
        PlayCtl_StopNotification(f & 0xCF7FFFFFu, static_cast<HRESULT>(lParam), position, unit);
        const HRESULT hr = static_cast<HRESULT>(lParam);
        if (hr < 0) {
          const bool writeFailed = Engine_GetRecordWriteError();
          Host_ErrorBox(g_playCtl->mainFrame, MB_ICONEXCLAMATION,
                                reinterpret_cast<DWORD_PTR>(writeFailed ? kPlayCtlRecordSentence : kPlayCtlPlaySentence),
                                writeFailed ? KVERR_FILEWRITE : hr, nullptr, FALSE);
        }
        update = KVAPPUPDATE_TOOLBARSTATES;
      }
      if (f & KVTR_RECORD) PlayCtl_StartRecordMonitor();
      if ((f & 0x8000) && g_playCtl->transport) g_playCtl->transport->ResumeListenForSync();
      // Cleared last and on both paths, since PlayCtl_StartPlayback answers 1 while it is set.
      g_playCtl->stopPending = false;
      return update;
    }
    case kPlayCtlMsgPreviewStarted:
      if (!(g_playCtl->state.load() & kPlayCtlPreviewing)) return 0;
      PlayCtl_PreviewStartNotification(f);
      return 0;
    case kPlayCtlMsgPreviewStopped:
      PlayCtl_HandlePreviewStoppedMessage(wParam, lParam);
      return 0;
    case kPlayCtlMsgOpenLength:
      if (g_playCtl->transport) g_playCtl->transport->SetLength(0x0FFFFFFFFFFFFFFFLL);
      return KVAPPUPDATE_TOOLBARSTATES;
    case kPlayCtlMsgRefresh:
      return KVAPPUPDATE_TOOLBARSTATES;
    default:
      return 0;
  }
}

HRESULT PlayCtl_BuildLoopPoint(tKVPROJECT* project, int64_t start, int64_t loopStart, int64_t loopLength, int unit,
                               int loopRequested, _tag_looppoint* out) {
  *out = _tag_looppoint{-1, -1, -1, -1, -1, 0, 0, 0, 1, 0};
  const KvTarn_TempoMap* map = PlayCtl_TempoMap(project);
  if (!map) return 1;
  out->looping = loopRequested;
  out->loopingCopy = loopRequested;
  if (unit == 2) {
    if (loopStart >= 0) out->startTime = TempoMapTicksToTime(map, loopStart);
    // The end is converted and the start subtracted because the tempo may change inside the loop,
    // so a length in ticks has no fixed time. A loop at tick 1920 of length 960 converts ticks
    // 1920 and 2880.
    if (loopLength >= 0 && loopStart >= 0)
      out->lengthTime = TempoMapTicksToTime(map, loopStart + loopLength) - out->startTime;
    // A start at or past the loop's end turns looping off, while loopingCopy keeps the request.
    // With a loop at 1000 of length 500, a start of 1500 does so and 1499 does not. A negative
    // start skips the test.
    if (start >= 0 && loopStart >= 0 && loopLength >= 0 && start >= loopStart + loopLength) out->looping = 0;
  } else {
    out->startTime = loopStart;
    out->lengthTime = loopLength;
  }
  return S_OK;
}

HRESULT PlayCtl_StartPlayback(tKVPROJECT* project, int64_t start, int64_t end, int64_t loopStart,
                              int64_t loopLength, int unit, int loopRequested, double rate) {
  CPlayController* c = g_playCtl;
  if (!c || !c->transport) return E_UNEXPECTED;
  if (c->state.load() & kPlayCtlRecording) return KVS_NOTHINGDONE;
  // 1 is S_FALSE, which passes SUCCEEDED, so a caller that needs to know whether playback began
  // must compare with S_OK.
  if (c->stopPending.load()) return 1;
  if (Engine_IsReWireDeviceMode()) return ReWire_StartPlayback(start, unit);
  _tag_looppoint loop;
  HRESULT hr = PlayCtl_BuildLoopPoint(project, start, loopStart, loopLength, unit, loopRequested, &loop);
  if (hr != S_OK) return hr;
  if (unit == 2) {
    const KvTarn_TempoMap* map = PlayCtl_TempoMap(project);
    start = TempoMapTicksToTime(map, start);
    if (end >= 0) end = TempoMapTicksToTime(map, end);
    // The loop record already holds time here, so start must be converted before the clamp.
    start = PlayCtl_ClampIntoLoop(start, loop.startTime, loop.lengthTime, loopRequested);
  } else {
    end = kOpenEnd;
    start = PlayCtl_ClampIntoLoop(start, loopStart, loopLength, loopRequested);
  }
  // Positions are kept in time and after the clamp, so the stored start is the one the transport
  // is given.
  g_lastRequest.project = project;
  g_lastRequest.start = start;
  g_lastRequest.end = end;
  g_lastRequest.loopStart = loop.startTime;
  g_lastRequest.loopLength = loop.lengthTime;
  g_lastRequest.loopRequested = loopRequested;
  g_lastRequest.rate = rate;
  g_playContext.project = project;
  c->playProject = project;
  Engine_Context()->project = project;
  c->transport->SetRate(rate, 0);
  c->transport->SetLength(end);
  c->transport->SetLoop(&loop);
  VideoPreview_SendRange(loopRequested, start, loop.startTime, loop.lengthTime);
  // The error box of a failed start comes with the shell's message boxes.
  return c->transport->StartPlayback(kPlayCtlPlayRequest, start);
}

HRESULT PlayCtl_Seek(tKVPROJECT* project, int64_t start, int64_t end, int64_t loopStart, int64_t loopLength,
                     int unit, int loopRequested) {
  CPlayController* c = g_playCtl;
  if (!c || !c->transport || (c->state.load() & kPlayCtlRecording)) return 1;
  _tag_looppoint loop;
  HRESULT hr = PlayCtl_BuildLoopPoint(project, start, loopStart, loopLength, unit, loopRequested, &loop);
  if (hr != S_OK) return hr;
  if (Engine_IsReWireDeviceMode()) return ReWire_Seek(&loop, start, unit);
  const int64_t startTicks = unit == 2 ? start : -1;
  if (unit == 2) {
    const KvTarn_TempoMap* map = PlayCtl_TempoMap(project);
    if (start >= 0) start = TempoMapTicksToTime(map, start);
    if (end >= 0) end = TempoMapTicksToTime(map, end);
    unit = 1;
  } else {
    end = kOpenEnd;
  }
  g_lastRequest.project = project;
  g_lastRequest.loopRequested = loopRequested;
  // A tick seek with the end and both loop values at -1 leaves the range kept from the last
  // request as it is.
  if (end != -1 || loopStart != -1 || loopLength != -1) {
    g_lastRequest.end = end;
    g_lastRequest.loopStart = loop.startTime;
    g_lastRequest.loopLength = loop.lengthTime;
  }
  // The cursor is compared in ticks, the unit the view keeps it in.
  const bool atCursor = startTicks >= 0 && startTicks == g_viewCursor.load();
  // The two words differ only in the top bit, which is added for a negative start or one at the
  // view cursor.
  const DWORD seekFlags = (start < 0 || atCursor) ? 0xB0000000u : 0x30000000u;
  // The clamp uses the loop the transport holds: the seek passes none.
  _tag_looppoint held{};
  // A negative start is passed on unclamped; the clamp would turn it into the loop's start.
  if (start >= 0 && c->transport->GetLoop(&held) == S_OK && held.looping > 0)
    start = PlayCtl_ClampIntoLoop(start, held.startTime, held.lengthTime, loopRequested);
  return c->transport->Seek(seekFlags, start, end, static_cast<DWORD>(unit), &loop);
}

HRESULT PlayCtl_SetLoop(tKVPROJECT* project, int64_t loopStart, int64_t loopLength, int loopRequested, int unit) {
  CPlayController* c = g_playCtl;
  if (!c || !c->transport) return E_UNEXPECTED;
  _tag_looppoint loop;
  // Start -1 skips the test that would turn looping off for a start past the loop's end.
  HRESULT hr = PlayCtl_BuildLoopPoint(project, -1, loopStart, loopLength, unit, loopRequested, &loop);
  if (hr != S_OK) return hr;
  if (Engine_IsReWireDeviceMode()) return ReWire_SetLoop(&loop, 2);
  return c->transport->SetLoop(&loop);
}

// Outside ReWire mode nothing happens unless the playing bit is set, even if a position is given.
// The position is set after the stop, and the result returned is the stop's alone.
HRESULT PlayCtl_StopPlayback(tKVPROJECT* project, int64_t position, int) {
  CPlayController* c = g_playCtl;
  if (!c || !c->transport) return S_OK;
  if (Engine_IsReWireDeviceMode()) {
    CEngineHost* host = EngineHost_Get();
    return host && host->deviceActive.load() ? ReWire_StopPlayback() : S_OK;
  }
  if (!(c->state.load() & kPlayCtlPlaying)) return S_OK;
  const DWORD flags = (c->state.load() & kPlayCtlMonitoring) ? kStopMonitorFlags : kPlayCtlPlayRequest;
  HRESULT hr = c->transport->StopPlayback(flags);
  if (position >= 0) PlayCtl_SetCurrentPos(project, position);
  return hr;
}

HRESULT PlayCtl_SetCurrentPos(tKVPROJECT* project, int64_t ticks) {
  CPlayController* c = g_playCtl;
  if (!c || !c->transport) return E_UNEXPECTED;
  const KvTarn_TempoMap* map = PlayCtl_TempoMap(project);
  if (!map) return 1;
  return c->transport->SetCurrentPos(TempoMapTicksToTimeEx(map, ticks), -1, 1);
}

HRESULT PlayCtl_StartRecordMonitor() { return S_OK; }
HRESULT PlayCtl_StopRecordMonitor() { return S_OK; }

namespace {
// Without a controller the state reads 0, so the queries below answer no, except PlayCtl_IsIdle,
// which answers yes.
DWORD PlayCtl_State() { return g_playCtl ? g_playCtl->state.load() : 0; }
}  // namespace

BOOL PlayCtl_IsPlaying() { return (PlayCtl_State() & kPlayCtlPlaying) != 0; }
BOOL PlayCtl_IsPlayingOrRecording() { return (PlayCtl_State() & (kPlayCtlPlaying | kPlayCtlRecording)) != 0; }
BOOL PlayCtl_IsRecording() { return (PlayCtl_State() & kPlayCtlRecording) != 0; }
BOOL PlayCtl_IsPreviewing() { return (PlayCtl_State() & kPlayCtlPreviewing) != 0; }
BOOL PlayCtl_IsMonitoring() { return (PlayCtl_State() & kPlayCtlMonitoring) != 0; }
// 0x15 is playing, previewing and MIDI previewing; recording and monitoring are left out.
BOOL PlayCtl_IsActive() { return (PlayCtl_State() & 0x15) != 0; }
BOOL PlayCtl_IsBusy() { return (PlayCtl_State() & 0x3F) != 0; }
// Monitoring does not count: with state 0x08 both this and PlayCtl_IsBusy are true.
BOOL PlayCtl_IsIdle() { return !PlayCtl_IsActive() && !PlayCtl_IsRecording(); }

// Recording and the stop of everything the transport runs.
#include "host/services.h"
#include "midi4/midirecord.h"
#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "platform/threads/timeapi.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/playctl_internal.h"
#include "playback/previewctl.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "playback/takewriter.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tracks/tempomap.h"

namespace {

constexpr int64_t kRecordLength = 0x0FFFFFFFFFFFFFFFLL;
constexpr DWORD kHostStopWaitMs = 1000;

void PlayCtlRecord_ShowStartError(HRESULT hr) {
  Host_ErrorBox(PlayCtl_Get()->mainFrame, MB_ICONEXCLAMATION, reinterpret_cast<DWORD_PTR>(kPlayCtlRecordSentence),
                        hr, u"\n\nUnable to Start Record.", FALSE);
}

// The host answers a stop from its own thread; the wait ends on its answer,
// on the device going inactive or after the stop wait.
bool PlayCtlRecord_WaitForHostStop() {
  const int64_t begin = Plat_NowMs();
  while (!ReWire_HostStopped()) {
    CEngineHost* host = EngineHost_Get();
    // Without an active device there is no host answer to wait for, so this counts as stopped and
    // does not use up the wait.
    if (!host || !host->deviceActive.load()) return true;
    if (Plat_NowMs() - begin >= kHostStopWaitMs) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace

// The order matters: the transport gets its loop, rate and length, then the take's target is set,
// and only then does the transport start, so the take has a place to go. If the target or the
// start fails, the target is given up again and the user is told.
HRESULT PlayCtl_StartRecord(tKVPROJECT* project, LPCWSTR target, DWORD targetArg, int64_t start, int64_t,
                            int64_t loopStart, int64_t loopLength, int unit, int loopRequested, int, BOOL midi,
                            DWORD_PTR) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return 1;
  _tag_looppoint loop;
  HRESULT hr = PlayCtl_BuildLoopPoint(project, start, loopStart, loopLength, unit, loopRequested, &loop);
  if (hr != S_OK) return hr;
  // The clamp needs start and loop in one unit: converted times here, the caller's own values in
  // the other branch, where ReWire mode keeps ticks.
  if (unit == 2 && !Engine_IsReWireDeviceMode()) {
    start = TempoMapTicksToTime(PlayCtl_TempoMap(project), start);
    unit = 1;
    start = PlayCtl_ClampIntoLoop(start, loop.startTime, loop.lengthTime, loopRequested);
  } else {
    start = PlayCtl_ClampIntoLoop(start, loopStart, loopLength, loopRequested);
  }
  PlayCtlContext& context = PlayCtl_Context();
  context.project = project;
  context.runStart = start;
  c->playProject = project;
  Engine_Context()->project = project;
  c->transport->SetLoop(&loop);
  c->transport->SetRate(1.0, 0);
  c->transport->SetLength(kRecordLength);
  if (midi) {
    // A MIDI take is the MIDI engine's: its input ports record on the
    // transport's line and it saves the take at the target when they stop.
    hr = MidiEngine_SetTakePath(target);
    // S_FALSE passes SUCCEEDED, so without this change the transport would start with no engine to
    // record the take.
    if (hr == S_FALSE) hr = E_NOINTERFACE;  // no engine to record with
    if (SUCCEEDED(hr)) hr = c->transport->StartPlayback(kPlayCtlRecordRequest | KVTR_MIDI, start);
    if (FAILED(hr)) MidiEngine_SetTakePath(nullptr);
  } else {
    hr = Record_Open(project, target, 0, targetArg);
    if (SUCCEEDED(hr)) hr = c->transport->StartPlayback(kPlayCtlRecordRequest, start);
    if (FAILED(hr)) Record_Close();
  }
  if (FAILED(hr)) PlayCtlRecord_ShowStartError(hr);
  return hr;
}

HRESULT PlayCtl_StopRecord(tKVPROJECT*, BOOL abort, DWORD, BOOL keepMonitor) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return E_UNEXPECTED;
  if (Engine_IsReWireDeviceMode()) return ReWire_StopPlayback();
  // An abort with the preference on also names playback and the top bit; otherwise the request
  // names recording alone.
  DWORD flags = abort && ProjPrefs_GetDword(kPrefMonitorKeepsPlayRequest) ? kPlayCtlRecordRequest : KVTR_RECORD;
  // The MIDI bits keep the monitoring going.
  if (keepMonitor) flags |= KVTR_MIDI;
  return c->transport->StopPlayback(flags);
}

int PlayCtl_StopAll(int deactivate) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !EngineHost_Get()) return 0;
  if (deactivate) Engine_ActivateDevice(FALSE);
  // Read once before the stops below, because a stop's notification can clear these bits while
  // later branches still depend on them.
  const bool playing = PlayCtl_IsPlaying(), previewing = PlayCtl_IsPreviewing(), recording = PlayCtl_IsRecording();
  bool askedHost = false;
  if (recording) {
    if (Engine_IsReWireDeviceMode()) {
      ReWire_StopPlayback();
      askedHost = true;
    } else {
      PlayCtl_StopRecord(nullptr, TRUE, 0, FALSE);
    }
  } else {
    if (playing) {
      PlayCtl_StopPlayback(nullptr, -1, 1);
      askedHost = Engine_IsReWireDeviceMode() != FALSE;
    }
    if (previewing) PlayCtl_StopPreview(0);
  }
  Sync_StopGenerators();
  // The call is a toggle, so it must be made only while sync is armed.
  if (Sync_IsArmed()) Sync_ToggleExternal(Project_GetCurrent());
  // Only a ReWire host that was asked to stop is waited for, and not when deactivating. The wait
  // blocks the calling thread for about a second at most; if the host stays silent, the user is
  // told and the answer is 1.
  if (!deactivate && askedHost && !PlayCtlRecord_WaitForHostStop()) {
    Host_MessageBox(c->mainFrame, u"ReWired host does not listen to transport stop requests!", nullptr,
                MB_ICONEXCLAMATION);
    return 1;
  }
  return 0;
}

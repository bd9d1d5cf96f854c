/*
 * Switches external sync and the timecode and clock generators on and off, and reports their
 * states to menus and toolbars. Two objects do the work: the transport follows incoming sync,
 * while g_syncEngine generates it and must be set before the generators respond. The toggles
 * refuse while the transport plays or records, or in ReWire device mode. PlayCtl_ApplySyncSettings
 * carries the preferences to both objects, and Sync_ComputeStates derives the states that both
 * update functions show.
 */
#include "playback/syncctl.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/com/unknown.h"
#include "platform/window/commctrl.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "playback/suspend.h"
#include "prefs/prefs.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/itransport.h"

namespace {

// Holds one reference of its own, taken and released in Sync_SetMidiEngine.
IKvMidiSync* g_syncEngine = nullptr;
// Goes up by one when g_syncArmed turns true and down by one when it turns false, so the two must
// change together.
std::atomic<LONG> g_syncBusy{0};
std::atomic<bool> g_syncArmed{false};

IKVTransport* Sync_Transport() {
  CPlayController* c = PlayCtl_Get();
  return c ? c->transport : nullptr;
}

DWORD Sync_Status() {
  IKVTransport* t = Sync_Transport();
  DWORD status = 0;
  if (t) t->GetStatus(&status);
  return status;
}

bool Sync_Busy() { return PlayCtl_IsPlaying() || PlayCtl_IsRecording(); }

// The trigger is possible when the transport can enable external sync.
bool Sync_TriggerPossible() {
  IKVTransport* t = Sync_Transport();
  return t && !Engine_IsReWireDeviceMode() && t->CanEnableExternalSync(1) == S_OK;
}

// Returns 1 when the toggle is refused or the generator is not configured, S_OK when it was
// switched, and otherwise the failure.
HRESULT Sync_ToggleGenerator(tKVPROJECT* project, bool clock) {
  if (Engine_IsReWireDeviceMode() || Sync_Busy()) return 1;
  if (!g_syncEngine) return KVS_NOTCONFIGURED;
  // The clock runs at the project's tempo: the transport gets it first.
  if (clock && project) PlayCtl_SyncTempo(project);
  const HRESULT can = clock ? g_syncEngine->CanGenerateClock() : g_syncEngine->CanGenerateTimecode();
  if (can == KVS_NOTCONFIGURED) return 1;
  // The engine's own state decides the direction: S_OK means it is generating, so the call
  // switches it off.
  const bool generating = (clock ? g_syncEngine->GetClockState() : g_syncEngine->GetTimecodeState()) == S_OK;
  const HRESULT hr = clock ? g_syncEngine->EnableClock(generating ? FALSE : TRUE)
                           : g_syncEngine->EnableTimecode(generating ? FALSE : TRUE);
  if (FAILED(hr)) return hr;
  if (project) PlayCtl_SetCurrentPos(project, PlayCtl_GetViewCursor());
  return S_OK;
}

}  // namespace

// The new engine is referenced before the old one is released, so setting the same engine again
// cannot drop its last reference. Null just lets go of the old one.
void Sync_SetMidiEngine(IKvMidiSync* engine) {
  if (engine) engine->AddRef();
  PlatComPtr<IKvMidiSync>::Adopt(std::exchange(g_syncEngine, engine));
}

void Sync_TransportStarted(int64_t time) {
  if (g_syncEngine) g_syncEngine->Start(time);
}

void Sync_TransportStopped() {
  if (g_syncEngine) g_syncEngine->Stop();
}

BOOL Sync_IsArmed() { return g_syncArmed.load(); }
LONG Sync_BusyCount() { return g_syncBusy.load(); }

HRESULT PlayCtl_ApplySyncSettings() {
  IKVTransport* t = Sync_Transport();
  if (!t) return E_UNEXPECTED;
  KVEXTSYNCSETTINGS record;
  std::memset(&record, 0, sizeof record);
  BYTE identity[16] = {};
  // The record is read first because it comes with a reference to the current port. That reference
  // is released before the record is wiped, or it would leak.
  t->GetExternalSyncSettings(&record, identity);
  PlatComClear(record.port);
  std::memset(&record, 0, sizeof record);
  const tKVPREFS& p = g_kvPrefs;
  // Any nonzero preference becomes all ones, the form in which the record's switches are written
  // here.
  auto flag = [](DWORD v) -> DWORD { return v ? 0xFFFFFFFFu : 0; };
  auto code = [](LONGLONG time, DWORD kind) {
    _smpteval v{};
    v.kind = static_cast<LONG>(kind);
    KVSMPTE_NanoToSMPTE(time, &v);
    return v;
  };
  const DWORD kind = p.mtcInputSMPTEFormat;
  std::memcpy(record.portName, p.mtcInputDeviceName, sizeof record.portName);
  // A device name that fills the buffer still ends here.
  record.portName[259] = 0;
  record.kind = kind;
  record.offset = code(p.mtcInputOffset, kind);
  // The synchronisation delay is how far ahead of the incoming time the
  // transport is cued.
  record.preRoll = code(p.mtcInputFrameOffSet, kind);
  record.freeWheel = flag(p.mtcInputFreeWheel);
  // Free-wheel and drop-out times are stored twice, as a time and as an SMPTE code of the input's
  // kind. Change both together.
  record.freeWheelTime = p.mtcInputFreeWheelTime;
  record.freeWheelCode = code(p.mtcInputFreeWheelTime, kind);
  // The slack is how long the signal may drop out before the transport stops.
  record.dropOutTime = p.mtcInputFreeWheelSlack;
  record.dropOutCode = code(p.mtcInputFreeWheelSlack, kind);
  // As master clock the transport's position is the follower's time.
  record.positionFromFollowerA = record.positionFromFollowerB = flag(p.mtcInputUseAsMstClk);
  record.listen = flag(p.mtcInputAlwaysListen);
  record.reportOnly = flag(p.mtcInputIgnoreFFMsgs);
  record.cueAhead = flag(p.mtcInputChase);
  // The follower counts look-ahead frames forward only.
  const LONG adjust = static_cast<LONG>(p.mtcInputQuarterFrameAdjust);
  // The cast to signed comes first, so that a preference of -2 becomes 0 and not a huge unsigned
  // count; 3 stays 3.
  record.lookAheadFrames = adjust > 0 ? static_cast<DWORD>(adjust) : 0;
  record.lockThreshold = p.mtcInputQuarterFrameToLock > 0 ? static_cast<DWORD>(p.mtcInputQuarterFrameToLock) : 0;
  // A name the engine cannot resolve gets an all-zero identity, so the previous port's identity is
  // not sent along with the new name.
  if (g_syncEngine && record.portName[0] && g_syncEngine->FindInputPort(record.portName, identity) != S_OK)
    std::memset(identity, 0, sizeof identity);
  static_assert(sizeof identity == sizeof record.portId);
  std::memcpy(&record.portId, identity, sizeof identity);
  // The engine applies its settings only after the transport has accepted the record.
  const HRESULT hr = t->SetExternalSyncSettings(&record, identity);
  if (FAILED(hr)) return hr;
  return g_syncEngine ? g_syncEngine->ApplySettings() : S_OK;
}

// Returns S_OK after a switch and 1 when refused: no transport, busy, ReWire device mode or sync
// not configured.
HRESULT Sync_ToggleExternal(tKVPROJECT* project) {
  IKVTransport* t = Sync_Transport();
  if (!t || Sync_Busy() || Engine_IsReWireDeviceMode()) return 1;
  const HRESULT can = t->CanEnableExternalSync(1);
  if (can == KVS_NOTCONFIGURED) return 1;
  if (can != S_OK) return can;
  // The direction comes from the transport's status, not from g_syncArmed.
  const bool on = (Sync_Status() & kSyncStatusExternal) == 0;
  const HRESULT hr = t->EnableExternalSync(on ? 1 : 0, 1);
  if (FAILED(hr)) return hr;
  if (!on) {
    // The exchange makes the count follow real changes only: switching off when not armed leaves
    // it alone.
    if (g_syncArmed.exchange(false)) g_syncBusy.fetch_sub(1);
  } else {
    // Following starts at normal speed and with a very large length, so that a length set earlier
    // does not limit the run.
    t->SetRate(1.0, 0);
    t->SetLength(0x0FFFFFFFFFFFFFFFLL);
    if (CPlayController* c = PlayCtl_Get()) c->playProject = project;
    if (!g_syncArmed.exchange(true)) g_syncBusy.fetch_add(1);
  }
  return can;
}

HRESULT Sync_ToggleTimecode(tKVPROJECT* project) { return Sync_ToggleGenerator(project, false); }
HRESULT Sync_ToggleClock(tKVPROJECT* project) { return Sync_ToggleGenerator(project, true); }

void Sync_StopGenerators() {
  if (!g_syncEngine) return;
  g_syncEngine->EnableClock(FALSE);
  g_syncEngine->EnableTimecode(FALSE);
}

// 0 means on. Kind 1 is timecode, either generated or followed; kind 2 is the clock, which has
// only a generating side, so asking for it without generate gives 1.
HRESULT Sync_QueryState(int kind, BOOL generate) {
  if (Engine_IsReWireDeviceMode() || !g_syncEngine) return 1;
  if (kind == 1 && generate) return g_syncEngine->GetTimecodeState();
  if (kind == 1) return (Sync_Status() & kSyncStatusExternal) ? 0 : 1;
  if (kind == 2 && generate) return g_syncEngine->GetClockState();
  return 1;
}

// Menu and toolbar states differ on purpose. With the clock running during ordinary playback, its
// menu item is checked but greyed, while its button gets 0x05, checked and enabled.
void Sync_ComputeStates(tKVSYNCSTATES* out) {
  *out = tKVSYNCSTATES{};
  const bool rewire = Engine_IsReWireDeviceMode() != FALSE;
  const bool playing = PlayCtl_IsPlaying() != FALSE, recording = PlayCtl_IsRecording() != FALSE;
  const bool timecodeOn = !rewire && g_syncEngine && g_syncEngine->GetTimecodeState() == S_OK;
  const bool clockOn = !rewire && g_syncEngine && g_syncEngine->GetClockState() == S_OK;
  const bool greyed = playing || recording || rewire;
  out->timecodeChecked = timecodeOn;
  out->clockChecked = clockOn;
  out->timecodeEnabled = out->clockEnabled = !greyed;
  const DWORD status = Sync_Status();
  const bool possible = Sync_TriggerPossible();
  const bool external = (status & kSyncStatusExternal) != 0;
  const bool chasing = (status & kSyncStatusChasing) != 0;
  // While greyed, the trigger stays enabled only if the transport is chasing and sync is possible.
  // Otherwise it still shows whether external sync is on.
  if (greyed) {
    if (chasing) {
      out->triggerEnabled = out->triggerChecked = possible;
    } else {
      out->triggerEnabled = FALSE;
      out->triggerChecked = external && possible;
    }
  } else {
    out->triggerEnabled = TRUE;
    out->triggerChecked = external && possible;
  }
  // Toolbar: playing does not grey the generator buttons.
  const bool buttonEnabled = !recording && !rewire;
  // 0x01 and 0x04 are the toolbar's TBSTATE_CHECKED and TBSTATE_ENABLED bits.
  out->timecodeButton = (timecodeOn ? 0x01u : 0u) | (buttonEnabled ? 0x04u : 0u);
  out->clockButton = (clockOn ? 0x01u : 0u) | (buttonEnabled ? 0x04u : 0u);
  if (!playing && !recording && !rewire)
    out->triggerButton = 0x04u | (external && possible ? 0x01u : 0u);
  else if (chasing)
    out->triggerButton = possible ? 0x05u : 0u;
  else
    out->triggerButton = external && possible ? 0x01u : 0u;
}

// Without an engine the menu is left as it is, whereas the toolbar is still updated and shows both
// generators as off.
void Sync_UpdateMenu(HMENU menu, UINT timecodeItem, UINT clockItem, UINT triggerItem) {
  if (!menu || !g_syncEngine) return;
  tKVSYNCSTATES s;
  Sync_ComputeStates(&s);
  const struct {
    UINT item;
    BOOL checked, enabled;
  } items[] = {{timecodeItem, s.timecodeChecked, s.timecodeEnabled},
               {clockItem, s.clockChecked, s.clockEnabled},
               {triggerItem, s.triggerChecked, s.triggerEnabled}};
  // Both properties are written in either direction, so nothing remains from an earlier update.
  for (const auto& i : items) {
    CheckMenuItem(menu, i.item, MF_BYCOMMAND | (i.checked ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, i.item, MF_BYCOMMAND | (i.enabled ? MF_ENABLED : MF_GRAYED));
  }
}

void Sync_UpdateToolbar(HWND toolbar, UINT timecodeButton, UINT clockButton, UINT triggerButton) {
  if (!toolbar) return;
  tKVSYNCSTATES s;
  Sync_ComputeStates(&s);
  // TB_SETSTATE replaces the button's state, so each value has to carry the checked and enabled
  // bits together. The button is addressed by its command identifier, not its index.
  SendMessageW(toolbar, TB_SETSTATE, timecodeButton, static_cast<LPARAM>(s.timecodeButton));
  SendMessageW(toolbar, TB_SETSTATE, clockButton, static_cast<LPARAM>(s.clockButton));
  SendMessageW(toolbar, TB_SETSTATE, triggerButton, static_cast<LPARAM>(s.triggerButton));
}

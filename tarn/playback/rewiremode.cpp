/*
 * Carries control between the program and the host mixer in both directions.
 * EngineHost_SetProperty checks a host request, keeps it in g_reWire.requests and posts a message
 * that points at the stored copy; ReWire_HandleFrameMessage later hands it to a handler, which
 * drives the transport, the project or the callbacks of g_reWireView. EngineHost_GetProperty
 * answers queries straight from the tempo map and those callbacks. The other way,
 * ReWire_StartPlayback, ReWire_StopPlayback and their neighbours ask the host's transport.
 * Detection must run before a switch to the device, because the switch relies on the flag and
 * model name it leaves.
 */
#include "playback/rewiremode.h"

#include <cmath>
#include <cstring>

#include "platform/window/message.h"
#include "playback/audioconfigapply.h"
#include "playback/enginehost.h"
#include "playback/fxtempo.h"
#include "playback/playctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "host/services.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/itransport.h"
#include "tracks/tempomap.h"

namespace {

constexpr LONGLONG kReWireOpenEnd = 0x7FFFFFFFFFFFFFFFLL;
// The host is another program: positions and lengths it sends are taken
// only within a range the tempo map converts without overflow (about a day
// and a half of 100-ns units, far more in ticks).
constexpr LONGLONG kReWireMaxValue = 1LL << 40;

bool ReWire_InRange(LONGLONG v, LONGLONG low) { return v >= low && v <= kReWireMaxValue; }

struct ReWireState {
  DWORD hostFlags = 0;
  WCHAR modelName[260] = {};
  DWORD driverModel = 0;
  WCHAR driverName[260] = {};
  // Posted messages carry pointers into these buffers, so they must outlive the call that filled
  // them.
  tKVREWIREREQUESTS requests{};
  // Set by the property call and by the stop handler, and cleared by ReWire_StopPlayback before it
  // asks for a stop.
  std::atomic<DWORD> hostStopped{0};
};
ReWireState g_reWire;
tKVREWIREVIEW g_reWireView{};

void ReWire_CopyName(WCHAR (&to)[260], LPCWSTR from) {
  size_t i = 0;
  for (; from && from[i] && i < 259; ++i) to[i] = from[i];
  to[i] = 0;
}

// Null counts as an empty name. The loop ends at the first difference or at the end of a, so "ab"
// against "abc" compares the terminator with 'c' and fails.
bool ReWire_SameName(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

bool ReWire_DeviceActive() {
  CEngineHost* host = EngineHost_Get();
  return host && host->deviceActive.load() != 0;
}

const KvTarn_TempoMap* ReWire_Map() {
  tKVPROJECT* p = Project_GetCurrent();
  return p ? Project_GetTempoMap(p) : nullptr;
}

LONGLONG ReWire_ToTicks(LONGLONG time) {
  const KvTarn_TempoMap* map = ReWire_Map();
  return map ? TempoMapTimeToTicks(map, time) : time;
}
LONGLONG ReWire_ToTime(LONGLONG ticks) {
  const KvTarn_TempoMap* map = ReWire_Map();
  return map ? TempoMapTicksToTime(map, ticks) : ticks;
}

// Queues the message and returns at once, so the handler reads the buffer later and sees whatever
// the newest request left there. S_OK does not mean that a frame received it.
HRESULT ReWire_Post(UINT message, WPARAM flags, const void* buffer) {
  CEngineHost* host = EngineHost_Get();
  if (host && host->mainFrame)
    PostMessageW(host->mainFrame, message, flags, reinterpret_cast<LPARAM>(const_cast<void*>(buffer)));
  return S_OK;  // without the frame the request is dropped
}

PlatComPtr<IKvDeviceTransport> ReWire_HostTransport() {
  void* raw = nullptr;
  if (FAILED(Mixer_QueryAudioInterface(IID_IKvDeviceTransport, &raw)) || !raw) return {};
  return PlatComPtr<IKvDeviceTransport>::Adopt(static_cast<IKvDeviceTransport*>(raw));
}

// Builds the value from the highest byte down, so neither alignment nor the machine's byte order
// matters: 10 27 followed by six zero bytes gives 0x2710, or 10000.
int64_t ReWire_Le64(const BYTE* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}
DWORD ReWire_Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }
// Shifts the unsigned form, so a negative value comes out as its two's complement bytes: -1 writes
// eight bytes of 0xFF.
void ReWire_Put64(BYTE* p, int64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(static_cast<uint64_t>(value) >> (8 * i));
}
void ReWire_Put32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

void ReWire_FrameUpdate() {
  if (CEngineHost* host = EngineHost_Get()) host->updateFlags.fetch_or(0x04);
}

}  // namespace

void ReWire_SetView(const tKVREWIREVIEW* view) { g_reWireView = view ? *view : tKVREWIREVIEW{}; }
const tKVREWIREREQUESTS* ReWire_Requests() { return &g_reWire.requests; }
DWORD EngineHost_ReWireFlags() { return g_reWire.hostFlags; }
BOOL ReWire_HostStopped() { return g_reWire.hostStopped.load() != 0; }
void ReWire_ResetStopEvent() { g_reWire.hostStopped = 0; }

void ReWire_Reset() {
  g_reWire.hostFlags = 0;
  g_reWire.modelName[0] = 0;
  g_reWire.driverModel = 0;
  g_reWire.driverName[0] = 0;
  // Undoes the fixed tempo mode that EngineHost_SetDriverModelRecord may have switched on.
  FxTempo_SetFixedMode(FALSE);
  g_reWire.requests = tKVREWIREREQUESTS{};
  g_reWire.hostStopped = 0;
  g_reWireView = tKVREWIREVIEW{};
}

void EngineHost_SetDriverModelRecord(DWORD model, LPCWSTR name) {
  g_reWire.driverModel = model;
  ReWire_CopyName(g_reWire.driverName, name);
  // Effects hear the host's tempo while the program is its device.
  FxTempo_SetFixedMode(model == kReWireDriverModel);
}
DWORD EngineHost_GetDriverModel() { return g_reWire.driverModel; }
LPCWSTR EngineHost_GetDriverModelName() { return g_reWire.driverName; }

// Looks for the mixer's soft synth first and for the driver model second. An active synth skips
// the second search, which leaves the driver flag cleared and the device mode off.
void EngineHost_DetectReWire(IKvMIDIDriverManager* midiDrivers) {
  // The host mixer's own soft synth (sub-kind 5) decides the first flag.
  g_reWire.hostFlags &= ~kReWireMixerSynthActive;
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  if (midiDrivers && SUCCEEDED(midiDrivers->EnumDrivers(drivers.put())) && drivers) {
    for (;;) {
      PlatComPtr<IKvSoftSynthDriver> driver;
      if (drivers->Next(1, driver.put(), nullptr) != S_OK || !driver) break;
      PlatComPtr<IKvSoftSynthClass> ex;
      const bool mixerSynth = SUCCEEDED(driver->QueryInterface(IID_IKvSoftSynthClass, reinterpret_cast<void**>(ex.put()))) &&
                              ex && ex->GetSynthKind() == 5;
      // It reports itself not closed while its mixer is open.
      const bool active = mixerSynth && ex->IsClosed() == 0;
      driver = nullptr;
      // The first synth of this kind settles the question, whether or not it is active.
      if (mixerSynth) {
        if (active) g_reWire.hostFlags |= kReWireMixerSynthActive;
        break;
      }
    }
  }
  // Then the device driver model.
  g_reWire.modelName[0] = 0;
  bool present = false;
  if (!(g_reWire.hostFlags & kReWireMixerSynthActive)) {
    PlatComPtr<IEnumDriverModel> models;
    if (SUCCEEDED(Mixer_EnumDriverModels(models.put())) && models) {
      for (;;) {
        PlatComPtr<IMixerDriverModel> model;
        if (models->Next(1, model.put(), nullptr) != S_OK || !model) break;
        DWORD id = 0;
        model->GetModelId(&id);
        if (id == kReWireDriverModel) {
          model->GetName(g_reWire.modelName, 260);
          g_reWire.modelName[259] = 0;
          present = true;
        }
        model = nullptr;
        if (present) break;
      }
    }
  }
  if (!present) Host_SetMode(APPMODE_REWIRE_DEVICE, false);
  if (present) g_reWire.hostFlags |= kReWireDriverPresent;
  else g_reWire.hostFlags &= ~kReWireDriverPresent;
}

BOOL Engine_IsReWireDeviceMode() { return EngineHost_Get() && g_reWire.driverModel == kReWireDriverModel; }

// Passing null skips the synth search and clears its flag, so the driver models do get enumerated.
// The call is not a plain query: it rewrites the flags and the model name and may end the device
// mode.
BOOL Engine_CheckReWireDriver() {
  if (!EngineHost_Get()) return FALSE;
  EngineHost_DetectReWire(nullptr);
  return (g_reWire.hostFlags & kReWireDriverPresent) != 0;
}

// With no detected driver or no name the device choice stays as it is, yet the mixer and ports
// still start.
HRESULT Engine_SwitchToReWireDevice() {
  CEngineHost* host = EngineHost_Get();
  if (!host) return E_UNEXPECTED;
  Engine_ActivateDevice(TRUE);
  if ((g_reWire.hostFlags & kReWireDriverPresent) && g_reWire.modelName[0]) {
    tKVPROJECT* project = Project_GetCurrent();
    const HRESULT hr = project ? Project_SetAudioDevice(project, kReWireDriverModel, g_reWire.modelName,
                                                        g_kvPrefs.midiDriverType, 0)
                               : E_UNEXPECTED;
    // Leaves before the record and the preferences change, so both keep the former device.
    if (hr < 0) return hr;
    EngineHost_SetDriverModelRecord(kReWireDriverModel, g_reWire.modelName);
    g_kvPrefs.mixerDriverModel = kReWireDriverModel;
    ReWire_CopyName(g_kvPrefs.mixerDriverModelName, g_reWire.modelName);
  }
  Engine_StartMixer();
  return Engine_StartPorts();
}

HRESULT EngineHost_SelectDriverModel(DWORD model, LPCWSTR name, DWORD flags) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return E_UNEXPECTED;
  const DWORD current = g_reWire.driverModel;
  if (model == current && model == 0) return KVS_NOTHINGDONE;
  if (model == current && ReWire_SameName(name, g_reWire.driverName)) return KVS_NOTHINGDONE;
  // A program a host started stays its device.
  if (current == kReWireDriverModel && Host_HasMode(APPMODE_REWIRE_DEVICE) &&
      (g_reWire.hostFlags & kReWireDriverPresent))
    return KVS_NOTHINGDONE;
  const HRESULT hr = mixer->SetDriverModel(model, name, flags);
  if (FAILED(hr)) return hr;
  // Recorded after the mixer accepts, so a failure keeps the old model and name.
  EngineHost_SetDriverModelRecord(model, name);
  return hr;
}

// Returns 1 when the device is inactive, data is null, the set is unknown, or a size or value is
// refused, and in those cases stores nothing. Accepted requests are stored before posting, since
// the message carries their address.
HRESULT EngineHost_SetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, const void* data) {
  if (!ReWire_DeviceActive() || !data) return 1;
  const BYTE* d = static_cast<const BYTE*>(data);
  tKVREWIREREQUESTS& r = g_reWire.requests;
  if (set == KVREWIRE_PLAYSTATE) {
    if (size != 4) return 1;
    // The property's two numbers form one signed 64-bit position, index on top: index 1 with id 0
    // gives 4294967296, and both at 0xFFFFFFFF give -1.
    const LONGLONG position = static_cast<LONGLONG>(static_cast<ULONGLONG>(index) << 32 | id);
    if (!ReWire_InRange(position, -kReWireMaxValue)) return 1;
    r.start = position;
    const bool play = (ReWire_Le32(d) & 1) != 0;
    // Posts on a change of state; if playback already matches, the new position is kept and
    // nothing is sent.
    if (!play && PlayCtl_IsPlaying()) {
      g_reWire.hostStopped = 1;  // the host answered a stop
      // 0x23 joins the play, position and ticks bits; the position bit is what makes the stop
      // handler stop the transport.
      return ReWire_Post(kReWireMsgStop, 0x23, &r.start);
    }
    // 0x24 joins the loop and ticks bits, which the start handler takes as a start at this tick
    // position.
    if (play && !PlayCtl_IsPlaying()) return ReWire_Post(kReWireMsgStart, 0x24, &r.start);
    return S_OK;
  }
  if (set == KVREWIRE_TEMPO) {
    if (size != 16) return 1;
    std::memcpy(r.tempo, d, 16);
    return ReWire_Post(kReWireMsgTempo, 0, r.tempo);
  }
  if (set == KVREWIRE_SIGNATURE) {
    if (size != 24) return 1;
    std::memcpy(r.signature, d, 24);
    return ReWire_Post(kReWireMsgSignature, 0, r.signature);
  }
  if (set == KVREWIRE_LOOP) {
    if (size != 24) return 1;
    // Start at byte 0, length at 8, the loop switch at 16 and the unit at 20, where 1 means time
    // and 2 ticks.
    const LONGLONG start = ReWire_Le64(d), length = ReWire_Le64(d + 8);
    const DWORD on = ReWire_Le32(d + 16), unit = ReWire_Le32(d + 20);
    if (unit != 1 && unit != 2) return 1;
    if (!ReWire_InRange(start, 0) || !ReWire_InRange(length, 0)) return 1;
    _tag_looppoint& loop = r.loop;
    loop = _tag_looppoint{-1, -1, -1, -1, -1, static_cast<int32_t>(on), static_cast<int32_t>(on), 0,
                          static_cast<int32_t>(unit), 0};
    if (unit == 2) {
      // The tick fields keep the host's ticks; the time fields are converted.
      loop.startFrames = start;
      loop.lengthFrames = length;
      loop.startTime = ReWire_ToTime(start);
      // Converting both ends and subtracting keeps the length right across tempo changes: start
      // 1000 and length 500 use the times of ticks 1000 and 1500.
      loop.lengthTime = ReWire_ToTime(start + length) - loop.startTime;
    } else {
      loop.startTime = start;
      loop.lengthTime = length;
    }
    // Neither value has the position bit, so the handler sets the loop region; the ticks bit picks
    // the tick fields.
    return ReWire_Post(kReWireMsgPosition, unit == 2 ? 0x24 : 0x04, &r.loop);
  }
  if (set == KVREWIRE_POSITION) {
    if (size != 16) return 1;
    const LONGLONG position = ReWire_Le64(d);
    if (!ReWire_InRange(position, -kReWireMaxValue)) return 1;
    r.position = position;
    return ReWire_Post(kReWireMsgPosition, ReWire_Le32(d + 8) == 2 ? 0x20 : 0, &r.position);
  }
  return 1;
}

HRESULT EngineHost_GetProperty(REFGUID set, DWORD, DWORD, DWORD size, void* data) {
  if (!ReWire_DeviceActive() || !data) return 1;
  BYTE* d = static_cast<BYTE*>(data);
  if (set == KVREWIRE_PLAYSTATE) {
    if (size != 4) return 1;
    ReWire_Put32(d, 0);
    return S_OK;
  }
  if (set == KVREWIRE_TEMPO) {
    if (size != 16) return 1;
    const KvTarn_TempoMap* map = ReWire_Map();
    const DWORD tempo = map ? TempoMapGetTempoAt(map, ReWire_Le64(d)) : KVTEMPO_FIXED;
    // Turns microseconds per beat into thousandths of a BPM: 500000 gives 120, then 120000. A
    // tempo of 0 answers 0 and avoids the division.
    const double bpmThousandths = tempo ? 60000000.0 / tempo * 1000.0 : 0.0;
    ReWire_Put64(d + 8, static_cast<int64_t>(std::llround(bpmThousandths)));
    return S_OK;
  }
  if (set == KVREWIRE_SIGNATURE) return size == 24 ? S_OK : 1;
  if (set == KVREWIRE_LOOP) {
    if (size != 24) return 1;
    LONGLONG start = 0, length = 0;
    if (g_reWireView.getLoopRegion) g_reWireView.getLoopRegion(&start, &length);
    const LONGLONG startTime = ReWire_ToTime(start);
    ReWire_Put64(d, startTime);
    ReWire_Put64(d + 8, ReWire_ToTime(start + length) - startTime);
    ReWire_Put32(d + 16, g_reWireView.isLoopOn && g_reWireView.isLoopOn() ? 1 : 0);
    // Unit 1, because both values were converted from ticks to time.
    ReWire_Put32(d + 20, 1);
    return S_OK;
  }
  if (set == KVREWIRE_POSITION) {
    if (size != 16) return 1;
    ReWire_Put64(d, ReWire_ToTime(g_reWireView.getPlayPosition ? g_reWireView.getPlayPosition() : 0));
    return S_OK;
  }
  return 1;
}

// Refuses while recording. In unit 2 a start needs a tempo map and returns 1 without one;
// otherwise start is taken as time.
HRESULT PlayCtl_StartForHost(tKVPROJECT* project, LONGLONG start, int unit) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return E_UNEXPECTED;
  if (c->state.load() & kPlayCtlRecording) return KVS_NOTHINGDONE;
  if (unit == 2) {
    const KvTarn_TempoMap* map = project ? Project_GetTempoMap(project) : nullptr;
    if (!map) return 1;
    start = TempoMapTicksToTime(map, start);
  }
  c->playProject = project;
  Engine_Context()->project = project;
  c->transport->SetRate(1.0, 0);
  c->transport->SetLength(kReWireOpenEnd);
  return c->transport->StartPlayback(kReWireHostStartFlags, start);
}

// The loop bit asks for an actual start here; without it a view callback is merely notified, with
// 1 when the position bit is set.
LRESULT ReWire_OnStartRequest(WPARAM flags, LPARAM buffer) {
  if (flags & kReWireReqLoop) {
    const LONGLONG position = buffer ? *reinterpret_cast<const LONGLONG*>(buffer) : 0;
    PlayCtl_StartForHost(Project_GetCurrent(), position, (flags & kReWireReqTicks) ? 2 : 1);
  } else if (g_reWireView.notifyQueryOwner) {
    g_reWireView.notifyQueryOwner((flags & kReWireReqPosition) ? 1 : 0);
  }
  ReWire_FrameUpdate();
  return 0;
}

LRESULT ReWire_OnStopRequest(WPARAM flags, LPARAM buffer) {
  if (flags & kReWireReqPosition) {
    CPlayController* c = PlayCtl_Get();
    // The message waited in a queue, so playback may have ended by now.
    if (c && c->transport && PlayCtl_IsPlaying())
      c->transport->StopPlayback(PlayCtl_IsMonitoring() ? kReWireHostStopMonitorFlags : kReWireHostStopFlags);
    // Set even when nothing was playing, so that a wait for the host's stop can end.
    g_reWire.hostStopped = 1;
    if (buffer && g_reWireView.setCursorPos) g_reWireView.setCursorPos(*reinterpret_cast<const LONGLONG*>(buffer), 512);
    if (g_reWireView.ensureCursorVisible) g_reWireView.ensureCursorVisible();
  } else if (g_reWireView.callQueryOwner) {
    g_reWireView.callQueryOwner((flags & kReWireReqPlay) ? 1 : 0);
  }
  ReWire_FrameUpdate();
  return 0;
}

// The bits are tested in order: position scrolls to a range and matches the loop switch, loop sets
// the region, and with neither the cursor moves. The first two read a loop record from the buffer,
// the last a bare 64-bit value, so flags and buffer must agree.
LRESULT ReWire_OnPositionRequest(WPARAM flags, LPARAM buffer) {
  if (!Project_GetCurrent() || !buffer) return 0;
  const tKVREWIREVIEW& v = g_reWireView;
  if (flags & kReWireReqPosition) {
    const auto* loop = reinterpret_cast<const _tag_looppoint*>(buffer);
    const LONGLONG start = ReWire_ToTicks(loop->startTime);
    const LONGLONG end = ReWire_ToTicks(loop->startTime + loop->lengthTime);
    if (v.scrollIntoView) v.scrollIntoView(start, end);
    // The view offers a toggle and no setter, so the call is made just when the states differ;
    // both are reduced to true or false, as a BOOL may hold other nonzero values.
    if (v.isLoopOn && v.toggleLoop && (v.isLoopOn() != FALSE) != (loop->looping != 0)) v.toggleLoop();
    return 0;
  }
  if (flags & kReWireReqLoop) {
    const auto* loop = reinterpret_cast<const _tag_looppoint*>(buffer);
    LONGLONG start, length;
    if (flags & kReWireReqTicks) {
      start = loop->startFrames;
      length = loop->lengthFrames;
    } else {
      start = ReWire_ToTicks(loop->startTime);
      length = ReWire_ToTicks(loop->startTime + loop->lengthTime) - start;
    }
    if (v.setLoopRegion) v.setLoopRegion(start, length, loop->looping);
    return 0;
  }
  const LONGLONG raw = *reinterpret_cast<const LONGLONG*>(buffer);
  const LONGLONG ticks = (flags & kReWireReqTicks) ? raw : ReWire_ToTicks(raw);
  if (v.setCursorPos) {
    if (flags & kReWireReqPlay) v.setCursorPos(ticks, 65);
    else if (!v.getCursor || v.getCursor() != ticks) v.setCursorPos(ticks, 576);
  }
  if (v.ensureCursorVisible) v.ensureCursorVisible();
  return 0;
}

// Bytes 0 to 7 hold a position and 8 to 11 the tempo in thousandths of a BPM, so 120000 sets 120.
// The position is checked for sign but not used to place the tempo; a tempo of 0 is ignored.
LRESULT ReWire_OnTempoRequest(WPARAM, LPARAM buffer) {
  if (!buffer) return 1;
  const BYTE* b = reinterpret_cast<const BYTE*>(buffer);
  const LONGLONG position = ReWire_Le64(b);
  const DWORD tempo = ReWire_Le32(b + 8);
  if (tempo != 0 && position >= 0) Project_SetFixedBpm(tempo * 0.001);
  return 1;
}

LRESULT ReWire_OnSignatureRequest(WPARAM, LPARAM) { return 0; }

bool ReWire_HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  switch (message) {
    case kReWireMsgStart: r = ReWire_OnStartRequest(wParam, lParam); break;
    case kReWireMsgStop: r = ReWire_OnStopRequest(wParam, lParam); break;
    case kReWireMsgPosition: r = ReWire_OnPositionRequest(wParam, lParam); break;
    case kReWireMsgTempo: r = ReWire_OnTempoRequest(wParam, lParam); break;
    // Claimed with result 0 and no further action, whereas an unknown message returns false and
    // leaves result untouched.
    case 1574: break;
    case kReWireMsgSignature: r = ReWire_OnSignatureRequest(wParam, lParam); break;
    default: return false;
  }
  if (result) *result = r;
  return true;
}

HRESULT ReWire_StartPlayback(LONGLONG start, int unit) {
  PlatComPtr<IKvDeviceTransport> host = ReWire_HostTransport();
  if (!host) return E_UNEXPECTED;
  // The host has to accept the cue first; a nonzero answer goes back to the caller and no start is
  // sent.
  const LONG moved = host->CueRequest(start, static_cast<DWORD>(unit), 0);
  if (moved != 0) return moved;
  return host->StartRequest(start, static_cast<DWORD>(unit), 0);
}

HRESULT ReWire_StopPlayback() {
  // Cleared before the request, because clearing afterwards could wipe out an answer that came
  // while the call ran.
  ReWire_ResetStopEvent();
  PlatComPtr<IKvDeviceTransport> host = ReWire_HostTransport();
  if (!host) return E_UNEXPECTED;
  return host->StopRequest(0, 0, 0, 0);
}

// Takes ticks alone: another unit or a null loop returns 1 before the host is asked.
HRESULT ReWire_Seek(const _tag_looppoint* loop, LONGLONG start, int unit) {
  if (unit != 2 || !loop) return 1;
  PlatComPtr<IKvDeviceTransport> host = ReWire_HostTransport();
  if (!host) return E_UNEXPECTED;
  return host->SeekRequest(start, loop->startTime, loop->lengthTime, static_cast<DWORD>(unit),
                           static_cast<DWORD>(loop->looping > 0 ? 1 : 0), 0);
}

HRESULT ReWire_SetLoop(const _tag_looppoint* loop, int unit) {
  if (!loop) return E_POINTER;
  PlatComPtr<IKvDeviceTransport> host = ReWire_HostTransport();
  if (!host) return E_UNEXPECTED;
  return host->SeekRequest(-1, loop->startTime, loop->lengthTime, static_cast<DWORD>(unit),
                           static_cast<DWORD>(loop->looping > 0 ? 1 : 0), 0);
}

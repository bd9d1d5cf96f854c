// ReWire device mode: the program running as a device inside a host mixer
// program. The host owns the transport and the tempo: the program's
// transport commands become requests to the host, and the host's requests
// and queries (property sets of the mixer client) become posted messages
// the GUI thread acts on, and answers.
#pragma once

#include <atomic>

#include "platform/types.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/enginetypes.h"

struct tKVPROJECT;

inline constexpr DWORD kReWireDriverModel = 13;
// Engine host flags.
inline constexpr DWORD kReWireMixerSynthActive = 0x08;
inline constexpr DWORD kReWireDriverPresent = 0x10;

// Messages to the main frame.
inline constexpr UINT kReWireMsgStart = 1570;
inline constexpr UINT kReWireMsgStop = 1571;
inline constexpr UINT kReWireMsgPosition = 1572;
inline constexpr UINT kReWireMsgTempo = 1573;
inline constexpr UINT kReWireMsgSignature = 1575;
// Request flags (WPARAM).
inline constexpr DWORD kReWireReqPlay = 0x01;
inline constexpr DWORD kReWireReqPosition = 0x02;
inline constexpr DWORD kReWireReqLoop = 0x04;
inline constexpr DWORD kReWireReqTicks = 0x20;

// Start flags of a start the host asked for.
inline constexpr DWORD kReWireHostStartFlags = 0xAC010000u;
inline constexpr DWORD kReWireHostStopFlags = 0xAC010000u;
inline constexpr DWORD kReWireHostStopMonitorFlags = 0xBC810000u;

// The property sets.
inline constexpr GUID KVREWIRE_PLAYSTATE = {0x8CDF07DB, 0xC4C5, 0x4863, {0x9B, 0x51, 0xDC, 0x35, 0xB3, 0x1A, 0x99, 0x91}};
inline constexpr GUID KVREWIRE_TEMPO = {0x80FF65D0, 0x06F4, 0x4681, {0x94, 0xD9, 0xC8, 0xEC, 0x4C, 0x23, 0xDF, 0x1E}};
inline constexpr GUID KVREWIRE_SIGNATURE = {0xD75D9F91, 0x4A9D, 0x4EC0, {0xBE, 0xD1, 0x05, 0xEA, 0xD8, 0x77, 0xD4, 0xBA}};
inline constexpr GUID KVREWIRE_LOOP = {0x33C7E780, 0xC2B4, 0x4753, {0x98, 0x1A, 0xF2, 0x87, 0xC7, 0xD3, 0x90, 0xE2}};
inline constexpr GUID KVREWIRE_POSITION = {0x437E2912, 0xC808, 0x42A1, {0x92, 0xC1, 0x2F, 0xDF, 0xB9, 0xE9, 0xA2, 0x52}};

// The request buffers; a newer request of a kind overwrites its buffer.
struct tKVREWIREREQUESTS {
  LONGLONG start;
  BYTE tempo[16];
  BYTE signature[24];
  _tag_looppoint loop;
  LONGLONG position;
};

// What the host's requests do to the track view, which lands in its own
// issue; a missing entry does nothing (queries answer 0).
struct tKVREWIREVIEW {
  void (*notifyQueryOwner)(int play);
  void (*callQueryOwner)(int play);
  void (*setCursorPos)(LONGLONG ticks, DWORD mode);
  void (*ensureCursorVisible)();
  void (*scrollIntoView)(LONGLONG startTicks, LONGLONG endTicks);
  BOOL (*isLoopOn)();
  void (*toggleLoop)();
  void (*setLoopRegion)(LONGLONG startTicks, LONGLONG lengthTicks, int on);
  void (*getLoopRegion)(LONGLONG* startTicks, LONGLONG* lengthTicks);
  LONGLONG (*getCursor)();        // ticks
  LONGLONG (*getPlayPosition)();  // ticks
};
void ReWire_SetView(const tKVREWIREVIEW* view);

// Detection (engine host start-up): the host mixer's own soft synth through
// the MIDI driver manager (null: none), then the device driver model.
void EngineHost_DetectReWire(IKvMIDIDriverManager* midiDrivers);
DWORD EngineHost_ReWireFlags();
// The driver model the engine host's mixer runs on (start-up records it).
void EngineHost_SetDriverModelRecord(DWORD model, LPCWSTR name);
DWORD EngineHost_GetDriverModel();
LPCWSTR EngineHost_GetDriverModelName();

BOOL Engine_IsReWireDeviceMode();
BOOL Engine_CheckReWireDriver();
HRESULT Engine_SwitchToReWireDevice();
HRESULT EngineHost_SelectDriverModel(DWORD model, LPCWSTR name, DWORD flags);

// The host's requests and queries (the mixer client's property calls).
HRESULT EngineHost_SetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, const void* data);
HRESULT EngineHost_GetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, void* data);
const tKVREWIREREQUESTS* ReWire_Requests();

// Message handlers on the GUI thread (LPARAM: the request buffer).
LRESULT ReWire_OnStartRequest(WPARAM flags, LPARAM buffer);
LRESULT ReWire_OnStopRequest(WPARAM flags, LPARAM buffer);
LRESULT ReWire_OnPositionRequest(WPARAM flags, LPARAM buffer);
LRESULT ReWire_OnTempoRequest(WPARAM flags, LPARAM buffer);
LRESULT ReWire_OnSignatureRequest(WPARAM flags, LPARAM buffer);
// Dispatches 1570-1575; false for other messages.
bool ReWire_HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The transport's commands in device mode become requests to the host.
HRESULT ReWire_StartPlayback(LONGLONG start, int unit);
HRESULT ReWire_StopPlayback();
HRESULT ReWire_Seek(const _tag_looppoint* loop, LONGLONG start, int unit);
HRESULT ReWire_SetLoop(const _tag_looppoint* loop, int unit);
// The host answered a stop (a pending stop-all wait ends on it).
BOOL ReWire_HostStopped();
void ReWire_ResetStopEvent();

// Starts playback for the host at its position: no loop change, and no
// clamp into the loop region.
HRESULT PlayCtl_StartForHost(tKVPROJECT* project, LONGLONG start, int unit);

// Clears the mode's state (exit, tests).
void ReWire_Reset();

// Sync, MIDI time code and clock: the user's sync preferences handed to the
// transport, the three commands of the time-code menu (trigger from MIDI
// time code, generate MIDI time code, generate MIDI clock) and their menu
// and toolbar states.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "res/commandids.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/engine/extsync.h"

struct tKVPROJECT;

inline constexpr UINT kSyncCmdTrigger = KVCMD_SYNC_LISTEN_TO_MTC;
inline constexpr UINT kSyncCmdTimecode = KVCMD_SYNC_GENERATE_MTC;
inline constexpr UINT kSyncCmdClock = KVCMD_SYNC_GENERATE_MIDI;
// Transport status bits.
inline constexpr DWORD kSyncStatusExternal = 0x70000;
inline constexpr DWORD kSyncStatusChasing = 0x40000;

// The MIDI engine's sync output (MIDI time code and MIDI clock), in slot
// order; the MIDI engine answers it for this IID with its sync sub-object.
// Slots the transport controller does not call have bodies, so fakes
// override only what they are asked.
inline constexpr IID IID_IKvMidiSync = {0x2E28F377, 0x942C, 0x481B, {0x92, 0x30, 0xA6, 0xFF, 0x4C, 0xD5, 0xB5, 0x8E}};
struct IKvMidiSync : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Hook() { return S_OK; }
  // Re-reads the output preferences and finds the outputs by name.
  virtual HRESULT STDMETHODCALLTYPE ApplySettings() = 0;
  virtual HRESULT STDMETHODCALLTYPE CanGenerateTimecode() = 0;  // KVS_NOTCONFIGURED when it cannot
  virtual HRESULT STDMETHODCALLTYPE EnableTimecode(BOOL on) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimecodeState() = 0;  // 0 while generating
  // The time code being sent, as time (100 ns).
  virtual LONGLONG STDMETHODCALLTYPE GetTimecodeTime() { return 0; }
  virtual HRESULT STDMETHODCALLTYPE Reserved10() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved11() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved12() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved13() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE CanGenerateClock() = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableClock(BOOL on) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClockState() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetClockPosition() { return 0; }
  // The transport's start, stop, locate, time display offset and resync.
  virtual HRESULT STDMETHODCALLTYPE Start(LONGLONG) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Stop() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Locate(LONGLONG) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE SetOffset(LONGLONG) { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Resync(LONGLONG) { return S_FALSE; }
  // The 16-byte identity of the MIDI input port of that name; S_FALSE when none.
  virtual HRESULT STDMETHODCALLTYPE FindInputPort(LPCWSTR name, BYTE identity[16]) = 0;
};
PLAT_INTERFACE(IKvMidiSync, IID_IKvMidiSync, IUnknown);
void Sync_SetMidiEngine(IKvMidiSync* engine);  // referenced; null removes it
// The transport started at a time (100 ns) or stopped: the time code and
// clock outputs that are on follow.
void Sync_TransportStarted(int64_t time);
void Sync_TransportStopped();

// The sync settings record the preferences fill for the transport is the
// follower's own (KVEXTSYNCSETTINGS): one layout on both sides.

HRESULT PlayCtl_ApplySyncSettings();
HRESULT Sync_ToggleExternal(tKVPROJECT* project);
HRESULT Sync_ToggleTimecode(tKVPROJECT* project);
HRESULT Sync_ToggleClock(tKVPROJECT* project);
// Switches both generators off, the clock before the time code (the engine
// host's unprepare and the transport's stop-all).
void Sync_StopGenerators();
HRESULT Sync_QueryState(int kind, BOOL generate);
BOOL Sync_IsArmed();
// Held while external sync is armed; autosave waits while it is nonzero.
LONG Sync_BusyCount();

// The states of the three commands: checked and enabled for the menu, and
// the toolbar's button state words (0x01 checked, 0x04 enabled).
struct tKVSYNCSTATES {
  BOOL timecodeChecked, timecodeEnabled;
  BOOL clockChecked, clockEnabled;
  BOOL triggerChecked, triggerEnabled;
  DWORD timecodeButton, clockButton, triggerButton;
};
void Sync_ComputeStates(tKVSYNCSTATES* out);
void Sync_UpdateMenu(HMENU menu, UINT timecodeItem, UINT clockItem, UINT triggerItem);
void Sync_UpdateToolbar(HWND toolbar, UINT timecodeButton, UINT clockButton, UINT triggerButton);

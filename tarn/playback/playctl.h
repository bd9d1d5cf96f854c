// The transport controller: the program's owner of the kernel transport. It
// starts, stops and seeks with positions converted through the project's
// tempo map, keeps the play, record and preview state bits, and turns the
// transport's messages into state changes, posting to the main frame when a
// message arrives off the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"
#include "project/appupdate.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/itransport.h"

struct tKVPROJECT;

// State bits.
inline constexpr DWORD kPlayCtlPlaying = 0x01;
inline constexpr DWORD kPlayCtlRecording = 0x02;
inline constexpr DWORD kPlayCtlPreviewing = 0x04;
inline constexpr DWORD kPlayCtlMonitoring = 0x08;
inline constexpr DWORD kPlayCtlMidiPreviewing = 0x10;

// Messages posted to the main frame from kernel threads.
inline constexpr UINT kPlayCtlMsgEndReached = 1556;
inline constexpr UINT kPlayCtlMsgStarted = 1557;
inline constexpr UINT kPlayCtlMsgStopped = 1558;
inline constexpr UINT kPlayCtlMsgPreviewStarted = 1559;
inline constexpr UINT kPlayCtlMsgPreviewStopped = 1560;
inline constexpr UINT kPlayCtlMsgOpenLength = 1561;
inline constexpr UINT kPlayCtlMsgRefresh = 1562;
// A component's notification through the MIDI engine (wParam its code,
// lParam an object with a reference the receiver releases), and the host's
// and soft synths' transport requests up to 1575.
inline constexpr UINT kPlayCtlMsgMidiEngine = 1569;
inline constexpr UINT kPlayCtlMsgEngineLast = 1575;

struct CPlayController {
  IKVTransport* transport = nullptr;
  DWORD transportFlags = 0;
  DWORD mixerFlags = 0;
  // Written by kernel threads and the GUI thread.
  std::atomic<DWORD> state{0};
  std::atomic<bool> stopPending{false};
  std::atomic<tKVPROJECT*> playProject{nullptr};
  DWORD guiThread = 0;
  HWND mainFrame = nullptr;
};

CPlayController* PlayCtl_Get();
// Start-up: makes and installs the controller, starts the kernel transport
// with the controller's callback and takes its interface.
HRESULT PlayCtl_Init(DWORD transportFlags, DWORD mixerFlags);
// Installs a controller over a transport the caller made (start-up, tests);
// null removes it. The calling thread becomes the GUI thread.
void PlayCtl_Install(CPlayController* controller);
// Releases the controller's transport interface and cleans the transport up;
// the transport's result.
HRESULT PlayCtl_Cleanup();
void PlayCtl_SetMainFrame(HWND frame);

LONG CALLBACK PlayCtl_TransportCallback(IKVTransport* transport, DWORD message, DWORD* flags, DWORD_PTR context,
                                        void* data, DWORD extra);
// The main frame hands the posted messages 1556-1562 back here; the answer
// is the frame update bits the frame then sets.
DWORD PlayCtl_HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Message 1569 for `project` (null: none); the object at lParam is released
// in every case. 1 when nothing acted on it.
HRESULT PlayCtl_OnMidiEngineMessage(tKVPROJECT* project, WPARAM wParam, LPARAM lParam);
// The main frame hands 1569-1575 here; false for other messages.
bool PlayCtl_HandleEngineMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Builds the loop record; 0, or 1 when no tempo map can convert the positions.
HRESULT PlayCtl_BuildLoopPoint(tKVPROJECT* project, int64_t start, int64_t loopStart, int64_t loopLength, int unit,
                               int loopRequested, _tag_looppoint* out);
HRESULT PlayCtl_StartPlayback(tKVPROJECT* project, int64_t start, int64_t end, int64_t loopStart,
                              int64_t loopLength, int unit, int loopRequested, double rate);
HRESULT PlayCtl_Seek(tKVPROJECT* project, int64_t start, int64_t end, int64_t loopStart, int64_t loopLength,
                     int unit, int loopRequested);
HRESULT PlayCtl_SetLoop(tKVPROJECT* project, int64_t loopStart, int64_t loopLength, int loopRequested, int unit);
HRESULT PlayCtl_StopPlayback(tKVPROJECT* project, int64_t position, int flag);
HRESULT PlayCtl_SetCurrentPos(tKVPROJECT* project, int64_t ticks);
// Records into the take file at `target` (channel selection `targetArg`);
// the end is not used. A MIDI take is saved at `target` by the MIDI engine
// when the transport stops.
HRESULT PlayCtl_StartRecord(tKVPROJECT* project, LPCWSTR target, DWORD targetArg, int64_t start, int64_t end,
                            int64_t loopStart, int64_t loopLength, int unit, int loopRequested, int kind,
                            BOOL midi, DWORD_PTR midiArg);
HRESULT PlayCtl_StopRecord(tKVPROJECT* project, BOOL abort, DWORD reserved, BOOL keepMonitor);
// Stops recording, playback and preview (and the sync generators and external
// sync); deactivate also releases the audio device. 0, or 1 when a host that
// owns the transport did not answer a stop.
int PlayCtl_StopAll(int deactivate);
HRESULT PlayCtl_StartRecordMonitor();
HRESULT PlayCtl_StopRecordMonitor();

// The transport's status, its MIDI time code (0x100000) and clock (0x400000)
// output bits taken from the MIDI engine's sync side.
DWORD PlayCtl_GetTransportStatus();
// The play position; the unit it is in goes to *kind (1 time, 2 ticks) when
// kind is given. 0 without a controller.
LONGLONG PlayCtl_GetPosition(int* kind);

BOOL PlayCtl_IsPlaying();
// Playing or recording (a preview or a monitor alone is neither).
BOOL PlayCtl_IsPlayingOrRecording();
BOOL PlayCtl_IsRecording();
BOOL PlayCtl_IsPreviewing();
BOOL PlayCtl_IsMonitoring();
BOOL PlayCtl_IsActive();
BOOL PlayCtl_IsBusy();
BOOL PlayCtl_IsIdle();

// The track view's cursor, in ticks, for the seek's at-the-cursor test; the
// view sets it while it lands in its own issue.
void PlayCtl_SetViewCursor(int64_t ticks);
int64_t PlayCtl_GetViewCursor();

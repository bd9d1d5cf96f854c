// The flat Transport_ functions: forwarders to the engine's one transport,
// and composites that stop what conflicts, chain several operations and
// wait, without starving the GUI thread's queue, for the transport to
// settle.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/engine/itransport.h"
#include "tarnk/kvapi.h"

KVAPI DWORD Transport_GetStatus();
KVAPI int64_t Transport_GetLength();
KVAPI HRESULT Transport_SetLength(int64_t length);
KVAPI int64_t Transport_GetPreviewPos();
KVAPI int64_t Transport_GetRecPos();
KVAPI HRESULT Transport_SetCurrentPos(int64_t position);
KVAPI HRESULT Transport_SetTempo(DWORD tempo);
KVAPI HRESULT Transport_SetOffset(int64_t offset);
KVAPI double Transport_GetRate();
KVAPI HRESULT Transport_SetRate(double rate, DWORD flags);
KVAPI HRESULT Transport_Seek(DWORD flags, int64_t position, int64_t end, _tag_looppoint* loop);
KVAPI HRESULT Transport_SeekPreview(int64_t position, int64_t end, int64_t loopStart, int64_t loopLength,
                                    int looping);
KVAPI HRESULT Transport_SeekMIDIPreview(int64_t position, int64_t end, int64_t loopStart, int64_t loopLength,
                                        int looping);
KVAPI HRESULT Transport_StopMIDIPreview();
KVAPI HRESULT Transport_StopRec(int all, int unused, int midi);
KVAPI HRESULT Transport_GetSMPTE_MTC(DWORD format, DWORD* out, int* rate, int64_t* offset);
KVAPI HRESULT Transport_EnumMIDIIn(void** out);
KVAPI HRESULT Transport_EnumMIDIOut(void** out);
KVAPI HRESULT Transport_CanEnableExternalSync(DWORD kind);
KVAPI HRESULT Transport_EnableExternalSync(int on, DWORD kind);
KVAPI HRESULT Transport_CanGenerateSync(DWORD kind);
KVAPI HRESULT Transport_GenerateSync(int on, DWORD kind);
KVAPI HRESULT Transport_ResumeListenForSync();
KVAPI HRESULT Transport_SetMetric(DWORD id, void* data);
KVAPI HRESULT Transport_GetMetric(DWORD id, void* data);
KVAPI HRESULT Transport_ToggleGenerateMTC();
KVAPI HRESULT Transport_ToggleListenToMTC(int on);
KVAPI HRESULT Transport_ToggleGenerateMIDI();
KVAPI HRESULT Transport_SetPrefs();
KVAPI HRESULT Transport_GetPrefs();
KVAPI HRESULT Transport_SuspendEx();
KVAPI HRESULT Transport_ResumeEx(int onlyRelease);

// Composites.
KVAPI HRESULT Transport_StartRecMonitor(int midi);
KVAPI HRESULT Transport_StopRecMonitor(int midi);
KVAPI HRESULT Transport_StartRec(DWORD flags, int64_t position, int64_t length, int64_t loopStart,
                                 int64_t loopLength, int looping, int prepareMixer);
KVAPI HRESULT Transport_StartPreview(int64_t start, int64_t length, _tag_looppoint* loop, double rate);
KVAPI HRESULT Transport_StopPreview(DWORD flags, int restartMonitor);
KVAPI HRESULT Transport_StartMIDIPreview(int64_t start, int64_t length, _tag_looppoint* loop);
// Whether the record monitor runs (the engine's notification asks too).
KVAPI bool Transport_MonitorOn();

namespace kvengine {
// How long the settling wait lets a transport stay mid-change before giving
// up, in milliseconds of the clock in force.
inline constexpr DWORD kSettleLimitMs = 10000;
}  // namespace kvengine

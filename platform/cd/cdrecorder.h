// Recorders: the layer's start and device search, opening a recorder and the
// calls on an open one, erasing and closing sessions, the SCSI port of a
// write, and the layer's small user-interface calls. Image drives
// (platform/cd/cdimagedrive.h) and real drives answer the same calls.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVLIST;

extern "C" {
// Life of the layer: reads the image drives listed in the registry and
// answers KVS_NODRIVEACCESS when this user may not open a drive's node.
// Terminate drops the image drives.
KVCDIAPI HRESULT KvCdi_Initialize(HINSTANCE instance, DWORD flags, LPCWSTR folder, DWORD lcid);
KVCDIAPI HRESULT KvCdi_Terminate();
// A new list (tKVLIST of tPARAMETERS_DEVDES pointers, owned items): the
// image drives, then the real drives. KVS_NODRIVEACCESS when drive nodes
// exist that this user may not open. `flags` is 2 for recorders.
KVCDIAPI HRESULT cdr_AutoFindDevices(tKVLIST** list, DWORD flags);
KVCDIAPI HRESULT cdr_KillAutoFindDevices(tKVLIST* list);

KVCDIAPI HRESULT cdr_Open(const tCDR_DEVICEID* device, HKVCD* out);
KVCDIAPI HRESULT cdr_Close(HKVCD recorder);
// 1 ejects, 0 loads.
KVCDIAPI HRESULT cdr_Eject(HKVCD recorder, DWORD eject);
KVCDIAPI HRESULT cdr_GetDeviceCaps(HKVCD recorder, cdrcaps_tag* caps);
KVCDIAPI HRESULT cdr_GetMediaInfo(HKVCD recorder, _mediainfo* info);
// `which` is 1 for the write speed (kB/s).
KVCDIAPI HRESULT cdr_SetSpeed(HKVCD recorder, DWORD which, DWORD speed);
// The nearest write speed the recorder offers at or below `speed` (kB/s;
// 0 asks for the fastest).
KVCDIAPI DWORD cdr_BoundBurnSpeed(HKVCD recorder, DWORD speed);
// The speed as a multiple of the single rate `dataRate` (bytes per second);
// 1 when either is 0.
KVCDIAPI FLOAT cdr_DataRateToSpeedIndex(DWORD dataRate, DWORD speed);
// Milliseconds an eject (0) or a load (1) takes.
KVCDIAPI HRESULT KvCD_GetProcessTime(HKVCD recorder, DWORD which, DWORD* ms);
KVCDIAPI HRESULT cdr_GetErrorState(HKVCD recorder, tCDR_ERRORDATA* save);
KVCDIAPI HRESULT cdr_SetErrorState(HKVCD recorder, const tCDR_ERRORDATA* restore);
KVCDIAPI HRESULT cdr_TestConfigured(const tPARAMETERS_DEVDES* description);
KVCDIAPI BOOL cdr_IsSimulator(const tPARAMETERS_DEVDES* description);
// Maps a write entry's answer to a layer result (and records it).
KVCDIAPI HRESULT cdr_TestIOCTLError(HKVCD recorder, HRESULT result);
// Tells an underrun apart from other write failures.
KVCDIAPI HRESULT cdr_TestUnderRunTAO(HKVCD recorder, HRESULT result, BOOL discAtOnce);
KVCDIAPI BOOL cdr_GetTestMode(HKVCD recorder);

KVCDIAPI HRESULT cdr_Erase(HKVCD recorder, tCDRPARAMS_ERASE* params);
// Closes the session on a thread of the layer; the sink receives the
// progress and, at the end, Finish with the result.
KVCDIAPI HRESULT cdr_CloseSession(HKVCD recorder, const tCDRPARAMS_CLOSESESSION* params);

// The port a write goes through; `ioSize` receives its transfer size.
KVCDIAPI HRESULT KvScsi_Open(INT32 address0, INT32 address1, void** port, DWORD* ioSize);
// 65 536 for a null port.
KVCDIAPI DWORD KvScsi_GetIOBufferSize(void* port);
KVCDIAPI HRESULT KvScsi_Close(void* port);

// Desktop helpers that would react to a disc change. The layer never starts
// them, so these only keep the switches.
KVCDIAPI BOOL AutoInsert_HotEnable(BOOL enable);
// Returns the previous state.
KVCDIAPI BOOL SystemAgent_HotEnable(BOOL enable);
}

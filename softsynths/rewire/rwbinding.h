// The mixer host's binding to the ReWire engine library: the loader (one
// loaded copy, counted), the twenty mixer entries looked up by name, the
// engine's codes as HRESULTs, and the bit fields and record set-up the rest
// of the host uses. Every call into the library goes through here.
//
// The library is loaded only by absolute path: the configured one, or
// "ReWire.dll" in the program's folder; the debug library only when the
// configured path names it.
#pragma once

#include <cstdint>

#include "platform/rewire/rewire.h"
#include "platform/types.h"

// Loader. Not locked: callers hold the driver's lock.
void ReWireLib_SetLibraryPath(LPCWSTR path);  // null: the program's folder
int32_t ReWireLib_Load();
int32_t ReWireLib_LoadModule(LPCWSTR path);
bool ReWireLib_CheckVersion();
bool ReWireLib_GetFileVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* third, WORD* fourth);
int32_t ReWireLib_Unload();
FARPROC ReWireLib_GetProc(const char* name);
// Without the version check or the count: the library as it is, and
// freed whatever the count says.
int32_t ReWireLib_LoadAny();
void ReWireLib_Free();
bool ReWireLib_IsLoaded();
uint32_t ReWireLib_LoadCount();

// Mixer binding.
bool ReWireMixer_Bind();
void ReWireMixer_Unbind();
bool ReWireMixer_IsBound();
int32_t ReWireMixer_Open(const RwOpenBlock* block);
int32_t ReWireMixer_Close();
int32_t ReWireMixer_IsCloseOK(uint8_t* mayClose);
int32_t ReWireMixer_GetDeviceCount(int32_t* count);
int32_t ReWireMixer_GetDeviceInfo(int32_t index, RwDeviceInfoBlock* info);
int32_t ReWireMixer_GetDeviceInfoByHandle(RwDeviceHandle device, RwDeviceInfoBlock* info);
int32_t ReWireMixer_OpenDevice(int32_t index, RwDeviceHandle* device);
int32_t ReWireMixer_IsCloseDeviceOK(RwDeviceHandle device, uint8_t* mayClose);
int32_t ReWireMixer_CloseDevice(RwDeviceHandle device);
int32_t ReWireMixer_DriveAudio(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out);
int32_t ReWireMixer_Idle();
int32_t ReWireMixer_LaunchPanelApp(RwDeviceHandle device);
int32_t ReWireMixer_IsPanelAppLaunched(RwDeviceHandle device, uint8_t* launched);
int32_t ReWireMixer_QuitPanelApp(RwDeviceHandle device);
int32_t ReWireMixer_GetEventInfo(RwDeviceHandle device, RwEventInfoBlock* info);
int32_t ReWireMixer_GetEventBusInfo(RwDeviceHandle device, uint32_t bus, RwBusInfoBlock* info);
int32_t ReWireMixer_GetEventChannelInfo(RwDeviceHandle device, const RwChannelRef* ref, RwChannelInfoBlock* info);
int32_t ReWireMixer_GetControllerInfo(RwDeviceHandle device, const RwChannelRef* ref, uint32_t controller,
                                      RwControllerInfoBlock* info);
int32_t ReWireMixer_GetNoteInfo(RwDeviceHandle device, const RwChannelRef* ref, uint32_t note,
                                RwNoteInfoBlock* info);
int32_t ReWireMixer_SetAudioInfo(const RwAudioBlock* audio);

HRESULT ReWireError_ToHResult(int32_t code);

// Bit fields of u32 words; bit numbers are 16-bit.
void KvBitmap_Clear(uint32_t* words, uint32_t bits);
void KvBitmap_SetBit(uint32_t* words, uint16_t bit);
void KvBitmap_ClearBit(uint32_t* words, uint16_t bit);
bool KvBitmap_TestBit(const uint32_t* words, uint16_t bit);
void KvBitmap_SetRange(uint32_t* words, uint16_t first, uint16_t count);

// Record set-up: zeroed, sizes written, event lists pointed at their
// (zeroed) arrays.
void ReWire_InitDriveIn(RwDriveInBlock* block, RwEvent* events, uint32_t capacity);
void ReWire_InitDriveOut(RwDriveOutBlock* block, RwEvent* events, uint32_t capacity);
void ReWire_InitMidiEvent(RwMidiEvent* event, uint16_t bus, uint16_t channel);

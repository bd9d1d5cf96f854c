// The ReWire driver's binding to the engine library: the device API that the
// device side opens in the mixer's process and the panel API that the
// program side opens, each entry looked up by name. The library loads from
// the program's folder, found from this module's own path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rewire/rewire.h"
#include "platform/types.h"

struct RwDeviceApi {
  RWDOpenImp_t open;
  RWDIsCloseOKImp_t isCloseOK;
  RWDCloseImp_t close;
  RWIsReWireMixerAppRunningImp_t mixerRunning;
  RWDComCreateImp_t create;
  RWDComCheckConnectionImp_t check;
  RWDComDestroyImp_t destroy;
  RWDComDoesMessageFitImp_t fits;
  RWDComSendImp_t send;
  RWDComReadImp_t read;
  RWDComBytesAvailableImp_t bytesAvailable;  // may be missing
};

struct RwPanelApi {
  RWPOpenImp_t open;
  RWPIsCloseOKImp_t isCloseOK;
  RWPCloseImp_t close;
  RWIsReWireMixerAppRunningImp_t mixerRunning;
  RWPLoadDeviceImp_t loadDevice;
  RWPUnloadDeviceImp_t unloadDevice;
  RWPComConnectImp_t connect;
  RWPComCheckConnectionImp_t check;
  RWPComDisconnectImp_t disconnect;
  RWPComDoesMessageFitImp_t fits;
  RWPComSendImp_t send;
  RWPComReadImp_t read;
  RWPComBytesAvailableImp_t bytesAvailable;
  RWPRegisterDeviceImp_t registerDevice;
  RWPUnregisterDeviceImp_t unregisterDevice;
};

// The folder of the program this module belongs to: the module's own folder,
// cut where it names "Audio Hardware Drivers" (ends with a separator).
std::u16string RwDriver_ProgramFolder();
// Tests that link the driver's parts into a program of their own name the
// folder instead (empty restores the rule above).
void RwDriver_SetProgramFolderForTests(const std::u16string& folder);
// This module's full path.
std::u16string RwDriver_ModulePath();

// Opens an API: the library must load (its code otherwise), every needed
// entry must resolve (101 otherwise), then the open entry with 1000000 must
// answer 1; any failure unloads again.
int32_t RwDriver_OpenDeviceApi(RwDeviceApi* api);
int32_t RwDriver_CloseDeviceApi(RwDeviceApi* api);
int32_t RwDriver_OpenPanelApi(RwPanelApi* api);
// Closes only when the engine says it may (1 with the flag set).
int32_t RwDriver_ClosePanelApi(RwPanelApi* api);

// The engine's codes as results: 1 success; 2, 8 out of memory; 4, 6, 7
// 0x80040964; 5, 9, 101, 105 to 113, 202 failure; 114 the value 1; others
// unexpected.
HRESULT RwDriver_CodeToResult(int32_t code);

// Names both halves of the driver share, and what the device side's entries
// (rwdeviceside.cpp) offer the rest of the module.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

// The device as the mixer lists it, and its registry sub key.
inline constexpr char16_t kRwDeviceName[] = u"TARN Pro 5.0";
// The shared objects (each within the test scope, rwlinkblock.h).
inline constexpr char16_t kRwLinkBlockName[] = u"Halvern.TARN.ReWireDevice";
inline constexpr char16_t kRwLinkDeviceEventName[] = u"Halvern.TARN.ReWireDevice.Event";
inline constexpr char16_t kRwLinkDriverEventName[] = u"Halvern.TARN.ReWireDriver.Event";
inline constexpr char kRwLinkSignature[] = "TARN";

// The ReWire registry values under the device's sub key, with their rules
// applied (defaults 2, 2 and 1).
void RwDeviceSide_ReadSettings(int32_t* extraStereo, int32_t* extraMono, DWORD* allowStartUp);
// Writes the two channel values back (the sub key must exist already):
// ERROR_SUCCESS, or the registry's failure.
LONG RwDeviceSide_WriteSettings(int32_t extraStereo, int32_t extraMono);
// The program the device starts as its panel: "tarn50" in the program's
// folder.
std::u16string RwDeviceSide_PanelProgram();

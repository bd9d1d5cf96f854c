// Names and note ranges of a ReWire device's MIDI ports. A port is one
// event channel of the device: named after the device and the channel when
// its bus has no name, after the bus and "Chan n" when the channel has
// none, after both when both have names; a channel with neither is not
// offered.
#pragma once

#include <string>
#include <vector>

#include "platform/rewire/rewire.h"
#include "platform/types.h"

struct RwPortChannel {
  uint16_t bus;
  uint16_t channel;
  std::u16string name;
};

// "<device>: <position + 1>", a new port's name until the engine names it.
std::u16string RwPort_InitialName(const std::u16string& device, uint32_t position);
// False when neither the bus nor the channel has a name.
bool RwPort_Name(const std::u16string& device, const char* busName, const char* channelName, uint16_t channel,
                 std::u16string* name);
// The device's event channels in bus and channel order (buses 0 to 254),
// through the engine; the engine's failure code, or RW_OK.
int32_t RwPort_ListChannels(RwDeviceHandle device, const std::u16string& deviceName,
                            std::vector<RwPortChannel>* channels);
// Lowest and highest note in use; both 0 without any.
void RwPort_KeyRange(const RwChannelInfoBlock& info, uint32_t* low, uint32_t* high);

// How a ReWire device's audio channels become soft-synth outputs: one mono
// channel or one stereo pair each, in channel order. The first output takes
// only channels offered by default (so it may be empty); later ones take
// every channel. An output is named after the device and its channels:
// "<device>: <left>\<right>" for a pair.
#pragma once

#include <string>
#include <vector>

#include "platform/rewire/rewire.h"

struct RwOutputLayout {
  uint32_t firstChannel = 0;
  uint32_t channels = 0;     // 0 (an empty first output), 1 or 2
  std::u16string name;       // device name, then the channel names
  std::u16string longName;   // device name + ":" + name
};

std::vector<RwOutputLayout> RwOutputs_Layout(const RwDeviceInfoBlock& info);

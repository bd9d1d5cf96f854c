// Names and note ranges of a ReWire device's MIDI ports (see rwportnames.h).
#include "softsynths/rewire/rwportnames.h"

#include <cstring>

#include "platform/unicode.h"
#include "softsynths/rewire/rwbinding.h"

namespace {

// Turns a device's event channels into named ports. RwPort_ListChannels asks the mixer for the
// device's buses, then for each bus in use, then for each channel in use on it, and RwPort_Name
// builds the port's name or rejects the channel. RwPort_KeyRange works on one channel's note bits
// alone. This helper reads at most RW_NAME_CHARS bytes, so text that fills its whole field needs
// no terminator.
std::u16string RwPortNames_Text(const char* ansi) {
  size_t n = strnlen(ansi, RW_NAME_CHARS);
  return Plat_FromAnsi(std::string_view(ansi, n));
}

}  // namespace

std::u16string RwPort_InitialName(const std::u16string& device, uint32_t position) {
  std::string number = std::to_string(position + 1);
  return device + u": " + std::u16string(number.begin(), number.end());
}

bool RwPort_Name(const std::u16string& device, const char* busName, const char* channelName, uint16_t channel,
                 std::u16string* name) {
  std::u16string bus = busName ? RwPortNames_Text(busName) : std::u16string();
  std::u16string chan = channelName ? RwPortNames_Text(channelName) : std::u16string();
  if (bus.empty() && chan.empty()) return false;
  if (bus.empty()) {
    *name = device + u": " + chan;
  } else if (chan.empty()) {
    // Channels count from 0 but are shown from 1: channel 9 becomes "Chan 10".
    std::string number = std::to_string(channel + 1);
    *name = bus + u": Chan " + std::u16string(number.begin(), number.end());
  } else {
    *name = bus + u": " + chan;
  }
  return true;
}

int32_t RwPort_ListChannels(RwDeviceHandle device, const std::u16string& deviceName,
                            std::vector<RwPortChannel>* channels) {
  // A failure further down returns at once and leaves the channels gathered so far in the list.
  channels->clear();
  RwEventInfoBlock events{};
  events.size = sizeof events;
  int32_t code = ReWireMixer_GetEventInfo(device, &events);
  if (code != RW_OK) return code;
  for (uint16_t bus = 0; bus < RW_MAX_BUSES; ++bus) {
    if (!KvBitmap_TestBit(events.busesInUse, bus)) continue;
    RwBusInfoBlock busInfo{};
    busInfo.size = sizeof busInfo;
    code = ReWireMixer_GetEventBusInfo(device, bus, &busInfo);
    if (code != RW_OK) return code;
    busInfo.name[RW_NAME_CHARS - 1] = 0;
    for (uint16_t channel = 0; channel < RW_MIDI_CHANNELS; ++channel) {
      if (!(busInfo.channelsInUse & (1u << channel))) continue;
      RwChannelRef ref{bus, channel};
      RwChannelInfoBlock info{};
      info.size = sizeof info;
      code = ReWireMixer_GetEventChannelInfo(device, &ref, &info);
      if (code != RW_OK) return code;
      info.name[RW_NAME_CHARS - 1] = 0;
      RwPortChannel port{bus, channel, {}};
      // Unnamed channels are skipped, so an index in the list is not a channel number.
      if (RwPort_Name(deviceName, busInfo.name, info.name, channel, &port.name)) channels->push_back(port);
    }
  }
  return RW_OK;
}

// Gaps are not reported: notes 36 and 60 to 72 in use give 36 and 72.
void RwPort_KeyRange(const RwChannelInfoBlock& info, uint32_t* low, uint32_t* high) {
  uint32_t lo = 0;
  while (lo < 128 && !RwBit_Test(info.notesInUse, lo)) ++lo;
  if (lo == 128) {
    *low = *high = 0;
    return;
  }
  // The downward scan stops at lo at the latest, because that bit is known to be set.
  uint32_t hi = 127;
  while (hi > 0 && !RwBit_Test(info.notesInUse, hi)) --hi;
  *low = lo;
  *high = hi;
}

// How a ReWire device's audio channels become outputs (see rwoutputs.h).
#include "softsynths/rewire/rwoutputs.h"

#include <algorithm>
#include <cstring>

#include "platform/unicode.h"

namespace {

std::u16string RwOutputs_Text(const char* ansi) {
  return Plat_FromAnsi(std::string_view(ansi, strnlen(ansi, RW_NAME_CHARS)));
}

// One output from the cursor on; the cursor moves past what it took.
RwOutputLayout RwOutputs_Take(const RwDeviceInfoBlock& info, const std::u16string& device, bool first,
                              uint32_t count, uint32_t* cursor) {
  RwOutputLayout out;
  out.firstChannel = *cursor;
  out.name = device;
  uint32_t pair = 1;
  while (out.channels < pair && *cursor < count) {
    pair = RwBit_Test(info.stereoPairs, *cursor / 2) ? 2 : 1;
    // A pair that begins in the middle of the previous one ends here.
    if (out.channels >= pair) break;
    if (first && !RwBit_Test(info.defaultChannels, *cursor)) break;
    out.name += out.channels == 0 ? u": " : u"\\";
    out.name += RwOutputs_Text(info.channelNames[*cursor]);
    ++out.channels;
    ++*cursor;
  }
  out.longName = device + u":" + out.name;
  return out;
}

}  // namespace

std::vector<RwOutputLayout> RwOutputs_Layout(const RwDeviceInfoBlock& info) {
  std::vector<RwOutputLayout> outputs;
  std::u16string device = RwOutputs_Text(info.name);
  uint32_t count = std::min(info.channelCount, RW_MAX_CHANNELS);
  uint32_t cursor = 0;
  while (cursor < count) outputs.push_back(RwOutputs_Take(info, device, outputs.empty(), count, &cursor));
  return outputs;
}

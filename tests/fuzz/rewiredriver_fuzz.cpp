// The ReWire driver's program side as a hostile device side could drive it:
// a block header (channel count, rate, F) with a mapping of some size, a
// drive record, and messages. Each render that passes the checks fills the
// requested channels inside the mapping, as the audio device does, through
// the transport block and the loop split; the device side's reading of the
// program's requests into host events runs on the same messages.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwlinkblock.h"
#include "kaudio/audiodrvs/ReWire/rwtransport.h"

namespace {

constexpr uint32_t kRwFuzzGranularity = 4096;

void RwFuzz_Render(const RwLinkRecord& record, const RwLinkFormat& format, std::vector<uint8_t>& mapping) {
  uint32_t area = RwLink_HeaderArea(kRwFuzzGranularity);
  RwTransportBlock previous{}, block{}, second{};
  RwTransport_Build(record, format.rate, (record.playMode & 1) != 0, nullptr, previous, &block);
  uint32_t first = RwTransport_FramesBeforeLoopEnd(block, format.rate, record.playMode != 0);
  if (first > record.frames) __builtin_trap();
  RwTransport_SecondPart(block, first, format.rate, &second);
  if (first + second.frames != record.frames) __builtin_trap();
  for (uint32_t c = 0; c < format.channels; ++c) {
    if (!RwBit_Test(record.requested, c)) continue;
    float* channel = reinterpret_cast<float*>(mapping.data() + area + size_t{c} * format.frames * sizeof(float));
    for (uint32_t n = 0; n < record.frames; ++n) channel[n] = static_cast<float>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRwLinkHeaderBytes + 4) return 0;
  // The first word picks the mapping's size (the header always fits).
  uint32_t mappingBytes = kRwLinkHeaderBytes + RwLink_Word(data, 0) % (1u << 20);
  data += 4;
  size -= 4;
  std::vector<uint8_t> mapping(mappingBytes);
  std::memcpy(mapping.data(), data, kRwLinkHeaderBytes);
  RwLinkFormat format{};
  bool usable = RwLink_ReadFormat(mapping.data(), &format) &&
                RwLink_BlockBytes(kRwFuzzGranularity, format.frames, format.channels) <= mappingBytes;
  // The rest: messages, each a length byte and its bytes.
  for (size_t i = kRwLinkHeaderBytes; i < size;) {
    uint32_t length = data[i++];
    if (length > size - i) length = static_cast<uint32_t>(size - i);
    const uint8_t* message = data + i;
    i += length;
    RwEvent event;
    RwLink_RequestEvent(message, length, &event);
    RwLinkRecord record{};
    if (usable && RwLink_CheckBatch(mapping.data() + kRwLinkRecordOffset, format.frames, message, length, &record))
      RwFuzz_Render(record, format, mapping);
  }
  return 0;
}

// The link block's arithmetic and the drive record's crossing.
#include "rwlinkblock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unicode.h"

namespace {

// Holds the layout rules that both processes must share: the block's size, the extent of its
// header area, the channel names and the place of each record word. RwLink_WriteRecord fills the
// record, and RwLink_CheckBatch and RwLink_ReadFormat test what is read back. Words cross one byte
// at a time through RwLink_SetWord and RwLink_Word, so neither alignment nor struct padding
// matters. Nothing here keeps state between calls.
constexpr uint32_t kRwLinkMaxRate = 384000;

// At a granularity of 65536, 70000 becomes 131072, while an exact multiple stays as it is. A
// granularity of 0 would divide by zero, so the callers test for it first.
uint64_t RwLinkBlock_RoundUp(uint64_t value, uint32_t granularity) {
  return (value + granularity - 1) / granularity * granularity;
}

}  // namespace

int32_t RwLink_ClampStereo(int32_t value) {
  // The remainder keeps the value's sign: 5 becomes 4, and -3 becomes -2, which the next line
  // turns into 0.
  value -= value % 2;  // toward zero
  if (value < 0) return 0;
  return value > kRwMaxExtraStereo ? kRwMaxExtraStereo : value;
}

int32_t RwLink_ClampMono(int32_t value) {
  if (value < 0) value = 0;
  if (value > kRwMaxExtraMono) value = kRwMaxExtraMono;
  // Rounding after the limits keeps the result even whatever the limit is; 3 gives 2.
  return value - value % 2;
}

uint32_t RwLink_HeaderArea(uint32_t granularity) {
  if (granularity == 0) return 0;
  return static_cast<uint32_t>(RwLinkBlock_RoundUp(kRwLinkHeaderBytes, granularity));
}

uint64_t RwLink_BlockBytes(uint32_t granularity, uint32_t frames, uint32_t channels) {
  // Zero stands for a refused format, and RwDev_MakeBlock relies on it to stop before creating
  // anything.
  if (granularity == 0 || frames == 0 || frames > kRwMaxLinkFrames || channels < kRwFixedChannels ||
      channels > kRwMaxLinkChannels)
    return 0;
  // The product is formed in 64 bits. For 512 frames and 10 channels it is 20480 bytes, which at a
  // granularity of 65536 adds one more unit behind the header area.
  uint64_t bytes = RwLink_HeaderArea(granularity) + uint64_t{frames} * channels * sizeof(float);
  return RwLinkBlock_RoundUp(bytes, granularity);
}

std::string RwLink_ChannelName(uint32_t index, int32_t extraStereo, int32_t extraMono) {
  static const char* const kFixed[kRwFixedChannels] = {"Master-L", "Master-R", "Rear-L", "Rear-R", "Center", "LFE"};
  if (index < kRwFixedChannels) return kFixed[index];
  char name[RW_NAME_CHARS] = {};
  uint32_t k = index - kRwFixedChannels;
  if (k < static_cast<uint32_t>(extraStereo)) {
    // Two channels share a letter: k = 3 gives 3 / 2 = 1 and an odd remainder, so "Stereo Port
    // B-R".
    std::snprintf(name, sizeof name, "Stereo Port %c-%c", 'A' + static_cast<int>(k / 2), k % 2 ? 'R' : 'L');
  } else if (k - extraStereo < static_cast<uint32_t>(extraMono)) {
    // Mono ports count from 1 behind the stereo extras: with extraStereo = 2, k = 2 is "Mono Port
    // 1".
    std::snprintf(name, sizeof name, "Mono Port %u", k - extraStereo + 1);
  }
  // An index past both groups leaves the buffer zeroed and gives an empty name.
  return name;
}

std::u16string RwLink_ScopedName(const char16_t* name) {
  std::u16string scoped = name;
  // Both processes need the same value here, or their names differ and they never meet. A scope of
  // "a" appends ".a".
  if (const char* scope = std::getenv("TARN_REWIRE_SCOPE")) scoped += u"." + Plat_FromUtf8(scope);
  return scoped;
}

uint32_t RwLink_Word(const uint8_t* bytes, uint32_t offset) {
  const uint8_t* p = bytes + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The lowest byte goes first: 48000, or 0xBB80, is stored as 80 BB 00 00.
void RwLink_SetWord(uint8_t* bytes, uint32_t offset, uint32_t value) {
  uint8_t* p = bytes + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void RwLink_WriteRecord(uint8_t* record, const RwDriveInBlock& in, uint32_t sequence) {
  // Clearing the record first keeps words of the previous batch from surviving where nothing is
  // written below.
  std::memset(record, 0, kRwLinkRecordBytes);
  RwLink_SetWord(record, kRwRecSize, kRwLinkRecordBytes);
  RwLink_SetWord(record, kRwRecSequence, sequence);
  for (uint32_t i = 0; i < 8; ++i) RwLink_SetWord(record, kRwRecRequested + 4 * i, in.requestedChannels[i]);
  // The host's buffer addresses stay on this side: the program never uses them.
  RwLink_SetWord(record, kRwRecPosition, static_cast<uint32_t>(in.position));
  RwLink_SetWord(record, kRwRecFrames, in.frames);
  RwLink_SetWord(record, kRwRecPlayMode, in.playMode);
  RwLink_SetWord(record, kRwRecTempo, in.tempo);
  RwLink_SetWord(record, kRwRecNumerator, in.numerator);
  RwLink_SetWord(record, kRwRecDenominator, in.denominator);
  RwLink_SetWord(record, kRwRecLoopStart, static_cast<uint32_t>(in.loopStart));
  RwLink_SetWord(record, kRwRecLoopEnd, static_cast<uint32_t>(in.loopEnd));
  RwLink_SetWord(record, kRwRecLoopOn, in.loopOn);
}

bool RwLink_ReadRecord(const uint8_t* record, uint32_t maxFrames, RwLinkRecord* out) {
  // A cleared header has 0 here, so a record that was never written is refused.
  if (RwLink_Word(record, kRwRecSize) != kRwLinkRecordBytes) return false;
  out->sequence = RwLink_Word(record, kRwRecSequence);
  for (uint32_t i = 0; i < 8; ++i) out->requested[i] = RwLink_Word(record, kRwRecRequested + 4 * i);
  out->position = static_cast<int32_t>(RwLink_Word(record, kRwRecPosition));
  out->frames = RwLink_Word(record, kRwRecFrames);
  out->playMode = RwLink_Word(record, kRwRecPlayMode);
  out->tempo = RwLink_Word(record, kRwRecTempo);
  out->numerator = RwLink_Word(record, kRwRecNumerator);
  out->denominator = RwLink_Word(record, kRwRecDenominator);
  out->loopStart = static_cast<int32_t>(RwLink_Word(record, kRwRecLoopStart));
  out->loopEnd = static_cast<int32_t>(RwLink_Word(record, kRwRecLoopEnd));
  out->loopOn = RwLink_Word(record, kRwRecLoopOn);
  // The fields are filled in even when this is false, so the caller must heed the result before
  // using them.
  return out->frames <= maxFrames;
}

bool RwLink_CheckBatch(const uint8_t* record, uint32_t maxFrames, const uint8_t* message, uint32_t size,
                       RwLinkRecord* out) {
  if (size < kRwRenderMessageBytes || message[0] != kRwMsgRender) return false;
  // Message and record travel separately. If message 7 is read after the record has moved on to 8,
  // the numbers differ and the batch is refused.
  return RwLink_ReadRecord(record, maxFrames, out) && out->sequence == RwLink_Word(message, 1);
}

bool RwLink_RequestEvent(const uint8_t* message, uint32_t size, RwEvent* event) {
  if (size == 0) return false;
  // Stop and play set no payload, so the host gets zeros there and not leftover bytes.
  std::memset(event, 0, sizeof *event);
  switch (message[0]) {
    case kRwMsgStopHost:
      event->type = RW_EVENT_STOP;
      return true;
    case kRwMsgPlayHost:
      event->type = RW_EVENT_PLAY;
      return true;
    case kRwMsgLocate:
      // The argument starts at offset 4, so the length is tested before the copy.
      if (size < kRwLocateMessageBytes) return false;
      event->type = RW_EVENT_MOVE;
      std::memcpy(event->payload, message + 4, 4);
      return true;
    case kRwMsgLoop:
      if (size < kRwLoopMessageBytes) return false;
      event->type = RW_EVENT_LOOP;
      std::memcpy(event->payload, message + 4, 9);  // start, end, loop on
      return true;
    default:
      return false;
  }
}

bool RwLink_ReadFormat(const uint8_t* header, RwLinkFormat* out) {
  out->channels = RwLink_Word(header, kRwLinkHeaderChannels);
  out->rate = RwLink_Word(header, kRwLinkHeaderRate);
  out->frames = RwLink_Word(header, kRwLinkHeaderFrames);
  // Even counts are what both clamps produce. A header still all zeros fails on the channel count.
  return out->channels >= kRwFixedChannels && out->channels <= kRwMaxLinkChannels && out->channels % 2 == 0 &&
         out->frames >= 1 && out->frames <= kRwMaxLinkFrames && out->rate >= 1 && out->rate <= kRwLinkMaxRate;
}

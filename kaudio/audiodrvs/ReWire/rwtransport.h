// The host's transport as the program's mixer sees it: the 184-byte
// transport block built from each batch's drive record, what changed since
// the previous batch, the split of a batch that crosses the loop end, and
// the program's locate and loop requests in the host's ticks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rwlinkblock.h"

constexpr int64_t kRwProgramTicksPerQuarter = 24576;
constexpr int64_t kRwHostTicksPerQuarter = 15360;

#pragma pack(push, 4)
struct RwTransportBlock {
  uint32_t size;  // 184
  uint32_t flags;
  uint32_t two;
  uint32_t frames;
  int64_t samplePosition;
  int64_t time;        // 100 ns
  int64_t timePlayed;  // 100 ns
  uint8_t format[18];  // WAVEFORMATEX of the device
  uint8_t pad1[38];
  double tempo;  // beats per minute
  uint32_t denominator;
  uint32_t numerator;
  uint32_t ticksPerQuarter;
  uint32_t pad2;
  int64_t loopStartSamples;
  int64_t loopLengthSamples;
  uint32_t loopOn;
  uint32_t loopOnBeforeEnd;
  uint32_t loopJumpedBack;
  uint32_t pad3;
  int64_t position;  // ticks
  int64_t loopStart;
  int64_t loopEnd;
  uint32_t one;
  uint32_t pad4;
};
#pragma pack(pop)
static_assert(sizeof(RwTransportBlock) == 184);
static_assert(offsetof(RwTransportBlock, format) == 40);
static_assert(offsetof(RwTransportBlock, tempo) == 96);
static_assert(offsetof(RwTransportBlock, loopStartSamples) == 120);
static_assert(offsetof(RwTransportBlock, loopJumpedBack) == 144);
static_assert(offsetof(RwTransportBlock, position) == 152);
static_assert(offsetof(RwTransportBlock, one) == 176);

// Change bits of notification 23.
enum : uint32_t {
  kRwChangeTempo = 0x10,
  kRwChangeSignature = 0x20,
  kRwChangeLoop = 0x40,
  kRwChangePosition = 0x80,
  kRwChangeFormat = 256,
};
constexpr uint32_t kRwTransportFlagsEveryBatch = 0xF0;

// Host ticks to the block's unit: 24576 per quarter when `programTicks`,
// else unchanged.
int64_t RwTransport_FromHostTicks(int64_t ticks, bool programTicks);
// A request's program ticks (at or above 0) to the host's: (v + 0.5) × 0.625
// truncated.
int32_t RwTransport_ToHostTicks(int64_t ticks);

// Builds `block` from a batch. `previous` is the previous batch's block
// (position used for the jump-back flag); timePlayed is carried from it.
void RwTransport_Build(const RwLinkRecord& record, uint32_t rate, bool programTicks, const uint8_t* format18,
                       const RwTransportBlock& previous, RwTransportBlock* block);

// What changed from `previous` to `block` (without the requested and forced
// bits, which the device adds).
uint32_t RwTransport_Changes(const RwTransportBlock& previous, const RwTransportBlock& block);

// The frames of a batch before the loop end when the batch crosses it while
// the client plays; the whole batch otherwise.
uint32_t RwTransport_FramesBeforeLoopEnd(const RwTransportBlock& block, uint32_t rate, bool clientPlays);
// The second part's block: the rest of the frames, from the loop start.
void RwTransport_SecondPart(const RwTransportBlock& block, uint32_t firstFrames, uint32_t rate,
                            RwTransportBlock* part);

// Messages 12 and 13 in their wire form.
void RwTransport_LocateMessage(int32_t hostPosition, uint8_t out[kRwLocateMessageBytes]);
void RwTransport_LoopMessage(int32_t start, int32_t end, uint8_t loopOn, uint8_t out[kRwLoopMessageBytes]);

// The loop request's start and end in host ticks: a negative start or
// length takes the current block's value (converted back when the block
// counts program ticks).
void RwTransport_LoopRequest(int64_t start, int64_t length, const RwTransportBlock& current, bool programTicks,
                             int32_t* hostStart, int32_t* hostEnd);

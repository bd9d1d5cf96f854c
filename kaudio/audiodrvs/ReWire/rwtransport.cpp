// The transport block's arithmetic.
#include "rwtransport.h"

#include <cmath>
#include <cstring>

namespace {

// Converts between the link's drive record, in host ticks, and the client's transport block, which
// holds 100 ns times, samples and either host or program ticks. For a batch, Build makes the block
// from the record and the previous block, Changes reports what differs between two blocks, and
// FramesBeforeLoopEnd and SecondPart split a batch that crosses the loop end. The message
// functions go the other way, from client requests to link messages. No state is kept here; it
// lives in the blocks the caller passes.
constexpr double kRwTransportUnitsPerSecond = 1e7;
constexpr double kRwTransportUnitsPerMinute = 6e8;

int64_t RwTransport_Round(double v) { return static_cast<int64_t>(std::llround(v)); }

int64_t RwTransport_TimeOfTicks(double hostTicks, double bpm) {
  if (bpm == 0) return 0;
  // Ticks become quarters, then minutes, then 100 ns units: one quarter at 120 bpm is 5000000,
  // which RwTransport_Samples turns into 22050 at 44100 Hz.
  return RwTransport_Round(hostTicks / kRwHostTicksPerQuarter / bpm * kRwTransportUnitsPerMinute);
}

int64_t RwTransport_Samples(int64_t time, uint32_t rate) {
  return RwTransport_Round(static_cast<double>(time) * rate / kRwTransportUnitsPerSecond);
}

}  // namespace

int64_t RwTransport_FromHostTicks(int64_t ticks, bool programTicks) {
  if (!programTicks) return ticks;
  return RwTransport_Round(static_cast<double>(ticks) * kRwProgramTicksPerQuarter / kRwHostTicksPerQuarter);
}

int32_t RwTransport_ToHostTicks(int64_t ticks) {
  // The cast truncates, and the added half tick offsets that: 3 gives 2.1875 and so 2, where 3 *
  // 0.625 = 1.875 would give 1.
  return static_cast<int32_t>((static_cast<double>(ticks) + 0.5) * 0.625);
}

void RwTransport_Build(const RwLinkRecord& record, uint32_t rate, bool programTicks, const uint8_t* format18,
                       const RwTransportBlock& previous, RwTransportBlock* block) {
  // The block is cleared before previous is read, so the two must be different objects.
  std::memset(block, 0, sizeof *block);
  block->size = sizeof *block;
  block->two = 2;
  block->frames = record.frames;
  // The record's tempo is in thousandths of a beat per minute: 120000 becomes 120.
  block->tempo = record.tempo * 0.001;
  block->time = RwTransport_TimeOfTicks(record.position, block->tempo);
  block->samplePosition = RwTransport_Samples(block->time, rate);
  block->timePlayed = previous.timePlayed;
  if (format18) std::memcpy(block->format, format18, sizeof block->format);
  block->denominator = record.denominator;
  block->numerator = record.numerator;
  block->ticksPerQuarter = programTicks ? kRwProgramTicksPerQuarter : kRwHostTicksPerQuarter;
  int64_t loopStartSamples = RwTransport_Samples(RwTransport_TimeOfTicks(record.loopStart, block->tempo), rate);
  int64_t loopEndSamples = RwTransport_Samples(RwTransport_TimeOfTicks(record.loopEnd, block->tempo), rate);
  block->loopStartSamples = loopStartSamples;
  block->loopLengthSamples = loopEndSamples - loopStartSamples;
  block->loopOn = record.loopOn ? 1 : 0;
  block->position = RwTransport_FromHostTicks(record.position, programTicks);
  block->loopStart = RwTransport_FromHostTicks(record.loopStart, programTicks);
  block->loopEnd = RwTransport_FromHostTicks(record.loopEnd, programTicks);
  block->loopOnBeforeEnd = block->loopOn && record.position <= record.loopEnd;
  // Inside the loop, a position not beyond the previous one counts as a jump. Both must be in the
  // same tick unit, so programTicks has to match the previous build.
  block->loopJumpedBack = block->loopOnBeforeEnd && block->position <= previous.position;
  block->one = 1;
}

uint32_t RwTransport_Changes(const RwTransportBlock& previous, const RwTransportBlock& block) {
  uint32_t changes = 0;
  if (block.tempo != previous.tempo) changes |= kRwChangeTempo;
  if (block.numerator != previous.numerator || block.denominator != previous.denominator)
    changes |= kRwChangeSignature;
  if (block.loopStart != previous.loopStart || block.loopEnd != previous.loopEnd || block.loopOn != previous.loopOn)
    changes |= kRwChangeLoop;
  return changes;
}

uint32_t RwTransport_FramesBeforeLoopEnd(const RwTransportBlock& block, uint32_t rate, bool clientPlays) {
  if (!clientPlays || !block.loopOnBeforeEnd || block.position == block.loopEnd || rate == 0 || block.tempo <= 0)
    return block.frames;
  // With, say, 960 ticks per quarter at 120 bpm, 480 frames at 48000 Hz cover 19.2 ticks. From
  // position 1000 that reaches 1019, past a loop end at 1010; the 10 ticks left are 250 frames,
  // which is the answer.
  double ticksPerUnit = block.tempo * block.ticksPerQuarter / kRwTransportUnitsPerMinute;
  double duration = static_cast<double>(block.frames) * kRwTransportUnitsPerSecond / rate;
  int64_t end = block.position + static_cast<int64_t>(duration * ticksPerUnit);
  if (end <= block.loopEnd) return block.frames;
  double untilEnd = static_cast<double>(block.loopEnd - block.position) / ticksPerUnit;
  int64_t frames = RwTransport_Round(untilEnd * rate / kRwTransportUnitsPerSecond);
  if (frames < 0) frames = 0;
  return frames < block.frames ? static_cast<uint32_t>(frames) : block.frames;
}

void RwTransport_SecondPart(const RwTransportBlock& block, uint32_t firstFrames, uint32_t rate,
                            RwTransportBlock* part) {
  *part = block;
  // firstFrames must not exceed block.frames, or the unsigned difference wraps.
  part->frames = block.frames - firstFrames;
  part->position = block.loopStart;
  if (rate) part->timePlayed += RwTransport_Round(part->frames * kRwTransportUnitsPerSecond / rate);
  part->loopJumpedBack = 1;
}

void RwTransport_LocateMessage(int32_t hostPosition, uint8_t out[kRwLocateMessageBytes]) {
  std::memset(out, 0, kRwLocateMessageBytes);
  out[0] = kRwMsgLocate;
  RwLink_SetWord(out, 4, static_cast<uint32_t>(hostPosition));
}

void RwTransport_LoopMessage(int32_t start, int32_t end, uint8_t loopOn, uint8_t out[kRwLoopMessageBytes]) {
  std::memset(out, 0, kRwLoopMessageBytes);
  out[0] = kRwMsgLoop;
  RwLink_SetWord(out, 4, static_cast<uint32_t>(start));
  RwLink_SetWord(out, 8, static_cast<uint32_t>(end));
  out[12] = loopOn;
}

void RwTransport_LoopRequest(int64_t start, int64_t length, const RwTransportBlock& current, bool programTicks,
                             int32_t* hostStart, int32_t* hostEnd) {
  // A negative start or length keeps the current loop's value. Start 1600 and length 800 become
  // 1000 and 500, so the end is 1500; with length -1 the end stays where it was. The current
  // values are scaled only when the block holds program ticks.
  auto fromBlock = [&](int64_t ticks) {
    return programTicks ? RwTransport_ToHostTicks(ticks) : static_cast<int32_t>(ticks);
  };
  *hostStart = start >= 0 ? RwTransport_ToHostTicks(start) : fromBlock(current.loopStart);
  *hostEnd = length >= 0 ? *hostStart + RwTransport_ToHostTicks(length) : fromBlock(current.loopEnd);
}

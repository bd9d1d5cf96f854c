// The audio side of a ReWire soft-synth output: the device is driven in
// sub-blocks of about the driver's sub-block duration, and what it renders
// waits here, in the engine's own sample format, until the engine's render
// takes it. A mono output feeds its one channel to both sides.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/types.h"

inline constexpr DWORD kRwQueueBlocksPerGrowth = 10;

// Frames per drive: the whole block when whole blocks are asked for or the
// duration is 1 ms or less; else the block split into k equal parts of at
// least the duration's frames (k at least 2).
DWORD RwOutput_SubBlockFrames(uint64_t duration, DWORD wholeBlocks, DWORD rate, DWORD frames);

class RwOutputQueue {
 public:
  // The host format and the sub-block; makes the first blocks.
  HRESULT Prepare(const WAVEFORMATEX& host, DWORD subBlockFrames, DWORD channels);
  void Unprepare();
  void Clear();

  DWORD SubBlockFrames() const { return subBlock_; }
  DWORD Queued() const { return queued_; }
  // The float buffers the device renders one sub-block into.
  float* Channel(DWORD index) { return channels_[index].data(); }

  // Converts the channel buffers' first `frames` into the next free block.
  HRESULT QueueRendered(DWORD frames);
  // Takes up to `frames` queued frames into `destination`; answers how many.
  DWORD Take(void* destination, DWORD frames);
  // Fills `frames` of `destination`: queued audio first, then `drive` (which
  // renders one sub-block and queues it, answering -2 for no audio) until
  // enough is there. Frames written, or -2 when a drive had no audio.
  LONG Render(void* destination, DWORD frames, const std::function<LONG(DWORD subBlock)>& drive);

 private:
  struct Block {
    DWORD capacity;
    DWORD remaining;
    uint8_t* data;
  };
  bool Grow();

  WAVEFORMATEX host_{};
  WAVEFORMATEX channelFormat_{};
  DWORD subBlock_ = 0;
  DWORD outputChannels_ = 0;
  std::vector<float> channels_[2];
  std::vector<std::unique_ptr<uint8_t[]>> storage_;
  std::vector<Block> blocks_;  // in queue order: filled ones first
  DWORD free_ = 0;             // index of the next free block
  DWORD queued_ = 0;
};

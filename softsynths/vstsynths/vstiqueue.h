// Rendered audio waiting for the mixer: a queue of blocks of one output
// pair, filled by whichever of an instrument's outputs drove the plug-in
// and emptied by each pair's own render. Grows ten blocks at a time up to
// a hundred; past that it overflows and gives silence until reset.
#pragma once

#include <vector>

#include "platform/types.h"

namespace kvvsti {

// Writes n frames of the two mono sources into channels 0 and 1 of `dst`
// (from frame `at`), in the mix format, at `gain`; further channels are
// silent. Float and 16-, 24- and 32-bit integer formats.
void VstiWritePair(const WAVEFORMATEX& format, void* dst, DWORD at, const float* left, const float* right, DWORD n,
                   float gain);
void VstiSilence(const WAVEFORMATEX& format, void* dst, DWORD at, DWORD n);

class VstiBlockQueue {
 public:
  static constexpr size_t kGrowth = 10;
  static constexpr size_t kMostBlocks = 100;

  // Makes the first ten blocks of `blockFrames` frames each.
  void Prepare(DWORD blockFrames);
  void Free();
  // Empty again, overflow cleared.
  void Reset();
  // False when the queue is full and may not grow (overflowed).
  bool Push(const float* left, const float* right, DWORD frames);
  // Takes up to `wanted` frames into dst from frame `at`; the count taken.
  DWORD Take(const WAVEFORMATEX& format, void* dst, DWORD at, DWORD wanted, float gain);
  bool Overflowed() const { return overflow_; }
  bool Prepared() const { return !blocks_.empty(); }
  DWORD Held() const;

 private:
  struct Block {
    std::vector<float> data;  // interleaved pair
    DWORD held = 0;
    DWORD taken = 0;
  };
  std::vector<Block> blocks_;
  size_t filled_ = 0;  // blocks holding frames, at the front
  DWORD blockFrames_ = 0;
  bool overflow_ = false;
};

}  // namespace kvvsti

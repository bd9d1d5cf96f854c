// The block queue and the conversion into the mixer's format.
#include "softsynths/vstsynths/vstiqueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvvsti {
namespace {

// Buffers rendered stereo blocks and turns them into the mixer's sample format. Push copies a left
// and a right run into the next free block, interleaved; Take drains the front block in runs of up
// to 256 frames and hands each to VstiWritePair, which silences the target and then stores samples
// through VstiQueuePut. Filled blocks lie at the front of blocks_, counted by filled_, and emptied
// ones rotate behind them. Prepare must come before Push, and an overflow lasts until Reset or
// Free.
bool VstiQueueIsFloat(const WAVEFORMATEX& f) {
  if (f.wFormatTag == 3) return true;
  // The sub-format lies in the extensible tail, so cbSize must promise its 22 bytes before it is
  // read.
  if (f.wFormatTag == 0xFFFE && f.cbSize >= 22)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat.Data1 == 3;
  return false;
}

void VstiQueuePut(unsigned char* p, WORD bits, bool isFloat, float v) {
  // Float samples leave here unclamped, so peaks above 1.0 survive; the integer branches need the
  // clamp to stay in range.
  if (isFloat && bits == 32) {
    std::memcpy(p, &v, 4);
    return;
  }
  const float c = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
  if (bits == 16) {
    const int16_t s = static_cast<int16_t>(std::lrint(c * 32767.0f));
    std::memcpy(p, &s, 2);
  } else if (bits == 24) {
    const int32_t s = static_cast<int32_t>(std::lrint(c * 8388607.0f));
    p[0] = static_cast<unsigned char>(s);
    p[1] = static_cast<unsigned char>(s >> 8);
    p[2] = static_cast<unsigned char>(s >> 16);
  } else if (bits == 32) {
    // Done in double: a float would round 2147483647 up to 2147483648, and full scale would
    // overflow the int32_t.
    const int32_t s = static_cast<int32_t>(std::llrint(static_cast<double>(c) * 2147483647.0));
    std::memcpy(p, &s, 4);
  }
}

}  // namespace

void VstiSilence(const WAVEFORMATEX& f, void* dst, DWORD at, DWORD n) {
  if (!dst || !n) return;
  std::memset(static_cast<unsigned char*>(dst) + static_cast<size_t>(at) * f.nBlockAlign, 0,
              static_cast<size_t>(n) * f.nBlockAlign);
}

void VstiWritePair(const WAVEFORMATEX& f, void* dst, DWORD at, const float* left, const float* right, DWORD n,
                   float gain) {
  // Zeroing the frames first covers channels past the second and bit depths VstiQueuePut does not
  // write.
  VstiSilence(f, dst, at, n);
  const WORD bytes = static_cast<WORD>(f.wBitsPerSample / 8);
  if (!bytes || !f.nChannels) return;
  const bool isFloat = VstiQueueIsFloat(f);
  auto* out = static_cast<unsigned char*>(dst) + static_cast<size_t>(at) * f.nBlockAlign;
  for (DWORD i = 0; i < n; ++i, out += f.nBlockAlign) {
    VstiQueuePut(out, f.wBitsPerSample, isFloat, left[i] * gain);
    if (f.nChannels > 1) VstiQueuePut(out + bytes, f.wBitsPerSample, isFloat, right[i] * gain);
  }
}

void VstiBlockQueue::Prepare(DWORD blockFrames) {
  Free();
  blockFrames_ = blockFrames;
  blocks_.resize(kGrowth);
  for (Block& b : blocks_) b.data.assign(static_cast<size_t>(blockFrames) * 2, 0.0f);
}

void VstiBlockQueue::Free() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  filled_ = 0;
  overflow_ = false;
}

void VstiBlockQueue::Reset() {
  for (Block& b : blocks_) b.held = b.taken = 0;
  filled_ = 0;
  overflow_ = false;
}

DWORD VstiBlockQueue::Held() const {
  DWORD n = 0;
  for (size_t i = 0; i < filled_; ++i) n += blocks_[i].held - blocks_[i].taken;
  return n;
}

bool VstiBlockQueue::Push(const float* left, const float* right, DWORD frames) {
  if (overflow_ || blocks_.empty()) return false;
  if (filled_ == blocks_.size()) {
    // Sizes run 10, 20 and so on to 100; at 100 a further ten would make 110, so overflow is set
    // instead.
    if (blocks_.size() + kGrowth > kMostBlocks) {
      overflow_ = true;
      return false;
    }
    const size_t old = blocks_.size();
    blocks_.resize(old + kGrowth);
    for (size_t i = old; i < blocks_.size(); ++i) blocks_[i].data.assign(static_cast<size_t>(blockFrames_) * 2, 0.0f);
  }
  Block& b = blocks_[filled_++];
  const DWORD n = std::min(frames, blockFrames_);
  for (DWORD i = 0; i < n; ++i) {
    b.data[2 * i] = left[i];
    b.data[2 * i + 1] = right[i];
  }
  b.held = n;
  b.taken = 0;
  return true;
}

DWORD VstiBlockQueue::Take(const WAVEFORMATEX& f, void* dst, DWORD at, DWORD wanted, float gain) {
  // Reports the full count, so the caller gets silence and not a short read.
  if (overflow_) {
    VstiSilence(f, dst, at, wanted);
    return wanted;
  }
  DWORD got = 0;
  // A mono scratch pair per run keeps the writer one routine.
  float left[256], right[256];
  while (got < wanted && filled_ > 0) {
    Block& b = blocks_[0];
    DWORD n = std::min(wanted - got, b.held - b.taken);
    while (n > 0) {
      const DWORD run = std::min<DWORD>(n, 256);
      for (DWORD i = 0; i < run; ++i) {
        left[i] = b.data[2 * (b.taken + i)];
        right[i] = b.data[2 * (b.taken + i) + 1];
      }
      VstiWritePair(f, dst, at + got, left, right, run, gain);
      b.taken += run;
      got += run;
      n -= run;
    }
    // A block pushed with no frames is retired here too; otherwise the outer loop would not
    // advance.
    if (b.taken >= b.held) {
      b.held = b.taken = 0;
      // The emptied block goes behind the filled ones: swaps, no copies.
      std::rotate(blocks_.begin(), blocks_.begin() + 1, blocks_.begin() + static_cast<std::ptrdiff_t>(filled_));
      // With three filled blocks A B C the rotation gives B C A; lowering filled_ to 2 makes A the
      // next slot Push fills.
      --filled_;
    }
  }
  return got;
}

}  // namespace kvvsti

// The audio side of a ReWire soft-synth output (see rwoutputqueue.h).
#include "softsynths/rewire/rwoutputqueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "tarnk/dsp/kernels/channelcopy.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"

namespace {
// Cuts rendering into sub-blocks and queues them in the host's format until the host asks for
// frames. Render first takes what is left over, then calls the drive, which is expected to fill
// channels_ and call QueueRendered, until the request is met. blocks_ holds the filled blocks
// first, oldest at the front, and free_ is both their count and the index of the next free one.
// Prepare must succeed before anything can be queued.
constexpr uint64_t kRwQueueOneMs = 10000;  // 100 ns units
constexpr double kRwQueueTicksPerSecond = 10000000.0;
}  // namespace

DWORD RwOutput_SubBlockFrames(uint64_t duration, DWORD wholeBlocks, DWORD rate, DWORD frames) {
  if (wholeBlocks || duration <= kRwQueueOneMs) return frames;
  auto d = static_cast<DWORD>(std::llround(static_cast<double>(duration) / kRwQueueTicksPerSecond * rate));
  // 10 ms at 44100 Hz is 441 frames; with 2048 frames that fits 4 times, so the sub-block is 512.
  // The test for d < 1 also keeps the division from dividing by zero.
  if (d < 1 || d >= frames) return frames;
  DWORD k = frames / d;
  if (k < 2) return frames;
  DWORD sub = frames / k;
  return sub < frames ? sub : frames;
}

HRESULT RwOutputQueue::Prepare(const WAVEFORMATEX& host, DWORD subBlockFrames, DWORD channels) {
  // Starts from nothing, so blocks sized for an earlier format cannot remain.
  Unprepare();
  if (subBlockFrames == 0 || host.nBlockAlign == 0 || channels < 1 || channels > 2) return E_INVALIDARG;
  host_ = host;
  channelFormat_ = WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 1, host.nSamplesPerSec, host.nSamplesPerSec * 4, 4, 32, 0};
  subBlock_ = subBlockFrames;
  outputChannels_ = channels;
  try {
    for (DWORD c = 0; c < channels; ++c) channels_[c].assign(subBlockFrames, 0.0f);
  } catch (const std::bad_alloc&) {
    Unprepare();
    return E_OUTOFMEMORY;
  }
  if (!Grow()) {
    Unprepare();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void RwOutputQueue::Unprepare() {
  // Swapping with an empty vector gives the memory back, which clear() would not have to do.
  for (auto& c : channels_) std::vector<float>().swap(c);
  storage_.clear();
  blocks_.clear();
  free_ = 0;
  queued_ = 0;
  subBlock_ = 0;
}

void RwOutputQueue::Clear() {
  // Drops the queued audio but keeps the blocks, so playing on needs no new allocation.
  for (Block& b : blocks_) b.remaining = 0;
  free_ = 0;
  queued_ = 0;
}

bool RwOutputQueue::Grow() {
  size_t bytes = static_cast<size_t>(host_.nBlockAlign) * subBlock_;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[bytes * kRwQueueBlocksPerGrowth]);
  if (!chunk) return false;
  // data points into the chunk on the heap, which stays put when storage_ takes it over or grows.
  for (DWORD i = 0; i < kRwQueueBlocksPerGrowth; ++i) blocks_.push_back(Block{subBlock_, 0, chunk.get() + i * bytes});
  storage_.push_back(std::move(chunk));
  return true;
}

HRESULT RwOutputQueue::QueueRendered(DWORD frames) {
  if (!subBlock_) return E_UNEXPECTED;
  frames = std::min(frames, subBlock_);
  if (free_ >= blocks_.size() && !Grow()) return E_OUTOFMEMORY;
  // Taken after Grow, whose push_back may move the blocks.
  Block& b = blocks_[free_];
  KVCOPYCHANNELSFUNC copy = KvAudio_GetCopyChannelsFunction(&host_, &channelFormat_);
  if (!copy) return E_INVALIDARG;
  // Channel 1 to the left; channel 2, or channel 1 again for a mono output,
  // to the right.
  copy(b.data, host_.nChannels, 0, channels_[0].data(), 1, 0, frames);
  if (host_.nChannels > 1)
    copy(b.data, host_.nChannels, 1, channels_[outputChannels_ > 1 ? 1 : 0].data(), 1, 0, frames);
  // Take finds its read position as capacity - remaining, so capacity must be the frames actually
  // stored: 512 with 200 remaining continues at frame 312.
  b.capacity = frames;
  b.remaining = frames;
  queued_ += frames;
  ++free_;
  return S_OK;
}

DWORD RwOutputQueue::Take(void* destination, DWORD frames) {
  DWORD n = std::min(frames, queued_);
  DWORD taken = 0;
  auto* out = static_cast<uint8_t*>(destination);
  while (taken < n && free_ > 0) {
    Block& b = blocks_[0];
    // A request may end inside a block; the rest stays at the front for the next call.
    DWORD k = std::min({subBlock_, n - taken, b.remaining});
    const uint8_t* from = b.data + static_cast<size_t>(b.capacity - b.remaining) * host_.nBlockAlign;
    KvAudio_Copy(&host_, out + static_cast<size_t>(taken) * host_.nBlockAlign, &host_, from, static_cast<LONG>(k), 1.0f);
    b.remaining -= k;
    taken += k;
    queued_ -= k;
    if (b.remaining == 0) {
      // An emptied block goes to the end, behind the free ones.
      std::rotate(blocks_.begin(), blocks_.begin() + 1, blocks_.end());
      // With A and B filled and C free, emptying A gives B, C, A, and free_ goes from 2 to 1, the
      // index of C.
      --free_;
    }
  }
  return taken;
}

LONG RwOutputQueue::Render(void* destination, DWORD frames, const std::function<LONG(DWORD)>& drive) {
  DWORD done = Take(destination, frames);
  auto* out = static_cast<uint8_t*>(destination);
  while (done < frames) {
    // On -2 the frames already copied stay in destination, but the whole call reports -2.
    if (drive(subBlock_) == -2) return -2;
    DWORD got = Take(out + static_cast<size_t>(done) * host_.nBlockAlign, frames - done);
    if (got == 0) return -2;  // the drive queued nothing: do not spin
    done += got;
  }
  return static_cast<LONG>(frames);
}

// A port's peak meter ring: the render thread writes one record per chunk of
// rendered frames, the program's thread reads them out as the play position
// passes them. One producer and one consumer; the waiting count is the only
// word both change, so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/peaks/findpeaks.h"

namespace kvengine {

struct KvPeakRecord {
  tKVCHANNELPEAK channel[2];
  int64_t position;  // frame position of the end of the chunk
  int64_t tick;      // tick position of the end of the chunk, -1 without tick timing
  DWORD restart;     // first record after the render position jumped back to the loop start
  DWORD reverse;     // written while rendering backwards
  KvPeakRecord* next;
  KvPeakRecord* previous;
};

// What one capture call hands the ring.
struct KvPeakCapture {
  const WAVEFORMATEX* format = nullptr;
  DWORD firstChannel = 0;  // the pair's first channel in the buffer
  int64_t endPosition = 0;
  int64_t tickPosition = -1;
  double framesPerTick = 0.0;
  const void* buffer = nullptr;
  int64_t frames = 0;
  double rate = 1.0;
  bool reverse = false;
  bool restart = false;
  bool silent = false;
  DWORD chunk = 512;
};

// What one read-out asks of the ring.
struct KvPeakQuery {
  int64_t position = 0;
  bool byTick = false;      // compare tick positions instead of frame positions
  bool reverse = false;     // the play direction
  const double* gains = nullptr;  // two channel gains, or null for raw peaks
  bool mono = false;
};

class KVAPI KvPeakRing {
 public:
  KvPeakRing() = default;
  ~KvPeakRing() { Free(); }
  KvPeakRing(const KvPeakRing&) = delete;
  KvPeakRing& operator=(const KvPeakRing&) = delete;

  HRESULT Alloc(DWORD capacity);
  void Free();
  bool Allocated() const { return records_ != nullptr; }
  // Read and write pointers back to the start, counts and last peaks cleared.
  void Reset();
  void ClearLastPeaks();
  // Drops waiting records, newest first, whose position is not below `position`.
  void Trim(int64_t position);
  // Render thread. 1 (S_FALSE) when the ring is not allocated.
  HRESULT Capture(const KvPeakCapture& capture);
  // Program thread: peaks and clip flags for the pair's two channels. S_OK
  // when a record was consumed, E_NOTIMPL when none was (the last peaks are
  // repeated then).
  HRESULT Read(const KvPeakQuery& query, float peaks[2], LONG clips[2]);

  DWORD Waiting() const { return count_.load(std::memory_order_acquire); }
  DWORD Restarts() const { return restarts_.load(std::memory_order_acquire); }
  const tKVCHANNELPEAK& LastPeak(int channel) const { return last_[channel]; }

 private:
  void Consume();

  KvPeakRecord* records_ = nullptr;
  DWORD capacity_ = 0;
  KvPeakRecord* read_ = nullptr;
  KvPeakRecord* write_ = nullptr;
  std::atomic<DWORD> count_{0};
  std::atomic<DWORD> restarts_{0};
  tKVCHANNELPEAK last_[2] = {};
};

}  // namespace kvengine

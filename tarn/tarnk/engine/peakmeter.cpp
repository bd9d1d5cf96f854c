/*
 * Keeps a circular list of peak records between a thread that renders and one that displays.
 * Capture splits a rendered block into chunks, fills the record at the write pointer and then
 * raises the waiting count; Read takes records from the read pointer once the play position has
 * reached them and merges them into one pair of peaks. A second count of restarts lets Read
 * discard what was left over before a loop jump. The last merged peaks are kept, so a read with
 * nothing due repeats them.
 */
#include "tarnk/engine/peakmeter.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kvengine {

// Frees the old ring first, so a capacity of 0 or a failed allocation leaves no ring at all. It
// replaces the pointers both threads use, so neither may be inside Capture or Read.
HRESULT KvPeakRing::Alloc(DWORD capacity) {
  Free();
  if (capacity == 0) return E_INVALIDARG;
  records_ = new (std::nothrow) KvPeakRecord[capacity]();
  if (!records_) return E_OUTOFMEMORY;
  capacity_ = capacity;
  for (DWORD i = 0; i < capacity; ++i) {
    records_[i].next = &records_[(i + 1) % capacity];
    // Adding capacity before subtracting 1 keeps the unsigned index from wrapping: record 0 of 4
    // gets (0 + 4 - 1) % 4 = 3.
    records_[i].previous = &records_[(i + capacity - 1) % capacity];
  }
  read_ = write_ = records_;
  count_.store(0, std::memory_order_release);
  restarts_.store(0, std::memory_order_release);
  return S_OK;
}

void KvPeakRing::Free() {
  delete[] records_;
  records_ = read_ = write_ = nullptr;
  capacity_ = 0;
  count_.store(0, std::memory_order_release);
  restarts_.store(0, std::memory_order_release);
}

// The records keep their old contents; a count of 0 is what makes them unreadable.
void KvPeakRing::Reset() {
  ClearLastPeaks();
  read_ = write_ = records_;
  count_.store(0, std::memory_order_release);
  restarts_.store(0, std::memory_order_release);
}

void KvPeakRing::ClearLastPeaks() { std::memset(last_, 0, sizeof last_); }

void KvPeakRing::Trim(int64_t position) {
  if (!records_) return;
  // write_ is the next free record, so the newest waiting one is its previous. This moves write_
  // back and must not overlap a Capture.
  while (count_.load(std::memory_order_acquire) > 0 && write_->previous->position >= position) {
    write_ = write_->previous;
    count_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

HRESULT KvPeakRing::Capture(const KvPeakCapture& c) {
  if (!records_) return S_FALSE;
  if (c.restart) restarts_.fetch_add(1, std::memory_order_acq_rel);
  int64_t chunk = c.chunk;
  // The chunk is scaled by the rate: 512 at 0.5 gives 256 frames. A result of 0 or less falls back
  // to the whole block, since the loop needs a step of at least 1.
  if (c.rate != 0.0) chunk = static_cast<int64_t>(static_cast<double>(c.chunk) * c.rate);
  if (chunk <= 0) chunk = c.frames > 0 ? c.frames : 1;
  const DWORD channels = c.format ? c.format->nChannels : 0;
  const DWORD blockAlign = c.format ? c.format->nBlockAlign : 0;
  bool first = true;
  for (int64_t done = 0; done < c.frames;) {
    if (count_.load(std::memory_order_acquire) >= capacity_) break;  // full: the rest of the block is dropped
    const int64_t k = (c.frames - done < chunk) ? c.frames - done : chunk;
    KvPeakRecord& r = *write_;
    // A silent or unreadable chunk still gets a record with zero peaks, so the meter falls at the
    // right position.
    std::memset(r.channel, 0, sizeof r.channel);
    if (!c.silent && c.buffer && channels > 0 && channels <= 32) {
      tKVCHANNELPEAK found[32] = {};
      // Backwards, the end of the buffer plays first: of 1000 frames in chunks of 512, the first
      // chunk starts at 488 and the second at 0.
      const int64_t offset = c.reverse ? c.frames - done - k : done;
      const auto* start = static_cast<const BYTE*>(c.buffer) + offset * blockAlign;
      if (SUCCEEDED(KvAudio_FindPeaks(c.format, 3, start, static_cast<DWORD>(k), found))) {
        r.channel[0] = found[c.firstChannel < channels ? c.firstChannel : 0];
        // Without a second channel the first is repeated, so a mono buffer shows on both sides.
        r.channel[1] = found[c.firstChannel + 1 < channels ? c.firstChannel + 1 : c.firstChannel % channels];
      }
    }
    const int64_t endOffset = done + k;
    // Counted from endPosition in the render direction: with 48000 and chunks of 512 the records
    // carry 48512 and 49024, or 47488 and 46976 in reverse.
    r.position = c.reverse ? c.endPosition - endOffset : c.endPosition + endOffset;
    r.tick = (c.framesPerTick != 0.0 && c.tickPosition >= 0)
                 ? c.tickPosition + static_cast<int64_t>(static_cast<double>(endOffset) / c.framesPerTick)
                 : -1;
    r.restart = (first && c.restart) ? 1 : 0;
    r.reverse = c.reverse ? 1 : 0;
    first = false;
    write_ = write_->next;
    // Must come after the record is filled: the raised count is what lets the reader touch it.
    count_.fetch_add(1, std::memory_order_acq_rel);
    done += k;
  }
  return S_OK;
}

// The caller must have checked Waiting() > 0, as the unsigned count would wrap below 0.
void KvPeakRing::Consume() {
  read_->reverse = 0;
  read_ = read_->next;
  count_.fetch_sub(1, std::memory_order_acq_rel);
}

HRESULT KvPeakRing::Read(const KvPeakQuery& q, float peaks[2], LONG clips[2]) {
  peaks[0] = peaks[1] = 0.0f;
  clips[0] = clips[1] = 0;
  if (!records_) return S_FALSE;
  auto at = [&](const KvPeakRecord* r) { return q.byTick ? r->tick : r->position; };
  auto beyond = [&](const KvPeakRecord* r) { return q.reverse ? at(r) < q.position : at(r) > q.position; };

  tKVCHANNELPEAK running[2] = {};
  if (Waiting() == 0 || beyond(read_)) {
    running[0] = last_[0];
    running[1] = last_[1];
  }
  // Records from before a loop jump are stale once the position is back at
  // the loop start: drop up to the next restart record, if one is waiting.
  if (Waiting() > 0 && Restarts() > 0 && (q.reverse ? at(read_) <= q.position : at(read_) >= q.position)) {
    const KvPeakRecord* r = read_;
    DWORD n = 0;
    const DWORD waiting = Waiting();
    while (n < waiting && !r->restart) {
      r = r->next;
      ++n;
    }
    // The records are dropped only if a restart was found among those waiting. The restart record
    // itself stays to be read below, and its count is taken off here.
    if (n < waiting) {
      for (DWORD i = 0; i < n; ++i) Consume();
      restarts_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
  // Records written in the other direction are dropped first.
  while (Waiting() > 0 && (read_->reverse != 0) != q.reverse) Consume();

  bool consumed = false;
  while (Waiting() > 0 && !beyond(read_)) {
    for (int ch = 0; ch < 2; ++ch) {
      // The bits are compared as signed integers, which orders non-negative floats correctly: 0.5
      // is 0x3F000000 and 1.0 is 0x3F800000.
      int32_t a, b;
      std::memcpy(&a, &running[ch].peak, 4);
      std::memcpy(&b, &read_->channel[ch].peak, 4);
      if (b > a) running[ch].peak = read_->channel[ch].peak;
      running[ch].position = static_cast<DWORD>(read_->position);
      running[ch].clipped |= read_->channel[ch].clipped;
    }
    Consume();
    consumed = true;
  }

  float out[2];
  for (int ch = 0; ch < 2; ++ch) {
    double v = running[ch].peak;
    if (q.gains) v *= q.gains[ch];
    if (std::fabs(v) < 1e-11) v = 0.0;
    out[ch] = static_cast<float>(v);
  }
  // The average is taken after the gains; the clip flags stay separate per channel.
  if (q.mono) out[0] = out[1] = (out[0] + out[1]) / 2.0f;
  for (int ch = 0; ch < 2; ++ch) {
    peaks[ch] = out[ch];
    clips[ch] = static_cast<LONG>(running[ch].clipped);
    // Kept before gains and mono, so a repeated read applies the current gains once.
    last_[ch] = running[ch];
  }
  return consumed ? S_OK : E_NOTIMPL;
}

}  // namespace kvengine

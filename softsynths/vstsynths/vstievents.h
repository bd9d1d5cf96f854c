// The VST instrument host's MIDI event buffer: the engine packs a block's
// short messages into it, and it keeps them as a queue of VST MIDI events
// sorted by their frame offset from the next block's start, laid out as
// the events block the instrument's process-events call takes.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/vst/vst2.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvvsti {

class CKvVstiEventBuffer final : public PlatComObject<IKvMIDIEventBuffer> {
 public:
  CKvVstiEventBuffer() = default;
  ~CKvVstiEventBuffer() override;

  // Room for capacity/32 events, all made here: packing never allocates.
  // Below 1024 bytes nothing is made and every pack answers full.
  HRESULT Allocate(DWORD capacityBytes);
  // The block length in frames; events below it are due in the next block.
  void SetBlockFrames(int32_t frames);
  void SetSampleRate(DWORD rate) { rate_ = rate; }

  HRESULT STDMETHODCALLTYPE Advance(int64_t duration) override;
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD reserved) override;
  // System exclusive is not passed to instruments.
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t, DWORD, const BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE Reserved7(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved8(DWORD) override { return S_FALSE; }

  int32_t Queued() const { return queued_; }
  // The block the process-events call is given; its count is the events
  // due in the next block.
  VstEvents* Events() const { return block_; }

 private:
  void Clear();
  int32_t FramesFor(int64_t duration) const;

  DWORD rate_ = 44100;
  DWORD capacity_ = 0;  // events
  DWORD used_ = 0;      // records taken since the last clear
  int32_t blockFrames_ = 0;
  int32_t queued_ = 0;
  VstEvents* block_ = nullptr;
  VstMidiEvent* records_ = nullptr;
  int64_t start_ = 0;
  int64_t lastOffset_ = 0;
};

}  // namespace kvvsti

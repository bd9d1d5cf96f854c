// The ReWire host's event buffer: the engine packs a block's MIDI into it,
// and it writes ReWire MIDI events straight into the event list of a
// device's drive-in block, sorted by frame offset (equal offsets keep the
// order they were packed in), with the bus and channel of the port that is
// filling it. The array is made once; packing never allocates.
#pragma once

#include "platform/rewire/rewire.h"
#include "tarnk/engine/isoftsynth.h"

inline constexpr DWORD kRwEventBufferCapacity = 1000;
inline constexpr DWORD kRwEventBufferDefaultFrames = 2048;
inline constexpr uint16_t kRwNoBus = 255;
inline constexpr uint16_t kRwNoChannel = 16;

class KvReWireEventBuffer final : public PlatComObject<IKvMIDIEventBuffer> {
 public:
  // `block` is the device's drive-in block; `sampleRate` points at the
  // device's output rate, read at every conversion.
  KvReWireEventBuffer(RwDriveInBlock* block, const DWORD* sampleRate) : block_(block), rate_(sampleRate) {}
  ~KvReWireEventBuffer() override;

  void SetChannel(uint16_t bus, uint16_t channel) {
    bus_ = bus;
    channel_ = channel;
  }
  uint16_t Bus() const { return bus_; }
  uint16_t Channel() const { return channel_; }
  const RwMidiEvent* GetEvent(DWORD index) const;
  DWORD Count() const { return count_; }

  HRESULT STDMETHODCALLTYPE Advance(int64_t duration) override;
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t, DWORD, const BYTE*, DWORD) override { return S_OK; }
  // The latest offset packed; answers "nothing done" as the engine expects.
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE Reserved7(DWORD) override { return 0; }
  HRESULT STDMETHODCALLTYPE Reserved8(DWORD) override { return 1; }

 private:
  friend HRESULT KvReWireEventBuffer_Allocate(KvReWireEventBuffer* buffer, DWORD capacity);
  friend void KvReWireEventBuffer_SetFrameLimit(KvReWireEventBuffer* buffer, DWORD frames);

  int64_t ToFrames(int64_t time) const;

  RwDriveInBlock* block_;
  const DWORD* rate_;
  RwEvent* events_ = nullptr;
  DWORD capacity_ = 0;
  DWORD count_ = 0;
  uint16_t bus_ = kRwNoBus;
  uint16_t channel_ = kRwNoChannel;
  int64_t baseTime_ = 0;
  int64_t latestOffset_ = 0;
  int64_t baseFrame_ = 0;
  DWORD frameLimit_ = kRwEventBufferDefaultFrames;
};

// Makes the array and sets up the whole drive-in block with it.
HRESULT KvReWireEventBuffer_Allocate(KvReWireEventBuffer* buffer, DWORD capacity = kRwEventBufferCapacity);
// The frames of the block being packed: later events land on its last frame.
void KvReWireEventBuffer_SetFrameLimit(KvReWireEventBuffer* buffer, DWORD frames);

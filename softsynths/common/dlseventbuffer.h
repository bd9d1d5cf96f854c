// The event buffer over a music buffer: the engine packs a block's MIDI
// into it (channel group 1), and it watches bank selects and program
// changes so that the device can show and save each channel's patch.
#pragma once

#include "platform/sound/directmusic.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvsynth {

// Patch word: program in bits 0-7, bank select LSB in 8-15, MSB in 16-23,
// bit 31 a drum kit.
inline constexpr DWORD kPatchDrumKit = 0x80000000u;
inline constexpr DWORD kDlsEventBufferMinBytes = 1024;
inline constexpr DWORD kDlsEventBufferBytes = 65536;

class CKvDLSEventBuffer final : public PlatComObject<IKvMIDIEventBuffer> {
 public:
  // The music object is not referenced: its owner outlives its buffers.
  explicit CKvDLSEventBuffer(IDirectMusic8* music) : music_(music) {}
  ~CKvDLSEventBuffer() override;

  // Makes the music buffer; below 1024 bytes E_INVALIDARG and none made.
  HRESULT Allocate(DWORD size);

  // Empties the music buffer whatever the duration.
  HRESULT STDMETHODCALLTYPE Advance(int64_t duration) override;
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t time, DWORD length, const BYTE* data, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override;

  IDirectMusicBuffer8* MusicBuffer() const { return buffer_; }
  DWORD RequestedSize() const { return size_; }
  DWORD LastProgram(DWORD channel) const { return channel < 16 ? lastProgram_[channel] : 0; }
  DWORD RunningPatch(DWORD channel) const { return channel < 16 ? runningPatch_[channel] : 0; }
  // Whether the channel had a program change since the last call.
  bool TakeProgramChange(DWORD channel);

 private:
  static HRESULT MapPackResult(HRESULT hr);
  void TrackPatch(DWORD message);

  IDirectMusic8* music_;
  IDirectMusicBuffer8* buffer_ = nullptr;
  DWORD size_ = 0;
  int64_t startTime_ = 0;
  DWORD lastProgram_[16] = {};
  DWORD runningPatch_[16] = {};
  DWORD programChanged_[16] = {};
};

}  // namespace kvsynth

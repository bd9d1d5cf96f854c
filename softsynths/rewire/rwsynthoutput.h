// What the program sees of a ReWire device: one soft synth per mono channel
// or stereo pair of the device. The audio engine prepares, starts, stops
// and renders it like any soft synth; it turns those calls into the mixer
// driver's transport steps and hands the device's channels to the engine
// in the engine's own format, drive by drive in sub-blocks. The first
// output of a device also stands for the device's MIDI ports and keeps
// their configuration in projects.
#pragma once

#include <atomic>

#include "softsynths/common/synthdevice.h"
#include "softsynths/rewire/rwoutputqueue.h"

class KvRwDevice;

enum KvRwOutputFlag : DWORD {
  kRwOutOpen = 0x0001,  // open by the host
  kRwOutAudio = 0x0002,
  kRwOutPrepared = 0x0004,
  kRwOutPlaying = 0x0008,
  kRwOutPreviewing = 0x0010,
};

class KvReWireSynthOutput final : public kvsynth::CKvSoftSynthDeviceBase {
 public:
  KvReWireSynthOutput(KvRwDevice* device, size_t index, uint32_t channels);
  ~KvReWireSynthOutput() override;

  // The first output hands out the device's port source.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD stamp) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  // The device's panel application: launched for a nonzero `launch`, else
  // quit, waiting up to `timeoutMs`.
  HRESULT STDMETHODCALLTYPE Reserved3(DWORD launch, DWORD timeoutMs) override;
  // The device page of the output's device.
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) override;
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override;
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t position) override;
  HRESULT STDMETHODCALLTYPE StopAudio() override;
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t position) override;
  HRESULT STDMETHODCALLTYPE BeginPreview() override;
  HRESULT STDMETHODCALLTYPE EndPreview() override;
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) override;
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) override;

  // The driver opened it for the host / the device let go of it.
  void MarkOpen() { flags_ |= kRwOutOpen; }
  void Detach();
  // Under the driver lock, from the drive: the rendered sub-block.
  void QueueRenderedLocked(DWORD frames) { queue_.QueueRendered(frames); }
  float* ChannelBuffer(DWORD index) { return queue_.Channel(index); }
  void ClearQueueLocked() { queue_.Clear(); }
  DWORD SubBlockFrames() const { return queue_.SubBlockFrames(); }
  DWORD Queued() const { return queue_.Queued(); }
  DWORD OutputFlags() const { return flags_; }
  uint32_t ChannelCount() const { return channels_; }
  KvRwDevice* Device() const { return device_; }

 protected:
  HRESULT Describe(kvsynth::KvSynthDescription* out) override;
  HRESULT PlayShort(DWORD) override { return S_OK; }
  LONG RenderBlock(void*, DWORD, IKvMIDIEventBuffer*, int64_t) override { return KVSYNTH_RENDER_SILENT; }

 private:
  KvRwDevice* device_;  // referenced until the output goes
  size_t index_;
  uint32_t channels_;
  // Written by the transport's calls, read by the render thread.
  std::atomic<DWORD> flags_{0};
  // A stop or a preview's end asks; the render thread empties the queue it
  // reads before its next block.
  std::atomic<bool> clearPending_{false};
  RwOutputQueue queue_;
};

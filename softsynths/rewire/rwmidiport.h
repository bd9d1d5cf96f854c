// One event channel of a ReWire device as a MIDI output port of the
// program: a soft-synth device without audio. Once per drive it asks the
// host for its MIDI of the block and packs it into the device's event
// buffer with its bus and channel; live MIDI goes straight to the device.
// Its port settings are its identifier, which projects keep.
#pragma once

#include <string>

#include "platform/rewire/rewire.h"
#include "softsynths/common/synthdevice.h"
#include "softsynths/rewire/rweventbuffer.h"

class KvRwDevice;

enum KvRwPortFlag : DWORD {
  kRwPortStartedAt = 0x002,
  kRwPortStarted = 0x004,
  kRwPortStreaming = 0x008,
  kRwPortOnline = 0x200,
  kRwPortOffline = 0x400,
};

class KvReWireMidiPort final : public kvsynth::CKvSoftSynthDeviceBase {
 public:
  // Named "<device>: <position + 1>" until the refresh names it.
  KvReWireMidiPort(KvRwDevice* device, uint32_t position);
  ~KvReWireMidiPort() override;

  HRESULT STDMETHODCALLTYPE Start(int64_t time) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartAt(int64_t position) override;
  HRESULT STDMETHODCALLTYPE BeginStream() override;
  HRESULT STDMETHODCALLTYPE EndStream() override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD stamp) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE Reserved3(DWORD launch, DWORD timeoutMs) override;
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StopAudio() override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE Render(void*, int64_t, DWORD, const void*) override { return KVSYNTH_RENDER_SILENT; }
  // Version 2 and a length of 4: a port keeps nothing of its own.
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) override;

  // Under the driver lock (the refresh).
  void Assign(const std::u16string& name, uint16_t bus, uint16_t channel, bool online);
  std::u16string PortName() const;
  uint16_t Bus() const { return bus_; }
  uint16_t Channel() const { return channel_; }
  uint32_t Position() const { return position_; }
  DWORD Flags() const { return flags_; }
  // The host's MIDI for the next `duration` (100 ns) into `buffer`; nothing
  // unless open and started. Under the driver lock, on the drive's thread.
  HRESULT PackBlock(int64_t duration, KvReWireEventBuffer* buffer, const void* extra);
  // The device let go of the port: live MIDI is dropped from now on.
  void Detach();

 protected:
  HRESULT Describe(kvsynth::KvSynthDescription* out) override;
  HRESULT PlayShort(DWORD) override { return S_OK; }
  LONG RenderBlock(void*, DWORD, IKvMIDIEventBuffer*, int64_t) override { return KVSYNTH_RENDER_SILENT; }

 private:
  friend HRESULT KvReWireMidiPort_GetChannelInfo(KvReWireMidiPort* port, RwChannelInfoBlock* out);
  friend HRESULT KvReWireMidiPort_GetNoteInfo(KvReWireMidiPort* port, RwNoteInfoBlock* out, uint32_t note);

  bool Live() const;

  KvRwDevice* device_;  // referenced until the port goes
  uint32_t position_;
  uint16_t bus_ = kRwNoBus;
  uint16_t channel_ = kRwNoChannel;
  DWORD flags_ = kRwPortOnline;
  std::u16string name_;
  std::u16string displayName_;
  int64_t running_ = 0;  // 100 ns, the start of the next block
  RwChannelInfoBlock kept_{};  // the channel as last seen on-line
};

// What the device tells of the port's channel, its notes and its key range;
// under the driver lock. Without a bus or channel S_FALSE; off-line the
// channel is what it was last seen as, and notes are not asked for.
HRESULT KvReWireMidiPort_GetChannelInfo(KvReWireMidiPort* port, RwChannelInfoBlock* out);
HRESULT KvReWireMidiPort_GetNoteInfo(KvReWireMidiPort* port, RwNoteInfoBlock* out, uint32_t note);
void KvReWireMidiPort_GetKeyRange(KvReWireMidiPort* port, uint32_t* low, uint32_t* high);

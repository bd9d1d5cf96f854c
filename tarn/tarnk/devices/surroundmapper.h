// The surround mapper device: one wave-out device (the wave mapper unless
// the user picks another) played with an extensible format whose channel
// mask names the speakers; its output ports are the speaker pairs of a
// speaker mask.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/multiport.h"

namespace kvdevices {

class WaveInPort;

inline constexpr DWORD kSpeakersStereo = 0x03;
inline constexpr DWORD kSpeakersQuad = 0x33;
inline constexpr DWORD kSpeakers51 = 0x3F;
inline constexpr DWORD kSpeakers71 = 0xFF;
// The channel mask that says "every speaker" rather than naming them.
inline constexpr DWORD kAllSpeakers = 0x80000000u;

// Two channels for each full pair of the mask among front, center/LFE,
// back and side.
KVAPI DWORD SurroundChannelCount(DWORD speakerMask);
// The speaker pair output port `port` plays at that channel count.
KVAPI DWORD SurroundPairMask(LONG port, DWORD channelCount);
// The string id of port `port`'s name under the mask; 0 when it has none.
KVAPI UINT SurroundPortNameId(LONG port, DWORD speakerMask);

class KVAPI SurroundMapperDevice final : public MultiPortDevice {
 public:
  SurroundMapperDevice(MmeModel* model, UINT deviceId);
  ~SurroundMapperDevice() override;

  // The device's ports on its device (the wave mapper at first) and one
  // input on the wave mapper.
  HRESULT InitMapper();
  // Plays through another wave-out device, keeping the ports it has.
  HRESULT SelectMapperDevice(UINT deviceId);

  HRESULT STDMETHODCALLTYPE SetSettingsContext(DWORD_PTR mask) override;
  DWORD_PTR STDMETHODCALLTYPE GetSettingsContext() override { return speakerMask_; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* outputs, DWORD* inputs) override;
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override;

  HRESULT QueryPortFormat(const WAVEFORMATEX* format, LONG index) override;
  void GetPortName(LONG index, LPWSTR buffer, DWORD size) override;

  DWORD SpeakerMask() const { return speakerMask_; }
  DWORD ChannelMask() const { return channelMask_; }
  void SetChannelMask(DWORD mask) { channelMask_ = mask; }
  DWORD ChannelCount() const { return channelCount_; }
  // The pair masks of the output ports, in port order.
  const std::vector<DWORD>& PairMasks() const { return pairMasks_; }

 protected:
  HRESULT ChoosePlayFormat(WAVEFORMATEXTENSIBLE* format) override;
  void PortChannels(WaveOutPort* port, LONG index, LONG* left, LONG* right) override;
  // Candidates are asked with the speakers' channels and mask.
  HRESULT QueryCandidate(const WAVEFORMATEX* format) override { return QueryPortFormat(format, 0); }
  bool RaisesThreadPriority() const override { return false; }

 private:
  HRESULT AddPort(LONG index, DWORD pairMask);
  void ReleasePorts();
  void TakeAccuracy(const WAVEOUTCAPSW& caps);

  DWORD speakerMask_ = kSpeakers51;
  DWORD channelCount_ = 0;
  DWORD channelMask_ = kSpeakers51;
  std::vector<DWORD> pairMasks_;
  PlatComPtr<WaveInPort> input_;
};

}  // namespace kvdevices

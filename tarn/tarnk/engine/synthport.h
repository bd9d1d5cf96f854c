// A synth port: the MIDI side of a soft synth in the mixer. The program
// sends MIDI to the instrument through it; the mixer keeps it in its list
// of ports the program sends into.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiportenum.h"

struct IKvSynthPort : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActive(BOOL active) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsInactive() = 0;
  virtual LONG STDMETHODCALLTYPE GetPortId() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPortIndex(LONG index) = 0;
  virtual LONG STDMETHODCALLTYPE GetPortIndex() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserPair(void* block, DWORD word) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOwner(IUnknown* owner) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved2() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved11() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved12() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved16() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved17() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved18() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved20() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved21() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved22() { return E_NOTIMPL; }
  // Time in 100 ns.
  virtual HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t time, const BYTE* data, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved23() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved24() { return S_FALSE; }
  virtual HRESULT STDMETHODCALLTYPE Reserved25(LONG* out) {
    if (out) *out = -1;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE Reserved26() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved27() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved28() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved29(DWORD, DWORD* out) {
    if (out) *out = 0;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE Reserved30(DWORD, DWORD* out) {
    if (out) *out = 0;
    return S_FALSE;
  }
  virtual HRESULT STDMETHODCALLTYPE Reserved31() { return E_UNEXPECTED; }
  virtual HRESULT STDMETHODCALLTYPE Reserved32() { return E_UNEXPECTED; }
  virtual HRESULT STDMETHODCALLTYPE Reserved33() { return E_UNEXPECTED; }
  virtual HRESULT STDMETHODCALLTYPE Reserved34() { return E_UNEXPECTED; }
};
PLAT_INTERFACE(IKvSynthPort, IID_IKvSynthPort, IUnknown);

namespace kvengine {

// Port ids of the mixer's own synths; an ordinary synth has its number.
inline constexpr LONG kSynthPortPreview = -1;
inline constexpr LONG kSynthPortMetronome = -2;

inline constexpr DWORD kSynthPreviewTarget = 0x1;
inline constexpr DWORD kSynthMetronome = 0x2;
inline constexpr DWORD kSynthActive = 0x4;
inline constexpr DWORD kSynthPrepared = 0x8;
inline constexpr DWORD kSynthStreaming = 0x10;
inline constexpr DWORD kSynthDeviceOpen = 0x20;
inline constexpr DWORD kSynthPlaying = 0x40;
inline constexpr DWORD kSynthPrerolled = 0x80;
inline constexpr DWORD kSynthStartPending = 0x100;
inline constexpr DWORD kSynthDeviceStarted = 0x200;
inline constexpr DWORD kSynthRunning = 0x400;
inline constexpr DWORD kSynthArmed = 0x800;

// The device's 72-byte answer to its timing request (message 4): tempo,
// position in ticks, ticks per quarter, loop flag, loop start and end in
// ticks, time signature.
inline constexpr DWORD kSynthTimingAnswerBytes = 72;
// The timing record the port keeps and delivers (14 words).
inline constexpr DWORD kSynthTimeRecordBytes = 56;

class KVAPI CKvSynthPort final : public PlatComObject<IKvSynthPort> {
 public:
  CKvSynthPort(IKVMixer* mixer, IKvSoftSynthDevice* device, LONG portId);
  ~CKvSynthPort() override;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) override { return StoreText(name_, text); }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR text) override { return StoreText(label_, text); }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE SetActive(BOOL active) override;
  HRESULT STDMETHODCALLTYPE IsInactive() override { return (state_ & kSynthActive) ? S_OK : S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return portId_; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG index) override {
    portIndex_ = index;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return portIndex_; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override;
  HRESULT STDMETHODCALLTYPE SetUserPair(void* block, DWORD word) override;
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override;
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown* owner) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t time, const BYTE* data, DWORD length) override;
  // The device's port settings read as its GUID (all zero without one);
  // the port's IKvPortGuid face.
  HRESULT ReadGuid(GUID* out);
  HRESULT WriteGuid(REFGUID guid);

  // Sets or clears the MIDI preview role and reads the device's capability
  // word.
  HRESULT SetPreviewTarget(BOOL target);
  // The play states the mixer's passes drive; each is reported to the
  // program's MIDI player callback.
  HRESULT Prepare();
  HRESULT Unprepare();
  HRESULT OpenDevice();
  HRESULT CloseDevice();
  HRESULT PlayStarted();
  HRESULT PlayEnded();
  HRESULT Preroll(int64_t position);
  HRESULT Start(int64_t position);
  HRESULT Stop();
  HRESULT Seek(int64_t position, const void* timeRecord);
  // Keeps the newest timing record and hands it to the program unless a
  // delivery is under way (then it waits for the next call). S_FALSE.
  HRESULT SetTimeInfo(int64_t position, const void* timeRecord);
  // The dispatcher the device calls (its Open callback).
  HRESULT DeviceCallback(DWORD message, void* buffer, int64_t time, const void* blockInfo);
  // The bus fed by this port (referenced); its name stands in for the port's.
  // The bus takes this port as its synth port when it is a soft-synth bus.
  void SetBus(IKVMixerIn* bus);
  // A new instrument behind the port (the old one is released).
  void ReplaceDevice(IKvSoftSynthDevice* device);
  void MarkMetronome() { state_ |= kSynthMetronome; }
  // The MIDI driver model whose device the port wraps (KVMIDIDRV_NONE for
  // a soft synth on a bus).
  void SetModelKind(DWORD kind) { modelKind_ = kind; }
  // The mixer goes while somebody else still holds the port: the port no
  // longer reaches it (each call then answers as a port without a mixer).
  void ForgetMixer() { mixer_ = nullptr; }
  DWORD ModelKind() const { return modelKind_; }
  // The transport's arming: the device runs at once while stopped, so that
  // live input is heard (S_FALSE unless active or prepared).
  HRESULT ArmDevice();
  HRESULT DisarmDevice();
  void SetStreaming(bool on) {
    if (on)
      state_ |= kSynthStreaming;
    else
      state_ &= ~kSynthStreaming;
  }
  int64_t RunningTime() const { return runningTime_; }
  int64_t Latency() const { return latency_; }
  IKVMixerIn* Bus() const { return bus_.get(); }
  IKvSoftSynthDevice* Device() const { return device_.get(); }
  DWORD State() const { return state_.load(); }
  DWORD Caps() const { return caps_; }

 private:
  HRESULT QueryOther(REFIID iid, void** out) override;
  static HRESULT StoreText(WCHAR (&field)[260], LPCWSTR text);
  LONG Post(DWORD base, DWORD_PTR value1 = 0, DWORD_PTR value2 = 0, const void* blockInfo = nullptr);
  DWORD Message(DWORD base) const;
  HRESULT TimingAnswer(BYTE* answer, int64_t time, const void* blockInfo);
  static HRESULT CALLBACK DeviceThunk(IKvMIDIOutPort* port, DWORD message, DWORD_PTR context, void* buffer,
                                      int64_t time, DWORD_PTR blockInfo);

  std::atomic<DWORD> state_{0};
  KvPortGuidFace<CKvSynthPort> guidFace_{this};
  PlatComPtr<IKvSoftSynthDevice> device_;
  DWORD caps_ = 0;
  WCHAR name_[260] = {};
  WCHAR label_[260] = {};
  PlatComPtr<IUnknown> owner_;
  IKVMixer* mixer_;  // not referenced: the mixer owns its ports
  PlatComPtr<IKVMixerIn> bus_;
  LONG portId_;
  LONG portIndex_ = -1;
  DWORD modelKind_ = KVMIDIDRV_NONE;
  int64_t latency_ = 0;
  int64_t startPosition_ = 0;
  int64_t runningTime_ = 0;
  void* userBlock_ = nullptr;
  DWORD userWord_ = 0;
  BYTE timeRecord_[kSynthTimeRecordBytes] = {};
  BYTE deliveredRecord_[kSynthTimeRecordBytes] = {};
  std::atomic<bool> deliveryBusy_{false};
  std::atomic<bool> deliveryPending_{false};
};

}  // namespace kvengine

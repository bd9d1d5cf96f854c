// A multichannel wave-out device seen as stereo output ports: one handle, a
// ring of two buffers and one play thread that mixes every open port's block
// into the port's channel pair. multiport.cpp holds creation, the ports'
// services and the formats; multiport_play.cpp prepare, cue, start, stop,
// the play thread and positions.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/devices/waveinport.h"
#include "tarnk/devices/waveoutport.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

class MmeModel;

// Device flags.
inline constexpr DWORD kDevAcquired = 0x01;
inline constexpr DWORD kDevOpen = 0x02;
inline constexpr DWORD kDevPrepared = 0x04;
inline constexpr DWORD kDevCued = 0x08;
inline constexpr DWORD kDevPlayed = 0x10;
inline constexpr DWORD kDevPlaying = 0x20;
inline constexpr DWORD kDevInterpolate = 0x40;
inline constexpr DWORD kDevNotSampleAccurate = 0x80;

class KVAPI MultiPortDevice : public PlatComObject<IKvMultiPortDevice> {
 public:
  MultiPortDevice(MmeModel* model, UINT deviceId);
  ~MultiPortDevice() override;

  HRESULT InitDevice(UINT channels);

  HRESULT STDMETHODCALLTYPE Acquire() override;
  HRESULT STDMETHODCALLTYPE Unacquire() override;
  DWORD STDMETHODCALLTYPE IsFree() override { return (flags_ & kDevAcquired) ? 0 : 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR tag) override {
    tag_ = tag;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return tag_; }
  HRESULT STDMETHODCALLTYPE SetSettingsContext(DWORD_PTR v) override {
    settingsContext_ = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetSettingsContext() override { return settingsContext_; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* outputs, DWORD* inputs) override;
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override;
  HRESULT STDMETHODCALLTYPE GetBufferSizes(DWORD*, DWORD*, DWORD*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Prepare() override;
  HRESULT STDMETHODCALLTYPE Unprepare() override;
  HRESULT STDMETHODCALLTYPE Play() override;
  HRESULT STDMETHODCALLTYPE StopPlay() override;
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override;
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override;

  // The ports' services.
  UINT DeviceId() const { return deviceId_; }
  HRESULT QueryFormat(const WAVEFORMATEX* format);
  virtual HRESULT QueryPortFormat(const WAVEFORMATEX* format, LONG index);
  HRESULT NegotiateFormat(WAVEFORMATEXTENSIBLE* format);
  virtual void GetPortName(LONG index, LPWSTR buffer, DWORD size);
  HRESULT AllocPortBuffer(WaveOutPort* port, LONG index, const WAVEFORMATEX* portFormat, BYTE** buffer,
                          LONG* frames);
  HRESULT FreePortBuffer(BYTE** buffer);
  HRESULT StopPort(WaveOutPort* port);

  // The input sub-ports' services (multiport_record.cpp). The wave-in device
  // is opened once for all of them: the first open opens it (at the asked
  // rate and bits, every pair's channels), the last close closes it; it
  // records while any sub-port does. `format` comes in as the sub-port's
  // request and goes back as its pair's layout on the device.
  HRESULT OpenSharedInput(WaveInPort* port, WAVEFORMATEXTENSIBLE* format, int64_t bufferTime, bool prefer24,
                          LONG* framesPerBuffer, LONG* bufferCount);
  HRESULT CloseSharedInput(WaveInPort* port);
  HRESULT StartSharedInput();
  // Stops the device when no sub-port records any more; its buffers go
  // back in, so the next start records from the first.
  HRESULT StopSharedInput();
  // The staging buffer of an input sub-port: the whole buffer time.
  HRESULT AllocPortBuffer(WaveInPort* port, const WAVEFORMATEX* portFormat, BYTE** buffer, LONG* frames);
  // The wave-in device's position in frames; false while it is not open.
  bool InputPositionFrames(int64_t* frames);
  // How many times the shared wave-in device is open (0: closed).
  LONG InputOpenCount();
  // Position in bytes of the device format (S_OK), or the raw driver error.
  MMRESULT PositionCore(UINT unit, int64_t* out);
  const WAVEFORMATEX& DeviceFormat() const { return deviceFormat_.Format; }
  DWORD Flags() const { return flags_.load(std::memory_order_relaxed); }

  // Mixes one buffer from the open ports into the interleaved destination:
  // the frames the active ports gave on average, 0 when none was active, or
  // the first port's failure.
  LONG Render(BYTE* destination, LONG frames, bool first);

 protected:
  // The format Prepare opens the device with: the open ports' channels,
  // negotiated.
  virtual HRESULT ChoosePlayFormat(WAVEFORMATEXTENSIBLE* format);
  // The device channels the port at `index` plays.
  virtual void PortChannels(WaveOutPort* port, LONG index, LONG* left, LONG* right);
  // How NegotiateFormat asks whether the device takes a candidate.
  virtual HRESULT QueryCandidate(const WAVEFORMATEX* format) { return QueryFormat(format); }
  // Whether the play thread runs above normal priority.
  virtual bool RaisesThreadPriority() const { return true; }
  HRESULT Notify(DWORD code);
  static DWORD WINAPI ThreadProc(LPVOID self);
  void PlayThreadLoop();
  // Refills the buffers the device handed back; true when one was left
  // empty for want of data, so the thread comes back without a wake-up.
  bool Refill();
  DWORD BufferMs() const;
  void ClosePlayThread();
  void MakeInputs(const WAVEINCAPSW& caps);
  HRESULT OpenInputDevice(const WAVEFORMATEX& asked, int64_t bufferTime, bool prefer24);
  void CloseInputDevice();
  void QueueAllInputBuffers();
  static DWORD WINAPI RecordThreadProc(LPVOID self);
  void RecordLoop();
  // Hands every recorded buffer's pairs to the recording sub-ports.
  void DistributeInput();
  WAVEFORMATEXTENSIBLE InputPairFormat() const;

  DWORD_PTR tag_ = 0;
  LONG users_ = 0;
  CRITICAL_SECTION positionLock_;
  CRITICAL_SECTION deviceLock_;
  bool locksMade_ = false;
  LONG bias_ = 0;
  std::atomic<int64_t> bytesWritten_{0};
  PositionTracker position_;
  std::atomic<DWORD> flags_{0};
  HWAVEOUT handle_ = nullptr;
  UINT deviceId_;
  LONG inputId_ = -1;
  WCHAR name_[260] = {};
  KVDEVICENOTIFYPROC callback_ = nullptr;
  DWORD_PTR context_ = 0;
  WAVEFORMATEXTENSIBLE deviceFormat_{};
  int64_t bufferTime_ = 0;
  LONG totalFrames_ = 0;
  LONG framesPerBuffer_ = 0;
  LONG bufferCount_ = 2;
  WAVEHDR headers_[2] = {};
  BYTE* memory_ = nullptr;
  LONG current_ = 0;
  std::vector<PlatComPtr<WaveOutPort>> outputs_;
  HANDLE wakeEvent_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<DWORD> state_{0};
  DWORD_PTR settingsContext_ = 0;

  // The input side. The control lock serialises the sub-ports' opens,
  // closes, starts and stops; the input lock guards the ring and the open
  // list against the record thread; the handle lock only the handle's
  // position reads against its close, so a reader never waits on a client.
  MmeModel* model_;
  std::vector<PlatComPtr<WaveInPort>> inputs_;
  CRITICAL_SECTION inputControl_;
  CRITICAL_SECTION inputLock_;
  CRITICAL_SECTION inputHandleLock_;
  HWAVEIN inHandle_ = nullptr;
  WAVEFORMATEXTENSIBLE inFormat_{};
  WAVEHDR inHeaders_[kWaveInMaxHeaders] = {};
  BYTE* inMemory_ = nullptr;
  BYTE* inPair_ = nullptr;  // one pair's frames of a buffer
  DWORD inBytesPerBuffer_ = 0;
  LONG inBuffers_ = 0;
  LONG inFramesPerBuffer_ = 0;
  LONG inCurrent_ = 0;
  LONG inOpens_ = 0;
  bool inStarted_ = false;
  std::vector<WaveInPort*> inOpen_;  // room for every sub-port, reserved at Init
  HANDLE inEvent_ = nullptr;
  HANDLE inThread_ = nullptr;
  std::atomic<bool> inRunning_{false};
};

}  // namespace kvdevices

// The stereo wave output behind IKvWaveOutput, in one of three modes fixed
// at construction and Open: a sub-port of a multi-port device (no handle, no
// thread: the device's thread pulls it), an own device (its handle, its ring
// and its play thread), or model-driven (the model opens the handle on its
// own event and its thread steps the port buffer by buffer).
// waveoutport.cpp holds construction, formats, Open and Close;
// waveoutport_play.cpp cue, start, stop, the pulls, the play thread and
// positions.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

class MmeModel;
class MultiPortDevice;

// Port flags.
inline constexpr DWORD kPortOpen = 0x001;
inline constexpr DWORD kPortRunning = 0x002;
inline constexpr DWORD kPortCued = 0x004;
inline constexpr DWORD kPortPrefer24 = 0x020;
inline constexpr DWORD kPortOption = 0x040;
inline constexpr DWORD kPortInterpolate = 0x080;
inline constexpr DWORD kPortNotSampleAccurate = 0x100;
inline constexpr DWORD kPortNoPreroll = 0x200;
inline constexpr DWORD kPortFilledAhead = 0x400;
inline constexpr int kPortMaxHeaders = 16;

// The interpolated, monotonic position of an output: the driver's byte
// count unwrapped past 32 bits, moved on by the millisecond clock while the
// driver's count stands still, offset by the bias and held between 0 and the
// bytes written.
struct PositionTracker {
  int64_t lastRaw = -1;
  DWORD lastRawTime = static_cast<DWORD>(-1);
  int64_t lastReported = -1;
  int64_t previousRaw = -1;  // the driver's last 32-bit value
  int64_t unwrapped = 0;
  void Reset() {
    lastRaw = -1;
    lastRawTime = static_cast<DWORD>(-1);
    lastReported = -1;
  }
  void ResetWrap() {
    previousRaw = -1;
    unwrapped = 0;
  }
  // bytes: the driver's 32-bit byte count. Returns the position in bytes.
  int64_t Next(DWORD bytes, bool interpolate, const WAVEFORMATEX& format, LONG bias, int64_t bytesWritten);
};

class KVAPI WaveOutPort final : public PlatComObject<IKvWaveOutput> {
 public:
  // A sub-port of `parent` for channel pair `index`.
  WaveOutPort(MultiPortDevice* parent, UINT deviceId, LONG index);
  // A port a driver model makes over a wave-out device.
  WaveOutPort(MmeModel* model, UINT deviceId);
  ~WaveOutPort() override;

  HRESULT InitPort();
  // A sub-port moved to another device of its parent: it takes the new id
  // and asks its parent for its name again.
  void MoveToDevice(UINT deviceId);
  // A surround device's sub-port plays one speaker pair.
  void SetSpeakers(DWORD pairMask) { modelKind_ = pairMask; }

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE*) override;
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX* format, void** buffers, DWORD bufferFrames, DWORD bufferCount,
                                 int64_t* bufferTime, KVWAVEOUTCALLBACK callback, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(DWORD startMs) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Cue() override;
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPlayTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, void*) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const void*) override;
  DWORD STDMETHODCALLTYPE GetOutputKind() override { return modelKind_; }

  // Asks the client for up to `frames` frames into `destination`; the
  // frames delivered, or the client's failure. -1 when the port cannot play.
  LONG Pull(BYTE* destination, LONG frames, bool first);
  // One buffer of the model's thread: 0 when another buffer is ready now,
  // else 1; *wrote tells whether a buffer went to the device.
  int ModelStep(LONG bufferIndex, bool skip, bool first, bool* wrote = nullptr);
  bool IsRunning() const { return (flags_.load(std::memory_order_relaxed) & kPortRunning) != 0; }
  DWORD Flags() const { return flags_.load(std::memory_order_relaxed); }
  LONG PairIndex() const { return index_; }
  const WAVEFORMATEX& Format() const { return format_; }
  BYTE* Staging() const { return memory_; }
  LONG StagingFrames() const { return totalFrames_; }
  void SetChannelPair(LONG left, LONG right) {
    pair_[0] = left;
    pair_[1] = right;
  }
  const LONG* ChannelPair() const { return pair_; }
  // The parent device clears running and cued under its device lock.
  void ClearPlayBits() { flags_.fetch_and(~(kPortRunning | kPortCued), std::memory_order_relaxed); }

 private:
  bool IsSubPort() const { return parent_ != nullptr; }
  HRESULT QueryFormat(const WAVEFORMATEX* format);
  HRESULT Negotiate(WAVEFORMATEXTENSIBLE* format, bool tryFloatContainer);
  HRESULT OpenSubPort(WAVEFORMATEX* format, KVWAVEOUTCALLBACK callback, DWORD_PTR context);
  HRESULT OpenDevice(WAVEFORMATEX* format, int64_t* bufferTime, KVWAVEOUTCALLBACK callback, DWORD_PTR context);
  MMRESULT OpenHandle();
  // Closes the output; with askClient the client may refuse (E_UNEXPECTED,
  // the output stays open). Clean-up after a failed open and destruction
  // do not ask.
  HRESULT CloseOutput(bool askClient);
  void FreeRing();
  LONG Client(DWORD code, DWORD_PTR a = 0, void* b = nullptr, LONG c = 0, LONG d = 0);
  int64_t PositionCore(bool samples);
  static DWORD WINAPI ThreadProc(LPVOID self);
  void PlayThreadLoop();
  void Refill();
  // Writes the buffers a cue without pre-roll filled and kept back, in ring
  // order; true when one was written.
  bool WriteFilledAhead();
  // The lock of whichever thread refills the ring: the port's own or its
  // model's.
  LPCRITICAL_SECTION PlayLock();
  bool WriteHeader(WAVEHDR& header, LONG frames);

  DWORD tag_ = 1;
  int priority_ = 15;
  LONG configuredFrames_ = -1;
  CRITICAL_SECTION positionLock_;
  CRITICAL_SECTION deviceLock_;
  bool locksMade_ = false;
  HWAVEOUT handle_ = nullptr;
  bool ownsHandle_ = false;
  UINT deviceId_;
  DWORD modelKind_ = 0;
  MmeModel* model_ = nullptr;
  MultiPortDevice* parent_ = nullptr;
  LONG index_ = -1;
  WCHAR name_[260] = {};
  std::atomic<DWORD> flags_{0};
  std::atomic<DWORD> state_{0};
  KVWAVEOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE wakeEvent_ = nullptr;
  std::atomic<DWORD> waitTimeout_{INFINITE};
  std::atomic<bool> threadRun_{false};
  WAVEFORMATEX format_{};
  WAVEHDR headers_[kPortMaxHeaders] = {};
  DWORD ringBytes_ = 0;
  LONG totalFrames_ = 0;
  LONG framesPerBuffer_ = 0;
  LONG bufferCount_ = 0;
  BYTE* memory_ = nullptr;
  LONG current_ = 0;
  LONG pair_[2] = {0, 1};
  LONG bias_ = 0;
  PositionTracker position_;
  std::atomic<int64_t> bytesWritten_{0};
};

}  // namespace kvdevices

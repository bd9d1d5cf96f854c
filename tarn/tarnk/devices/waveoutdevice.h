// A wave output over one whole wave-out device (or the wave mapper) with its
// own ring and play thread, which measures how fast the device really plays
// (against a reference clock, or against another output chosen as master)
// and stretches every buffer it writes by the measured ratio, so that outputs
// and clocks stay aligned over long plays. Made with `null` set it plays
// nothing: it discards the buffers and paces itself by the millisecond clock,
// so playback works on a system without any wave-out device.
// waveoutdevice.cpp holds construction, sinks, properties, Open and Close;
// waveoutdevice_play.cpp cue, start, stop, writes, the play thread, the
// drift estimates and positions.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/iclock.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/devices/waveoutport.h"
#include "tarnk/dsp/resampling/resample.h"
#include "tarnk/kvapi.h"

// What an output tells the objects advised of it: each call receives the
// output, what there is to say (zeros otherwise) and the sink's cookie.
inline constexpr IID IID_IKvWaveOutputSink = {0x6E0C1B52, 0x3D1A, 0x4F0B, {0x9A, 0x61, 0x27, 0xC4, 0x0E, 0x85, 0xB3, 0x1D}};
struct IKvWaveOutputSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnOpened(IKvWaveOutput*, DWORD, DWORD, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnClosing(IKvWaveOutput*, DWORD, DWORD, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStarted(IKvWaveOutput*, DWORD, DWORD, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnCued(IKvWaveOutput*, DWORD, DWORD, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStopped(IKvWaveOutput*, DWORD, DWORD, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPropertyChanged(IKvWaveOutput*, DWORD id, DWORD value, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnTick(IKvWaveOutput*, DWORD state, DWORD, DWORD cookie) = 0;

 protected:
  virtual ~IKvWaveOutputSink() = default;
};
PLAT_INTERFACE(IKvWaveOutputSink, IID_IKvWaveOutputSink, IUnknown);

namespace kvdevices {

// Device flags.
inline constexpr DWORD kDeviceOpen = 0x01;
inline constexpr DWORD kDeviceRunning = 0x02;
inline constexpr DWORD kDeviceCued = 0x04;
inline constexpr DWORD kDeviceDataRanOut = 0x80;

// The ring an output sizes from a buffer time: `room` frames of memory per
// buffer, so that a buffer stretched by the smallest allowed ratio still
// fits, and `target` frames asked of the client per refill.
struct OutputRing {
  int64_t framesToPlay = 0;
  LONG count = 0;
  int64_t framesPerBuffer = 0;
  int64_t room = 0;
  int64_t target = 0;
  DWORD smallestWrite = 0;
};
KVAPI OutputRing SizeOutputRing(int64_t framesToPlay, LONG requestedCount, DWORD bufferFrames, double smallestRatio);

// The reference estimate: how many device frames one rendered frame must
// become for the device to keep pace with a reference clock, smoothed more
// heavily the longer the play has run.
struct DriftEstimator {
  double ratio = 1.0;
  double largestDrift = 0.25;
  DWORD startTime = 0;
  LONG timeOffset = 0;
  int64_t anchorFrames = 0;
  void Restart(DWORD start) {
    startTime = start;
    timeOffset = 0;
    anchorFrames = 0;
  }
  // `now`: the reference clock's time (ms); `position`: frames played.
  KVAPI void Update(DWORD now, int64_t position, DWORD rate);
};

class KVAPI WaveOutDevice final : public PlatComObject<IKvWaveOutput> {
 public:
  WaveOutDevice(UINT deviceId, bool null);
  ~WaveOutDevice() override;
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE ReservedN(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ReservedO(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE NegotiateOutputFormat(WAVEFORMATEXTENSIBLE*) override;
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX* format, void** buffers, DWORD bufferFrames, DWORD bufferCount,
                                 int64_t* bufferTime, KVWAVEOUTCALLBACK callback, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(DWORD startMs) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Cue() override;
  HRESULT STDMETHODCALLTYPE WriteBuffer(void* data, DWORD frames) override;
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPlayTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t*) override;
  HRESULT STDMETHODCALLTYPE SetRate(double) override;
  HRESULT STDMETHODCALLTYPE GetMeasuredRate(double* rate, int64_t* position) override;
  HRESULT STDMETHODCALLTYPE SetPlayLength(int64_t) override;
  HRESULT STDMETHODCALLTYPE GetPlayLength(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, void*) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const void*) override;
  HRESULT STDMETHODCALLTYPE SetMaster(IKvWaveOutput*) override;
  HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown*) override;
  DWORD STDMETHODCALLTYPE GetOutputKind() override { return 0; }

  // The correction applied when writing: the device plays 2 - ratio frames
  // per rendered frame.
  double RateRatio() const { return ratio_.load(std::memory_order_relaxed); }
  bool IsNull() const { return null_; }

 private:
  struct SinkNode {
    PlatComPtr<IKvWaveOutputSink> sink;
    DWORD cookie;
  };
  struct ClockNode {
    double ratio = 1.0;
    int64_t position = 0;
    int64_t lastPosition = 0;
    DWORD rate = 0;
    IKvWaveOutput* master = nullptr;
    IKvClock* clock = nullptr;
  };
  enum class Tell { Opened, Closing, Started, Cued, Stopped, Property, Tick };

  void TellSinks(Tell what, DWORD a = 0, DWORD b = 0);
  LONG Client(DWORD code, DWORD_PTR a = 0, void* b = nullptr, LONG c = 0, LONG d = 0);
  HRESULT Negotiate(WAVEFORMATEXTENSIBLE* format);
  HRESULT AllocateRing(void** buffers, DWORD bufferFrames, DWORD bufferCount, int64_t* bufferTime);
  void FreeRing();
  // Undoes an open up to where it got.
  void Teardown();
  DWORD Nominal() const { return format_.nSamplesPerSec; }
  DWORD ClockMs();
  void RatioFromMeasurement();
  double Clamp(double r) const;
  void ReclaimDone();
  bool HeaderFree(LONG index) const;
  bool EveryBufferHeld() const;
  LONG Render(LONG index, LONG held, LONG want, LONG room);
  void EndPreroll();
  DWORD BufferMs() const;
  int64_t PositionCore();
  static DWORD WINAPI ThreadProc(LPVOID self);
  void ThreadLoop();
  void PrerollPass();
  void RunningPass();
  void MasterEstimate();
  void RekeyClockNode();

  const bool null_;
  UINT deviceId_;
  CRITICAL_SECTION lock_;
  CRITICAL_SECTION positionLock_;
  CRITICAL_SECTION sinkLock_;
  bool locksMade_ = false;
  std::atomic<DWORD> flags_{0};
  std::atomic<bool> endOfData_{false};
  KVWAVEOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  LONG bias_ = 0;
  WAVEFORMATEX format_{};
  HANDLE thread_ = nullptr;
  std::atomic<bool> threadRun_{false};
  LONG requestedCount_ = 4;
  DWORD bytesPerBuffer_ = 0;
  LONG current_ = 0;
  LONG count_ = 0;
  LONG queued_ = 0;
  int64_t framesToPlay_ = 0;
  int64_t delivered_ = 0;
  bool timeMode_ = false;
  int64_t target_ = 0;
  int64_t framesWritten_ = 0;
  DWORD smallestWrite_ = 256;
  DWORD granularity_ = 1;
  double measuredRate_ = 0;
  double referenceMeasuredRate_ = 0;
  WCHAR name_[260] = {};
  DWORD formats_ = 0;
  WORD channels_ = 0;
  DWORD support_ = 0;
  bool interpolate_ = false;
  bool interpolateDefault_ = false;
  PositionTracker position_;
  std::atomic<int64_t> bytesWritten_{0};
  std::atomic<DWORD> startTime_{0};
  std::atomic<DWORD> startMs_{0};
  DriftEstimator drift_;
  DWORD measureBaseTime_ = 0;
  int64_t measureBaseFrames_ = -1;
  int64_t frameCounter_ = 0;
  ClockNode node_;
  std::atomic<double> ratio_{1.0};
  double referenceRatio_ = 1.0;
  double smallestRatio_ = 0.1;
  std::vector<SinkNode> sinks_;
  PlatComPtr<IKvWaveOutput> masterOutput_;
  PlatComPtr<IKvWaveInput> masterInput_;
  bool selfMaster_ = false;
  bool noResampling_ = false;
  PlatComPtr<IKvClock> referenceClock_;
  HKVRESAMPLE resampler_ = nullptr;
  HWAVEOUT handle_ = nullptr;
  bool prefer24_ = false;
  bool option_ = false;
  HANDLE wakeEvent_ = nullptr;
  std::atomic<DWORD> waitTimeout_{INFINITE};
  HANDLE prerollEvent_ = nullptr;
  std::atomic<DWORD> state_{0};
  std::vector<WAVEHDR> headers_;
  std::vector<BYTE*> memory_;
  std::vector<BYTE> scratch_;
  // Buffers a cue without pre-roll filled and kept back for Start to write.
  std::vector<BYTE> kept_;
  DWORD roomFrames_ = 0;
  WORD manufacturer_ = 0, product_ = 0;
  DWORD versionMajor_ = 0, versionMinor_ = 0;
  bool noPreroll_ = false;
};

}  // namespace kvdevices

// A recording input of the wave driver models: its wave-in device's ring of
// buffers is handed over by the model's thread (ModelDeliver), converted into
// the client's format, kept in a staging ring and passed to the client by a
// record thread of the port's own, so a slow client never holds the device.
// The port also keeps per-block peaks for the input meter.
#pragma once

#include <atomic>

#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/peaks/findpeaks.h"

namespace kvdevices {

class MmeModel;
class MultiPortDevice;

// The client callback: (port, code, context, 0, data, frames).
typedef LONG (*KVWAVEINCALLBACK)(IKvWaveInput* port, DWORD code, DWORD_PTR context, DWORD zero, const void* data,
                                 LONG frames);
inline constexpr DWORD kWaveInOpened = 0;
inline constexpr DWORD kWaveInClosed = 1;
inline constexpr DWORD kWaveInData = 960;
inline constexpr DWORD kWaveInStateOpened = 958;
inline constexpr DWORD kWaveInStateRunning = 960;
inline constexpr int kWaveInMaxHeaders = 16;
inline constexpr int kWaveInPeakNodes = 100;
// What a clipped channel reports, just above full scale.
inline constexpr DWORD kWaveInClipBits = 0x3F800054;

// The wave-in ring a model's settings ask for: the buffer count ("Audio
// buffers", 2..16; 4 without a model) and the frames of each (the "Buffer
// size" setting, or the buffer time split over the count).
void WaveInRingSize(const MmeModel* model, int64_t bufferTime, DWORD rate, LONG* count, LONG* framesPerBuffer);
// Lays `count` headers over `memory`, `bytes` each, and prepares them.
void PrepareWaveInRing(HWAVEIN handle, WAVEHDR* headers, LONG count, BYTE* memory, DWORD bytes);

class KVAPI WaveInPort final : public PlatComObject<IKvWaveInput> {
 public:
  WaveInPort(MmeModel* model, UINT deviceId);
  // One stereo pair of a multi-port device's wave-in device: no handle and
  // no thread of its own; the device's record thread hands it its pair.
  WaveInPort(MultiPortDevice* parent, UINT deviceId, LONG pairIndex);
  ~WaveInPort() override;
  HRESULT InitPort();
  // A name other than the device's own.
  void SetPortName(LPCWSTR name);

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override;
  HRESULT STDMETHODCALLTYPE GetTag(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE GetPeaks(float* out) override;
  HRESULT STDMETHODCALLTYPE NegotiateInputFormat(WAVEFORMATEXTENSIBLE* format) override;
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX* format, int64_t bufferTime, void* callback,
                                 DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE StopRecording() override;
  HRESULT STDMETHODCALLTYPE AddBuffer(void* data, DWORD frames) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, void* value) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) override;

  // The model's thread: hands over buffer `index` (-1: the current one).
  // 0 when the next buffer is ready already, 1 otherwise.
  LONG ModelDeliver(LONG index, BOOL skip);
  // The multi-port device's record thread: this pair's frames of one device
  // buffer, in the pair's device layout; converted, metered and handed to
  // the client at once.
  void SubPortDeliver(const BYTE* pair, LONG frames);
  bool IsRecording() const { return (flags_.load(std::memory_order_acquire) & 0x02u) != 0; }
  LONG PairIndex() const { return pairIndex_; }
  // Signalled by the device at each recorded buffer.
  HANDLE BufferEvent() const { return deviceEvent_; }
  DWORD State() const { return state_.load(std::memory_order_acquire); }
  const WAVEFORMATEX& ClientFormat() const { return clientFormat_; }
  const WAVEFORMATEX& DeviceFormat() const { return deviceFormat_.Format; }
  LONG FramesPerBuffer() const { return framesPerBuffer_; }
  LONG BufferCount() const { return bufferCount_; }

 private:
  static DWORD WINAPI RecordThreadProc(LPVOID self);
  void RecordLoop();
  void StageChunk(const BYTE* source, LONG frames);
  // Device-format frames into client-format frames.
  void Convert(BYTE* out, const BYTE* in, LONG frames);
  // The device's frame position before bias; false when it cannot be read.
  bool ReadRawFrames(int64_t* frames);
  // The sub-port's share of Open and Close: the parent's shared device and
  // the staging buffer it allocates.
  HRESULT OpenSubPort(int64_t bufferTime);
  HRESULT OpenModelPort(int64_t bufferTime);
  void CloseSubPort();
  void RecordPeaks(const BYTE* data, LONG frames);
  bool HeaderDone(LONG index) const;
  void ResetPeakPool();
  LONG Client(DWORD code, const void* data = nullptr, LONG frames = 0);
  bool IsOpen() const { return (flags_.load(std::memory_order_acquire) & 1u) != 0; }

  UINT deviceId_;
  MmeModel* model_ = nullptr;
  MultiPortDevice* parent_ = nullptr;
  LONG pairIndex_ = -1;
  DWORD tag_ = 1;
  CRITICAL_SECTION positionLock_;
  CRITICAL_SECTION bufferLock_;
  HWAVEIN handle_ = nullptr;
  KVWAVEINCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  std::atomic<DWORD> flags_{0};  // 0x01 open, 0x02 recording, 0x04 stopping
  WAVEFORMATEXTENSIBLE deviceFormat_{};
  WAVEFORMATEX clientFormat_{};
  KVCOPYFUNC copy_ = nullptr;
  BYTE* conversion_ = nullptr;
  DWORD bytesPerBuffer_ = 0;
  LONG current_ = 0;
  LONG bufferCount_ = 0;
  std::atomic<LONG> queued_{0};
  HANDLE deviceEvent_ = nullptr;
  int64_t bufferTime_ = 0;
  LONG framesPerBuffer_ = 0;
  WCHAR name_[260] = {};
  DWORD startTime_ = 0;
  DWORD prefer24_ = 0;
  DWORD option_ = 0;
  std::atomic<DWORD> state_{0};
  WAVEHDR headers_[kWaveInMaxHeaders] = {};
  BYTE* ringMemory_ = nullptr;  // the wave-in buffers
  // Staging ring in the client's format. The pending count is changed by the
  // model's thread and the record thread, so it is atomic.
  BYTE* staging_ = nullptr;
  LONG stagingFrames_ = 0;
  std::atomic<LONG> pending_{0};
  std::atomic<LONG> writeIndex_{0};
  std::atomic<LONG> readIndex_{0};
  HANDLE wakeEvent_ = nullptr;
  HANDLE thread_ = nullptr;
  // Peak pool: written by the model's thread, read by the meter.
  struct PeakNode {
    tKVCHANNELPEAK channel[2];
    int64_t position;
  };
  CRITICAL_SECTION peakLock_;
  PeakNode peaks_[kWaveInPeakNodes] = {};
  int peakWrite_ = 0;
  int peakRead_ = 0;
  int peakCount_ = 0;
  int peakPending_ = 0;
  bool havePool_ = false;
  float lastPeaks_[2] = {0, 0};
  DWORD interpolate_ = 0;
  LONG bias_ = 0;
  int64_t lastPosition_ = 0;
};

}  // namespace kvdevices

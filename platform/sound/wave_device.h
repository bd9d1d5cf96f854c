// One open wave device, output or input: its header queue and the thread
// that feeds the device (or drains it) and hands headers back done.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound/backend.h"

class PlatWaveDevice {
 public:
  ~PlatWaveDevice();
  // The open calls' common part; `*handle` receives the device's handle.
  static MMRESULT Open(bool input, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags, void** handle);
  // What the caps calls report of a device id, WAVE_MAPPER or an open
  // device's handle.
  static MMRESULT Describe(bool input, UINT_PTR deviceId, PlatWaveDeviceInfo* info);
  // The device behind a handle of the given direction, or null.
  static std::shared_ptr<PlatWaveDevice> FromHandle(void* handle, bool input);

  MMRESULT Close();
  MMRESULT Prepare(LPWAVEHDR header, UINT size);
  MMRESULT Unprepare(LPWAVEHDR header, UINT size);
  // waveOutWrite and waveInAddBuffer.
  MMRESULT Queue(LPWAVEHDR header, UINT size);
  // Pause and restart (output), stop and start (input).
  MMRESULT SetRunning(bool running);
  MMRESULT Reset();
  MMRESULT Position(LPMMTIME time, UINT size);
  UINT DeviceId() const { return deviceId_; }

 private:
  PlatWaveDevice(bool input, UINT deviceId, const PlatPcmFormat& format, DWORD_PTR callback, DWORD_PTR instance,
                 DWORD flags, const PlatWaveDeviceInfo& info, std::unique_ptr<PlatPcmStream> stream,
                 std::shared_ptr<PlatSoundBackend> backend);
  void Run();
  void Notify(UINT msg, DWORD_PTR param1);
  // With the lock held: stops a transfer in progress and waits until the
  // thread is out of the device.
  void StopTransfer(std::unique_lock<std::mutex>& lock);
  // Marks a header done and unlinks it; the caller notifies.
  void Finish(WAVEHDR* header, DWORD bytes);

  const bool input_;
  const UINT deviceId_;
  const PlatPcmFormat format_;
  const DWORD_PTR callback_;
  const DWORD_PTR instance_;
  const DWORD flags_;
  const UINT positionUnits_;
  std::shared_ptr<PlatSoundBackend> backend_;
  std::unique_ptr<PlatPcmStream> stream_;

  std::mutex lock_;
  std::condition_variable wake_;
  WAVEHDR* head_ = nullptr;  // queued headers, linked through lpNext
  WAVEHDR* tail_ = nullptr;
  DWORD offset_ = 0;          // bytes of the head header already through
  bool running_;
  bool closing_ = false;
  bool holding_ = false;     // a reset or stop keeps the thread out of the device
  bool inTransfer_ = false;
  bool ended_ = false;       // an input with nothing more to give
  std::thread thread_;
};

// A recording input: one input device of the mixer's driver, whose blocks
// it lines up with playback (skipping what arrives early, padding what
// arrives late, dropping the output latency) before handing them to the
// program through the mixer's recording relay, at positions wrapped in the
// transport loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// Record input state bits.
inline constexpr DWORD kRecEnabled = 0x001;
inline constexpr DWORD kRecConnected = 0x002;
inline constexpr DWORD kRecDeviceOpen = 0x004;
inline constexpr DWORD kRecCued = 0x008;
inline constexpr DWORD kRecRunning = 0x010;
inline constexpr DWORD kRecInPlay = 0x040;
inline constexpr DWORD kRecRecording = 0x100;
inline constexpr DWORD kRecArmed = 0x200;

// Messages of the client callback.
inline constexpr DWORD kRecMsgPlayEnded = 44;
inline constexpr DWORD kRecMsgStopped = 45;
inline constexpr DWORD kRecMsgInPlay = 46;
inline constexpr DWORD kRecMsgStarting = 50;
inline constexpr DWORD kRecMsgStarted = 51;
inline constexpr DWORD kRecMsgData = 55;

class CKvRecordInput;

// The client callback: (input, message, context, a3..a8).
typedef LONG (*KvRecordClientCallback)(CKvRecordInput* input, DWORD message, void* context, DWORD_PTR a3,
                                       DWORD_PTR a4, DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8);

// What a recording input needs of its mixer for the alignment.
struct KvRecordHost {
  virtual HRESULT Latency(int64_t* time, DWORD* buffers) = 0;
  // The output driver's own offset between input and output (>= 0), or
  // negative when it has none.
  virtual LONG ClockOffset() = 0;
  // The output device's position in bytes and its frame size.
  virtual int64_t OutputPositionBytes() = 0;
  virtual DWORD OutputBlockAlign() = 0;
  virtual bool HasAudioDevice() = 0;
  // The lock the blocks are delivered under (none when null).
  virtual LPCRITICAL_SECTION MixerLock() { return nullptr; }

 protected:
  ~KvRecordHost() = default;
};

class KVAPI CKvRecordInput final : public PlatComObject<IUnknown> {
 public:
  CKvRecordInput(KvRecordHost* host, IKvWaveInput* device);
  ~CKvRecordInput() override;

  HRESULT GetFormat(WAVEFORMATEX* out) const;
  HRESULT SetFormat(const WAVEFORMATEX* format);
  LONG GetDeviceId() const { return deviceId_; }
  void SetDeviceId(LONG id) { deviceId_ = id; }
  HRESULT EnableRecord(BOOL on);
  HRESULT SetMonitorFormat(const WAVEFORMATEX* format, KvRecordClientCallback callback, void* context);
  HRESULT ClearMonitorFormat();
  HRESULT BeginPlay();
  HRESULT EndPlay();
  // The input device along the play road: open with the mixer's buffer
  // time, cue, start, stop, close.
  HRESULT PrepareStep();
  HRESULT CueStep();
  HRESULT StartStep();
  HRESULT StopStep();
  HRESULT UnprepareStep();
  // The input device's callback: (device, code, this input, 0, data, frames).
  static LONG OnInputDeviceEvent(IKvWaveInput* device, DWORD code, DWORD_PTR input, DWORD zero, const void* data,
                                 LONG frames);
  HRESULT Arm();
  HRESULT Disarm();
  HRESULT CueRecord(int64_t time);
  HRESULT StartRecord(int64_t time);
  HRESULT StopRecord();
  HRESULT SetRecordLoop(const _tag_looppoint* loop);
  HRESULT SetInputLatency(int64_t frames);
  // Property 144 (0: add property 145's offset) and 145 (an offset time).
  void SetOffsetProperties(DWORD use144, int64_t time145) {
    property144_ = use144;
    property145_ = time145;
  }
  HRESULT GetRecordPositionFrames(int64_t* out);
  HRESULT GetRecordPositionTime(int64_t* out);
  DWORD State() const { return state_.load(std::memory_order_acquire); }
  int64_t RecordPosition() const { return recordPosition_; }

  // The input device's block, on its record thread under the mixer lock.
  LONG DeliverRecordedBlock(const BYTE* data, int64_t frames);

 private:
  int64_t FramesOf(int64_t time) const;
  int64_t ComputeAlignmentSkip(int64_t frames);
  LONG Tell(DWORD message, DWORD_PTR a3 = 0, DWORD_PTR a4 = 0, DWORD_PTR a5 = 0, DWORD_PTR a6 = 0, DWORD_PTR a7 = 0,
            DWORD_PTR a8 = 0);

  KvRecordHost* host_;
  IKvWaveInput* device_;
  std::atomic<DWORD> state_{0};
  LONG deviceId_ = -1;
  WAVEFORMATEX format_{};
  WAVEFORMATEX clientFormat_{};
  KvRecordClientCallback callback_ = nullptr;
  void* context_ = nullptr;
  int64_t deviceAnchor_ = 0;  // S
  int64_t recordAnchor_ = 0;  // R
  // Nothing sets an end: unbounded, so that positions move past the anchor.
  int64_t endFrames_ = INT64_MAX;
  int64_t recordPosition_ = 0;
  int64_t latency_ = 0;  // P
  int64_t latencyLeft_ = 0;  // D
  DWORD property144_ = 1;
  int64_t property145_ = 0;
  bool alignmentComputed_ = false;
  bool alignmentDone_ = false;
  int64_t offsetFrames_ = 0;
  int64_t remainingSkip_ = 0;
  _tag_looppoint loop_{};
};

// The mixer's recording relay: every message but 54 goes to the program's
// record-data callback with the input's device id and a copy of its format.
typedef LONG (*KvRecordDataCallback)(void* mixer, DWORD message, void* context, const WAVEFORMATEX* format,
                                     DWORD_PTR a3, LONG deviceId, DWORD_PTR a4, DWORD_PTR a5, DWORD_PTR a6,
                                     DWORD_PTR a7);
struct KvRecordRelay {
  void* mixer = nullptr;
  KvRecordDataCallback recordData = nullptr;
  void* context = nullptr;
};
KVAPI LONG KvRecordRelayCallback(CKvRecordInput* input, DWORD message, void* relay, DWORD_PTR a3, DWORD_PTR a4,
                                 DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8);

}  // namespace kvengine

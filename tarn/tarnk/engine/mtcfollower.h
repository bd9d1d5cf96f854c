// Following incoming MIDI time code: quarter frames are assembled into a
// time code, the signal locks after enough good sequences, the transport is
// prepared and cued a pre-roll ahead and started when the time code reaches
// the cue point; a drop-out stops it and the follower waits for lock again.
// One follower per transport; it reaches the transport through a sync sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/devices/clocks.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/extsync.h"
#include "tarnk/engine/mtcparser.h"
#include "tarnk/engine/syncsink.h"

struct IKVMixer;
struct IKVTransport;

namespace kvengine {

class Transport;

// The MIDI port a settings record names: the one it holds (referenced), or
// the one of its name found through the MIDI driver manager; null when none.
// The name comes from the program and is read only up to its buffer's end.
template <class Port, size_t N>
Port* SettingsPort(Port* given, const WCHAR (&name)[N], IKvMIDIDriverManager* manager,
                   HRESULT (STDMETHODCALLTYPE IKvMIDIDriverManager::*find)(LPCWSTR, Port**)) {
  if (given) {
    given->AddRef();
    return given;
  }
  if (!name[0] || !manager) return nullptr;
  WCHAR bounded[N];
  std::memcpy(bounded, name, sizeof bounded);
  bounded[N - 1] = 0;
  Port* found = nullptr;
  (manager->*find)(bounded, &found);
  return found;
}

// Follower flags.
inline constexpr DWORD kMtcEnabled = 0x1;
inline constexpr DWORD kMtcListening = 0x2;
inline constexpr DWORD kMtcLocked = 0x4;
inline constexpr DWORD kMtcWrongKind = 0x8;
inline constexpr DWORD kMtcLostOnce = 0x10;
inline constexpr DWORD kMtcPrepared = 0x20;
inline constexpr DWORD kMtcCued = 0x40;
inline constexpr DWORD kMtcChasing = 0x80;
inline constexpr DWORD kMtcStopListening = 0x100;
inline constexpr DWORD kMtcClosing = 0x200;
inline constexpr DWORD kMtcLost = 0x400;
inline constexpr DWORD kMtcInSync = 0x800;
inline constexpr DWORD kMtcInSyncCopy = 0x1000;
inline constexpr DWORD kMtcFreeWheel = 0x2000;
inline constexpr DWORD kMtcPositionA = 0x4000;
inline constexpr DWORD kMtcPositionB = 0x8000;
inline constexpr DWORD kMtcListenSetting = 0x10000;
inline constexpr DWORD kMtcReportOnly = 0x20000;
inline constexpr DWORD kMtcCueAhead = 0x40000;

class KVAPI MtcFollower {
 public:
  explicit MtcFollower(Transport* transport);
  ~MtcFollower();
  bool Valid() const { return clock_ && input_; }

  IKvClock* Clock() const { return clock_; }
  // The sync input (referenced) once a port id is set, else KVS_NOTCONFIGURED.
  HRESULT GetSyncInput(IKvSyncInput** out);
  // Starts or stops the worker and listening (the sync input's Enable).
  HRESULT Enable(bool on);
  void SetSink(IKvSyncSink* sink);

  // Takes the settings over (listening stops); the transport then enables
  // following when the record asks to listen.
  HRESULT ApplySettings(const KVEXTSYNCSETTINGS* record);
  bool WantsToListen() const { return portId_ != GUID{} && (flags_.load() & kMtcListenSetting); }
  void ClearListenSetting() { flags_.fetch_and(~kMtcListenSetting); }
  void ReadSettings(KVEXTSYNCSETTINGS* record, GUID* id);
  // Metric 16: the port given by interface or found by name.
  HRESULT ApplyMetric(const KVEXTSYNCSETTINGS* record, IKvMIDIDriverManager* manager);
  void ReadMetric(KVEXTSYNCSETTINGS* record);
  HRESULT ResumeListen();
  void SetOffset(int64_t offset);
  int64_t Offset() const { return offset_; }
  DWORD Kind() const { return kind_; }
  const GUID& PortId() const { return portId_; }

  // The events of a MIDI input port's buffer (a KvMidiInBuffer): S_OK when
  // `port` is the one followed, else S_FALSE.
  HRESULT Feed(const GUID* port, const void* events);
  // One short message with its time (ms); `stamped` when it carried one.
  void Parse(DWORD message, DWORD timeMs, bool stamped);

  DWORD Flags() const { return flags_.load(); }
  bool Locked() const {
    const DWORD f = flags_.load();
    return (f & (kMtcEnabled | kMtcListening | kMtcLocked)) == (kMtcEnabled | kMtcListening | kMtcLocked);
  }
  // The time code as time while locked, else 0.
  int64_t ClockTime();
  // The project position the incoming time code names.
  int64_t ReceivedTime() const { return received_.load(); }

 private:
  static DWORD WINAPI WorkerEntry(void* self);
  void WorkerLoop();
  HRESULT StartWorker();
  void StopWorker();
  void StartListening();
  void StopListening();
  void TimingUpdate(bool stamped);
  HRESULT CueStep();
  HRESULT CueAtCuePoint(IKvSyncSink* sink);
  int64_t Grid(int64_t t) const;
  IKvSyncSink* Sink();  // referenced, or null
  void Wake();

  Transport* transport_;
  std::atomic<DWORD> flags_{0};
  DWORD kind_ = KVSMPTE_30;
  DWORD threshold_ = 0;
  DWORD thresholdCopy_ = 0;
  DWORD goodSequences_ = 0;
  HANDLE event_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::atomic<DWORD> timeoutMs_{INFINITE};
  IKvRunningClock* clock_ = nullptr;
  IKvSyncInput* input_ = nullptr;
  IKvSyncSink* sink_ = nullptr;
  IKvMIDIInput* port_ = nullptr;
  IKVMixer* mixer_ = nullptr;
  GUID portId_{};
  MtcQuarterFrames parser_;
  _smpteval lastComplete_{};
  _smpteval running_{};
  int64_t runningTime_ = 0;
  int64_t quarterFrame_ = 0;
  std::atomic<int64_t> received_{0};
  std::atomic<bool> sequenceDone_{false};  // a good sequence since the last cue step
  int64_t previousReceived_ = 0;
  int64_t offset_ = 0;
  _smpteval offsetCode_{};
  int64_t preRoll_ = 20000000;
  int64_t cuePoint_ = 0;
  DWORD lookAhead_ = 0;
  std::atomic<DWORD> lastData_{0};
  int64_t freeWheel_ = 10000000;
  int64_t dropOut_ = 2000000;
  DWORD sampleRate_ = 0;
  CRITICAL_SECTION lock_;  // the parse state and the sink pointer
};

}  // namespace kvengine

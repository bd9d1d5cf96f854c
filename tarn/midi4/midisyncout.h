// The MIDI engine's sync output: MIDI time code on one engine output and
// MIDI clock with song position pointers and start/stop/continue on
// another, driven from the transport. Both run on periodic timers and keep
// their position between ticks from the millisecond clock, re-based when
// the transport starts, locates or loops.
//
// midisyncout.cpp holds the sub-object and the time code generator (over
// the kernel's time code output handle), midiclock.cpp the clock generator.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "playback/syncctl.h"
#include "prefs/prefids.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/mtcout.h"

class CKvMidiEngine;
class CKvMidiSyncOut;
struct IKvSynthPort;

inline constexpr int64_t kSyncDay = 864000000000LL;        // 24 hours, 100 ns
inline constexpr DWORD kSyncLargestGapMs = 60000;          // a larger clock step does not count
inline constexpr int64_t kSyncLargestGap = 600000000LL;    // the same in 100 ns
inline constexpr DWORD kSyncTimerResolutionMs = 2;
inline constexpr DWORD kMtcTimerPeriodMs = 4;
inline constexpr DWORD kClockTimerPeriodMs = 2;
inline constexpr LONGLONG kTicksPerClock = 1024;  // 24 clocks per quarter of 24,576 ticks

// Both generators' output change: `next` is referenced and stored under
// `lock` (the send path's), the one it replaces released after.
void SyncOut_SwapOutput(CRITICAL_SECTION* lock, PlatComPtr<IKvSynthPort>* slot, IKvSynthPort* next);

// MIDI time code: the kernel's time code output handle counts the quarter
// frames; this generator configures it, sends through the engine output
// and follows the transport's loop.
class CKvMtcGenerator {
 public:
  explicit CKvMtcGenerator(CKvMidiSyncOut* owner);
  ~CKvMtcGenerator();
  CKvMtcGenerator(const CKvMtcGenerator&) = delete;
  CKvMtcGenerator& operator=(const CKvMtcGenerator&) = delete;

  bool Ready() const { return handle_ != nullptr; }
  void Refresh(IKvSynthPort* output);  // preferences and the output (referenced by the call's owner)
  bool HasOutput() const { return output_ != nullptr; }
  bool Enabled() const { return enabled_; }
  bool Running() const { return running_; }
  HRESULT Enable(BOOL on, LONGLONG position);
  HRESULT Start(LONGLONG position);
  HRESULT Stop();
  HRESULT Locate(LONGLONG position);
  HRESULT SetOffset(LONGLONG offset);
  HRESULT Resync(LONGLONG position);
  // The time code being sent (effective kind) as time.
  LONGLONG TimeCodeTime() const;
  void ReadTimeCode(_smpteval* out) const;
  LONGLONG Offset() const { return offset_; }
  DWORD Status() const { return status_; }

 private:
  static void SendShortThunk(void* self, DWORD message);
  static void SendLongThunk(void* self, const BYTE* data, DWORD length);
  static void AfterTickThunk(void* self);
  DWORD EffectiveKind() const { return kind_ == KVSMPTE_30NONDROP2997 ? KVSMPTE_30 : kind_; }
  void LoadTimeCode(LONGLONG time);
  void Rebase(LONGLONG time);
  void FullFrame();
  void FollowLoop();

  CKvMidiSyncOut* owner_;
  PlatComPtr<IKvSynthPort> output_;
  DWORD kind_ = KVSMPTE_30;
  DWORD status_ = 0;
  BOOL sendFullFrames_ = FALSE;
  BOOL alwaysOpen_ = FALSE;
  bool enabled_ = false;
  LONGLONG start_ = 0;
  LONGLONG offset_ = 0;  // the negated preference offset; position + offset is what the code shows
  LONGLONG largestPosition_ = 0;
  std::atomic<bool> running_{false};
  HKVSYNCOUT handle_ = nullptr;
  CRITICAL_SECTION sendLock_;
};

// MIDI clock: 24 timing clocks per quarter at the tempo map's tempo, with
// song position pointers and the start, continue and stop messages.
class CKvMidiClockGenerator {
 public:
  explicit CKvMidiClockGenerator(CKvMidiSyncOut* owner);
  ~CKvMidiClockGenerator();
  CKvMidiClockGenerator(const CKvMidiClockGenerator&) = delete;
  CKvMidiClockGenerator& operator=(const CKvMidiClockGenerator&) = delete;

  void Refresh(IKvSynthPort* output);
  bool HasOutput() const { return output_ != nullptr; }
  bool Enabled() const { return enabled_; }
  bool Started() const { return started_; }
  HRESULT Enable(BOOL on, LONGLONG position);
  HRESULT Start(LONGLONG position);
  HRESULT Stop();
  HRESULT Locate(LONGLONG position);
  HRESULT SetOffset(LONGLONG offset);
  LONGLONG Position() const { return position_; }
  LONGLONG Interval() const { return interval_; }
  void RequestRefresh() { refreshRequest_ = 1; }

  // The song position pointer message for a position (100 ns).
  static DWORD SongPositionMessage(LONGLONG position);
  // The clock interval (100 ns per clock) at a tick position of the project.
  static LONGLONG IntervalAt(LONGLONG ticks);

 private:
  static void CALLBACK TimerEntry(UINT, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);
  void Tick();
  void FollowLoop();
  void Send(DWORD message);
  void SendSongPosition(LONGLONG position);
  void SendStartMessage();
  HRESULT StartTimer();
  void StopTimer();
  void Rebase(LONGLONG position);
  LONGLONG Extrapolate();

  CKvMidiSyncOut* owner_;
  PlatComPtr<IKvSynthPort> output_;
  BYTE startMessage_ = 0xFB;
  LONG startSpp_ = 0;
  BOOL sendSpp_ = FALSE;
  std::atomic<LONG> refreshRequest_{0};
  bool enabled_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  LONGLONG lastPosition_ = 0;
  LONGLONG lastTicks_ = 0;
  std::atomic<LONGLONG> position_{0};
  LONGLONG ticks_ = 0;
  LONGLONG interval_ = 0;
  LONGLONG offset_ = 0;  // the negated time display offset
  LONGLONG offsetTicks_ = 0;
  UINT timerId_ = 0;
  LONGLONG nextClock_ = 0;
  LONGLONG lastReading_ = 0;
  LONGLONG basePosition_ = 0;
  LONGLONG baseReading_ = 0;  // the millisecond clock at the base, in 100 ns
  LONGLONG largestGap_ = kSyncLargestGap;
  LONGLONG largestPosition_ = 0;
  std::atomic<LONG> reentry_{0};
  CRITICAL_SECTION sendLock_;
};

class CKvMidiSyncOut final : public PlatComObject<IKvMidiSync> {
 public:
  explicit CKvMidiSyncOut(CKvMidiEngine* engine);
  CKvMidiSyncOut(const CKvMidiSyncOut&) = delete;
  CKvMidiSyncOut& operator=(const CKvMidiSyncOut&) = delete;
  // Both generators made; E_OUTOFMEMORY when they cannot be.
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE ApplySettings() override;
  HRESULT STDMETHODCALLTYPE CanGenerateTimecode() override;
  HRESULT STDMETHODCALLTYPE EnableTimecode(BOOL on) override;
  HRESULT STDMETHODCALLTYPE GetTimecodeState() override;
  LONGLONG STDMETHODCALLTYPE GetTimecodeTime() override;
  HRESULT STDMETHODCALLTYPE CanGenerateClock() override;
  HRESULT STDMETHODCALLTYPE EnableClock(BOOL on) override;
  HRESULT STDMETHODCALLTYPE GetClockState() override;
  LONGLONG STDMETHODCALLTYPE GetClockPosition() override;
  HRESULT STDMETHODCALLTYPE Start(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Locate(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE SetOffset(LONGLONG offset) override;
  HRESULT STDMETHODCALLTYPE Resync(LONGLONG position) override;
  // The 16-byte identity (device GUID) of the engine host's MIDI input of
  // that name; S_FALSE when none.
  HRESULT STDMETHODCALLTYPE FindInputPort(LPCWSTR name, BYTE identity[16]) override;

  void RequestClockRefresh() { clock_->RequestRefresh(); }
  CKvMtcGenerator* TimeCode() const { return mtc_; }
  CKvMidiClockGenerator* Clock() const { return clock_; }
  CKvMidiEngine* Engine() const { return engine_; }
  // The transport's loop as the generators follow it: fetched from the
  // transport when they start, updated by the play messages.
  void SetLoop(const _tag_looppoint& loop) { loop_ = loop; }
  _tag_looppoint Loop() const { return loop_; }
  void FetchLoop();
  // The engine is going: nothing is sent after this.
  void Shutdown();

 private:
  ~CKvMidiSyncOut();

  CKvMidiEngine* engine_;  // the owner; not referenced
  CKvMtcGenerator* mtc_ = nullptr;
  CKvMidiClockGenerator* clock_ = nullptr;
  _tag_looppoint loop_{};
};

// The transport position the generators enable and restart at (kind 1, time).
LONGLONG SyncOut_TransportPosition();

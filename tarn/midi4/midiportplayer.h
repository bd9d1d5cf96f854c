// The engine's scheduler for one MIDI output port: the events fetched from
// the tracks but not yet sent (the out queue), the note-offs owed for notes
// already sent, the transport's loop with the offsets that unroll it into a
// continuous timeline, a tempo list and the per-channel state that is reset
// when playback stops. It hangs in the port's entry list as kind 2.
//
// midiportplayer.cpp holds the queues, the loop and the tempo list;
// midipump.cpp the fetch pump, the plug-in pass and the emit step.
#pragma once

#include <cstdint>
#include <vector>

#include "media/enginecalls.h"
#include "midi4/midievent.h"
#include "midi4/midilongpool.h"
#include "midi4/midireset.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/tempoticks.h"

struct KvTarn_TempoMap;

inline constexpr DWORD kKvMidiPortPlayerKind = 2;
// The format word of a transport block whose positions are ticks.
inline constexpr DWORD kKvMidiTransportTicks = 2;
// A port record's time format: positions are 100-ns times.
inline constexpr DWORD kKvMidiFormatTime = 1;
// The note-off of a note-on without duration when it is not bounded: held
// until the next flush.
inline constexpr DWORD kKvMidiHeldNoteOff = 0xFFFFFFFFu;
// The note length given to a note-on without duration when note-offs are
// bounded: a sixteenth note.
inline constexpr DWORD kKvMidiSixteenthTicks = KVTEMPO_TICKSPERQUARTER / 4;
// The out queue holds no more than this many events of one track.
inline constexpr LONG kKvMidiTrackQueueCap = 10;
// Track index of events without track (the engine's own), and of events
// queued by the plug-in pass as they stand.
inline constexpr LONG kKvMidiNoTrack = -1;
inline constexpr LONG kKvMidiNoOffset = -2;

// The transport information block (56 bytes) the mixer hands over: its
// frame fields are ticks here, and kind kKvMidiTransportTicks says the tick
// fields are the ones given.
using tKVMIDITRANSPORT = _tag_looppoint;

// Where the player sends: a MIDI port, or a soft synth's event buffer.
// A send answers 0 when taken; anything else keeps the event for later.
struct IKvMidiPlayerOutput {
  virtual HRESULT SendShort(LONGLONG time, DWORD message) = 0;
  virtual HRESULT SendLong(LONGLONG time, const BYTE* data, DWORD length) = 0;
  // The output's current reference time (100 ns), the base of stamps in
  // fixed-rate mode.
  virtual LONGLONG ReferenceTime() { return 0; }

 protected:
  ~IKvMidiPlayerOutput() = default;
};

// What the player needs of its engine about the tracks it plays.
struct IKvMidiPlayerOwner {
  // The queued-event counter of a track, or the engine's own for
  // kKvMidiNoTrack.
  virtual void CountQueued(LONG track, LONG delta) = 0;
  virtual LONG QueuedCount(LONG track) = 0;
  // Ticks the track's loop passes add (the engine's own offset for
  // kKvMidiNoTrack).
  virtual LONGLONG PlayOffset(LONG track) = 0;
  // The track takes back one loop pass (its counter drops by one when not 0,
  // its play offset by `loopTicks` when it holds at least that).
  virtual void TakeBackLoopPass(LONG track, LONGLONG loopTicks) = 0;
  // A queued event of a track: the track's key following, transposition and
  // reset recorder run on it; the sink's per-channel transpose and reset
  // recorder too when a sink is given.
  virtual void PrepareQueuedEvent(LONG track, void* sink, tKVMIDIEVENT* event) = 0;
  // The tracks of the player's port (and only those) are told that the
  // loop changed.
  virtual void LoopChanged(class CKvMidiPortPlayer* player) = 0;
  // The preference "Bound Note Offs to Loop".
  virtual BOOL BoundNoteOffsToLoop() = 0;
  // Fills the out queue with up to `count` events of each track.
  virtual void Refill(class CKvMidiPortPlayer* player, LONG count) = 0;
  // The track's output processing of an event about to be sent; FALSE
  // drops it.
  virtual BOOL ProcessOutputEvent(LONG track, tKVMIDIEVENT* event) = 0;
  // The tracks' MIDI plug-ins process the window [start, end) in ticks:
  // they take their events out of the player's queue and put what they
  // make back. Nothing to do without plug-ins.
  virtual void ProcessPlugins(class CKvMidiPortPlayer* player, LONGLONG start, LONGLONG end) = 0;

 protected:
  ~IKvMidiPlayerOwner() = default;
};

// The mark (in an event's flags word) of what a track's plug-ins gave back,
// so that what they put after the window is not processed again.
inline constexpr DWORD kKvMidiEventProcessed = 0x40000000u;

// One queued event: the record, for a long message its own copy of the bytes
// (a slot of the player's long pool), and its queue time. The record's time
// is 32 bits; the queue orders and stamps by `when`, the signed 64-bit tick on
// the port's continuous timeline, which a long looped play takes past 2^32.
struct KvMidiQueuedEvent {
  tKVMIDIEVENT event;
  BYTE* longData;
  LONGLONG when;
};

// An owed note-off: the record and its queue time (kKvMidiHeldWhen while it
// is held until the next flush).
struct KvMidiNoteOff : tKVMIDIEVENT {
  LONGLONG when;
};
inline constexpr LONGLONG kKvMidiHeldWhen = 0x7FFFFFFFFFFFFFFFll;

// The queues are made with room for this many events when the player is
// made and never grow on the device thread: the pump keeps at most 10
// events of a track queued, so this serves the most tracks a port plays
// with room for what the tracks' plug-ins add.
inline constexpr size_t kKvMidiOutQueueCapacity = 4096;
inline constexpr size_t kKvMidiNoteOffCapacity = 4096;

// A 32-bit tick taken back to the 64-bit timeline: the value nearest `near`
// whose low 32 bits are `time`.
inline LONGLONG MidiPlayer_Widen(DWORD time, LONGLONG near) {
  return near + static_cast<int32_t>(time - static_cast<DWORD>(near));
}

class CKvMidiPortPlayer : public tKVMIDIPORTENTRY {
 public:
  explicit CKvMidiPortPlayer(IKvMidiPlayerOwner* owner);
  ~CKvMidiPortPlayer() override;
  HRESULT Init();

  // Position conversions through the tempo map, unrolling the loop: both
  // advance the offsets by whole loop lengths once the local position has
  // reached the loop end.
  LONGLONG TimeToTicks(const KvTarn_TempoMap* map, LONGLONG time);
  LONGLONG TicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks);
  // The song position of a continuous tick position; `wraps` counts the
  // loop lengths stepped back.
  LONGLONG SongTicks(LONGLONG ticks, LONG* wraps = nullptr);
  // -2 loop off, -1 before the loop, 0 inside, above 0 at or past its end.
  LONG LoopRelation(LONGLONG songTicks) const;

  // Queues a copy of `event` (clip-local time). Unless `asIs`, its time
  // becomes time + segment start + the track's play offset, the track index
  // goes into its port word, a note-on is cut at the clip end, the track's
  // processing runs on it and it is inserted at its time. E_OUTOFMEMORY.
  HRESULT QueueEvent(const tKVMIDIEVENT& event, LONGLONG segmentStart, LONGLONG clipEnd, LONG track, void* sink,
                     BOOL asIs);
  // Takes the earliest queued event (refilling first); S_FALSE when none.
  // A long event's bytes are the caller's to give back with FreeEvent.
  HRESULT PopEvent(KvMidiQueuedEvent* out);
  void FreeEvent(KvMidiQueuedEvent* event);
  HRESULT PopNoteOff(KvMidiNoteOff* out);
  // `when` is the note-on's queue time (its record's time widened when -1).
  HRESULT AddNoteOff(const tKVMIDIEVENT& noteOn, LONGLONG when = -1);
  // Puts a taken note-off back as it was.
  HRESULT PutBackNoteOff(const KvMidiNoteOff& off);
  HRESULT FlushNoteOffs(IKvMidiPlayerOutput* port, LONGLONG time, BOOL empty);
  LONG DropQueuedEvents(LONG track, LONGLONG position);
  // Takes the queued events of `track` whose times lie in [start, end) out
  // of the queue into `out` (appended, in queue order; a bank select after
  // the end goes with the program change it leads), up to `out`'s capacity;
  // events the track's plug-ins already made stay. A long event's bytes go
  // with it: the caller gives them back with FreeEvent.
  void TakeTrackEvents(LONG track, LONGLONG start, LONGLONG end, std::vector<KvMidiQueuedEvent>* out);
  void PullNoteOffs(LONG track, LONGLONG position);
  void ClearQueues();

  // Staging and committing a changed loop.
  void ApplyTransportInfo(const KvTarn_TempoMap* map, const tKVMIDITRANSPORT& block);
  void CommitLoop();

  double GetTempoAt(LONGLONG position) const;
  HRESULT SetTempoAt(LONGLONG position, double bpm);
  void TruncateTempos(LONGLONG position);

  KvMidiResetRecorder& ResetState() { return resetState_; }

  // The track index kept in an event's port word.
  static LONG TrackOf(const tKVMIDIEVENT& e) { return static_cast<SHORT>(e.reserved1 >> 16); }
  static void SetTrackOf(tKVMIDIEVENT& e, LONG track) {
    e.reserved1 = (e.reserved1 & 0xFFFF) | (static_cast<DWORD>(track) << 16);
  }

  // Read and set by the dispatcher and the pump.
  GUID portId{};
  IKvMidiPlayerOwner* owner = nullptr;
  tKVMIDITRANSPORT active{};
  tKVMIDITRANSPORT pending{};
  bool changePending = false;
  LONGLONG tickOffset = 0;
  LONGLONG timeOffset = 0;
  DWORD timeFormat = kKvMidiFormatTime;
  LONGLONG startTime = 0, startTicks = 0;
  LONGLONG currentTime = 0, currentTicks = 0;
  LONGLONG locateTime = 0, locateTicks = 0;
  static constexpr int kMaxTracks = 256;
  LONG chase[kMaxTracks] = {};
  LONGLONG playStartTime = 0, playStartTicks = 0;
  BOOL preview = FALSE;
  // Opened by the preview alone (the mixer's own preview synth, which no
  // track plays on): it goes when the preview's sources are released.
  BOOL previewOnly = FALSE;
  LONG preparedTracks = 0;
  LONG wrappedTracks = 0;

  const std::vector<KvMidiQueuedEvent>& OutQueue() const { return outQueue_; }
  // A heap: the earliest note-off first, the others in heap order.
  const std::vector<KvMidiNoteOff>& NoteOffs() const { return noteOffs_; }
  // A copy of long-message bytes in a slot of the player's pool; null when
  // none is free.
  BYTE* CopyLongData(const BYTE* bytes, DWORD length);
  bool LoopOn() const { return active.looping != 0 && active.lengthFrames > 0; }
  LONGLONG LoopEndTicks() const { return active.startFrames + active.lengthFrames; }

  // The head of the out queue, for the emit step (null when empty); and
  // putting an event back at the front as it is. A full queue refuses with
  // E_OUTOFMEMORY and gives the event's bytes back.
  const KvMidiQueuedEvent* PeekEvent() const { return outQueue_.empty() ? nullptr : &outQueue_.front(); }
  HRESULT PushFront(KvMidiQueuedEvent&& event);
  HRESULT InsertProcessed(KvMidiQueuedEvent&& event);
  void TakeFront(KvMidiQueuedEvent* out);

 private:
  HRESULT InsertAt(size_t index, KvMidiQueuedEvent& event);
  static constexpr size_t kNoBankRun = static_cast<size_t>(-1);
  size_t BankRunEnd(LONG track, size_t from) const;
  void HeapNoteOffs();

  std::vector<KvMidiQueuedEvent> outQueue_;
  std::vector<KvMidiNoteOff> noteOffs_;
  KvMidiLongPool longPool_;
  struct TempoItem {
    LONGLONG position;
    double bpm;
  };
  std::vector<TempoItem> tempos_;
  KvMidiResetRecorder resetState_;
  bool ready_ = false;
};

// Reset All Controllers on all 16 channels.
HRESULT MidiPlayer_SendResetAllControllers(IKvMidiPlayerOutput* port, LONGLONG time);

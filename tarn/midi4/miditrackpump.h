// The tracks' side of the port players: each MIDI track playing on a port
// with its placed clips (segments, each read through its own stream sink),
// and the pump that keeps a few of every track's next events in the
// player's out queue, mapping clip ticks onto the port's continuous
// timeline across clip ends and loop passes.
#pragma once

#include <vector>

#include "midi4/midihostlink.h"
#include "midi4/midiportplayer.h"
#include "platform/com/unknown.h"

struct IKVMidiStreamSink;
struct IKVMidiTrack;
class CKvMidiTrack;
struct tKVTRACK;

// The start tick of the segment that closes every list.
inline constexpr LONGLONG kKvMidiSegmentEnd = 0x3FFFFFFFFFFFFFFFLL;

// One placed clip, or a gap between clips (no sink).
struct KvMidiSegment {
  LONGLONG startTick = 0;
  LONGLONG startTime = 0;
  LONGLONG mediaOffset = 0;  // clip ticks before the clip's start
  DWORD flags = 0;           // bit 0: the clip loops its media
  PlatComPtr<IKVMidiStreamSink> sink;
  bool entered = false;  // sought since the last locate or wrap
};

struct IKvZUVAEventQueue;

struct KvMidiTrackPlay {
  LONG index = 0;  // the track index events carry
  PlatComPtr<IKVMidiTrack> track;
  CKvMidiTrack* midi = nullptr;
  IUnknown* port = nullptr;  // the output it plays through, not referenced
  std::vector<KvMidiSegment> segments;  // closed by a kKvMidiSegmentEnd segment
  LONG current = -1;  // -1: find again
  LONG queued = 0;
  LONGLONG playOffset = 0;
  LONG passes = 0;
  IKvZUVAEventQueue* pluginQueue = nullptr;  // the track's plug-in event queue, made on first use
};

class KvMidiTrackPump final : public IKvMidiPlayerOwner {
 public:
  ~KvMidiTrackPump();
  // Takes the track and its segments (their sinks with them); a closing
  // segment is added when missing. E_OUTOFMEMORY.
  HRESULT AddTrack(LONG index, IKVMidiTrack* track, IUnknown* port, std::vector<KvMidiSegment> segments);
  void Clear();
  // Lets go of the tracks that play through `port`.
  void RemoveTracksOf(IUnknown* port);
  KvMidiTrackPlay* Find(LONG index);
  LONG TrackCount() const { return static_cast<LONG>(tracks_.size()); }
  KvMidiTrackPlay& TrackAt(LONG i) { return tracks_[static_cast<size_t>(i)]; }

  // A locate of `player`'s port at a song tick: each track's sinks are
  // sought there, the clip under it chased, the loop counters cleared, and
  // up to 5 events of each track fetched. The number of tracks prepared.
  LONG Locate(CKvMidiPortPlayer* player, LONGLONG ticks);
  // Before a buffer from `windowStart` (ticks): each track of the port sends
  // its volume and pan when asked to, and a track whose data, output or loop
  // changed drops what it queued from there and is read again from the
  // song position, chased when it restarts with chase. `other` finds the
  // player of the port a track moved to. The number of tracks of the port.
  LONG ServiceRequests(CKvMidiPortPlayer* player, LONGLONG windowStart, LONGLONG windowTime,
                       CKvMidiPortPlayer* (*other)(const GUID& port));
  // Queues up to `count` next events of each track of the player's port;
  // position -1 goes on from where each track stands.
  void Fetch(CKvMidiPortPlayer* player, LONGLONG position, LONG count, bool ignoreCap);

  // Where the player learns of its tracks.
  void CountQueued(LONG track, LONG delta) override;
  LONG QueuedCount(LONG track) override;
  LONGLONG PlayOffset(LONG track) override;
  void TakeBackLoopPass(LONG track, LONGLONG loopTicks) override;
  void PrepareQueuedEvent(LONG track, void* sink, tKVMIDIEVENT* event) override;
  void LoopChanged(CKvMidiPortPlayer* player) override;
  BOOL BoundNoteOffsToLoop() override;
  void Refill(CKvMidiPortPlayer* player, LONG count) override { Fetch(player, -1, count, false); }
  BOOL ProcessOutputEvent(LONG track, tKVMIDIEVENT* event) override;
  void ProcessPlugins(CKvMidiPortPlayer* player, LONGLONG start, LONGLONG end) override;
  // The plug-ins of the tracks (of `port`, or of every port when null) learn
  // a position without a window to play: `state` 0x10001 after a locate,
  // 0x20001 for a position notice.
  void NoticePlugins(IUnknown* port, LONGLONG position, DWORD format, DWORD state);

  // Makes the room the device thread works in (a player being made):
  // E_OUTOFMEMORY.
  HRESULT Reserve();

  LONG engineQueued = 0;
  BOOL boundNoteOffs = FALSE;

 private:
  bool OnPort(const KvMidiTrackPlay& t, const CKvMidiPortPlayer* player) const;
  void FetchTrack(CKvMidiPortPlayer* player, KvMidiTrackPlay& t, LONGLONG position, LONG count);
  bool Wrap(CKvMidiPortPlayer* player, KvMidiTrackPlay& t);
  void Reposition(CKvMidiPortPlayer* player, KvMidiTrackPlay& t, LONGLONG song, bool chase);
  static LONG SegmentAt(const KvMidiTrackPlay& t, LONGLONG ticks);
  static bool HasPlugins(const KvMidiTrackPlay& t);

  void ReleaseTrack(KvMidiTrackPlay& t);

  std::vector<KvMidiTrackPlay> tracks_;
  // The plug-in pass's scratch lists, kept between buffers; their room is
  // made by Reserve, off the device thread.
  std::vector<KvMidiQueuedEvent> taken_;
  std::vector<KvMidiHostRecord> records_;
  std::vector<BYTE> longScratch_;
};

// The segments of a MIDI track record: one per placed event and one per gap
// between events, then the closing segment; each clip reads through a sink
// the track makes. E_OUTOFMEMORY.
HRESULT MidiPump_BuildSegments(const tKVTRACK* track, const KvTarn_TempoMap* map, std::vector<KvMidiSegment>* out);

// The plug-in pass and the emit step of one device buffer.
#include "midi4/midipump.h"

#include <algorithm>

#include "tracks/tempomap.h"

namespace {

constexpr BYTE kSysexStart = 0xF0;
constexpr BYTE kSysexContinue = 0xF7;

bool FixedRate(const KvMidiWindow& w) { return w.format != kKvMidiFormatTime; }

// An event's position against the window: in fixed-rate mode queued ticks
// run on across loop passes and are mapped back to the song first.
LONGLONG WindowTicks(CKvMidiPortPlayer* player, const KvMidiWindow& w, LONGLONG when) {
  return FixedRate(w) ? player->SongTicks(when) : when;
}

void DropLateEvents(CKvMidiPortPlayer* player, const KvMidiWindow& w) {
  while (const KvMidiQueuedEvent* head = player->PeekEvent()) {
    if (WindowTicks(player, w, head->when) >= w.startTicks) break;
    KvMidiQueuedEvent late{};
    player->TakeFront(&late);
    player->FreeEvent(&late);
  }
}

// A stamp inside the window for a tick of it.
LONGLONG StampOf(CKvMidiPortPlayer* player, IKvMidiPlayerOutput* port, const KvTarn_TempoMap* map,
                 const KvMidiWindow& w, LONGLONG ticks, LONGLONG base) {
  if (FixedRate(w)) {
    const LONGLONG span = TicksToTimeAtBpm(w.fixedBpm, std::max<LONGLONG>(0, ticks - w.startTicks));
    const LONGLONG length = TicksToTimeAtBpm(w.fixedBpm, w.endTicks - w.startTicks);
    (void)port;
    return base + std::clamp<LONGLONG>(span, 0, std::max<LONGLONG>(0, length - 1));
  }
  const LONGLONG time = player->TicksToTime(map, ticks);
  return std::clamp<LONGLONG>(time, w.startTime, std::max(w.startTime, w.endTime - 1));
}

}  // namespace

void MidiPump_ComputeWindow(CKvMidiPortPlayer* player, const KvTarn_TempoMap* map, KvMidiWindow* w) {
  if (!FixedRate(*w)) {
    w->endTime = w->startTime + w->lengthTime;
    w->startTicks = player->TimeToTicks(map, w->startTime);
    w->endTicks = player->TimeToTicks(map, w->endTime);
    return;
  }
  // Ticks as given; the time span at the fixed tempo.
  w->startTicks = w->startTime;
  w->endTicks = w->startTime + w->lengthTime;
  w->endTime = TicksToTimeAtBpm(w->fixedBpm, w->lengthTime);
}

HRESULT MidiPump_PluginPass(CKvMidiPortPlayer* player, const KvMidiWindow& window) {
  if (!player) return KVS_NOTHINGTOPLAY;
  DropLateEvents(player, window);
  if (!player->PeekEvent()) return KVS_NOTHINGTOPLAY;
  if (player->owner) player->owner->ProcessPlugins(player, window.startTicks, window.endTicks);
  return S_OK;
}

HRESULT MidiPump_Emit(CKvMidiPortPlayer* player, IKvMidiPlayerOutput* port, const KvTarn_TempoMap* map,
                      const KvMidiWindow& window) {
  if (!player || !port) return KVS_NOTHINGTOPLAY;
  IKvMidiPlayerOwner* owner = player->owner;
  const LONGLONG base = FixedRate(window) ? port->ReferenceTime() : 0;
  // Late events are dropped; late note-offs still go out, at the window's
  // start, or their notes would hang.
  DropLateEvents(player, window);
  bool sent = false;
  HRESULT last = S_OK;
  for (;;) {
    if (owner && !player->preview) owner->Refill(player, 2);
    const KvMidiQueuedEvent* head = player->PeekEvent();
    const KvMidiNoteOff* off = player->NoteOffs().empty() ? nullptr : &player->NoteOffs().front();
    if (!head && !off) return sent ? last : KVS_NOTHINGTOPLAY;
    // The out queue goes first on equal times.
    const bool fromQueue = head && (!off || head->when <= off->when);
    const LONGLONG ticks = WindowTicks(player, window, fromQueue ? head->when : off->when);
    if (ticks >= window.endTicks) return sent ? KVS_MORETOPLAY : KVS_NOTHINGTOPLAY;
    const LONGLONG stamp = StampOf(player, port, map, window, ticks, base);
    if (!fromQueue) {
      KvMidiNoteOff noteOff{};
      player->PopNoteOff(&noteOff);
      last = port->SendShort(stamp, noteOff.message);
      if (last != S_OK) {
        player->PutBackNoteOff(noteOff);
        return last;
      }
      sent = true;
      continue;
    }
    KvMidiQueuedEvent e{};
    player->TakeFront(&e);
    const LONG track = CKvMidiPortPlayer::TrackOf(e.event);
    if (track >= 0 && owner && !owner->ProcessOutputEvent(track, &e.event)) {
      player->FreeEvent(&e);
      continue;
    }
    if (MidiEvent_IsLong(e.event)) {
      const DWORD length = MidiEvent_LongLength(e.event);
      const BYTE first = length && e.longData ? e.longData[0] : 0;
      // Meta events of a stream never reach a port.
      if (first != kSysexStart && first != kSysexContinue) {
        player->FreeEvent(&e);
        continue;
      }
      last = port->SendLong(stamp, e.longData, length);
    } else {
      last = port->SendShort(stamp, e.event.message);
    }
    if (last != S_OK) {
      player->PushFront(std::move(e));
      return last;
    }
    sent = true;
    if (MidiEvent_IsNoteOn(e.event)) player->AddNoteOff(e.event, e.when);
    player->FreeEvent(&e);
  }
}

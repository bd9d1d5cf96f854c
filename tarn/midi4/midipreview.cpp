// The preview's steps on the port that carries it: start, stop, seek and
// one buffer's render.
#include "midi4/midipreview.h"

#include <algorithm>
#include <utility>

#include "midi4/midiengine.h"
#include "midi4/midipump.h"
#include "midi4/midistream.h"
#include "midi4/miditrack.h"
#include "tracks/tempomap.h"

namespace {

// What the preview reads of its stream: channel messages and system exclusive.
constexpr DWORD kPreviewReadKinds = KVMIDIREAD_CHANNEL | KVMIDIREAD_SYSEX;
// Events queued in one buffer at most; a loop shorter than a buffer stops
// there and goes on in the next one.
constexpr int kPreviewBufferEvents = 4096;
constexpr LONGLONG kNoClipEnd = 0x3FFFFFFFFFFFFFFFLL;
constexpr DWORD kControl = 0xB0;
constexpr DWORD kVolume = 7;
constexpr DWORD kPan = 10;

bool Looping(const CKvMidiEngine* e) { return e->previewLooping && e->previewLengthTicks > 0; }
LONGLONG RangeEnd(const CKvMidiEngine* e) { return e->previewStartTicks + e->previewLengthTicks; }

// The stream position of a timeline tick: inside the loop from its end on.
LONGLONG StreamPosition(const CKvMidiEngine* e, LONGLONG ticks) {
  if (!Looping(e) || ticks < RangeEnd(e)) return std::max<LONGLONG>(0, ticks);
  return e->previewStartTicks + (ticks - e->previewStartTicks) % e->previewLengthTicks;
}

void SetPlayerLoopAside(CKvMidiPortPlayer* player) {
  // The preview's timeline unrolls its own loop; the transport's loop of
  // the port's tracks has no say in it (a locate brings it back).
  player->active = tKVMIDITRANSPORT{};
  player->pending = tKVMIDITRANSPORT{};
  player->changePending = false;
  player->tickOffset = player->timeOffset = 0;
  player->wrappedTracks = 0;
}

void SendLevels(IKvMidiPlayerOutput* out, LONGLONG time) {
  for (DWORD ch = 0; ch < 16; ++ch) {
    out->SendShort(time, kControl | ch | kVolume << 8 | 127u << 16);
    out->SendShort(time, kControl | ch | kPan << 8 | 64u << 16);
  }
}

// Under the engine's lock: what sounds ends, the stream is chased and sought
// at the position the buffer's start maps to.
void Restart(CKvMidiEngine* e, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out, LONGLONG startTicks,
             LONGLONG startTime) {
  player->FlushNoteOffs(out, startTime, TRUE);
  player->ClearQueues();
  const LONGLONG at = StreamPosition(e, startTicks);
  e->previewOffset = startTicks - at;
  e->previewRestart = 0;
  e->previewLevelsSent = 0;
  if (!e->previewStream) return;
  if (FAILED(MidiChase_Prepare(&e->previewChase, e->previewStream.get(), at, FALSE))) MidiChase_Free(&e->previewChase);
  MidiChase_ResetRead(&e->previewChase);
  e->previewStream->Seek(at, kPreviewReadKinds);
}

// Under the engine's lock: the chase (at the restart's position), then the
// stream's events up to the buffer's end, at their timeline ticks.
void Fill(CKvMidiEngine* e, CKvMidiPortPlayer* player, LONGLONG startTicks, LONGLONG endTicks) {
  IKVMidiStream* s = e->previewStream.get();
  if (!s) return;
  const tKVMIDIEVENT* event = nullptr;
  LONGLONG delta = 0;
  int budget = kPreviewBufferEvents;
  while (budget > 0 && MidiChase_Read(&e->previewChase, &event, &delta) == S_OK) {
    // Chased state sounds at the buffer's start. The record is queued as it
    // stands (a long event's bytes follow it), shifted to that tick.
    player->QueueEvent(*event, startTicks - static_cast<LONGLONG>(event->time), kNoClipEnd, kKvMidiNoTrack, nullptr,
                       FALSE);
    --budget;
  }
  int emptyPasses = 0;
  while (budget-- > 0) {
    LONGLONG offset = 0;
    const bool got = s->ReadEvent(&event, &offset, FALSE, kPreviewReadKinds) == S_OK && event;
    const LONGLONG streamTick = got ? static_cast<LONGLONG>(event->time) + offset : kNoClipEnd;
    if (Looping(e) && streamTick >= RangeEnd(e)) {
      // The next pass starts after this buffer, or has nothing to play.
      if (e->previewStartTicks + e->previewOffset + e->previewLengthTicks >= endTicks || emptyPasses++ > 1) return;
      e->previewOffset += e->previewLengthTicks;
      s->Seek(e->previewStartTicks, kPreviewReadKinds);
      continue;
    }
    if (!got || streamTick + e->previewOffset >= endTicks) return;
    emptyPasses = 0;
    s->ReadEvent(&event, &offset, TRUE, kPreviewReadKinds);
    player->QueueEvent(*event, offset + e->previewOffset, Looping(e) ? RangeEnd(e) + e->previewOffset : kNoClipEnd,
                       kKvMidiNoTrack, nullptr, FALSE);
  }
}

}  // namespace

HRESULT MidiPreview_Start(CKvMidiEngine* e, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out, LONGLONG position,
                          IKVMidiStream* source, double sourceBpm) {
  if (!e || !player || !out) return S_OK;
  player->preview = TRUE;
  player->FlushNoteOffs(out, 0, TRUE);
  player->ClearQueues();
  SetPlayerLoopAside(player);
  MidiPlayer_SendResetAllControllers(out, std::max<LONGLONG>(0, position));
  player->preparedTracks = 1;
  IKVMidiStream* clone = nullptr;
  if (IKVMidiTrack* owner = e->PreviewingTrack())
    owner->GetStream(&clone, TRUE);
  else if (source)
    source->Clone(&clone);
  const LONGLONG zero = 0;
  // The preview unrolls the range's loop itself; the clone reads straight on.
  if (clone) clone->SetLoop(FALSE, &zero, nullptr);
  PlatComPtr<IKVMidiStream> old;
  {
    PlatCriticalSectionLock hold(&e->lock);
    old = std::move(e->previewStream);
    e->previewStream = PlatComPtr<IKVMidiStream>::Adopt(clone);
    MidiChase_Free(&e->previewChase);
    if (!e->PreviewingTrack() && sourceBpm > 0) {
      e->previewBpm = sourceBpm;
      e->previewStartTicks = e->previewLengthTicks = 0;
      e->previewLooping = 0;
    }
    e->previewRestart = 1;
    e->previewNextTicks = -1;
  }
  return S_OK;
}

HRESULT MidiPreview_Stop(CKvMidiEngine* e, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out) {
  if (player && out) player->FlushNoteOffs(out, 0, TRUE);
  if (player) {
    player->ClearQueues();
    player->preview = FALSE;
  }
  if (!e) return S_OK;
  PlatComPtr<IKVMidiStream> old;
  {
    PlatCriticalSectionLock hold(&e->lock);
    old = std::move(e->previewStream);
    e->previewStream = nullptr;
    MidiChase_Free(&e->previewChase);
    e->previewRestart = 0;
    e->previewNextTicks = -1;
    e->previewOffset = 0;
  }
  return S_OK;
}

HRESULT MidiPreview_Seek(CKvMidiEngine* e, const tKVMIDITRANSPORT& block) {
  if (!e) return S_OK;
  PlatCriticalSectionLock hold(&e->lock);
  const bool ticks = block.kind == kKvMidiTransportTicks;
  const LONGLONG start = ticks ? block.startFrames : TimeToTicksAtBpm(e->previewBpm, block.startTime);
  const LONGLONG length = ticks ? block.lengthFrames : TimeToTicksAtBpm(e->previewBpm, block.lengthTime);
  e->previewLooping = block.looping > 0 && start >= 0 && length > 0 ? 1 : 0;
  if (e->previewLooping) {
    e->previewStartTicks = start;
    e->previewLengthTicks = length;
    e->previewStartTime = TicksToTimeAtBpm(e->previewBpm, start);
    e->previewLengthTime = TicksToTimeAtBpm(e->previewBpm, length);
  }
  e->previewLastTransport = block;
  e->previewRestart = 1;
  return S_OK;
}

HRESULT MidiPreview_Render(CKvMidiEngine* e, CKvMidiPortPlayer* player, IKvMidiPlayerOutput* out, LONGLONG startTime,
                           LONGLONG lengthTime) {
  if (!e || !player || !out || !player->preview || lengthTime <= 0) return KVS_NOTHINGTOPLAY;
  PlatCriticalSectionLock hold(&e->lock);  // the GUI thread replaces the stream
  const LONGLONG startTicks = TimeToTicksAtBpm(e->previewBpm, startTime);
  const LONGLONG endTicks = TimeToTicksAtBpm(e->previewBpm, startTime + lengthTime);
  if (e->previewRestart || startTicks != e->previewNextTicks) Restart(e, player, out, startTicks, startTime);
  e->previewNextTicks = endTicks;
  e->previewStreamTicks = StreamPosition(e, startTicks);
  // A preview of no track (a MIDI file) sets the channels' levels itself.
  if (!e->PreviewingTrack() && !e->previewLevelsSent) {
    SendLevels(out, startTime);
    e->previewLevelsSent = 1;
  }
  Fill(e, player, startTicks, endTicks);
  // The preview's ticks run at its own tempo, stamped from the buffer's start.
  KvMidiWindow w;
  w.format = kKvMidiTransportTicks;
  w.startTime = startTicks;
  w.lengthTime = std::max<LONGLONG>(1, endTicks - startTicks);
  w.fixedBpm = e->previewBpm;
  MidiPump_ComputeWindow(player, nullptr, &w);
  const HRESULT hr = MidiPump_Emit(player, out, nullptr, w);
  return hr == 1 ? S_OK : hr;
}

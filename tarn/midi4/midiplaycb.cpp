// The MIDI play callback and its dispatcher: per-port players opened and
// closed with the port, locate, one buffer's render, stop and reset, and the
// musical-time answer soft synths ask for.
#include "midi4/midiplaycb.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "midi4/midiengine.h"
#include "midi4/midimetronome.h"
#include "midi4/midipreview.h"
#include "midi4/midistream.h"
#include "midi4/miditrack.h"
#include "midi4/miditrackpump.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "tracks/track.h"
#include "prefs/prefs.h"
#include "tarnk/core/errors/kvresult.h"
#include "project/project.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/synthport.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

using kvengine::KvMidiPlayerRecord;

namespace {

constexpr HRESULT kNotHandled = 1;
constexpr DWORD kRecordHasTransport = kvengine::kMidiPlayerLoopValid;
constexpr DWORD_PTR kPositionAll = static_cast<DWORD_PTR>(-1);

CKvMidiEngine* (*g_engineLookup)() = &MidiEngine_Get;

// A MIDI port as the player's output.
class PortOutput final : public IKvMidiPlayerOutput {
 public:
  explicit PortOutput(IKvSynthPort* port) : port_(port) {}
  HRESULT SendShort(LONGLONG time, DWORD message) override { return port_->SendShortMessage(time, message); }
  HRESULT SendLong(LONGLONG time, const BYTE* data, DWORD length) override {
    return port_->SendLongMessage(time, data, length);
  }

 private:
  IKvSynthPort* port_;
};

// A soft synth's event buffer for the next block: a full buffer refuses,
// and the refused event waits for the next block.
class BufferOutput final : public IKvMidiPlayerOutput {
 public:
  BufferOutput(IKvMIDIEventBuffer* buffer, LONGLONG start) : buffer_(buffer), start_(start) {}
  HRESULT SendShort(LONGLONG time, DWORD message) override { return buffer_->PackShortMessage(time, message, 0); }
  HRESULT SendLong(LONGLONG time, const BYTE* data, DWORD length) override {
    return buffer_->PackLongMessage(time, length, data, 0);
  }
  LONGLONG ReferenceTime() override { return start_; }

 private:
  IKvMIDIEventBuffer* buffer_;
  LONGLONG start_;
};

// The tracks of every port, and the counters of the engine's own events.
KvMidiTrackPump g_owner;


// The project's MIDI tracks that play through `port`, with their clips.
void GatherTracks(const KvMidiPlayContext& c, IKvSynthPort* port) {
  g_owner.RemoveTracksOf(port);
  tKVLIST* list = c.project ? Project_GetTrackList(c.project) : nullptr;
  LONG ordinal = 0;
  for (LONG i = 0; list && i < list->count; ++i) {
    auto* track = static_cast<tKVTRACK**>(list->items)[i];
    if (!track || !track->midi) continue;
    const LONG index = ordinal++;
    CKvMidiTrack* midi = CKvMidiTrack::From(track->midi);
    if ((track->flags & kKvTrackMidiDisabled) || !midi || midi->FindOutput() != static_cast<IUnknown*>(port)) continue;
    std::vector<KvMidiSegment> segments;
    if (FAILED(MidiPump_BuildSegments(track, c.map, &segments))) continue;
    g_owner.AddTrack(index, track->midi, port, std::move(segments));
  }
}

tKVMIDITRANSPORT RecordTransport(const KvMidiPlayerRecord& record) {
  tKVMIDITRANSPORT block{};
  block.startFrames = record.loopStart;
  block.lengthFrames = record.loopLength;
  block.looping = static_cast<int32_t>(record.infoTickLoopOn);
  block.kind = kKvMidiTransportTicks;
  return block;
}

// The transport block a locate starts from: the record's own when it carries
// one, else the mixer's loop. The mixer's frame fields count samples, so its
// ticks are converted from the times.
bool LocateTransport(const KvMidiPlayerRecord& record, tKVMIDITRANSPORT* out) {
  if (record.flags & kRecordHasTransport) {
    *out = RecordTransport(record);
    return true;
  }
  if (!record.mixer) return false;
  tKVMIDITRANSPORT loop{};
  if (FAILED(record.mixer->GetLoop(&loop))) return false;
  loop.kind = 0;
  loop.startFrames = loop.lengthFrames = 0;
  *out = loop;
  return true;
}

HRESULT OpenPlayer(IKvSynthPort* port, CKvMidiPortPlayer** out) {
  *out = nullptr;
  auto* player = new (std::nothrow) CKvMidiPortPlayer(&g_owner);
  if (!player) return E_OUTOFMEMORY;
  HRESULT hr = player->Init();
  // The room the device thread plays in is made now, with the player.
  if (SUCCEEDED(hr)) hr = g_owner.Reserve();
  if (SUCCEEDED(hr)) hr = MidiPort_AddEntry(port, player);
  if (FAILED(hr)) {
    delete player;
    return hr;
  }
  port->GetDeviceId(&player->portId);
  // The mixer's ports count in 100-ns times.
  player->timeFormat = kKvMidiFormatTime;
  *out = player;
  return S_OK;
}

bool NullGuid(const GUID& g) { return g == GUID{}; }

CKvMidiPortPlayer* PlayerOfPort(const GUID& id) { return MidiPlay_FindPlayer(Engine_FindMidiOut(id)); }

// Ends the notes of every track; the plug-in hosts learn the position.
void PositionNotice(const KvMidiPlayContext& c, LONGLONG position) {
  constexpr DWORD kPluginPositionNotice = 0x20001;
  for (LONG i = 0; i < g_owner.TrackCount(); ++i)
    if (IKVMidiTrack* midi = g_owner.TrackAt(i).track.get()) midi->StopPlay();
  // The mixer's ports count in 100-ns times.
  g_owner.NoticePlugins(nullptr, position, kKvMidiFormatTime, kPluginPositionNotice);
  if (c.engine) c.engine->positioned = 0;
}

HRESULT Locate(const KvMidiPlayContext& c, KvMidiPlayerRecord* record, IKvSynthPort* port, LONGLONG position) {
  GUID id{};
  port->GetDeviceId(&id);
  if (NullGuid(id)) return S_OK;
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  if (!player) return S_OK;
  player->preview = FALSE;
  if (!c.project && !c.map) return S_OK;
  if (player->timeFormat == kKvMidiFormatTime && position >= 0) {
    const LONGLONG ticks = player->TimeToTicks(c.map, position);
    player->currentTime = player->startTime = player->locateTime = position;
    player->currentTicks = player->startTicks = player->locateTicks = ticks;
  } else {
    player->currentTicks = player->startTicks = player->locateTicks = position;
    player->currentTime = player->startTime = player->locateTime = -1;
  }
  PortOutput output(port);
  player->FlushNoteOffs(&output, player->locateTime, FALSE);
  player->preparedTracks = 0;
  tKVMIDITRANSPORT block{};
  if (LocateTransport(*record, &block)) {
    player->ApplyTransportInfo(c.map, block);
    if (c.engine) c.engine->SetHostTransportInfo(&block);
  }
  player->CommitLoop();
  player->tickOffset = player->timeOffset = 0;
  player->wrappedTracks = 0;
  player->ClearQueues();
  if (c.project) GatherTracks(c, port);
  for (LONG i = 0; i < g_owner.TrackCount(); ++i) {
    KvMidiTrackPlay& t = g_owner.TrackAt(i);
    if (t.port != static_cast<IUnknown*>(port)) continue;
    t.queued = 0;
    t.track->StartPlay();
  }
  g_owner.Locate(player, player->locateTicks);
  if (c.engine) c.engine->positioned = 1;
  return S_OK;
}

// One device buffer: into the soft synth's event buffer when the port asks
// with one, else straight to the port.
HRESULT Render(const KvMidiPlayContext& c, IKvSynthPort* port, DWORD_PTR value1, DWORD_PTR value2) {
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  if ((!c.project && !c.map) || !player || NullGuid(player->portId)) return KVS_NOTHINGTOPLAY;
  player->CommitLoop();
  auto* buffer = reinterpret_cast<IKvMIDIEventBuffer*>(value1);
  const auto* span = reinterpret_cast<const int64_t*>(value2);
  KvMidiWindow window;
  window.format = player->timeFormat;
  if (buffer) buffer->GetStartTime(&window.startTime);
  window.lengthTime = span ? *span : 0;
  if (window.lengthTime <= 0) return KVS_NOTHINGTOPLAY;
  MidiPump_ComputeWindow(player, c.map, &window);
  g_owner.ServiceRequests(player, window.startTicks, window.startTime, &PlayerOfPort);
  if (player->preparedTracks == 0) {
    if (player->NoteOffs().empty() && !player->PeekEvent()) return KVS_NOTHINGTOPLAY;
    player->PullNoteOffs(kKvMidiNoTrack, window.startTicks);
  }
  MidiPump_PluginPass(player, window);
  BufferOutput toBuffer(buffer, window.startTime);
  PortOutput toPort(port);
  IKvMidiPlayerOutput* output = buffer ? static_cast<IKvMidiPlayerOutput*>(&toBuffer) : &toPort;
  const HRESULT hr = MidiPump_Emit(player, output, c.map, window);
  return hr == kNotHandled ? S_OK : hr;
}

// 64-bit values go as two words, low first.
void PutWord(BYTE* out, size_t at, DWORD v) { std::memcpy(out + at, &v, 4); }
void PutWide(BYTE* out, size_t at, LONGLONG v) {
  PutWord(out, at, static_cast<DWORD>(v));
  PutWord(out, at + 4, static_cast<DWORD>(static_cast<ULONGLONG>(v) >> 32));
}

HRESULT MusicalTime(const KvMidiPlayContext& c, IKvSynthPort* port, BYTE* out, LONGLONG time) {
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  if ((!c.project && !c.map) || !player || !out) return kNotHandled;
  const tKVMIDITRANSPORT& loop = player->active;
  const LONGLONG loopEndTime = loop.startTime + loop.lengthTime;
  if (player->LoopOn() && loop.lengthTime > 0 && time > loopEndTime && loopEndTime >= player->startTime)
    time -= ((time - loopEndTime - 1) / loop.lengthTime + 1) * loop.lengthTime;
  // One position for all three lookups: the record's buffer start is a
  // time on the mixer's ports.
  const LONGLONG ticks = TempoMapTimeToTicks(c.map, time);
  const DWORD perQuarter = TempoMapGetTempoAt(c.map, ticks);
  const double bpm = perQuarter ? std::round(60'000'000.0 / perQuarter * 1000.0) / 1000.0 : 120.0;
  LONG index = 0;
  const DWORD signature = TempoMapGetTimeSigAt(c.map, ticks, &index);
  std::memset(out, 0, kMidiPlayMusicalTimeBytes);
  std::memcpy(out, &bpm, sizeof bpm);
  PutWide(out, 8, ticks);
  PutWord(out, 16, static_cast<DWORD>(KVTEMPO_TICKSPERQUARTER));
  PutWord(out, 20, static_cast<DWORD>(loop.looping));
  PutWide(out, 24, loop.startTime);
  PutWide(out, 32, loop.startFrames);
  PutWide(out, 40, loopEndTime);
  PutWide(out, 48, loop.startFrames + loop.lengthFrames);
  PutWord(out, 56, signature & 0xFFFF);
  PutWord(out, 60, signature >> 16);
  PutWord(out, 64, 0xFFFFFFFFu);
  PutWord(out, 68, 0xFFFFFFFFu);
  return S_OK;
}

HRESULT PreviewOn(IKvSynthPort* port) {
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  if (!player) {
    KV_RETURN_IF_FAILED(OpenPlayer(port, &player));
    player->previewOnly = TRUE;
  }
  player->preview = TRUE;
  return S_OK;
}

// The program's MIDI preview source (a MIDI file previewed on its own), or null.
IKVMidiStream* PreviewSourceStream() {
  tKVMEDIASTREAM* source = Engine_Context()->previewStream.load();
  IKVMidiStream* stream = nullptr;
  if (source && source->kind == KVMEDIASTREAM_MIDI && source->object)
    source->object->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(&stream));
  return stream;
}

// The preview's messages on the port that carries it: start (value 1 the
// position), stop, seek (value 1 the transport's preview loop) and one
// buffer (value 1 the synth's event buffer, value 2 the span).
HRESULT PreviewMessage(const KvMidiPlayContext& c, KvMidiPlayerRecord* record, IKvSynthPort* port, DWORD message,
                       DWORD_PTR value1, DWORD_PTR value2) {
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  PortOutput toPort(port);
  switch (message) {
    case kMidiPlayPreviewStart: {
      if (!player || !c.engine) return S_OK;
      const LONGLONG position = static_cast<LONGLONG>(value1);
      auto source = PlatComPtr<IKVMidiStream>::Adopt(c.engine->PreviewingTrack() ? nullptr : PreviewSourceStream());
      const double bpm =
          c.project ? Project_GetBpmAt(c.project, c.map ? TempoMapTimeToTicks(c.map, std::max<LONGLONG>(0, position)) : 0)
                    : 120.0;
      const HRESULT hr = MidiPreview_Start(c.engine, player, &toPort, position, source.get(), bpm);
      return hr;
    }
    case kMidiPlayPreviewStop:
      if (c.engine && !c.engine->previewOwnerMoving) c.engine->EndPreview(c.engine->PreviewingTrack());
      return MidiPreview_Stop(c.engine, player, player ? &toPort : nullptr);
    case kMidiPlayPreviewSeek:
      if (value1) MidiPreview_Seek(c.engine, *reinterpret_cast<const tKVMIDITRANSPORT*>(value1));
      return S_OK;
    case kMidiPlayPreviewRender: {
      if (!player || !c.engine) return KVS_NOTHINGTOPLAY;
      // A transport block of the mixer that changed is the preview's new range.
      if (record->flags & kRecordHasTransport) {
        const tKVMIDITRANSPORT block = RecordTransport(*record);
        const tKVMIDITRANSPORT& last = c.engine->previewLastTransport;
        if (block.startFrames != last.startFrames || block.lengthFrames != last.lengthFrames ||
            block.looping != last.looping)
          MidiPreview_Seek(c.engine, block);
      }
      auto* buffer = reinterpret_cast<IKvMIDIEventBuffer*>(value1);
      const auto* span = reinterpret_cast<const int64_t*>(value2);
      LONGLONG start = 0;
      if (buffer) buffer->GetStartTime(&start);
      BufferOutput toBuffer(buffer, start);
      IKvMidiPlayerOutput* output = buffer ? static_cast<IKvMidiPlayerOutput*>(&toBuffer) : &toPort;
      return MidiPreview_Render(c.engine, player, output, start, span ? *span : 0);
    }
    default:
      return S_OK;
  }
}

HRESULT PreviewOff(const KvMidiPlayContext& c, IKvSynthPort* port) {
  // The preview is over: its stream and its owner go.
  if (c.engine) {
    c.engine->EndPreview(c.engine->PreviewingTrack());
    MidiPreview_Stop(c.engine, nullptr, nullptr);
  }
  // A port that goes away, or one only the preview played on (the mixer's
  // own preview synth, told nothing more before the mixer frees it), takes
  // its player with it; otherwise the player goes back to the tracks.
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  auto* synth = dynamic_cast<kvengine::CKvSynthPort*>(port);
  if ((synth && !(synth->State() & kvengine::kSynthActive)) || (player && player->previewOnly))
    MidiPort_RemoveEntryOfKind(port, kKvMidiPortPlayerKind);
  else if (player)
    player->preview = FALSE;
  return S_OK;
}
HRESULT StopOrReset(IKvSynthPort* port, bool always) {
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
  if (!player) return S_OK;
  PortOutput output(port);
  player->FlushNoteOffs(&output, 0, FALSE);
  if (always || player->preparedTracks > 0) MidiPlayer_SendResetAllControllers(&output, 0);
  return S_OK;
}

// A record that carries a tempo of its own (a device transport that sets
// the pace) puts the metronome in fixed-tempo mode at that tempo; the meter
// stays the tempo map's.
KvMidiMetronomeMode MetronomeMode(const KvMidiPlayerRecord& record) {
  KvMidiMetronomeMode mode;
  if ((record.flags & kvengine::kMidiPlayerTempoValid) && record.tempo > 0) {
    mode.timeMode = kKvMidiTransportTicks;
    mode.bpm = record.tempo;
    mode.ticksPerQuarter = record.infoTicksPerQuarter;
  }
  return mode;
}

// The metronome port's messages: the play road's own, 54 on.
HRESULT Metronome(const KvMidiPlayContext& c, KvMidiPlayerRecord* record, IKvSynthPort* port, DWORD message,
                  DWORD_PTR value1, DWORD_PTR value2) {
  if (!c.metronome) return kNotHandled;
  switch (message) {
    case kMidiMetronomeStart: {
      const tKVMIDITRANSPORT loop = RecordTransport(*record);
      return MidiMetronome_Handle(c.metronome, c.map, message, (record->flags & kRecordHasTransport) ? &loop : nullptr,
                                  0, nullptr, 0);
    }
    case kMidiMetronomeLocate:
      return MidiMetronome_Handle(c.metronome, c.map, message, nullptr, static_cast<LONGLONG>(value1), nullptr, 0);
    case kMidiMetronomeLoop:
      return MidiMetronome_Handle(c.metronome, c.map, message, reinterpret_cast<const tKVMIDITRANSPORT*>(value1), 0,
                                  nullptr, 0);
    case kMidiMetronomeBlock: {
      auto* buffer = reinterpret_cast<IKvMIDIEventBuffer*>(value1);
      const auto* span = reinterpret_cast<const int64_t*>(value2);
      LONGLONG start = 0;
      if (buffer) buffer->GetStartTime(&start);
      BufferOutput toBuffer(buffer, start);
      PortOutput toPort(port);
      IKvMidiPlayerOutput* output = buffer ? static_cast<IKvMidiPlayerOutput*>(&toBuffer) : &toPort;
      const KvMidiMetronomeMode mode = MetronomeMode(*record);
      return MidiMetronome_Block(c.metronome, c.map, output, start, span ? *span : 0, &mode);
    }
    default:
      return MidiMetronome_Handle(c.metronome, c.map, message, nullptr, 0, nullptr, 0);
  }
}

}  // namespace

void MidiPlay_SetEngineLookup(CKvMidiEngine* (*lookup)()) { g_engineLookup = lookup ? lookup : &MidiEngine_Get; }

CKvMidiPortPlayer* MidiPlay_FindPlayer(IKvSynthPort* port) {
  return port ? static_cast<CKvMidiPortPlayer*>(MidiPort_FindEntryOfKind(port, kKvMidiPortPlayerKind)) : nullptr;
}

LONG CALLBACK MidiEngine_PlayCallback(KvMidiPlayerRecord* record, DWORD message, void* context, LONG,
                                      DWORD_PTR value1, DWORD_PTR value2) {
  KvMidiPlayContext c;
  c.project = context ? *static_cast<tKVPROJECT**>(context) : nullptr;
  c.map = c.project ? Project_GetTempoMap(c.project) : nullptr;
  c.engine = g_engineLookup();
  c.metronome = c.engine ? &c.engine->metronome : nullptr;
  return MidiEngineDispatch(c, record, message, value1, value2);
}

HRESULT MidiEngineDispatch(const KvMidiPlayContext& c, KvMidiPlayerRecord* record, DWORD message, DWORD_PTR value1,
                           DWORD_PTR value2) {
  IKvSynthPort* port = record ? record->port : nullptr;
  if (!port) return kNotHandled;
  if (message >= 54 && message <= 67) return Metronome(c, record, port, message, value1, value2);
  if (message < 14 || message > 27) {
    CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
    if (player && (record->flags & kRecordHasTransport) && c.map)
      player->ApplyTransportInfo(c.map, RecordTransport(*record));
  }
  switch (message) {
    case kMidiPlayOpen: {
      CKvMidiPortPlayer* player = nullptr;
      return OpenPlayer(port, &player);
    }
    case kMidiPlayClose:
      MidiPort_RemoveEntryOfKind(port, kKvMidiPortPlayerKind);
      g_owner.RemoveTracksOf(port);
      return S_OK;
    case 2:
    case 3:
      return kNotHandled;
    case kMidiPlayPositionAll:
      if (value1 == kPositionAll) PositionNotice(c, 0);
      return S_OK;
    case kMidiPlayStop:
      return StopOrReset(port, false);
    case kMidiPlayPositionNotice:
      PositionNotice(c, static_cast<LONGLONG>(value1));
      return S_OK;
    case kMidiPlayLocate:
      return Locate(c, record, port, static_cast<LONGLONG>(value1));
    case kMidiPlayTransport: {
      CKvMidiPortPlayer* player = MidiPlay_FindPlayer(port);
      const auto* block = reinterpret_cast<const tKVMIDITRANSPORT*>(value1);
      if (player && block && c.map) player->ApplyTransportInfo(c.map, *block);
      if (block && c.engine) c.engine->SetHostTransportInfo(block);
      return S_OK;
    }
    case kMidiPlayRender:
      return Render(c, port, value1, value2);
    case kMidiPlayPreviewOn:
      return PreviewOn(port);
    case kMidiPlayPreviewOff:
      return PreviewOff(c, port);
    case 16:
    case 17:
    case 28:
    case 29:
      return E_NOTIMPL;
    case kMidiPlayReset:
      return StopOrReset(port, true);
    case 4:
    case 6:
    case 7:
    case 11:
    case kMidiPlayPreviewStart:
    case kMidiPlayPreviewStop:
    case kMidiPlayPreviewSeek:
    case kMidiPlayPreviewRender:
      return PreviewMessage(c, record, port, message, value1, value2);
    case 18:
    case 19:
    case 21:
    case 24:
    case 25:
    case 30:
    case 31:
      return S_OK;
    case kMidiPlayMusicalTime:
      return MusicalTime(c, port, reinterpret_cast<BYTE*>(value1), static_cast<LONGLONG>(value2));
    default:
      return kNotHandled;
  }
}

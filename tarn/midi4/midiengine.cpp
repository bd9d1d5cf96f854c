// The MIDI engine: creation, destruction, the interface and the track
// operations.
#include "midi4/midiengine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "midi4/autothru.h"
#include "midi4/midienginelink.h"
#include "midi4/hosttime.h"
#include "midi4/midisyncout.h"
#include "midi4/midiplugin.h"
#include "midi4/miditrack.h"
#include "platform/com/unknown.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/syncctl.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/itransport.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// An IID only our engine answers, with the object itself.
constexpr IID kIidEngineObject = {0x6B0C2E31, 0x58A4, 0x4F0D, {0x9E, 0x21, 0x7C, 0x43, 0x1A, 0xD2, 0x90, 0x5B}};

// Track record flags the restart request reads and clears.
constexpr DWORD kTrackRestartNoChase = 0x200000;
// Covers kTrackRestartNoChase and one more bit, so clearing this mask also uses up the no-chase
// request.
constexpr DWORD kTrackRestartFlags = 0x280000;
// Output-mask requests of a MIDI track.
constexpr DWORD kRestartWithChase = KVMIDIOUTMASK_RESTART1;
constexpr DWORD kRestartNoChase = KVMIDIOUTMASK_RESTART2;

// Media flags a track's data is attached by.
constexpr DWORD kMediaHidden = 0x20;
constexpr DWORD kMediaAttach = 0x80;
constexpr DWORD kMediaKeep = 0x10;

// The metronome's defaults.
constexpr BYTE kMetronomeChannel = 9;  // MIDI channel 10
constexpr BYTE kMetronomeNote = 77;
constexpr BYTE kMetronomeNotesOffValue = 127;

// The command record a track's MIDI plug-in host is sent.
struct KvMidiPluginCommand {
  GUID command;
  BYTE rest[56];
};
// The record is 16 bytes of GUID and 56 of payload; the assertion stops the build if a change to
// the struct alters that size.
static_assert(sizeof(KvMidiPluginCommand) == 72);
constexpr DWORD kEndEditFlag = 16;

// Holds a reference of its own, taken in MidiEngine_Install; null while no engine is installed,
// which the hooks below test for.
CKvMidiEngine* g_engine = nullptr;

HRESULT SendPluginCommand(IKVMidiTrack* track, const GUID& command, DWORD flag) {
  KvMidiPluginCommand record{};
  record.command = command;
  // The flag fills the first four payload bytes, right behind the GUID; the rest stays zero.
  memcpy(record.rest, &flag, sizeof(flag));
  return MidiEngineLink_HostNotice(track, &record);
}

// The current project's track record that holds this MIDI object.
tKVTRACK* TrackRecordOf(IKVMidiTrack* midi) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project || !project->tracks || !midi) return nullptr;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* track = static_cast<tKVTRACK**>(project->tracks->items)[i];
    // Matched by pointer identity, so a MIDI track that belongs to no record of the current
    // project gives null.
    if (track && track->midi == midi) return track;
  }
  return nullptr;
}

// Hands a track the MIDI data of its media when the media asks for it.
HRESULT AttachMediaStream(IKVMidiTrack* midi) {
  tKVTRACK* track = TrackRecordOf(midi);
  tKVMEDIA* media = track ? track->media : nullptr;
  // S_FALSE means the media doesn't ask for anything: there is none, it is hidden, or it has
  // neither flag. With kMediaKeep alone the result is S_OK further down, and the track's present
  // stream is left as it is.
  if (!media || (media->flags & kMediaHidden) || !(media->flags & (kMediaAttach | kMediaKeep))) return S_FALSE;
  tKVMEDIASTREAM* ms = Media_FindStreamN(media, KVSTREAM_MIDI, 0);
  if (!ms || !ms->object || !(media->flags & kMediaAttach)) return S_OK;
  PlatComPtr<IKVMidiStream> stream;
  if (FAILED(ms->object->QueryInterface(IID_IKvReadMidiStream, stream.putVoid())) || !stream)
    return S_OK;
  const HRESULT hr = midi->SetStream(stream.get(), FALSE);
  return hr;
}

}  // namespace

tKVLIST* MidiEngine_TrackSegments(tKVTRACK* track) {
  return track ? static_cast<tKVLIST*>(track->engineState) : nullptr;
}

// Just stores the pointer: a list set earlier is neither freed nor emptied, so the caller deals
// with it first, for instance through ReleaseTrackSegments.
void MidiEngine_SetTrackSegments(tKVTRACK* track, tKVLIST* segments) {
  if (track) track->engineState = segments;
}

// The count starts at 0; the smart pointer in MidiEngineCreate takes the first reference.
CKvMidiEngine::CKvMidiEngine() : PlatComObject(0) {}

CKvMidiEngine* CKvMidiEngine::From(IUnknown* object) {
  void* p = nullptr;
  if (!object || FAILED(object->QueryInterface(kIidEngineObject, &p))) return nullptr;
  return static_cast<CKvMidiEngine*>(p);  // not referenced: the caller holds the object
}

// Any step may fail and return early, leaving the later members unset. MidiEngineCreate then drops
// the engine, and the destructor has to cope with whatever was built so far.
HRESULT CKvMidiEngine::Init() {
  InitializeCriticalSection(&lock);
  InitializeCriticalSection(&inputLock);
  // Tells the destructor that both critical sections exist and may be deleted.
  lockReady = true;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&tracks, sizeof(IKVMidiTrack*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0));
  KV_RETURN_IF_FAILED(
      KvList_CreateExZ(&deferredItems, sizeof(DWORD), 0, 0, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0));
  // The heap queues grow as they fill; their first sizes are the queue's own.
  KV_RETURN_IF_FAILED(MidiEngineLink_NewQueue(&inputQueue));
  KV_RETURN_IF_FAILED(MidiEngineLink_NewQueue(&queue32));
  queueWord = 0;
  KV_RETURN_IF_FAILED(MidiEngineLink_NewQueue(&queue16a));
  KV_RETURN_IF_FAILED(MidiEngineLink_NewQueue(&queue16b));

  syncOut = PlatComPtr<CKvMidiSyncOut>::Adopt(new (std::nothrow) CKvMidiSyncOut(this));
  if (!syncOut) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(syncOut->Init());

  KV_RETURN_IF_FAILED(KvList_CreateExZ(&thruTargets, sizeof(IKvSynthPort*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0));
  thruPort = PlatComPtr<CKvMidiThruPort>::Adopt(new (std::nothrow) CKvMidiThruPort(this));
  if (!thruPort) return E_OUTOFMEMORY;

  // Soft synths ask for musical time through it; the engine runs without.
  hostTime = PlatComPtr<CKvHostTime>(new (std::nothrow) CKvHostTime(this));
  if (hostTime) hostTime->Startup();

  metronome.enabled = 0;
  metronome.nextClick = -1;
  metronome.channel = kMetronomeChannel;
  metronome.note = kMetronomeNote;
  metronome.notesOffValue = kMetronomeNotesOffValue;
  metronome.sendNotesOff = 1;
  return S_OK;
}

CKvMidiEngine::~CKvMidiEngine() {
  for (LONG i = 0; i < TrackCount(); ++i) {
    // Adopting takes over the reference the list has held since CreateTrack, so each track is
    // released at the end of its turn, after its plug-in host is gone. The list destroyed
    // afterwards holds only stale pointers.
    auto track = PlatComPtr<IKVMidiTrack>::Adopt(TrackAt(i));
    if (!track) continue;
    track->ReleasePluginHost();
  }
  KvList_Destroy(tracks);
  for (IKvZUVAEventQueue** q : {&inputQueue, &queue32, &queue16a, &queue16b}) MidiEngineLink_ReleaseQueue(*q);
  KvList_Destroy(deferredItems);
  KvList_Destroy(pendingEvents);
  // Goes before previewStream is dropped, because the chase list points into that stream's events.
  MidiChase_Free(&previewChase);
  previewStream = nullptr;
  recordStream = nullptr;
  editTrack = nullptr;
  PlatComClear(transport);
  if (syncOut) {
    // The sync output and the thru port were both built with this engine's pointer and may have
    // other holders, so each is told to let go before its reference is dropped.
    syncOut->Shutdown();
    syncOut = nullptr;
  }
  if (thruTargets) {
    // The list holds one reference for each target, released here before the array goes.
    for (LONG i = 0; i < thruTargets->count; ++i)
      if (auto* target = static_cast<IKvSynthPort**>(thruTargets->items)[i]) target->Release();
    KvList_Destroy(thruTargets);
  }
  if (thruPort) {
    thruPort->Detach();
    thruPort = nullptr;
  }
  hostTime = nullptr;
  ReleasePorts();
  if (lockReady) {
    DeleteCriticalSection(&inputLock);
    DeleteCriticalSection(&lock);
  }
}

HRESULT CKvMidiEngine::QueryOther(REFIID iid, void** out) {
  if (iid == kIidEngineObject) {
    *out = this;  // not referenced: the caller holds the engine
    return S_OK;
  }
  // The sync output answers for itself: it is a separate object.
  if (iid == IID_IKvMidiSync && syncOut) return syncOut->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

HRESULT CKvMidiEngine::GetHostTime(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IKVHostTime || !hostTime) return E_NOINTERFACE;
  return hostTime->QueryInterface(iid, out);
}

HRESULT CKvMidiEngine::ConnectTransport() {
  // The result isn't passed on; when the query leaves transport null, the next call simply tries
  // again.
  if (!transport) Transport_QueryInternalInterface(IID_IKVTransport, reinterpret_cast<void**>(&transport));
  return S_OK;
}

HRESULT CKvMidiEngine::RequestTrackRestart(tKVTRACK* track) {
  if (!Project_GetCurrent()) return S_FALSE;
  if (!track) return E_POINTER;
  if (track->midi)
    track->midi->SetOutputMask((track->flags & kTrackRestartNoChase) ? kRestartNoChase : kRestartWithChase, TRUE,
                               nullptr);
  // Cleared even when the record has no MIDI object, so the request doesn't linger for a later
  // call.
  track->flags &= ~kTrackRestartFlags;
  return S_OK;
}

HRESULT CKvMidiEngine::ReleaseTrackSegments(tKVTRACK* track) {
  tKVLIST* segments = MidiEngine_TrackSegments(track);
  if (!segments) return S_FALSE;
  auto* items = static_cast<KvMidiEngineSegment*>(segments->items);
  // Only the references inside the entries are dropped; the list, its count and the track's
  // pointer to it stay.
  for (LONG i = 0; i < segments->count; ++i) {
    PlatComClear(items[i].sink);
    PlatComClear(items[i].stream);
  }
  return S_OK;
}

HRESULT CKvMidiEngine::CreateTrack(IKVMidiTrack** out, DWORD_PTR) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IKVMidiTrack> track;
  KV_RETURN_IF_FAILED(MidiTrackCreate(track.put()));
  HRESULT hr;
  {
    PlatCriticalSectionLock hold(&lock);
    hr = KvList_InsertPtr(tracks, -1, track.get());
  }
  // If the insertion failed, the smart pointer still owns the track and releases it on return.
  if (FAILED(hr)) return hr;
  // The list keeps the creation reference; the caller gets its own.
  return track.Detach()->QueryInterface(IID_IKVMidiTrack, reinterpret_cast<void**>(out));
}

// The pointer is borrowed from the list without a reference. An index out of range gives null, as
// does an engine whose list was not created.
IKVMidiTrack* CKvMidiEngine::TrackAt(LONG index) const {
  if (!tracks || index < 0 || index >= tracks->count) return nullptr;
  return static_cast<IKVMidiTrack**>(tracks->items)[index];
}

HRESULT CKvMidiEngine::RemoveTrack(IKVMidiTrack* track) {
  // Declared outside the locked block so that the list's reference is released after the lock is
  // left; if it is the last one, the track's destruction doesn't run under the engine lock.
  PlatComPtr<IKVMidiTrack> found;
  {
    PlatCriticalSectionLock hold(&lock);
    for (LONG i = 0; i < TrackCount(); ++i) {
      if (TrackAt(i) != track) continue;
      found = PlatComPtr<IKVMidiTrack>::Adopt(track);
      KvList_DeleteList(tracks, i, 1, FALSE);
      break;
    }
  }
  if (!found) return S_FALSE;
  return S_OK;
}

HRESULT CKvMidiEngine::BroadcastPluginCommand(DWORD flags) {
  if (!(flags & 1)) return S_FALSE;
  HRESULT hr = S_OK;
  // Each track gets the command whatever the earlier ones answered; the result is that of the last
  // track, or S_OK when there are none.
  for (LONG i = 0; i < TrackCount(); ++i) hr = SendPluginCommand(TrackAt(i), GUID_KvMidiPluginBroadcast, 0);
  return hr;
}

HRESULT CKvMidiEngine::ApplyTrackBlobs() {
  HRESULT hr = S_FALSE;
  for (LONG i = 0; i < TrackCount(); ++i)
    if (IKVMidiTrack* track = TrackAt(i)) hr = track->ApplyBlob();
  return hr;
}

// Without a sync output the forwarding calls do nothing and answer S_FALSE or 0; SyncSetOffset and
// SyncRequestClockRefresh answer S_OK either way.
HRESULT CKvMidiEngine::SyncStart(LONGLONG position) { return syncOut ? syncOut->Start(position) : S_FALSE; }
HRESULT CKvMidiEngine::SyncStop() { return syncOut ? syncOut->Stop() : S_FALSE; }

HRESULT CKvMidiEngine::SyncSetOffset(LONGLONG offset) {
  if (syncOut) syncOut->SetOffset(offset);
  return S_OK;
}

LONGLONG CKvMidiEngine::SyncGetClockPosition() { return syncOut ? syncOut->GetClockPosition() : 0; }
HRESULT CKvMidiEngine::SyncResync(LONGLONG position) { return syncOut ? syncOut->Resync(position) : S_FALSE; }
HRESULT CKvMidiEngine::SyncLocate(LONGLONG position) { return syncOut ? syncOut->Locate(position) : S_FALSE; }

HRESULT CKvMidiEngine::SyncRequestClockRefresh() {
  if (syncOut) syncOut->RequestClockRefresh();
  return S_OK;
}

LONGLONG CKvMidiEngine::SyncGetMTCTime() { return syncOut ? syncOut->GetTimecodeTime() : 0; }

HRESULT CKvMidiEngine::AttachTrackStreams() {
  for (LONG i = 0; i < TrackCount(); ++i) AttachMediaStream(TrackAt(i));
  return S_OK;
}

HRESULT CKvMidiEngine::CreateEventStream(IKVMidiStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IKVMidiStream> stream;
  KV_RETURN_IF_FAILED(MidiStreamCreateEmpty(stream.put()));
  // The caller's reference comes from this query; the local one ends on return, so a failed query
  // leaves no stream behind.
  const HRESULT hr = stream->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(out));
  return hr;
}

HRESULT CKvMidiEngine::EndTrackEdit() {
  // The member is emptied before the plug-in is told, so a call that comes back in here during the
  // command finds no edit and returns S_FALSE.
  PlatComPtr<IKVMidiTrack> track = std::move(editTrack);
  if (!track) return S_FALSE;
  editTrack = nullptr;
  SendPluginCommand(track.get(), GUID_KvMidiPluginEndEdit, kEndEditFlag);
  return S_OK;
}

HRESULT CKvMidiEngine::AddDeferredItem(DWORD item) {
  if (!deferredItems) return S_FALSE;
  return KvList_InsertOne(deferredItems, -1, &item);
}

HRESULT CKvMidiEngine::SetMetronome(LONG enabled) {
  const LONG before = metronome.enabled;
  metronome.enabled = enabled;
  // The next click is forgotten when the metronome goes from off to on or is turned off. A change
  // between two non-zero values, such as 1 to 2, keeps it.
  if (before == 0 || enabled == 0) metronome.nextClick = -1;
  return S_OK;
}

HRESULT CKvMidiEngine::SetMetronomeNote(BYTE channel, BYTE note) {
  // Out-of-range values wrap instead of failing: channel 16 becomes 0 and note 128 becomes 0.
  metronome.channel = static_cast<BYTE>(channel & 0x0F);
  metronome.note = static_cast<BYTE>(note & 0x7F);
  return S_OK;
}

HRESULT CKvMidiEngine::GetMetronomeNote(BYTE* channel, BYTE* note) {
  if (channel) *channel = metronome.channel;
  if (note) *note = metronome.note;
  return S_OK;
}

HRESULT CKvMidiEngine::SetPreviewStream(IKVMidiTrack* track) {
  // When previewOwnerSlot is set, the owner is read through it and previewOwner is ignored.
  // BeginPreview clears the slot, so its own track counts from then on.
  IKVMidiTrack** slot = previewOwnerSlot ? previewOwnerSlot : &previewOwner;
  if (!track || *slot != track) return S_FALSE;
  IKVMidiStream* clone = nullptr;
  track->GetStream(&clone, TRUE);
  const LONGLONG zero = 0;
  // The preview unrolls its range's loop itself; the clone reads straight on.
  if (clone) clone->SetLoop(FALSE, &zero, nullptr);
  // Cloning is done before the lock is taken, and the old stream is released after it is left,
  // since this pointer outlives the locked block. Under the lock there is only the swap, so
  // stream, chase list and restart mark change together.
  PlatComPtr<IKVMidiStream> old;
  {
    PlatCriticalSectionLock hold(&lock);
    old = std::move(previewStream);
    previewStream = PlatComPtr<IKVMidiStream>::Adopt(clone);
    MidiChase_Free(&previewChase);  // its pointers were into the old stream
    previewRestart = 1;
  }
  return S_FALSE;
}

namespace {

double PreviewBpmAt(LONGLONG ticks) {
  tKVPROJECT* project = Project_GetCurrent();
  // Positions before zero read the tempo at tick 0; no project, or a tempo that isn't positive,
  // gives 120.
  const double bpm = project ? Project_GetBpmAt(project, std::max<LONGLONG>(0, ticks)) : 0.0;
  return bpm > 0 ? bpm : 120.0;
}

}  // namespace

HRESULT CKvMidiEngine::BeginPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength) {
  if (!track) return E_POINTER;
  // Looked up before the lock is taken, so the project isn't queried while the engine lock is
  // held. The preview keeps this one tempo: seeking doesn't read it again.
  const double bpm = PreviewBpmAt(position);
  PlatCriticalSectionLock hold(&lock);
  previewOwnerSlot = nullptr;
  previewOwner = track;
  previewBpm = bpm;
  previewStreamTicks = std::max<LONGLONG>(0, position);
  previewRestart = 1;
  previewNextTicks = -1;
  // The owner must be set by now, as SeekPreview turns away a track that isn't previewing. It
  // enters the same lock again, which a critical section allows on one thread.
  return SeekPreview(track, position, loopStart, loopLength);
}

HRESULT CKvMidiEngine::SeekPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength) {
  PlatCriticalSectionLock hold(&lock);
  if (!track || PreviewingTrack() != track) return S_FALSE;
  // The range is the loop when there is one; the position is where the
  // transport's preview goes next.
  previewLooping = loopLength > 0 && loopStart >= 0 ? 1 : 0;
  // Without a loop the range fields keep their old values, so they count only while previewLooping
  // is 1.
  if (previewLooping) {
    previewStartTicks = loopStart;
    previewLengthTicks = loopLength;
    previewStartTime = TicksToTimeAtBpm(previewBpm, loopStart);
    previewLengthTime = TicksToTimeAtBpm(previewBpm, loopLength);
  }
  previewStreamTicks = std::max<LONGLONG>(0, position);
  previewRestart = 1;
  return S_OK;
}

HRESULT CKvMidiEngine::EndPreview(IKVMidiTrack* track) {
  PlatCriticalSectionLock hold(&lock);
  // Only the owner can end its preview, so a late call from another track changes nothing. The
  // tempo and position stay, and PreviewTime goes on answering from them.
  if (!track || PreviewingTrack() != track) return S_FALSE;
  previewOwner = nullptr;
  previewOwnerSlot = nullptr;
  previewLooping = 0;
  return S_OK;
}

void CKvMidiEngine::ApplySolo() {
  auto playing = [](IKVMidiTrack* track) -> CKvMidiTrack* {
    CKvMidiTrack* t = CKvMidiTrack::From(track);
    const tKVTRACK* record = t ? t->TrackRecord() : nullptr;
    return record && !(record->flags & kKvTrackMidiDisabled) ? t : nullptr;
  };
  // Two passes are needed: whether a track is silenced depends on a solo anywhere in the list, so
  // all tracks are looked at before the first one is changed. Tracks without a record or with MIDI
  // disabled count in neither pass.
  bool anySolo = false;
  for (LONG i = 0; i < TrackCount(); ++i)
    if (CKvMidiTrack* t = playing(TrackAt(i)); t && !t->IsNotSoloed(-1)) anySolo = true;
  for (LONG i = 0; i < TrackCount(); ++i) {
    CKvMidiTrack* t = playing(TrackAt(i));
    if (!t || !t->IsNotSoloed(-1)) continue;
    // One bit per channel, bit 0 for channel index 0. A solo elsewhere silences all sixteen;
    // otherwise the track's own mutes apply, so 0x0200 silences index 9 alone.
    const WORD wanted = anySolo ? 0xFFFF : t->MuteMask();
    if (t->SilencedMask() == wanted) continue;
    for (LONG c = 0; c < 16; ++c) t->SetSilenced(c, (wanted >> c & 1) ? TRUE : FALSE);
  }
}

void CKvMidiEngine::SetHostTransportInfo(const _tag_looppoint* block) {
  if (!block) return;
  if (hostTime) hostTime->SetTransportInfo(*block);
  if (syncOut) syncOut->SetLoop(*block);
}

HRESULT MidiEngineCreate(IKVMidiEngine** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Released at the end: the caller keeps its own reference, a half-built
  // engine ends.
  PlatComPtr<CKvMidiEngine> engine(new (std::nothrow) CKvMidiEngine());
  if (!engine) return E_OUTOFMEMORY;
  HRESULT hr = engine->Init();
  // This query gives the caller the second reference; the local pointer drops the first on return,
  // which leaves one. After a failure the count falls to 0 and the engine is destroyed.
  if (SUCCEEDED(hr)) hr = engine->QueryInterface(IID_IKVMidiEngine, reinterpret_cast<void**>(out));
  return hr;
}

// The pointer isn't referenced and may be null; it is good only while the engine stays installed.
CKvMidiEngine* MidiEngine_Get() { return g_engine; }

namespace {

// What the installed engine answers for a track's preview and edits. A
// preview names its track as the engine's preview owner, then moves the
// transport's MIDI preview, whose port messages play the owner's stream.
IKVMidiTrack* PreviewingTrack() { return g_engine ? g_engine->PreviewingTrack() : nullptr; }
void HandPreviewStream(IKVMidiTrack* track) {
  if (g_engine) g_engine->SetPreviewStream(track);
}

struct PreviewSpan {
  LONGLONG start, length, loopStart, loopLength;
};
// The transport counts the preview in 100 ns at the preview's tempo; it runs
// to the stream's end.
PreviewSpan PreviewTimes(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength) {
  // The callers have already checked g_engine, so it is used here without a test.
  const double bpm = g_engine->previewBpm;
  LONGLONG end = position;
  PlatComPtr<IKVMidiStream> stream;
  if (SUCCEEDED(track->GetStream(stream.put(), FALSE)) && stream) {
    // The end isn't allowed before the position, so the length can't be negative. In a stream of
    // 2000 ticks, position 500 leaves 1500 to play and position 3000 leaves 0.
    end = std::max(end, stream->GetLengthTicks());
    stream = nullptr;
  }
  return {TicksToTimeAtBpm(bpm, position), TicksToTimeAtBpm(bpm, end - position), TicksToTimeAtBpm(bpm, loopStart),
          TicksToTimeAtBpm(bpm, loopLength)};
}

HRESULT StartPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength) {
  if (!g_engine) return E_UNEXPECTED;
  // The engine learns its owner, tempo and range first: PreviewTimes below converts with the tempo
  // set here.
  KV_RETURN_IF_FAILED(g_engine->BeginPreview(track, position, loopStart, loopLength));
  CKvMidiTrack* midi = CKvMidiTrack::From(track);
  const PreviewSpan t = PreviewTimes(track, position, loopStart, loopLength);
  g_engine->previewOwnerMoving = 1;
  const HRESULT hr = PlayCtl_StartMidiPreview(midi ? midi->TrackRecord() : nullptr, t.start, t.length, t.loopStart,
                                              t.loopLength, loopLength > 0 ? 1 : 0, nullptr);
  // Raised just for the play controller's call and lowered whatever that call returned. If the
  // start failed, the ownership taken above is given up as well.
  g_engine->previewOwnerMoving = 0;
  if (FAILED(hr)) g_engine->EndPreview(track);
  return hr;
}

HRESULT SeekPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength) {
  // A track that isn't the owner stops here, before the transport is moved.
  if (!g_engine || g_engine->SeekPreview(track, position, loopStart, loopLength) != S_OK) return S_FALSE;
  const PreviewSpan t = PreviewTimes(track, position, loopStart, loopLength);
  g_engine->previewOwnerMoving = 1;
  const HRESULT hr = PlayCtl_SeekMidiPreview(t.start, t.length, t.loopStart, t.loopLength, loopLength > 0 ? 1 : 0);
  g_engine->previewOwnerMoving = 0;
  return hr;
}

HRESULT StopPreview(IKVMidiTrack* track) {
  // Ownership goes first and doubles as the check: if another track is previewing, the transport
  // isn't stopped.
  if (!g_engine || g_engine->EndPreview(track) != S_OK) return S_FALSE;
  return PlayCtl_StopPreview(0);
}

LONGLONG PreviewTime() {
  if (!g_engine) return 0;
  PlatCriticalSectionLock hold(&g_engine->lock);  // the device thread moves it
  return TicksToTimeAtBpm(g_engine->previewBpm, g_engine->previewStreamTicks);
}

// While a track previews its tempo is the preview's; otherwise the project's
// fixed tempo when it has one.
double PreviewFixedBpm() {
  if (g_engine && g_engine->PreviewingTrack()) return g_engine->previewBpm;
  // 0.0 stands for no fixed tempo.
  return TempoMapIsFixedTempo() ? Project_GetFixedBpm() : 0.0;
}

// The main track view's cursor, as the view last told the play controller.
LONGLONG MidiEngine_ViewCursorTicks() { return PlayCtl_GetViewCursor(); }

// Filled by position, in the order of the hook struct's fields. StartPreview and SeekPreview have
// the same signature, so swapping them would still compile.
const tKVMIDIENGINEHOOKS kEngineHooks = {
    HandPreviewStream, StartPreview, SeekPreview, StopPreview, PreviewingTrack, PreviewTime, MidiEngine_ViewCursorTicks,
    PreviewFixedBpm,
};
}  // namespace

void MidiEngine_Install(IKVMidiEngine* engine) {
  CKvMidiEngine* next = CKvMidiEngine::From(engine);
  // The new engine is referenced before the old one is released, so installing the engine that is
  // already installed doesn't destroy it. Null, or an object that isn't our engine, uninstalls the
  // current one.
  if (next) next->AddRef();
  auto old = PlatComPtr<CKvMidiEngine>::Adopt(g_engine);
  g_engine = next;
  PlatComPtr<IKvMidiSync> sync;
  if (next) next->QueryInterface(IID_IKvMidiSync, sync.putVoid());
  Sync_SetMidiEngine(sync.get());
  sync = nullptr;
  // The hooks are taken out only if they are still ours; a table someone else has set in the
  // meantime stays.
  if (next)
    MidiTrack_SetEngineHooks(&kEngineHooks);
  else if (MidiTrack_EngineHooks() == &kEngineHooks)
    MidiTrack_SetEngineHooks(nullptr);
}

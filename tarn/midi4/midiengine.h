// The MIDI engine: the one object through which MIDI tracks reach the audio
// engine. It owns the project's MIDI track objects, the engine's MIDI
// output and input port lists, the MIDI event queues, the AutoThru port and
// its targets, the sync output (MIDI time code and clock) and the host time
// service soft synths ask for musical time. The engine host makes it once at
// start-up and keeps it until exit.
//
// midiengine.cpp holds creation, destruction, the interface and the track
// operations; midirecord.cpp the input callback and recording; midiengine_ports.cpp the port lists; autothru.cpp the AutoThru
// port and target list; hosttime.cpp the host time service; midisyncout.cpp
// and midiclock.cpp the sync output.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi4/midichase.h"
#include "midi4/midievent.h"
#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/enginetypes.h"

struct tKVTRACK;
struct tKVEVENT;
struct IKVMidiTrack;
struct IKVMidiStream;
struct IKvSynthPort;
struct IKVMixerMIDIOut;
struct IKVTransport;
struct IKvZUVAEventQueue;
class CKvMidiSyncOut;
class CKvMidiThruPort;
class CKvHostTime;

inline constexpr IID IID_IKVMidiEngine = {0xB8A5E018, 0x1C28, 0x47A4, {0x80, 0x04, 0xA3, 0x2D, 0x1B, 0x4E, 0x15, 0xAB}};
// The command a track's MIDI plug-in host is sent by BroadcastPluginCommand
// and the one that ends a plug-in edit (EndTrackEdit).
inline constexpr GUID GUID_KvMidiPluginBroadcast = {
    0x9DD48DE6, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID GUID_KvMidiPluginEndEdit = {
    0x9DD48DE9, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};

// The kind of the port entry that holds an input port's event queue.
inline constexpr DWORD kMidiInQueueEntryKind = 4;

// One segment of a MIDI track record's engine segment list (the track
// record's `segments`, items in place): a placed event or a gap, in order,
// ending with a terminal segment. The player builds the list; the engine's
// ReleaseTrackSegments lets go of the two interfaces each segment holds.
struct KvMidiEngineSegment {
  LONGLONG startTick;
  LONGLONG startTime;
  tKVEVENT* event;  // null for a gap
  LONGLONG mediaOffset;
  DWORD flags;       // bit 0 the event loops its media; bit 2 the event's flag 0x80000
  LONG eventIndex;   // the event's position in the track's list
  IUnknown* sink;    // the stream sink (referenced), null for a gap
  IUnknown* stream;  // a second stream interface the player may hold (referenced)
};

// The slots in table order. Results are HRESULT-style words unless a type
// says otherwise. The Sync slots forward to the sync output sub-object.
struct IKVMidiEngine : IUnknown {
  // Only for IID_IKVHostTime: the host time service.
  virtual HRESULT STDMETHODCALLTYPE GetHostTime(REFIID iid, void** out) = 0;            // 4
  virtual HRESULT STDMETHODCALLTYPE ConnectTransport() = 0;                             // 5
  // 1 without a current project.
  virtual HRESULT STDMETHODCALLTYPE RequestTrackRestart(tKVTRACK* track) = 0;           // 6
  virtual HRESULT STDMETHODCALLTYPE ReleaseTrackSegments(tKVTRACK* track) = 0;          // 7
  virtual LONG STDMETHODCALLTYPE GetInputCount() = 0;                                   // 8
  // Not referenced; null out of range.
  virtual IKVMixerMIDIOut* STDMETHODCALLTYPE GetInput(LONG index) = 0;                  // 9
  virtual LONG STDMETHODCALLTYPE GetOutputCount() = 0;                                  // 10
  virtual IKvSynthPort* STDMETHODCALLTYPE GetOutput(LONG index) = 0;                    // 11
  // The engine host's MIDI outputs (soft synths included), exact names. Not referenced.
  virtual IKvSynthPort* STDMETHODCALLTYPE FindOutputByName(LPCWSTR name) = 0;           // 12
  // The engine host's MIDI inputs by exact name. Not referenced.
  virtual IKVMixerMIDIOut* STDMETHODCALLTYPE FindPortByName(LPCWSTR name) = 0;          // 13
  virtual HRESULT STDMETHODCALLTYPE EnumPorts() = 0;                                    // 14
  virtual HRESULT STDMETHODCALLTYPE ApplyPortStates() = 0;                              // 15
  virtual HRESULT STDMETHODCALLTYPE ReleasePorts() = 0;                                 // 16
  virtual HRESULT STDMETHODCALLTYPE CreateTrack(IKVMidiTrack** out, DWORD_PTR argument) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE Unimplemented18(DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;     // 18
  virtual HRESULT STDMETHODCALLTYPE Unimplemented19(DWORD_PTR, DWORD_PTR) = 0;                // 19
  // Only with flags bit 0; 1 otherwise.
  virtual HRESULT STDMETHODCALLTYPE BroadcastPluginCommand(DWORD flags) = 0;            // 20
  virtual HRESULT STDMETHODCALLTYPE ApplyTrackBlobs() = 0;                              // 21
  // Recording into a new event stream.
  virtual HRESULT STDMETHODCALLTYPE BeginRecordStream(LONG port, LONGLONG start) = 0;   // 22
  virtual HRESULT STDMETHODCALLTYPE SaveRecordStream(LONG port, LPCWSTR path) = 0;      // 23
  // `reader` is a MIDI input port's event buffer (kvengine::KvMidiInBuffer).
  virtual HRESULT STDMETHODCALLTYPE RecordFromReader(LONG port, const void* reader) = 0;  // 24
  virtual HRESULT STDMETHODCALLTYPE SyncStart(LONGLONG position) = 0;                   // 25
  virtual HRESULT STDMETHODCALLTYPE SyncStop() = 0;                                     // 26
  virtual HRESULT STDMETHODCALLTYPE SyncSetOffset(LONGLONG offset) = 0;                 // 27
  virtual LONGLONG STDMETHODCALLTYPE SyncGetClockPosition() = 0;                        // 28
  virtual HRESULT STDMETHODCALLTYPE SyncResync(LONGLONG position) = 0;                  // 29
  virtual HRESULT STDMETHODCALLTYPE SyncLocate(LONGLONG position) = 0;                  // 30
  virtual HRESULT STDMETHODCALLTYPE SyncRequestClockRefresh() = 0;                      // 31
  virtual HRESULT STDMETHODCALLTYPE SyncSetOffset2(LONGLONG offset) = 0;                // 32
  virtual LONGLONG STDMETHODCALLTYPE SyncGetMTCTime() = 0;                              // 33
  virtual HRESULT STDMETHODCALLTYPE AttachTrackStreams() = 0;                           // 34
  // A new, empty MIDI event stream (its IID_IKvReadMidiStream interface).
  virtual HRESULT STDMETHODCALLTYPE CreateEventStream(IKVMidiStream** out) = 0;         // 35
  virtual HRESULT STDMETHODCALLTYPE EndTrackEdit() = 0;                                 // 36
  virtual HRESULT STDMETHODCALLTYPE AddDeferredItem(DWORD item) = 0;                    // 37
  virtual HRESULT STDMETHODCALLTYPE NoOperation38(DWORD_PTR, DWORD_PTR) = 0;            // 38
  virtual HRESULT STDMETHODCALLTYPE SetMetronome(LONG enabled) = 0;                     // 39
  virtual LONG STDMETHODCALLTYPE GetMetronome() = 0;                                    // 40
  virtual HRESULT STDMETHODCALLTYPE SetMetronomeNote(BYTE channel, BYTE note) = 0;      // 41
  virtual HRESULT STDMETHODCALLTYPE GetMetronomeNote(BYTE* channel, BYTE* note) = 0;    // 42
};
PLAT_INTERFACE(IKVMidiEngine, IID_IKVMidiEngine, IUnknown);

// The MIDI metronome's part of the engine record; the metronome code owns
// the meaning of every field but the defaults Init sets.
struct KvMidiMetronomeState {
  LONG enabled;            // 0 = off
  LONGLONG position;       // from which the next click was computed
  LONGLONG locatePosition;
  LONGLONG nextClick;      // tick; -1 = not yet computed
  LONGLONG barOrigin;
  LONGLONG beatLength;
  _tag_looppoint loop;
  _tag_looppoint pendingLoop;
  _tag_looppoint* pendingLoopPointer;  // set while pendingLoop waits
  LONGLONG tickOffset;
  LONGLONG timeOffset;
  BYTE loopPending;
  BYTE channel;            // 0-15, default 9 (MIDI channel 10)
  BYTE note;               // default 77
  BYTE notesOffValue;      // default 127
  LONG sendNotesOff;       // 1: an all-notes-off goes before the next click
};

class CKvMidiEngine final : public PlatComObject<IKVMidiEngine> {
 public:
  // Zero-filled record; MidiEngineCreate runs Init.
  CKvMidiEngine();
  CKvMidiEngine(const CKvMidiEngine&) = delete;
  CKvMidiEngine& operator=(const CKvMidiEngine&) = delete;
  // The engine behind an interface of ours; null for any other object.
  static CKvMidiEngine* From(IUnknown* object);
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE GetHostTime(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE ConnectTransport() override;
  HRESULT STDMETHODCALLTYPE RequestTrackRestart(tKVTRACK* track) override;
  HRESULT STDMETHODCALLTYPE ReleaseTrackSegments(tKVTRACK* track) override;
  LONG STDMETHODCALLTYPE GetInputCount() override;
  IKVMixerMIDIOut* STDMETHODCALLTYPE GetInput(LONG index) override;
  LONG STDMETHODCALLTYPE GetOutputCount() override;
  IKvSynthPort* STDMETHODCALLTYPE GetOutput(LONG index) override;
  IKvSynthPort* STDMETHODCALLTYPE FindOutputByName(LPCWSTR name) override;
  IKVMixerMIDIOut* STDMETHODCALLTYPE FindPortByName(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE EnumPorts() override;
  HRESULT STDMETHODCALLTYPE ApplyPortStates() override;
  HRESULT STDMETHODCALLTYPE ReleasePorts() override;
  HRESULT STDMETHODCALLTYPE CreateTrack(IKVMidiTrack** out, DWORD_PTR argument) override;
  HRESULT STDMETHODCALLTYPE Unimplemented18(DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unimplemented19(DWORD_PTR, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BroadcastPluginCommand(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ApplyTrackBlobs() override;
  HRESULT STDMETHODCALLTYPE BeginRecordStream(LONG port, LONGLONG start) override;
  HRESULT STDMETHODCALLTYPE SaveRecordStream(LONG port, LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE RecordFromReader(LONG port, const void* reader) override;
  HRESULT STDMETHODCALLTYPE SyncStart(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE SyncStop() override;
  HRESULT STDMETHODCALLTYPE SyncSetOffset(LONGLONG offset) override;
  LONGLONG STDMETHODCALLTYPE SyncGetClockPosition() override;
  HRESULT STDMETHODCALLTYPE SyncResync(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE SyncLocate(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE SyncRequestClockRefresh() override;
  HRESULT STDMETHODCALLTYPE SyncSetOffset2(LONGLONG offset) override { return SyncSetOffset(offset); }
  LONGLONG STDMETHODCALLTYPE SyncGetMTCTime() override;
  HRESULT STDMETHODCALLTYPE AttachTrackStreams() override;
  HRESULT STDMETHODCALLTYPE CreateEventStream(IKVMidiStream** out) override;
  HRESULT STDMETHODCALLTYPE EndTrackEdit() override;
  HRESULT STDMETHODCALLTYPE AddDeferredItem(DWORD item) override;
  HRESULT STDMETHODCALLTYPE NoOperation38(DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMetronome(LONG enabled) override;
  LONG STDMETHODCALLTYPE GetMetronome() override { return metronome.enabled; }
  HRESULT STDMETHODCALLTYPE SetMetronomeNote(BYTE channel, BYTE note) override;
  HRESULT STDMETHODCALLTYPE GetMetronomeNote(BYTE* channel, BYTE* note) override;

  // Beyond the table.
  // A track's MIDI plug-in preview started or its stream changed: when it
  // is the preview's owner the engine takes a clone of its stream. 1.
  HRESULT SetPreviewStream(IKVMidiTrack* track);
  // A track's plug-in preview (GUI thread; positions in the track's ticks,
  // loopLength 0 for none): Begin names the track as the preview's owner
  // with its range and tempo, Seek gives a new position and range, End lets
  // the owner go (only the owner's own End does). They set the engine's
  // state; the hooks then move the transport's preview.
  HRESULT BeginPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength);
  HRESULT SeekPreview(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength);
  HRESULT EndPreview(IKVMidiTrack* track);
  // The track previewing now (not referenced), null for none.
  IKVMidiTrack* PreviewingTrack() const { return previewOwnerSlot ? *previewOwnerSlot : previewOwner; }
  // Resolves track solo against mute over the engine's tracks whose track
  // record is not disabled: while any is soloed, the others are silenced
  // on all channels; with no solo each gets its own mute state back.
  // Soloed tracks keep theirs; a track's mask is written only on a change.
  void ApplySolo();
  // Copies a transport block into the host time service (play messages 10 and 12).
  void SetHostTransportInfo(const _tag_looppoint* block);
  // The track at an index of the track list (not referenced), null out of range.
  IKVMidiTrack* TrackAt(LONG index) const;
  LONG TrackCount() const { return tracks ? tracks->count : 0; }
  // Drops a track from the list (the engine's reference with it); 1 when not listed.
  HRESULT RemoveTrack(IKVMidiTrack* track);

  // --- The record, in its order. ---
  // IKVMidiTrack* (referenced), in creation order; the index is the track
  // index MIDI events carry.
  tKVLIST* tracks = nullptr;
  CRITICAL_SECTION lock{};
  bool lockReady = false;

  // Play state (device thread while the transport runs).
  tKVLIST* pendingEvents = nullptr;  // 32-byte events of no track, made on first locate
  LONG noTrackQueued = 0;            // queued events that belong to no track
  LONG positioned = 0;               // set by a locate, cleared by a position notice

  // Preview playback state (guarded by `lock`).
  PlatComPtr<IKVMidiStream> previewStream;  // referenced
  // Where the track owning the preview is named: the engine's own slot
  // unless the preview source names one elsewhere.
  IKVMidiTrack** previewOwnerSlot = nullptr;
  IKVMidiTrack* previewOwner = nullptr;  // the default slot; not referenced
  LONG previewRestart = 0;
  LONGLONG previewStartTicks = 0;
  LONGLONG previewLengthTicks = 0;
  LONGLONG previewStartTime = 0;
  LONGLONG previewLengthTime = 0;
  LONGLONG previewOffset = 0;
  tKVMIDICHASE previewChase{};  // the preview's chase list
  _tag_looppoint previewLastTransport{};
  // The preview's tempo (its ticks and times convert at it), whether its
  // range loops, where the next buffer should start (another start
  // restarts; -1 none yet), the stream position at the last buffer's start,
  // and whether this restart's channel levels went out.
  double previewBpm = 120.0;
  LONG previewLooping = 0;
  LONGLONG previewNextTicks = -1;
  LONGLONG previewStreamTicks = 0;
  LONG previewLevelsSent = 0;
  // Set while the owner's own start or seek moves the transport's preview:
  // the stops these make (of the preview before it, or for the seek) keep
  // the owner named.
  std::atomic<LONG> previewOwnerMoving{0};

  // Recording state (guarded by `lock` against the input callback;
  // midirecord.cpp).
  LONG recordPort = -1;  // -1 = none
  PlatComPtr<IKVMidiStream> recordStream;
  LONGLONG recordStart = 0;
  DWORD recordWord3 = 0;
  DWORD inputState = 0;  // 8 after the prepare-record messages
  // Where the next take that names no path of its own is saved, once
  // (empty: such a take is dropped).
  WCHAR takePath[260] = {};
  // Guards the input queue: the MIDI input threads push into it while the
  // GUI thread's records pass it to the tracks' plug-ins. Never taken on the
  // device thread.
  CRITICAL_SECTION inputLock{};

  PlatComPtr<CKvMidiSyncOut> syncOut;

  // Event queues: MIDI arriving from input ports, then three kept for the
  // plug-in side with no reader here.
  IKvZUVAEventQueue* inputQueue = nullptr;
  IKvZUVAEventQueue* queue32 = nullptr;
  DWORD queueWord = 0;
  IKvZUVAEventQueue* queue16a = nullptr;
  IKvZUVAEventQueue* queue16b = nullptr;

  tKVLIST* deferredItems = nullptr;  // 4-byte items
  PlatComPtr<IKVMidiTrack> editTrack;  // the track whose plug-in edit is open
  IKVTransport* transport = nullptr;  // the transport's internal interface, fetched on demand

  // Port lists of EnumPorts (referenced interface pointers).
  tKVLIST* outputs = nullptr;  // IKvSynthPort*
  LONG outputCount = 0;
  tKVLIST* inputs = nullptr;  // IKVMixerMIDIOut*
  LONG inputCount = 0;

  // AutoThru: the target outputs (referenced IKvSynthPort*) and the port.
  tKVLIST* thruTargets = nullptr;
  PlatComPtr<CKvMidiThruPort> thruPort;

  PlatComPtr<CKvHostTime> hostTime;  // may be null

  KvMidiMetronomeState metronome{};

 private:
  ~CKvMidiEngine() override;
  HRESULT QueryOther(REFIID iid, void** out) override;
};

// The engine segment list of a MIDI track record (KvMidiEngineSegment
// items in place; the record's `engineState`), null when none is built.
tKVLIST* MidiEngine_TrackSegments(tKVTRACK* track);
void MidiEngine_SetTrackSegments(tKVTRACK* track, tKVLIST* segments);

// The event queue EnumPorts gave an input port (not referenced), or null.
IKvZUVAEventQueue* MidiEngine_InputQueueOf(IKVMixerMIDIOut* input);
// The engine listens to an input while the input carries its event queue.
// Connecting gives the input a queue (one it has stays); disconnecting takes
// the queue back and frees the input's entry list once nothing else is on it.
HRESULT MidiEngine_ConnectInput(IKVMixerMIDIOut* input);
HRESULT MidiEngine_DisconnectInput(IKVMixerMIDIOut* input);

// Makes the engine with its first reference; E_OUTOFMEMORY when it cannot
// be allocated, else the first error of Init (nothing is left behind).
HRESULT MidiEngineCreate(IKVMidiEngine** out);

// The engine the engine host keeps (null before start-up and after exit);
// tests install their own. Not referenced by the getter.
CKvMidiEngine* MidiEngine_Get();
// Holds `engine` (referenced; null lets it go) as the program's engine, and
// hands its sync output to the transport controller.
void MidiEngine_Install(IKVMidiEngine* engine);

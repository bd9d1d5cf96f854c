// tKVTRACK: one track of a project, an audio track (loops, one-shots or
// Meterloomed songs) or a MIDI track, with its events, groove regions,
// markers, mixer state, envelope set and loop record.
//
// Files: track.cpp (creation, setup, destruction), track_props.cpp (name,
// flags, pitch, tempo, offsets, effects), track_engine.cpp (output mixer,
// mix target, tree row), payload_midi.cpp (the MIDI payloads).
#pragma once

#include "tracks/listadapter_record.h"

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/midiobject.h"
#include "tarnk/loops/loop.h"
#include "tracks/envelope.h"
#include "tracks/trackfx.h"

#define KVTRACK_TAG 32u
#define KVTRACKMIXER_TAG 33u
#define KVSTREAM_AUDIO 2u
#define KVSTREAM_VIDEO 3u
#define KVSTREAM_MIDI 4u

#define KVTRACKTYPE_LOOP 0u
#define KVTRACKTYPE_ONESHOT 1u
#define KVTRACKTYPE_METERLOOMED 2u

#define KVTRACK_NAMECHARS 127
#define KVTRACK_DEFAULTMEDIALENGTH 600000000LL  // 60 s in 100 ns

// Track flags.
#define KVTRACKF_MUTE 0x1u
#define KVTRACKF_SOLO 0x2u
#define KVTRACKF_RENUMBER 0x4u
#define KVTRACKF_SELECTED 0x10u
#define KVTRACKF_OPTION17 0x20000u
#define KVTRACKF_CHANGED 0x80000u
#define KVTRACKF_REMOVED 0x100000u
#define KVTRACKF_KEEPPITCH 0x400000u
#define KVTRACKF_REBUILT 0x800000u

// Loop information flags the track operations set.
#define KVLOOPINFO_TEMPOSET 0x4u
#define KVLOOPINFO_TEMPOSET2 0x8u
#define KVLOOPINFO_OFFSET 0x10u

#define KVTRACK_EFFECTBUSES 32
#define KVTRACK_AUDIOBUSES 26
#define KVTRACK_MAXEFFECTS 32
#define KVTRACK_READBUFFERBYTES (256 * 1024)

struct tKVPROJECT;
struct tKVMEDIA;
struct tKVTRACKNODE;
struct IKVMixerIn;
struct IKvTrkGraph;

// The MIDI engine that makes a track's MIDI object (none until one is set).
using KvTrackMidiFactory = HRESULT (*)(tKVPROJECT* project, DWORD earlierVersion, IKVMidiTrack** out);
// A new, empty MIDI stream for an event of a MIDI track.
using KvMidiEventStreamFactory = HRESULT (*)(IKvMidiEventStream** out);
void Track_SetMidiFactory(KvTrackMidiFactory factory, KvMidiEventStreamFactory streams = nullptr);
HRESULT Track_NewMidiEventStream(IKvMidiEventStream** out);

// What a track asks of the engine host (the playback model installs it at
// start-up): the mixer behind a MIDI port, its kind, the port of an output
// bus, the auto-route target, and the callback pairs a track's source is
// mixed through.
struct tKVMIXTARGET {
  void (*callback)();
  void* context;
};
struct tKVTRACKENGINE {
  HRESULT (*getPortMixer)(tKVPROJECT* project, LONG port, IUnknown** out);  // reference added; null: none
  DWORD (*mixerKind)(IUnknown* mixer);  // KVTRACK_MIXERSOFTSYNTH for a soft synth
  LONG (*busPort)(tKVPROJECT* project, LONG outputBus);
  void (*setAutoRouteTarget)(IUnknown* mixer, BOOL select);
  tKVMIXTARGET audioSource;
  tKVMIXTARGET softSynth;
  tKVMIXTARGET midi;
  tKVMIXTARGET fallback;
};
#define KVTRACK_MIXERSOFTSYNTH 3u
#define KVTRACK_SYNTHPORTBASE 27  // a soft synth reached without its input interface
#define KVTRACK_NOMIXERPORT 40
void Track_SetEngine(const tKVTRACKENGINE* engine);

// One effect-bus send or audio-bus assignment.
struct tKVBUSSLOT {
  DWORD flags;
  DWORD words[3];
};

// The mixer state of an audio track.
struct tKVTRACKMIXER {
  DWORD tag;  // KVTRACKMIXER_TAG
  LONG outputBus;  // 0 main, n audio bus n
  float volume;
  float mix[3];
  DWORD word;
  tKVBUSSLOT sends[KVTRACK_EFFECTBUSES];
  tKVBUSSLOT assigns[KVTRACK_AUDIOBUSES];
  DWORD speakerWord;
  DWORD panType;
  tKVLIST* effects;  // tKVFXENTRY*, at most KVTRACK_MAXEFFECTS
  DWORD stretchMode;
  DWORD words[3];
  DWORD filterCount;   // entries held as DirectShow filters
  DWORD graphRebuild;  // 1 after a change of the chain
  DWORD fxChangeCount;  // raised after every change of the effects
  IKvTrkGraph* fxGraph;  // the playback's track graph while it exists
  DWORD fxGraphFaulted;  // the track graph faulted: effects pass by until it is made again
};


struct tKVTRACK {
  DWORD tag;         // KVTRACK_TAG
  DWORD streamKind;  // KVSTREAM_AUDIO or KVSTREAM_MIDI
  DWORD type;        // KVTRACKTYPE_*
  tKVMEDIA* media;
  tKVPROJECT* project;
  LPWSTR name;  // heap copy, null for the default name
  DWORD flags;
  DWORD number;  // 1-based
  DWORD index;   // 0-based
  DWORD id;
  tKVLIST* events;         // tKVEVENT*, sorted by start then length
  tKVLIST* grooveRegions;  // tKVGROOVEREGION*
  float pitch;             // semitones
  DWORD reserved;
  tKVTRACKMIXER mixer;  // audio tracks
  IKVMidiTrack* midi;  // MIDI tracks
  void* engineState;
  tKVLIST* pendingReads;  // audio tracks, owned by the audio reader thread
  CRITICAL_SECTION bufferLock;
  BOOL bufferLockReady;
  tKVENVELOPESET envelopes;
  DWORD colour;  // 0-7
  DWORD height;
  void (**destroyHook)(tKVTRACK*);
  void* readBuffer;  // made by Track_GetReadBuffer at the first read
  void* readCaches[2];
  IUnknown* sharedAudio;
  DWORD audioReady;
  tKVLOOP loop;
  tKVLIST* markers;  // owns its _kvtarnmarker items
  LONGLONG mediaLength;  // 100 ns
  tKVLIST* segments;
  tKVLIST* engineList2;
  LONGLONG trackEnd;  // ticks
  HANDLE gdi[3];
  void* loopOwnerAdapter;
  void* globalBlocks[2];  // [0]: the Chopper's memory of the track (calloc)
  tKVTRACKNODE* treeNode;
  tKVLISTADAPTER markerAdapters[2];  // over `markers`: colour 130 and 147
  void (*callback)(tKVTRACK*);  // target of the destruction hook
  DWORD loadPending;
  DWORD loadDeferred;  // a loop whose audio loads when it is first rendered
};

HRESULT Track_Create(tKVPROJECT* project, tKVTRACK** out, DWORD kind);
HRESULT Track_Setup(tKVPROJECT* project, tKVTRACK* track, BOOL withDefaults);
HRESULT Track_InitAudio(tKVTRACK* track);
// An audio track's read buffer (KVTRACK_READBUFFERBYTES), made at the first
// call, under the buffer lock; null before Track_InitAudio or when memory
// runs out. Not for the audio thread: the first call allocates.
void* Track_GetReadBuffer(tKVTRACK* track);
HRESULT Track_InitMidi(tKVPROJECT* project, tKVTRACK* track, DWORD flag);
HRESULT Track_AddDefaultEffects(tKVPROJECT* project, tKVTRACK* track, BOOL flag);
void Track_Destroy(tKVPROJECT* project, tKVTRACK* track);
void Track_AssignId(tKVPROJECT* project, tKVTRACK* track);
HRESULT Track_SetName(tKVPROJECT* project, tKVTRACK* track, LPCWSTR name);
LPCWSTR Track_GetName(const tKVTRACK* track);
int Track_SetFlags(tKVTRACK* track, DWORD value, DWORD mask);
void Track_SetFlag17(tKVTRACK* track, BOOL on);
int Track_SetOutputBus(tKVTRACK* track, LONG bus);
float Track_GetVolume(tKVTRACK* track, DWORD arg);
void Track_SetVolume(tKVTRACK* track, float value, DWORD arg);
int Track_SetPitchShift(tKVTRACK* track, float semitones);
float Track_GetLoopTempo(const tKVTRACK* track);
void Track_SetLoopTempo(tKVTRACK* track, float bpm);
LONGLONG Track_GetDownbeatOffset(const tKVTRACK* track);
void Track_SetDownbeatOffset(tKVTRACK* track, LONGLONG offset100ns, BOOL shiftEvents);
IKVMidiTrack* Track_GetMidiObject(tKVTRACK* track);
void Track_FreeGdiObjects(tKVTRACK* track);
// The track's node in the track tree, under parent (or the root, before its
// child at index) with the tree refreshed.
HRESULT Track_CreateTreeNode(tKVTRACK* track, tKVTRACKNODE* parent, LONG index);
HRESULT Track_CreateTreeNodeAt(tKVTRACK* track, LONG index);
// The track node's row: its position in the tree's depth-first order below
// the root, -1 when the track has no node in the project's tree.
LONG Track_GetTreeNodeValue(const tKVTRACK* track);
// MIDI tracks: the engine mixer of the MIDI object's port (reference added),
// its input interface, and whether it is a soft synth.
IUnknown* Track_GetOutputMixer(tKVTRACK* track);
IKVMixerIn* Track_GetOutputMixerInterface(tKVTRACK* track);
BOOL Track_PlaysThroughSoftSynth(tKVTRACK* track);
// Makes the track's port mixer the MIDI auto-route target.
void Track_RefreshSynthPort(tKVTRACK* track);
// A MIDI object read back while the engine's outputs are live: the port its
// identifier names is found again at its current number.
void Track_RelearnMidiPort(tKVTRACK* track);
// Hands the engine MIDI output `port` (its kind, name and identifier) to the
// track's MIDI object, which plays through it from now on; 1 when the track
// has no MIDI object or the engine has no output with that number.
HRESULT Track_SyncMidiPort(tKVTRACK* track, LONG port);
// The port and callback pair the engine mixes the track's source through.
LONG Track_GetMixTarget(tKVTRACK* track, void (**callback)(), void** context);
void Track_ClearEventMarks(tKVTRACK* track);
void Track_DeleteAllEvents(tKVPROJECT* project, tKVTRACK* track);
// The semitone a MIDI object takes: nearest whole number, halves away from zero.
LONG Track_RoundSemitone(float semitones);
// Other names callers use for the same operations.
inline float Track_GetPlaybackRate(tKVTRACK* t, DWORD arg) { return Track_GetVolume(t, arg); }
inline int Track_SetMidiObject(tKVTRACK* t, LONG bus) { return Track_SetOutputBus(t, bus); }
inline LONGLONG Track_GetLoopLength100ns(const tKVTRACK* t) { return Track_GetDownbeatOffset(t); }
inline void Track_SetLoopBeats(tKVTRACK* t, LONGLONG v, BOOL s) { Track_SetDownbeatOffset(t, v, s); }

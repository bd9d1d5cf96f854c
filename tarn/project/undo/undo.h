// The undo journal's interface to the rest of the model: the edit history
// of a project kept in two temporary files (undo and redo), steps begun and
// ended by editing code, and the count of changes since the last save.
#pragma once

#include "platform/types.h"
#include "project/project.h"

// Counts the project as saved with `changes` unsaved steps (0: saved).
void Undo_NoteSaved(tKVPROJECT* project, int changes);
// True when steps were taken since the last save.
BOOL Undo_HasUnsavedChanges(tKVPROJECT* project);

struct tKVTRACK;
struct tKVUNDOJOURNAL;

// Steps. Every failure resets the journal and shows the error box; the edit
// itself goes on, only its history is lost.
HRESULT Undo_Begin(tKVPROJECT* project, DWORD type, LPCWSTR name);
HRESULT Undo_End(tKVPROJECT* project, int rollBack);
tKVUNDOJOURNAL* Undo_MarkChanged(tKVPROJECT* project);
HRESULT Undo_Fail(tKVPROJECT* project, HRESULT code);
// The page-refresh guard shared by the property pages: set while an undo or
// redo job runs, cleared when it completes and by every page fill; page
// edit handlers do nothing while it is set.
BOOL& Undo_PageRefreshGuard();
inline HRESULT Undo_BeginCompat(tKVPROJECT* p, DWORD type, LPCWSTR name) { return Undo_Begin(p, type, name); }
inline HRESULT Undo_EndCompat(tKVPROJECT* p, int rollBack) { return Undo_End(p, rollBack); }

// The kinds of undo records that editing code passes to the Undo_Record*
// calls: each selects what is saved and how applying it works. "Added"
// records remove the object again, "removed" ones re-create it, the others
// put back the old state.
enum KvUndoKind : DWORD {
  kUndoKindTrackEvents = 1,       // a track's whole event list
  kUndoKindEvent = 2,             // one event
  kUndoKindMarkers = 3,           // the marker list
  kUndoKindMarker = 4,
  kUndoKindCommandMarkers = 5,
  kUndoKindCommandMarker = 6,
  kUndoKindStretchMarkers = 7,    // a track's stretch-marker list
  kUndoKindStretchMarker = 8,
  kUndoKindCdMarkers = 9,         // the CD track markers
  kUndoKindCdMarker = 10,
  kUndoKindTrackAdded = 11,       // a track, or a track-tree node
  kUndoKindTrackRemoved = 12,
  kUndoKindTrack = 13,
  kUndoKindTrackHeader = 14,
  kUndoKindTrackMixer = 15,       // mixer state and effect list
  kUndoKindTrackLoop = 16,        // the loop record
  kUndoKindTrackStretch = 17,     // the second stretch block
  kUndoKindTrackStretchPoints = 18,
  kUndoKindTrackStretchMarks = 19,
  kUndoKindTrackEnvelopes = 20,
  kUndoKindTrackTree = 21,
  kUndoKindProjectHeader = 22,
  kUndoKindProjectSummary = 23,
  kUndoKindAudioConfig = 24,      // full form
  kUndoKindAudioConfigShort = 25,
  kUndoKindBus = 26,
  kUndoKindBusState = 27,         // in its list form
  kUndoKindBusRouting = 28,
  kUndoKindBusAdded = 29,
  kUndoKindBusRemoved = 30,
  kUndoKindBusEffect = 31,
  kUndoKindBusEffects = 32,
  kUndoKindBusReroute = 33,
  kUndoKindBusApplied = 34,       // read back applied to the running bus
  kUndoKindBusGains = 35,         // read back as gains only
  kUndoKindTrackMixerEnvelopes = 36,
  kUndoKindFxBusAdded = 37,
  kUndoKindFxBusRemoved = 38,
  kUndoKindTrackEffects = 39,
  kUndoKindTrackEffect = 40,
  kUndoKindMedia = 41,
  kUndoKindMediaPool = 42,
  kUndoKindMediaAdded = 43,
  kUndoKindMediaRemoved = 44,
  kUndoKindTempoEvents = 45,
  kUndoKindTempoEvent = 46,
  kUndoKindTempoHeader = 47,
  kUndoKindPreviewMarkers = 48,   // the project video's markers
  kUndoKindPreviewEnvelopes = 49,
  kUndoKindMarkers2 = 50,         // the second marker list
  kUndoKindMarker2 = 51,
  kUndoKindTrackMidiPort = 52,
  kUndoKindMidiEventsDeleted = 53,
  kUndoKindMidiEventsInserted = 54,
  kUndoKindMidiEventsExchanged = 55,  // sub-kind 4, exchanged with 3 when a step changes sides
  kUndoKindMidiEventsChanged = 56,
  kUndoKindMidiBlockDeleted = 57,
  kUndoKindMidiBlockInserted = 58,
  kUndoKindMidiBlockExchanged = 59,
  kUndoKindMidiBlockChanged = 60,
  kUndoKindGrooveRegions = 61,
  kUndoKindGrooveRegion = 62,
  kUndoKindGroove = 63,
  kUndoKindGroovePool = 64,
  kUndoKindGrooveAdded = 65,
  kUndoKindGrooveRemoved = 66,
  kUndoKindTrackMidiPlugins = 67,  // a MIDI track's plug-ins and their states
};

// Record calls: each object and kind is saved once per step (force: again).
HRESULT Undo_RecordTrack(tKVPROJECT* project, tKVTRACK* track, DWORD kind, int force);
HRESULT Undo_RecordTempo(tKVPROJECT* project, DWORD eventIndex, DWORD kind);
HRESULT Undo_RecordProject(tKVPROJECT* project, DWORD kind, int force);
HRESULT Undo_RecordMixer(tKVPROJECT* project, DWORD busType, DWORD busIndex, DWORD kind);
// 42 saves the media pool (once per step); 41, 43, 44 one media.
HRESULT Undo_RecordMedia(tKVPROJECT* project, const tKVMEDIA* media, DWORD kind);
struct tKVEVENT;
struct tKVGROOVEREGION;
struct tKVTRACKNODE;
struct tKVGROOVEREC;
HRESULT Undo_RecordEvent(tKVPROJECT* project, tKVEVENT* event, DWORD kind, int force);
HRESULT Undo_RecordGrooveRegion(tKVPROJECT* project, tKVGROOVEREGION* region, DWORD kind, int force);
HRESULT Undo_RecordTrackNode(tKVPROJECT* project, tKVTRACKNODE* node, DWORD kind, int force);
HRESULT Undo_RecordTrackTree(tKVPROJECT* project, DWORD kind);
HRESULT Undo_RecordTrackFx(tKVPROJECT* project, tKVTRACK* track, DWORD effectIndex, DWORD kind);
// 7: the track's marker list; 8: one marker of it.
HRESULT Undo_RecordStretchMarker(tKVPROJECT* project, tKVTRACK* track, const void* marker, DWORD kind);
// List kinds (3, 5, 9, 50) take a null marker.
HRESULT Undo_RecordMarker(tKVPROJECT* project, const void* marker, DWORD kind);
HRESULT Undo_RecordPreview(tKVPROJECT* project, DWORD kind);
HRESULT Undo_RecordMixerFx(tKVPROJECT* project, DWORD busType, DWORD busIndex, DWORD effect, DWORD kind);
HRESULT Undo_RecordFxBusEdit(tKVPROJECT* project, tKVTRACK* track, DWORD fxBusIndex, DWORD kind);
// 64 saves the groove pool (once per step); 63, 65, 66 one groove.
HRESULT Undo_RecordGroove(tKVPROJECT* project, DWORD kind, const tKVGROOVEREC* groove);
HRESULT Undo_RecordMidiEvents(tKVPROJECT* project, const DWORD words[6], DWORD kind);
HRESULT Undo_RecordMidiTrack(tKVPROJECT* project, const DWORD words[3], DWORD kind);

// The effect-chain snapshot: the chain's state is saved before a plug-in
// edit (bus type 0: a track's effect) and one step made when it changed.
HRESULT Undo_BeginFxSnapshot(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD effect, tKVTRACK* track);
// 0 when a step was made or nothing changed; 1 when no step is wanted.
HRESULT Undo_CommitFxSnapshot(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD effect, tKVTRACK* track,
                              void (*notify)(void* context), void* context);
void Undo_ReleaseFxSnapshot(tKVPROJECT* project);
// The effect chain window closes: a snapshot still held is committed (a
// step when the plug-in changed) and let go. S_FALSE without a snapshot.
HRESULT Undo_EndFxSnapshot(tKVPROJECT* project);
// While the transport plays, an open plug-in page of the bus (bus type and
// index) or the track is shown afresh after an undo changed its plug-in;
// S_FALSE when nothing was asked of the window.
HRESULT Undo_RefreshPluginPage(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD page, tKVTRACK* track);
// The preference "Create undos for FX parameter changes" and the transport
// question the effect chain window answers, as the shell installs them.
void Undo_SetFxSnapshotPolicy(BOOL (*wanted)(), BOOL (*editNeedsNoStep)());

// Newest-step queries that merge runs of small edits.
HRESULT Undo_ReadStepItems(tKVUNDOJOURNAL* journal, DWORD type, DWORD* items, DWORD capacity, DWORD* count);
HRESULT Undo_ReadStepItemPairs(tKVUNDOJOURNAL* journal, DWORD type, DWORD* items, DWORD capacity, DWORD* count);

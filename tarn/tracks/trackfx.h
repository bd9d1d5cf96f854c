// A track's insert effect chain: at most 32 effect entries, each holding
// one plug-in (as the track plug-in interface, or as a DirectShow filter
// that the playback's track graph hosts), its parameter interfaces and the
// FX host object through which it learns tempo and time. Entries save to
// and load from the entry blob (current and older form), and the project
// file frames every blob as u32 8, u32 blob size, blob.
//
// Files: trackfx.cpp (chain edits and queries), trackfx_host.cpp (language,
// FX host, the guard around plug-in releases), trackfx_blob.cpp (the entry
// blob), trackfx_graph.cpp (accessors of the track graph while it exists).
#pragma once

#include "platform/com/unknown.h"
#include "platform/dshow/dshow.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/pluginlist.h"
#include "video/fxautomation.h"

struct tKVPROJECT;
struct tKVTRACK;
struct IKvTrkGraph;
struct IFxHostLink;

#define KVFX_MAXENTRIES 32

// Entry flags.
#define KVFXF_TRANSIENT 0x1u  // started for playback; never saved
#define KVFXF_BYPASSED 0x2u

// The blob: the current form's header words and the older form's name.
#define KVFXBLOB_HEADERBYTES 8u
#define KVFXBLOB_OLDNAMECHARS 260u
// The project file's frame word before each blob.
#define KVFXBLOB_FRAMEWORD 8u

// The interface of a plug-in that runs in place on a track's buffer,
// block by block (the direct path of the track's effect processing).
struct IKvTrackPlugIn : IUnknown {
  // mode 2: playback.
  virtual HRESULT STDMETHODCALLTYPE Start(DWORD mode, DWORD sampleRate) = 0;
  // Interleaved float frames of the output format, in place. Answers 1
  // when the output is silent too and nothing is pending (a tail is done).
  virtual HRESULT STDMETHODCALLTYPE Process(float* buffer, LONG frames, BOOL inputSilent) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // 1 while the tempo the plug-in holds is current.
  virtual HRESULT STDMETHODCALLTYPE IsTempoCurrent() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTempo(BOOL discontinuity, double bpm) = 0;
};
PLAT_INTERFACE(IKvTrackPlugIn, IID_IKvTrackPlugIn, IUnknown);

struct tKVFXENTRY {
  DWORD flags;             // KVFXF_*
  IKvTrackPlugIn* plugIn;  // plug-ins whose list node has KVPLUGIN_TRACK
  CLSID clsid;
  IBaseFilter* filter;  // every other plug-in (counted in the track's filterCount)
  tFXAUTOSTATE automation;  // its parameters' automation (the list null without media parameters)
  LONG index;  // position in the chain, renumbered after every change
  IUnknown* paramInfoIf;
  IUnknown* paramsIf;
  IFxHostLink* host;  // the FX host object, or null
  // Playback state of the direct path.
  double lastTempo;   // last BPM handed to the plug-in
  LONGLONG position;  // output frames at which the next block starts
  LONGLONG elapsed;   // 100 ns since the position of the last discontinuity (synchronised mode)
  double tempo;       // BPM of the current piece
  // Set when the plug-in faulted during playback: it is skipped from then on
  // (its state was interrupted, so calling it again is not safe) until the
  // entry's object is made again.
  DWORD faulted;
};

// The program's plug-in list (null: none; every class then counts as
// unregistered and is created as a filter). The caller keeps it alive.
void TrackFx_SetPlugInList(tKVPLUGIN_LIST_NODE* list);
const tKVPLUGIN_LIST_NODE* TrackFx_FindPlugIn(REFCLSID clsid);

// --- Queries ---
LONG Track_GetFxCount(const tKVTRACK* track);  // -1 for other than audio tracks
BOOL Track_HasFx(const tKVTRACK* track);
BOOL Track_CanAddFx(const tKVTRACK* track);
BOOL Track_CanMoveFx(const tKVTRACK* track, LONG index, BOOL up);
tKVFXENTRY* Track_GetFxEntry(const tKVTRACK* track, LONG index);
IBaseFilter* Track_GetFxFilter(const tKVTRACK* track, LONG index);  // reference added
HRESULT Track_GetFxClsid(const tKVTRACK* track, LONG index, CLSID* out);
BOOL Track_IsFxBypassed(const tKVTRACK* track, LONG index);
BOOL Track_HasActiveFx(const tKVTRACK* track);
BOOL Track_HasTrackGraph(const tKVTRACK* track);
DWORD Track_GetGraphRebuild(const tKVTRACK* track);
HRESULT FxEntry_QueryPlugInInterface(const tKVFXENTRY* entry, IKvTrackPlugIn** out);
BOOL FxEntry_HasParamInterfaces(const tKVFXENTRY* entry);

// --- Edits ---
HRESULT FxOwner_EnsureFxList(tKVTRACK* track);
HRESULT Track_AddFxByClsid(tKVPROJECT* project, tKVTRACK* track, REFCLSID clsid);
HRESULT Track_InsertFxByClsidAt(tKVPROJECT* project, tKVTRACK* track, REFCLSID clsid, LONG position);
// An existing plug-in object: 1 when the chain is full or the object offers
// neither interface.
HRESULT Track_InsertFx(tKVPROJECT* project, tKVTRACK* track, IUnknown* object, REFCLSID clsid, BOOL bypass);
HRESULT Track_InsertFxEx(tKVPROJECT* project, tKVTRACK* track, IUnknown* object, REFCLSID clsid, BOOL bypass);
HRESULT Track_RemoveFx(tKVPROJECT* project, tKVTRACK* track, LONG index);
HRESULT Track_ClearFxList(tKVTRACK* track);
HRESULT Track_SetFxBypass(tKVTRACK* track, LONG index, BOOL bypass);
HRESULT Track_MoveFx(tKVTRACK* track, LONG index, BOOL up);
HRESULT Track_MoveFxTo(tKVTRACK* track, LONG from, LONG to);
void Track_SetGraphRebuild(tKVTRACK* track, DWORD value);
void Track_BumpFxChangeCount(tKVTRACK* track);
// Appends an entry made by a reader (project file, undo); counts its filter.
HRESULT Track_AppendLoadedFx(tKVTRACK* track, tKVFXENTRY* entry);
// Puts a loaded entry in place of entry index, freeing the old one.
HRESULT Track_ReplaceFx(tKVTRACK* track, LONG index, tKVFXENTRY* entry);
// Releases the entry's objects under the "TrackFx" guard and frees it.
void FxEntry_Free(tKVFXENTRY* entry);
tKVFXENTRY* FxEntry_New();

// --- Entries ---
HRESULT FxEntry_SetLanguage(tKVFXENTRY* entry);
HRESULT FxEntry_AttachHost(tKVFXENTRY* entry, tKVTRACK* track);
void FxEntry_DetachHost(tKVFXENTRY* entry);
HRESULT FxEntry_HostReset(tKVFXENTRY* entry);
HRESULT FxEntry_HostSetPosition(tKVFXENTRY* entry, LONGLONG samplePosition, const WAVEFORMATEX* format);
HRESULT FxEntry_HostSetRange(tKVFXENTRY* entry, LONGLONG position, LONGLONG length, const WAVEFORMATEX* format);
void Track_DetachFxHosts(tKVTRACK* track);
void Track_AttachFxHosts(tKVTRACK* track);
// The blob in a movable global block (the caller frees it).
HRESULT FxEntry_SaveToBlob(tKVFXENTRY* entry, HGLOBAL* blob, DWORD* size);
HRESULT FxEntry_Load(tKVFXENTRY* entry, const BYTE* blob, LPWSTR nameBuffer, DWORD nameLength, DWORD size,
                     BOOL reuseObject);
// The project file's frame around a blob.
HRESULT FxEntry_Persist(tKVFXENTRY* entry, IStream* stream);
HRESULT FxEntry_CreateFromStream(IStream* stream, tKVFXENTRY* entry, LPWSTR name, int nameChars);

// --- Track graph ---
LONG Track_GetGraphFxCount(tKVTRACK* track);
HRESULT Track_SetFxGraph(tKVTRACK* track, IKVGraphBuilder* graph);
HRESULT TrackGraph_GetFilter(tKVTRACK* track, LONG index, IKvFilterWrapper** out);
HRESULT TrackGraph_QueryFilter(tKVTRACK* track, LONG index, REFIID iid, void** out);
HRESULT TrackGraph_SetFilterBypass(tKVTRACK* track, LONG index, BOOL bypass);
BOOL TrackGraph_IsFilterBypassed(tKVTRACK* track, LONG index);
HRESULT TrackGraph_SaveFilterToBlob(tKVTRACK* track, LONG index, HGLOBAL* blob, DWORD* size);
// Drops the track graph (its graph and source first) and clears the field.
void Track_ReleaseFxGraph(tKVTRACK* track);

// --- Playback ---
HRESULT Track_RestartFxIfPlaying(tKVPROJECT* project, tKVTRACK* track);

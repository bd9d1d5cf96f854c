// Writing and rebuilding an object by its kind number.
#include "project/mixerrecords.h"
#include "project/payloads.h"
#include "tracks/midiobject.h"
#include "tracks/tracktree.h"

namespace {

// Routes an object to the function that writes or rebuilds it, chosen by a kind number, and
// measures how many stream bytes that took. The two entry points at the end check their pointers,
// note the stream position, hand over to one large switch each and add the position change to the
// caller's counter. The switches cast untyped pointers on the strength of the kind, and some cases
// first compare a leading DWORD tag or a node's own kind. Rebuilding tree nodes, the tree root and
// effects takes extra ownership steps, so those go through helpers.
DWORD Dispatch_Tag(const void* object) { return object ? *static_cast<const DWORD*>(object) : 0; }

// The entry points use just the difference between two calls, so where the object starts in the
// stream does not matter.
ULONGLONG Dispatch_Position(IStream* stream) {
  ULONGLONG at = 0;
  Stream_GetPosition(stream, &at);
  return at;
}

// The kind decides the cast, so the caller must pass the object type that the matching case names.
// The owner is used for a track mixer, where it is the track, and for the mixer codes that take
// the project there.
HRESULT Dispatch_Persist(void* object, DWORD kind, void* owner, IStream* s, BOOL withContents) {
  switch (kind) {
    case kObjHeader: return Project_PersistHeader(static_cast<tKVPROJECT*>(object), s);
    case kObjMarker: return static_cast<_kvtarnmarker*>(object)->Persist(s, 0);
    case kObjTrack: return Track_Persist(static_cast<tKVTRACK*>(object), s, withContents, withContents);
    case kObjTrackMixer:
      // The owner is about to be cast to a track, so its tag has to match first. A null owner
      // reads as tag 0.
      if (Dispatch_Tag(owner) != KVTRACK_TAG) return E_INVALIDARG;
      return TrackMixer_Persist(static_cast<tKVTRACKMIXER*>(object), static_cast<tKVTRACK*>(owner), s, withContents);
    case kObjEvent: return Event_Persist(static_cast<tKVEVENT*>(object), s, withContents);
    case kObjFxEntry: return FxEntry_Persist(static_cast<tKVFXENTRY*>(object), s);
    case kObjVideo: return ProjectVideo_Persist(static_cast<tKVPROJECT*>(object), s);
    case kObjEnvelope: return Envelope_Persist(static_cast<tKVENVELOPE*>(object), s);
    case kObjEnvelopeSet: return EnvelopeSet_Persist(static_cast<tKVENVELOPESET*>(object), s, withContents);
    case kObjSummary: return static_cast<_summarylisttag*>(object)->Persist(s, FALSE);
    case kObjTempoMap: return static_cast<KvTarn_TempoMap*>(object)->Persist(s, withContents);
    case kObjTempoEvent: return static_cast<KvTarn_TempoEvent*>(object)->Persist(s, withContents);
    case kObjLoop: return Loop_Persist(static_cast<tKVLOOP*>(object), s, withContents);
    case kObjStretchBlock2: return StretchBlock2_Persist(static_cast<tKVSTRETCHINFO2*>(object), s, withContents);
    case kObjStretchPoint: return StretchPoint_Persist(static_cast<tKVSTRETCHMARKER*>(object), s);
    case kObjStretchMark: return StretchMark_Persist(static_cast<tKVTRANSIENT*>(object), s);
    case kObjGrooveRegion: return GrooveRegion_Persist(static_cast<tKVGROOVEREGION*>(object), s);
    case kObjMidiObject:
      // For this kind the object is the track that holds the MIDI data, not the MIDI data itself.
      if (Dispatch_Tag(object) != KVTRACK_TAG) return E_INVALIDARG;
      return Track_PersistMidiObject(static_cast<tKVTRACK*>(object), s, withContents);
    case kObjEventMidi:
      if (Dispatch_Tag(object) != KVEVENT_TAG) return E_INVALIDARG;
      return Event_PersistMidiData(static_cast<tKVEVENT*>(object), s, withContents);
    case kObjTrackTreeRoot:
    case kObjTrackNodeFirst:
    case kObjTrackNodeFirst + 1:
    case kObjTrackNodeLast: {
      auto* node = static_cast<tKVTRACKNODE*>(object);
      // Both sides must agree: the root kind goes with a root node and the other node kinds with a
      // node that is not the root. A folder passed as kObjTrackTreeRoot gives true != false and is
      // refused.
      if ((kind == kObjTrackTreeRoot) != (node->kind == KVTRACKNODE_ROOT)) return E_INVALIDARG;
      // TRUE is passed here whatever withContents says.
      return TrackNode_Persist(node, s, TRUE);
    }
    // The mixer family: the project is the object of the configuration
    // and the owner of a bus state.
    case kMixerCodeConfig: return MixerRecords_Persist(kind, nullptr, static_cast<tKVPROJECT*>(object), s, withContents);
    case kMixerCodeFxBus:
    case kMixerCodeBusState:
    case kMixerCodeBusExtra:
    case kMixerCodeBusFx:
    case kMixerCodeNothing:
      return MixerRecords_Persist(kind, object, static_cast<tKVPROJECT*>(owner), s, withContents);
    default: return E_INVALIDARG;  // kinds whose payloads belong to other code
  }
}

// A node (with its children) re-created under a folder of the tree.
HRESULT Dispatch_CreateNode(tKVPROJECT* project, tKVTRACKNODE* parent, LONG index, IStream* s) {
  // The parent is not null here, because Project_CreateObject refuses a null object for the node
  // kinds. The project is not checked there for these kinds, so it is checked here.
  if (!project || !parent->children || !TrackNode_IsFolder(parent)) return E_INVALIDARG;
  tKVTRACKNODE* node = nullptr;
  BYTE recurse = 1;
  // The result and the node are judged separately. A failed read can still hand back a node, which
  // is then attached while hr keeps the failure for the caller.
  const HRESULT hr = TrackNode_CreateFromStream(s, project, &recurse, &node);
  if (!node) return hr;  // a kind that makes no node attaches nothing
  // What was read stays, even when a child failed part-way.
  if (index < 0 || index > parent->children->count) index = -1;
  // An index equal to the child count is still accepted. With three children, 3 passes unchanged,
  // while 4 and -7 have both become -1.
  const HRESULT attached = TrackNode_SetParent(node, parent, index, TRUE);
  if (FAILED(attached)) {
    // The tree did not take the node, so it is still owned here and must be destroyed before
    // leaving.
    TrackNode_Destroy(node);
    return attached;
  }
  // The tracks are relinked from the root, not from the parent, and only once the new node hangs
  // in the tree.
  TrackTree_RelinkTracks(project->treeRoot);
  Project_RefreshTrackTree(project);
  // This is the result of the read, so a caller can see a failure although a partly read node was
  // added.
  return hr;
}

// The whole tree replaces the project's; a failed read keeps the old tree.
HRESULT Dispatch_CreateRoot(tKVPROJECT* project, IStream* s) {
  if (!project) return E_INVALIDARG;
  tKVTRACKNODE* root = nullptr;
  BYTE recurse = 1;
  HRESULT hr = TrackNode_CreateFromStream(s, project, &recurse, &root);
  // A read that succeeds but yields no node, or a node other than a root, counts as a failed read.
  // Otherwise the project could end up with a branch as its tree root.
  if (SUCCEEDED(hr) && (!root || root->kind != KVTRACKNODE_ROOT)) hr = KVERR_FILEREAD;
  if (FAILED(hr)) {
    // The project does not point at the new root yet, so whatever part of it was built is dropped
    // here.
    TrackNode_Destroy(root);
    return hr;
  }
  // The old tree goes only after the new root has passed the checks. Moving this above them would
  // leave the project without a tree when a read fails.
  TrackNode_Destroy(project->treeRoot);
  project->treeRoot = root;
  Project_RefreshTrackTree(project);
  TrackTree_RelinkTracks(root);
  return S_OK;
}

// An index inside the effect list replaces that entry and every other index appends. With two
// effects, index 1 replaces the second one, while 2 and -1 both add a third.
HRESULT Dispatch_CreateFx(tKVTRACK* track, LONG index, IStream* s) {
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  const bool replace = index >= 0 && index < track->mixer.effects->count;
  // A replacement leaves the count as it is, so the limit applies to appending alone. The test
  // comes before the read, so a full list leaves the stream unread.
  if (!replace && track->mixer.effects->count >= KVTRACK_MAXEFFECTS) return KVERR_PLUGINSNOTINSTALLED;
  tKVFXENTRY* entry = FxEntry_New();
  if (!entry) return E_OUTOFMEMORY;
  HRESULT hr = FxEntry_CreateFromStream(s, entry, nullptr, 0);
  if (SUCCEEDED(hr)) {
    // The entry joins the track only after it was read successfully. A failure to keep it
    // overrides hr, while a success leaves the code of the read in place.
    const HRESULT kept = replace ? Track_ReplaceFx(track, index, entry) : Track_AppendLoadedFx(track, entry);
    if (FAILED(kept)) hr = kept;
  }
  // This covers a failed read and a failed hand-over alike, so the two track functions must not
  // hold on to an entry when they report failure.
  if (FAILED(hr)) FxEntry_Free(entry);
  return hr;
}

// Works in two passes: the first switch compares the tag for kinds that need a track, an event or
// an envelope set, and the second does the rebuilding. A new kind whose object carries a tag
// belongs in both.
HRESULT Dispatch_Create(DWORD kind, tKVPROJECT* project, void* object, LONG index, IStream* s, BOOL withContents) {
  // This reads the first DWORD of whatever object was passed, even for kinds that do not use the
  // tag, so a non-null object must have four readable bytes.
  const DWORD tag = Dispatch_Tag(object);
  switch (kind) {
    case kObjTrackMixer:
    case kObjMidiObject:
    case kObjEvent:
    case kObjEnvelopeSet:
    case kObjGrooveRegion:
    case kObjFxEntry:
      if (tag != KVTRACK_TAG) return E_INVALIDARG;
      break;
    case kObjEventNothing:
    case kObjEventMidi:
      if (tag != KVEVENT_TAG) return E_INVALIDARG;
      break;
    case kObjEnvelope:
      if (tag != KVENVSET_TAG) return E_INVALIDARG;
      break;
    default: break;
  }
  // The cast is made before the kind is looked at. The pointer may be used just in the cases whose
  // tag was compared with KVTRACK_TAG above.
  auto* track = static_cast<tKVTRACK*>(object);
  switch (kind) {
    case kObjHeader: return Project_CreateHeader(s, FALSE, project, nullptr);
    case kObjMarker: {
      // Create takes the index by pointer, so it gets a local copy, and whatever it stores there
      // is not passed back.
      LONG at = index;
      return _kvtarnmarker::Create(s, 0, static_cast<tKVLIST*>(object), &at);
    }
    case kObjTrack: {
      tKVTRACK* made = nullptr;
      // The project can be used unchecked, since Project_CreateObject requires it for this kind.
      // An index outside the list means a new track.
      const BOOL replace = index >= 0 && index < project->tracks->count;
      return Track_CreateFromStream(s, withContents, project, &made, index, replace, withContents);
    }
    case kObjTrackMixer: return TrackMixer_Create(s, &track->mixer, track, withContents);
    case kObjEvent: return Event_CreateFromStream(s, withContents, project, track, index, nullptr);
    case kObjEventNothing: return S_OK;
    case kObjFxEntry: return Dispatch_CreateFx(track, index, s);
    case kObjVideo: return ProjectVideo_Create(s, project, TRUE);
    case kObjEnvelope: {
      auto* set = static_cast<tKVENVELOPESET*>(object);
      // The track is not a parameter for this kind; it comes from the owner stored in the envelope
      // set.
      return Envelope_CreateFromStream(s, set, static_cast<tKVTRACK*>(set->owner));
    }
    case kObjEnvelopeSet: return EnvelopeSet_CreateFromStream(s, withContents, track);
    case kObjSummary: return _summarylisttag::Create(s, FALSE, static_cast<_summarylisttag*>(object));
    case kObjTempoMap: return KvTarn_TempoMap::Create(s, withContents, static_cast<KvTarn_TempoMap*>(object));
    case kObjTempoEvent: return KvTarn_TempoEvent::Create(s, static_cast<tKVLIST*>(object), index);
    case kObjLoop: return Loop_CreateFromStream(s, static_cast<tKVLOOP*>(object), withContents);
    case kObjStretchBlock1: return StretchBlock1_Create(s, static_cast<tKVSTRETCHINFO*>(object), withContents);
    case kObjStretchItemA: return StretchBlock1_CreateItemA(s, static_cast<tKVSTRETCHINFO*>(object));
    case kObjStretchItemB: return StretchBlock1_CreateItemB(s, static_cast<tKVSTRETCHINFO*>(object));
    case kObjStretchBlock2: return StretchBlock2_Create(s, static_cast<tKVSTRETCHINFO2*>(object), withContents);
    case kObjStretchPoint: return StretchPoint_Create(s, static_cast<tKVSTRETCHINFO2*>(object));
    case kObjStretchMark: return StretchMark_Create(s, static_cast<tKVSTRETCHINFO2*>(object));
    case kObjGrooveRegion: return GrooveRegion_CreateFromStream(s, project, track, index, nullptr);
    case kObjMidiObject: return Track_LoadMidiObject(s, withContents, track, track->media);
    case kObjEventMidi: {
      auto* event = static_cast<tKVEVENT*>(object);
      return Event_LoadMidiData(s, event->track, withContents, event);
    }
    case kObjTrackNodeFirst:
    case kObjTrackNodeFirst + 1:
    case kObjTrackNodeLast: return Dispatch_CreateNode(project, static_cast<tKVTRACKNODE*>(object), index, s);
    case kObjTrackTreeRoot: return Dispatch_CreateRoot(project, s);
    // The mixer family; a bus state's index is how it is used.
    case kMixerCodeConfig:
    case kMixerCodeFxBus:
    case kMixerCodeBusState:
    case kMixerCodeBusExtra:
    case kMixerCodeBusFx:
    case kMixerCodeNothing:
      // The signed index is passed on as a DWORD, so -1 arrives as 0xFFFFFFFF.
      return MixerRecords_Create(kind, object, project, s, withContents, static_cast<DWORD>(index));
    default: return E_INVALIDARG;
  }
}

}  // namespace

// The byte count is added to *bytesWritten, not stored in it, so the caller sets it to zero once
// and can total several objects. The owner may be null for kinds that do not use it.
HRESULT Project_PersistObject(void* object, DWORD kind, void* owner, IStream* stream, BOOL withContents,
                              ULONGLONG* bytesWritten) {
  if (!object || !stream) return E_INVALIDARG;
  const ULONGLONG before = Dispatch_Position(stream);
  const HRESULT hr = Dispatch_Persist(object, kind, owner, stream, withContents);
  // Runs on failure too, so the counter includes a partly written object. Moving from position 100
  // to 172 adds 72.
  if (bytesWritten) *bytesWritten += Dispatch_Position(stream) - before;
  return hr;
}

HRESULT Project_CreateObject(DWORD kind, tKVPROJECT* project, void* object, LONG index, IStream* stream,
                             BOOL withContents, ULONGLONG* bytesRead) {
  // These kinds work on the project itself or take their place in it, so they need a project and
  // accept a null object. For the other kinds it is the object that must be given.
  const bool projectOnly = kind == kObjHeader || kind == kObjTrack || kind == kObjVideo || kind == kObjTrackTreeRoot ||
                           kind == kMixerCodeConfig || kind == kMixerCodeBusState;
  // Codes that read nothing need no object either.
  if (kind == kMixerCodeFxBus || kind == kMixerCodeNothing)
    return stream ? MixerRecords_Create(kind, object, project, stream, withContents, 0) : E_INVALIDARG;
  if (!stream || (!object && !projectOnly)) return E_INVALIDARG;
  if (projectOnly) {
    if (!project) return E_INVALIDARG;
  }
  const ULONGLONG before = Dispatch_Position(stream);
  const HRESULT hr = Dispatch_Create(kind, project, object, index, stream, withContents);
  // Bytes taken by a failed read are counted as well, which lets the caller work out how far the
  // stream has moved.
  if (bytesRead) *bytesRead += Dispatch_Position(stream) - before;
  return hr;
}

// Object payloads: every object of a project written to and rebuilt from a
// stream, byte by byte as files and the undo journal keep them, and the two
// dispatchers that do it by object kind.
//
// Files: payload_header.cpp, payload_tempo.cpp, payload_marker.cpp,
// payload_event.cpp, payload_envelope.cpp, payload_loop.cpp,
// payload_track.cpp, payload_groove.cpp, payload_video.cpp,
// payload_dispatch.cpp.
#pragma once

#include <new>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "project/groovepool.h"
#include "project/payload_io.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/marker.h"
#include "tracks/media.h"

// Object kinds.
enum KvObjectKind : DWORD {
  kObjHeader = 1,
  kObjMarker = 10,
  kObjTrack = 32,
  kObjTrackMixer = 33,
  kObjMidiObject = 34,
  kObjEvent = 35,
  kObjEventNothing = 36,
  kObjEventMidi = 37,
  kObjFxEntry = 38,
  kObjVideo = 39,
  kObjEnvelope = 64,
  kObjEnvelopeSet = 65,
  kObjSummary = 66,
  kObjTempoMap = 67,
  kObjTempoEvent = 68,
  kObjLoop = 69,
  kObjStretchBlock1 = 70,
  kObjStretchItemA = 71,
  kObjStretchItemB = 72,
  kObjStretchBlock2 = 73,
  kObjStretchPoint = 74,
  kObjStretchMark = 75,
  kObjTrackNodeFirst = 77,
  kObjTrackNodeLast = 79,
  kObjTrackTreeRoot = 80,
  kObjGrooveRegion = 81,
};

#define KVHEADER_VERSION 0x00010005u
#define KVHEADER_BYTES 144u

// Header.
HRESULT Project_PersistHeader(tKVPROJECT* project, IStream* stream);
HRESULT Project_CreateHeader(IStream* stream, BOOL ignored, tKVPROJECT* project, DWORD* isOlder);

// Events, fades, groove regions.
HRESULT Event_Persist(const tKVEVENT* event, IStream* stream, BOOL withContents);
HRESULT Event_CreateFromStream(IStream* stream, BOOL withContents, tKVPROJECT* project, tKVTRACK* track, LONG index,
                               tKVEVENT** out);
HRESULT Fade_Persist(const tKVFADE* fade, IStream* stream);
HRESULT Fade_CreateFromStream(IStream* stream, tKVFADE* fade);
HRESULT GrooveRegion_Persist(const tKVGROOVEREGION* region, IStream* stream);
HRESULT GrooveRegion_CreateFromStream(IStream* stream, tKVPROJECT* project, tKVTRACK* track, LONG index,
                                      tKVGROOVEREGION** out);

// Envelopes.
HRESULT EnvelopeSet_Persist(const tKVENVELOPESET* set, IStream* stream, BOOL withContents);
HRESULT EnvelopeSet_CreateFromStream(IStream* stream, BOOL withContents, tKVTRACK* track);
// The same into any set (a bus's): `owner` becomes the set's owner; `track`
// may be null.
HRESULT EnvelopeSet_ReadInto(IStream* stream, BOOL withContents, tKVENVELOPESET* set, void* owner, tKVTRACK* track);
HRESULT Envelope_Persist(const tKVENVELOPE* envelope, IStream* stream);
HRESULT Envelope_CreateFromStream(IStream* stream, tKVENVELOPESET* set, tKVTRACK* track);

// Loop record and stretch data.
HRESULT Loop_Persist(const tKVLOOP* loop, IStream* stream, BOOL withStretch);
HRESULT Loop_CreateFromStream(IStream* stream, tKVLOOP* loop, BOOL withStretch);
HRESULT StretchBlock2_Persist(const tKVSTRETCHINFO2* block, IStream* stream, BOOL withLists);
HRESULT StretchBlock2_Create(IStream* stream, tKVSTRETCHINFO2* block, BOOL withLists);
// The fourteen words a stretch point is stored as.
void StretchPoint_Words(const tKVSTRETCHMARKER* point, DWORD out[14]);
HRESULT StretchPoint_Persist(const tKVSTRETCHMARKER* point, IStream* stream);
HRESULT StretchPoint_Create(IStream* stream, tKVSTRETCHINFO2* block);
// The same from a member's payload in memory (`bytes` long; only its first
// record's worth is read, as from a stream): KVERR_FILEREAD when it is short.
HRESULT StretchPoint_FromBytes(const BYTE* payload, ULONGLONG bytes, tKVSTRETCHINFO2* block);
HRESULT StretchMark_Persist(const tKVTRANSIENT* mark, IStream* stream);
HRESULT StretchMark_Create(IStream* stream, tKVSTRETCHINFO2* block);
HRESULT StretchMark_FromBytes(const BYTE* payload, ULONGLONG bytes, tKVSTRETCHINFO2* block);
HRESULT StretchBlock1_Create(IStream* stream, tKVSTRETCHINFO* block, BOOL withLists);
HRESULT StretchBlock1_CreateItemA(IStream* stream, tKVSTRETCHINFO* block);
HRESULT StretchBlock1_CreateItemB(IStream* stream, tKVSTRETCHINFO* block);

// The MIDI payloads (kinds 34 and 37, the file's MIDI track lists): the
// bytes are the MIDI code's own. Loading creates the track's object (or the
// event's stream) first when there is none; without a MIDI engine to create
// it the load answers E_UNEXPECTED and reads nothing.
HRESULT Track_PersistMidiObject(tKVTRACK* track, IStream* stream, BOOL withContents);
HRESULT Track_LoadMidiObject(IStream* stream, BOOL withContents, tKVTRACK* track, tKVMEDIA* media);
// A MIDI track's plug-ins whole, with their states (the undo journal's form).
HRESULT Track_PersistMidiPlugins(tKVTRACK* track, IStream* stream);
HRESULT Track_LoadMidiPlugins(IStream* stream, tKVTRACK* track);
// Once a MIDI track's lists are read: its MIDI object takes what they held
// beside its record (the plug-ins of the kind lists). S_FALSE: nothing waited.
HRESULT Track_ApplyMidiLists(tKVTRACK* track);
HRESULT Event_PersistMidiData(tKVEVENT* event, IStream* stream, BOOL withContents);
HRESULT Event_LoadMidiData(IStream* stream, tKVTRACK* track, BOOL withContents, tKVEVENT* event);

// Tracks, their mixer state and effects.
HRESULT Track_Persist(tKVTRACK* track, IStream* stream, BOOL withContents, BOOL withEvents);
HRESULT Track_CreateFromStream(IStream* stream, BOOL withContents, tKVPROJECT* project, tKVTRACK** out, LONG index,
                               BOOL replace, BOOL withEvents);
HRESULT TrackMixer_Persist(const tKVTRACKMIXER* mixer, const tKVTRACK* track, IStream* stream, BOOL withContents);
HRESULT TrackMixer_Create(IStream* stream, tKVTRACKMIXER* mixer, tKVTRACK* track, BOOL withContents);

// Grooves.
HRESULT Groove_Persist(const tKVGROOVEREC* groove, IStream* stream);
HRESULT Groove_CreateFromStream(IStream* stream, tKVGROOVEPOOL* pool, tKVGROOVEREC** out);
HRESULT GrooveData_Persist(const tKVGROOVEDATA* data, IStream* stream, BOOL withPoints);
HRESULT GrooveData_CreateFromStream(IStream* stream, tKVGROOVEDATA* data, BOOL withPoints);

// The project's video settings.
HRESULT ProjectVideo_Persist(tKVPROJECT* project, IStream* stream);
HRESULT ProjectVideo_Create(IStream* stream, tKVPROJECT* project, BOOL apply);

// Media records of the project's media list, and where a stored media path
// is now found. A media is written under the id its project's map gives it
// (MediaMap_GetId); reading one into a map whose file another project has
// open shares that record and names it by the stored id in this map only.
HRESULT Media_Persist(tKVMEDIA* media, IStream* stream, BOOL bareNames, DWORD id);
HRESULT Media_CreateFromStream(IStream* stream, tKVMEDIAMAP* map, tKVMEDIA** out, LPCWSTR projectPath,
                               LPCWSTR oldFolder, LPCWSTR newFolder, BOOL applyFirstFlag, BOOL applySecondFlag);
HRESULT MediaStream_Persist(const tKVMEDIASTREAM* stream, IStream* out);
HRESULT MediaStream_CreateFromStream(IStream* stream, tKVMEDIA* media, BOOL applyFirstFlag, BOOL applySecondFlag);
// `found`, when given, receives what the probe of the path it settled on
// learnt (on success only), for the open of that file that follows.
HRESULT Media_LocateFile(LPWSTR path, LPCWSTR projectPath, LPCWSTR oldFolder, LPCWSTR newFolder, LPCWSTR hintPath,
                         PlatFileProbe* found = nullptr);

// Dispatchers.
HRESULT Project_PersistObject(void* object, DWORD kind, void* owner, IStream* stream, BOOL withContents,
                              ULONGLONG* bytesWritten);
HRESULT Project_CreateObject(DWORD kind, tKVPROJECT* project, void* object, LONG index, IStream* stream,
                             BOOL withContents, ULONGLONG* bytesRead);

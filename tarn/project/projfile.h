// The project file: a 64-bit RIFF file whose chunk ids and list types are
// GUIDs (projfile_ids.h), written and read as one tree of lists.
//
// Files: projfile_check.cpp (file id and earlier-version tests),
// projfile_chunk.cpp (one chunk framed and handed to its payload routine),
// projfile_write.cpp (the writer), projfile_read.cpp (the reader),
// projfile_tracks.cpp (tracks and the track tree in both directions).
#pragma once

#include <atomic>

#include "platform/types.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile_ids.h"
#include "host/job.h"
#include "tarnk/core/errors/kvresult.h"

#define KVPROJFILE_DLSREFBYTES 1080u
#define KVPROJFILE_DLSPATHOFFSET 552u
#define KVPROJFILE_DLSINUSEOFFSET 12u
#define KVPROJFILE_DLSNAMEOFFSET 16u
#define KVPROJFILE_DLSGUIDOFFSET 536u
// A DLS reference of earlier files (list {A31E7934-...}), read only.
#define KVPROJFILE_DLSOLDREFBYTES 1064u
#define KVPROJFILE_MAXFOLDERDEPTH 32
#define KVPROJFILE_DLSNOTOPENED static_cast<HRESULT>(0x88781182u)

// The open or save job's record as the file code uses it.
struct tKVPROJFILEJOB {
  tKVJOB job;
  WCHAR path[KVJOB_PATH_CHARS];  // the file being opened (the job's path)
  DWORD missingFiles;   // media, grooves or DLS files that were not found
  tKVLIST* unresolvedDls;  // 1,080-byte copies of DLS references whose file did not open
};

// The soft-synth DLS file references of the project (the synthesizer's).
struct IKvDlsReferences {
  virtual ~IKvDlsReferences() = default;
  // Fills reference `index` (its first word preset to 1,080); anything but S_OK ends the list.
  virtual HRESULT Enumerate(DWORD index, BYTE* record) = 0;
  virtual HRESULT Load(const BYTE* record) = 0;
  virtual void Release() = 0;
};

// What the file code asks of the mixer, the synthesizer and the MIDI code
// (MIDI track objects themselves are reached through the track). A missing
// entry writes nothing of its own (the mixer list stays empty) and skips
// what it would read.
struct tKVPROJFILESERVICES {
  HRESULT (*writeMixer)(HANDLE file, IStream* stream, tKVPROJECT* project);
  HRESULT (*readMixer)(HANDLE file, tKVPROJFILEJOB* job, IStream* stream, tKVPROJECT* project, ULONGLONG length);
  HRESULT (*createDlsReferences)(IKvDlsReferences** out);  // S_OK with null: none
  // The MIDI outputs the preferences enable, and the name of the engine's
  // MIDI output at an index (FALSE past the end): port records of earlier
  // files name a track's output by either.
  LONG (*countEnabledMidiOutputs)();
  BOOL (*getMidiOutputName)(LONG index, LPWSTR name, DWORD capacity);
};
void ProjFile_SetServices(const tKVPROJFILESERVICES* services);
const tKVPROJFILESERVICES& ProjFile_Services();

// The job's cancel flag, read without the manager's lock: a late cancel is
// seen at the next check.
inline bool ProjFile_IsCancelled(const tKVPROJFILEJOB* job) {
  return job && (std::atomic_ref<const DWORD>(job->job.flags).load(std::memory_order_relaxed) & KVJOB_CANCELLED) != 0;
}

// Program-wide save modes that cut stored paths to their file names.
void ProjFile_SetPathModes(BOOL zippedMode, BOOL copyMedia);
BOOL Project_UsesBareNames(const tKVPROJECT* project);

// Recognising a project file.
BOOL ProjFile_CheckFileId(HANDLE file, ULONGLONG* bodySize);
int ProjFile_HasCurrentHeader(HANDLE file);
int ProjFile_IsOlderVersion(LPCWSTR path);
int ProjZip_IsOlderVersion(LPCWSTR path);

// Extra arguments handed to a chunk's payload routine.
struct tKVCHUNKARGS {
  void* first;
  void* second;
  DWORD kind;
  LPWSTR name;  // effect name out
  int nameChars;
};
HRESULT ProjFile_WriteChunk(HANDLE file, CKvChunkStream* stream, const GUID& id, const tKVCHUNKARGS& args);
HRESULT ProjFile_ReadChunk(HANDLE file, CKvChunkStream* stream, ULONGLONG* length, const GUID& id,
                           const tKVCHUNKARGS& args);

HRESULT ProjFile_Save(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, int mode, tKVPROJFILEJOB* job);
HRESULT ProjFile_Load(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, int mode, tKVPROJFILEJOB* job);

// Internal to the file code.
HRESULT ProjFile_WriteTracks(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project);
HRESULT ProjFile_WriteTrackTree(HANDLE file, CKvChunkStream* stream, const tKVTRACKNODE* node);
HRESULT ProjFile_ReadTracks(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVPROJFILEJOB* job,
                            ULONGLONG length);
HRESULT ProjFile_ReadTrackTree(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVTRACKNODE* parent,
                               ULONGLONG length, int depth);
void ProjFile_FixEnvelopeEffects(tKVTRACK* track);
// Walking a list's members: reads the next header within *left bytes.
struct tKVPFMEMBER {
  GUID id;
  ULONGLONG body;     // payload length
  ULONGLONG padded;   // bytes from the payload start to the next member
  ULONGLONG start;    // payload start
  BOOL isList;
  GUID listType;
};
HRESULT ProjFile_NextMember(HANDLE file, ULONGLONG* left, tKVPFMEMBER* member);
// The member of a header already read (`left` without it): its padding
// taken from `left`, its payload at `start`. A list's type is left to the
// caller to read.
HRESULT ProjFile_FrameMember(const GUID& id, ULONGLONG body, ULONGLONG start, ULONGLONG* left, tKVPFMEMBER* member);
HRESULT ProjFile_SkipMember(HANDLE file, const tKVPFMEMBER& member);
// A member that is no list, just framed by ProjFile_NextMember (the file at
// its payload): read as ProjFile_ReadChunk reads it, the file then left
// after the member as ProjFile_SkipMember leaves it. Its start and size are
// known already, so the file is neither asked nor moved in between.
HRESULT ProjFile_ReadMember(HANDLE file, CKvChunkStream* stream, const tKVPFMEMBER& member,
                            const tKVCHUNKARGS& args);
// The lists of the file one by one: the writer's (projfile_write.cpp,
// projfile_tracks.cpp) and the reader's (projfile_read.cpp, projfile_tracks.cpp).
HRESULT ProjFile_WriteMediaList(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project);
HRESULT ProjFile_WriteGroovePool(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project);
HRESULT ProjFile_WriteTrack(HANDLE file, CKvChunkStream* stream, tKVTRACK* track);
HRESULT ProjFile_WriteTrackNode(HANDLE file, CKvChunkStream* stream, const tKVTRACKNODE* node);
// a and b: the file's version words, which pick older record layouts.
HRESULT ProjFile_ReadMediaList(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVPROJFILEJOB* job,
                               ULONGLONG length, int a, int b);
HRESULT ProjFile_ReadGroovePool(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVPROJFILEJOB* job,
                                ULONGLONG length, int a, int b);
HRESULT ProjFile_ReadDlsReferences(HANDLE file, tKVPROJECT* project, tKVPROJFILEJOB* job, ULONGLONG length);
// A MIDI track's lists (projfile_midilists.cpp). The data list holds the
// MIDI object's own data, or in earlier files port records; the kind lists
// the object's lists of kinds 0, 2 and 3. Readers take the byte count after
// the list type; KVERR_FILEREAD for damaged lists.
#define KVPROJFILE_PORTTYPE_SOFTSYNTH 3u
#define KVPROJFILE_MAXSOFTSYNTHS 32u
#define KVPROJFILE_PORTNAMEBYTES 522u
HRESULT ProjFile_WriteMidiDataList(HANDLE file, CKvChunkStream* stream, tKVTRACK* track);
HRESULT ProjFile_WriteMidiKindLists(HANDLE file, CKvChunkStream* stream, tKVTRACK* track);
BOOL ProjFile_IsMidiKindList(const GUID& listType, DWORD* kind);
HRESULT ProjFile_ReadMidiDataList(tKVPROJECT* project, HANDLE file, CKvChunkStream* stream, tKVTRACK* track,
                                  ULONGLONG listSize);
HRESULT ProjFile_ReadMidiKindList(HANDLE file, CKvChunkStream* stream, tKVTRACK* track, ULONGLONG listSize,
                                  DWORD kind);
HRESULT ProjFile_SkipList(HANDLE file, ULONGLONG listSize);
HRESULT ProjFile_ReadOldPortList(tKVPROJECT* project, HANDLE file, CKvChunkStream* stream, tKVTRACK* track,
                                 ULONGLONG listSize);
// One port record (u32 unused, u32 size, u32 type, then the soft synth's
// routing word for type 3 or a 261-unit output name): the track's port,
// and for a soft synth the next routing entry of the audio configuration.
HRESULT ProjFile_ReadOldPortRecord(tKVPROJECT* project, IStream* stream, tKVTRACK* track);
HRESULT ProjFile_ReadTrack(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, const tKVPFMEMBER& list);
HRESULT ProjFile_ReadEffects(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVTRACK* track, ULONGLONG left);
HRESULT ProjFile_ReadTrackNode(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, tKVTRACKNODE* parent,
                               const tKVPFMEMBER& member, int depth);

// A project's undo journal: two temporary RIFF files of form "UEDL", the
// undo file (steps that can be undone, newest last) and the redo file. A step
// is a LIST "edit" of a 300-byte header and records; a record is a chunk of a
// 44-byte header and the saved state of one object, compressed when smaller.
//
// Files: undojournal.cpp (create, destroy, reset, queries),
// undofile.cpp (one side's file: begin, close, pop, read headers),
// undorecord.cpp (writing and applying records, roll-back, moving steps),
// undo_saved.cpp (the change count), undomemstream.cpp, undostore.cpp.
#pragma once

#include "platform/types.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"

#define KVUNDO_STEPHEADER 300u
#define KVUNDO_RECORDHEADER 44u
#define KVUNDO_FILEHEADER 12u
#define KVUNDO_NAMECHARS 128

// File flags.
#define KVUNDOFILE_OPEN 0x1u
#define KVUNDOFILE_WRITTEN 0x80u

#define KVUNDOSIDE_UNDO 1u
#define KVUNDOSIDE_REDO 2u

struct UndoMemStream;

// One side's file.
struct tKVUNDOFILE {
  DWORD flags;
  LONG refusals;
  ULONGLONG openBytes;  // record bytes of the open step
  tKVPROJECT* project;
  DWORD kind;  // KVUNDOSIDE_*
  WCHAR path[KVPROJECT_PATHCHARS];
  CKvChunkStream stream;
  HANDLE file;
  BYTE image[KVUNDO_STEPHEADER];  // the newest step's header
  // Offsets are kept in 64 bits; a journal that would outgrow the files'
  // 32-bit fields fails the record instead of wrapping.
  ULONGLONG top;    // newest step (12 when none)
  ULONGLONG end;    // end of the newest step, 0 while one is open
  ULONGLONG write;  // where the next step begins
  DWORD steps;
  BYTE open;
};

// Mute and solo states at the last save: two bits per track-tree node, bus
// and assignable FX bus.
struct tKVSWITCHSNAPSHOT {
  DWORD nodeCount;
  DWORD busCount;
  DWORD fxCount;
  BYTE* bits;  // 2 bits per entry, nodes then buses then FX buses
};

// The sets of what the open step has already recorded.
enum KvUndoSet {
  kUndoSetTrack,
  kUndoSetNode,
  kUndoSetEvent,
  kUndoSetGrooveRegion,
  kUndoSetMixer,
  kUndoSetBusFx,
  kUndoSetTrackFx,
  kUndoSetFxBus,
  kUndoSetProject,
  kUndoSetMarker,
  kUndoSetStretchMarker,
  kUndoSetTempo,
  kUndoSetMidiEvents,
  kUndoSetMidiTracks,
  kUndoSetCount
};

struct tKVUNDOJOURNAL {
  tKVUNDOFILE undo;
  tKVUNDOFILE redo;
  UndoMemStream* memory;
  BYTE* buffer;
  DWORD bufferSize;
  tKVPROJECT* project;
  DWORD changed;  // the change mark of the open step
  tKVLIST* sets[kUndoSetCount];
  DWORD mediaPoolRecorded;
  DWORD groovePoolRecorded;
  DWORD recorded;
  LONG depth;
  LONG changeCount;
  DWORD changesNoted;
  IStream* fxSnapshot;
  LONG fxBusType;  // -2: none
  LONG fxBusIndex;
  void* fxEffect;
  void* fxTrack;
  DWORD snapshotWriting;
  tKVSWITCHSNAPSHOT switches;
  LONG stepCounter;
  LONG stepCounterAtReset;
};

// The 300-byte step header.
struct tKVUNDOSTEPINFO {
  DWORD type;
  DWORD number;
  DWORD records;
  WCHAR name[KVUNDO_NAMECHARS];
  DWORD backLink;
  DWORD endOffset;
};
void UndoStep_Decode(const BYTE* image, tKVUNDOSTEPINFO* info);
DWORD UndoStep_Type(const BYTE* image);

// The 44-byte record header.
struct tKVUNDORECORD {
  DWORD fourcc;
  DWORD size;      // chunk size: 36 + stored payload
  DWORD rawSize;   // bit 31: compressed
  DWORD subKind;
  DWORD objectId;
  DWORD args[6];
};
void UndoRecord_Encode(const tKVUNDORECORD& r, BYTE* out);
void UndoRecord_Decode(const BYTE* in, tKVUNDORECORD* r);
constexpr DWORD UndoFourCC(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(s[0])) | static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24;
}

// What a record kind does with its payload: save the object's current state
// into the stream, and put a saved state back from the stream. Kinds are
// registered by FOURCC; a FOURCC without a kind fails with E_UNEXPECTED.
struct tKVUNDOKIND {
  DWORD fourcc;
  HRESULT (*write)(tKVUNDOJOURNAL* journal, IStream* stream, tKVUNDORECORD* header);
  HRESULT (*apply)(tKVUNDOJOURNAL* journal, IStream* stream, const tKVUNDORECORD& header, ULONG payloadBytes);
};
HRESULT UndoKinds_Register(const tKVUNDOKIND& kind);
void UndoKinds_Unregister(DWORD fourcc);
const tKVUNDOKIND* UndoKinds_Find(DWORD fourcc);

// Journal level.
HRESULT UndoJournal_Create(tKVPROJECT* project, LPCWSTR folder);
void UndoJournal_Destroy(tKVPROJECT* project);
// Empties both journals and the count of changes since the last save.
HRESULT Undo_ClearHistory(tKVUNDOJOURNAL* journal);
DWORD UndoJournal_GetTotalStepCount(tKVUNDOJOURNAL* journal);
void UndoJournal_ChangeNotice(tKVUNDOJOURNAL* journal);
// The journal's work buffer: grown (or shrunk) to `bytes`, keeping its
// contents up to the smaller size; E_OUTOFMEMORY leaves the old buffer.
// Release gives back the buffer and the journal's memory stream.
HRESULT Undo_GrowBuffer(tKVUNDOJOURNAL* journal, DWORD bytes);
void Undo_ReleaseBuffer(tKVUNDOJOURNAL* journal);
// The update flags of the records of a side's newest step (0 when empty).
HRESULT UndoJournal_PeekUpdates(tKVUNDOJOURNAL* journal, tKVUNDOFILE* side, DWORD* updates);
HRESULT UndoJournal_MoveStep(tKVUNDOJOURNAL* journal, tKVUNDOFILE* source, tKVUNDOFILE* destination, DWORD* updates);

// File level.
HRESULT UndoFile_MakeName(tKVUNDOFILE* file, LPCWSTR folder);
HRESULT UndoFile_Open(tKVUNDOFILE* file);
void UndoFile_Close(tKVUNDOFILE* file);
// The same under the journal helpers' name: closes the file's handle and
// stream and clears its open flag.
inline void Undo_CloseJournalFile(tKVUNDOFILE* file) { UndoFile_Close(file); }
HRESULT UndoFile_WriteFileId(tKVUNDOFILE* file);
HRESULT UndoFile_Reset(tKVUNDOFILE* file);
DWORD UndoFile_GetStepCount(const tKVUNDOFILE* file);
HRESULT UndoFile_BeginStep(tKVUNDOFILE* file, DWORD type, DWORD number, LPCWSTR name);
HRESULT UndoFile_WriteRecords(tKVUNDOJOURNAL* journal, tKVUNDOFILE* file, tKVUNDORECORD* headers, DWORD count);
HRESULT UndoFile_CloseStep(tKVUNDOFILE* file);
HRESULT UndoFile_DiscardStep(tKVUNDOFILE* file);
HRESULT UndoFile_RollBackStep(tKVUNDOJOURNAL* journal, tKVUNDOFILE* file);
HRESULT UndoFile_ReadStepHeader(tKVUNDOFILE* file, DWORD depth, BYTE* out);
HRESULT UndoFile_GetStepName(tKVUNDOFILE* file, DWORD depth, LPWSTR buffer, int length);
HRESULT Undo_GetCurrentStep(tKVPROJECT* project, DWORD* type);

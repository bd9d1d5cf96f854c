// Media records and the media map of a project: one record per media file,
// keyed by its path, with a use count per entry.
#pragma once

#include "platform/types.h"
#include "platform/com/unknown.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/loop.h"

#define KVMEDIA_LOCKED 0x1u   // close and reopen refuse with KVERR_MEDIALOCKED
#define KVMEDIA_MISSING 0x2u  // quiet: a failed reopen does not count (the file was missing at load)
#define KVMEDIA_CHANGED 0x10u
#define KVMEDIA_OFFLINE 0x20u
#define KVMEDIA_PENDING 0x40u
#define KVMEDIA_RELOADED 0x80u      // the content changed: tracks re-read their data
#define KVMEDIA_PROXYPENDING 0x200u

#define KVMEDIA_VERSION 8u
#define KVMEDIASTREAM_VERSION 9u
#define KVMEDIA_PATHCHARS 260
// The most proxy files of a media's current streams taken at once.
#define KVMEDIA_MAXPROXIES 8
#define KVDIRTY_MEDIAPOOL 0x100u
#define KVMEDIAPOOL_TOLERATE 0x1u  // a media that cannot be opened is pooled offline
// Posted to the main frame: wParam a media id builds that media's audio
// proxies, 0 those of every media of the current project.
#define WM_MEDIAPOOL_PROXIES 1638
#define KVMEDIAPOOL_NOREOPEN 0x4u  // a pooled offline media is not reopened

// Stream kinds.
#define KVMEDIASTREAM_UNKNOWN 0u
#define KVMEDIASTREAM_AUDIO 2u
#define KVMEDIASTREAM_VIDEO 3u
#define KVMEDIASTREAM_MIDI 4u
#define KVMEDIASTREAM_OTHER 5u

// Stream flags.
#define KVMEDIASTREAMF_UNAVAILABLE 0x1u
#define KVMEDIASTREAMF_ERROR 0x2u
#define KVMEDIASTREAMF_PROXY 0x4u
#define KVMEDIASTREAMF_PROXYBUILD 0x8u
#define KVMEDIASTREAMF_PROXYFAILED 0x10u
#define KVMEDIASTREAMF_PROXYLEVEL 0x60u
#define KVMEDIASTREAMF_VIDEOINFO 0x80u
#define KVMEDIASTREAMF_PROXYSHIFT 5

#define KVMEDIASTREAM_FORMATBYTES 1064u

struct IKvReadAudioStream;
struct tKVMEDIA;
struct PlatFileProbe;

// The 32-byte loop block of an audio stream's description.
struct tKVSTREAMLOOPBLOCK {
  DWORD size;  // 32
  DWORD present;
  tKVLOOPINFO info;
};
static_assert(sizeof(tKVSTREAMLOOPBLOCK) == 32, "the stream loop block is 32 bytes");

struct tKVMEDIAAUDIO {
  IKvReadAudioStream* read;
  WAVEFORMATEX* format;  // the stream's format block
  tKVSTREAMLOOPBLOCK loopBlock;
  LONGLONG frames;
  DWORD peaksFailed;
  DWORD peaksInMemory;
  void* peakJob;
  IUnknown* peaks;
  DWORD convert;  // read as 16-bit PCM
  DWORD fileBits;
  DWORD loopInfoPresent;
  tKVLOOPINFO loopInfo;
  DWORD stretchPresent;
  tKVSTRETCHINFO stretch;
  DWORD stretch2Present;
  tKVSTRETCHINFO2 stretch2;
  DWORD inMemory;
  DWORD loadIntoMemory;
  BYTE* memory;
  ULONGLONG memoryBytes;
  WAVEFORMATEX memoryFormat;
};

struct tKVMEDIAVIDEO {
  IUnknown* read;
  void* format;
  BYTE info[64];  // u32 size 64 first; holds the frame rate
  LONGLONG zero;
  LONGLONG frames;
};

struct tKVMEDIAMIDI {
  IUnknown* read;
};

// One stream of a media file; its format block follows the record.
struct tKVMEDIASTREAM {
  DWORD version;  // KVMEDIASTREAM_VERSION
  DWORD kind;     // KVMEDIASTREAM_*
  tKVMEDIA* media;
  DWORD ordinal;  // among the media's streams of its kind
  LONG index;     // in the file, as the reader numbers it
  LONG streamId;
  LONGLONG streamValue;
  LONGLONG length;  // 100 ns
  union {
    tKVMEDIAAUDIO audio;
    tKVMEDIAVIDEO video;
    tKVMEDIAMIDI midi;
  };
  IUnknown* object;  // the reader's stream object
  DWORD flags;       // KVMEDIASTREAMF_*
  IUnknown* proxyReader;
  DWORD formatBytes;
  // The format as the reader reports it: a WAVEFORMATEX for audio, up to a
  // picture header with its colour table for video.
  alignas(8) BYTE format[KVMEDIASTREAM_FORMATBYTES];
};

struct tKVMEDIA {
  DWORD version;     // KVMEDIA_VERSION
  tKVLIST* streams;  // tKVMEDIASTREAM*, in the reader's order
  DWORD flags;
  DWORD hasPath;
  LONG useCount;  // all pools' uses
  FILETIME fileTime;
  IUnknown* reader;  // kept across close and reopen
  DWORD exclusive;  // the last check found no handle of ours on it and the right to write
  DWORD writable;
  tKVLIST* auxiliary;
  DWORD id;
  HRESULT error;
  LPWSTR errorText;
  WCHAR path[KVMEDIA_PATHCHARS];
  WCHAR secondPath[KVMEDIA_PATHCHARS];
  WCHAR sourcePath[KVMEDIA_PATHCHARS];  // what the user or the project named, when it differs
};

struct tKVMEDIAMAP;
struct tKVPROJECT;

// Media pools (media_pool.cpp). One global pool serves the whole process;
// every project has its own pool (its media map), and every media of a
// project pool is also in the global pool, so two projects (or a project and
// a preview) share one record per file. Each entry counts its owner's uses
// and holds the id under which its owner names the media (a project's files
// and edit history use it); the media's own use count sums all pools' uses.
// A media is freed only when no pool holds it; the global pool keeps a media
// whose last use it released, with its file closed, until it is purged.
// All pools are guarded by one process-wide lock.

// The global pool, made on first use; null when it cannot be made.
tKVMEDIAMAP* MediaPool_Get();
// Clears a pool, binds it to its project (null: a pool without an owner)
// and links it into the chain of all pools.
void MediaMap_Init(tKVMEDIAMAP* map, tKVPROJECT* project);
void MediaPool_Init(tKVMEDIAMAP* map);
// Takes the pool out of the chain and drops its entries; the media stay.
void MediaPool_Unlink(tKVMEDIAMAP* map);
// Unlink, then with bit 0 of `free` deletes a pool made by MediaPool_Get.
void MediaPool_Destroy(tKVMEDIAMAP* map, DWORD free);
// Drops every entry with all its uses (a media no other pool holds is
// freed) and unlinks the pool.
void MediaMap_Free(tKVMEDIAMAP* map);
// At exit: the global pool's unused media are freed and the pool goes.
void MediaPool_FreeGlobal();
// TRUE when no media of the global pool has a use (or there is no pool).
BOOL MediaPool_AllUnused();
LONG MediaPool_GetCount(tKVMEDIAMAP* map);
// Entries in path order; null past the end.
tKVMEDIA* MediaMap_EntryAt(tKVMEDIAMAP* map, LONG index);
tKVMEDIA* MediaMap_Lookup(tKVMEDIAMAP* map, LPCWSTR path);
// The media of a path with one use added for the caller: found in the pool,
// taken from the global pool (a project pool), or opened and added to the
// pool and the global pool. An offline media found is reopened unless flag
// 4 is given. Flag 1 tolerates open errors: a missing file gives an offline
// record, pooled, together with KVERR_NOTFOUND.
// A media newly added to a project pool on the GUI thread whose audio wants
// proxies (and "Create Audio Proxy Files" on) is marked proxy-pending and
// WM_MEDIAPOOL_PROXIES with its id is posted to the frame.
HRESULT MediaPool_OpenMedia(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out, DWORD flags);
// Adds an entry without uses (an existing one is kept); a project pool's
// media goes into the global pool too.
HRESULT MediaPool_Insert(tKVMEDIAMAP* map, tKVMEDIA* media);
// Removes an entry without uses: E_FAIL when it has uses or the pool is
// empty, KVERR_NOTFOUND when absent.
HRESULT MediaPool_RemoveByPath(tKVMEDIAMAP* map, LPCWSTR path);
// One use less. At the last use a project pool drops its entry (freeing a
// media no other pool holds); the global pool closes a media nobody else
// holds and keeps it, unless `remove` asks to drop it.
void MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media);
HRESULT MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media, BOOL remove, LONG* count);
// Every media of `other` into the pool without uses (those it holds stay as
// they are), stopping at the first failure.
HRESULT MediaPool_InsertAll(tKVMEDIAMAP* map, tKVMEDIAMAP* other);
// The first media, in path order, for which the test answers 0 (1 goes on; a
// failure code stops the search and is returned); KVERR_NOTFOUND when none.
typedef HRESULT (*KVMEDIATEST)(tKVMEDIA* media, tKVMEDIA* same, void* context);
HRESULT MediaPool_FindIf(tKVMEDIAMAP* map, KVMEDIATEST test, void* context, tKVMEDIA** out);
// The entry's new use count, -1 when the media is not in the pool.
LONG MediaPool_AddUse(tKVMEDIAMAP* map, tKVMEDIA* media);
LONG MediaPool_GetUseCount(tKVMEDIAMAP* map, const tKVMEDIA* media);
// The id under which the pool's owner names the media (the media's own id
// when the pool does not hold it). Setting it raises the id counter past it.
DWORD MediaMap_GetId(tKVMEDIAMAP* map, const tKVMEDIA* media);
HRESULT MediaMap_SetId(tKVMEDIAMAP* map, const tKVMEDIA* media, DWORD id);
// After the file was saved under a new path: every pool that holds the
// media follows it. E_FAIL when that path is pooled.
HRESULT MediaPool_Rename(tKVMEDIAMAP* map, tKVMEDIA* media, LPCWSTR newPath);
// Removes the entries without uses, in path order.
HRESULT MediaPool_PurgeUnused(tKVMEDIAMAP* map);
// By the pool's ids (MediaMap_GetId).
HRESULT MediaPool_FindById(tKVMEDIAMAP* map, DWORD id, tKVMEDIA** out);
void MediaPool_ClearChangeFlags(tKVMEDIAMAP* map);
// Nonzero: the media is to be closed.
typedef BOOL (*KVMEDIAFILTER)(tKVMEDIA* media, void* context);
// Closes every media the filter picks (all without one); the owner's views
// hear of it.
void MediaPool_CloseAll(tKVMEDIAMAP* map, KVMEDIAFILTER filter, void* context);
// Reopens every offline media in use, in path order; the engine lets go of
// each one's first audio stream so that playback reads the file anew, and an
// owner's tracks on changed media are marked. Some streams failing is shown
// once. KVS_SOMEOFFLINE when a media stays offline (a locked one, or one
// marked missing at load, does not count), else S_OK.
HRESULT MediaPool_ReopenOffline(tKVMEDIAMAP* map);
// Whole megabytes of audio the pool's media hold in memory.
ULONGLONG MediaPool_GetMemoryUse(tKVMEDIAMAP* map);
// `probed`: what a probe of `path` found just before, within the same
// open (Plat_ProbeFile); null to probe the file here.
HRESULT Media_Create(LPCWSTR path, tKVMEDIA** out, const PlatFileProbe* probed = nullptr);
void Media_Destroy(tKVMEDIA* media);
void Media_SetSourcePath(tKVMEDIA* media, LPCWSTR path);
HRESULT Media_AddStream(tKVMEDIA* media, DWORD kind, tKVMEDIASTREAM** out);
tKVMEDIASTREAM* Media_FindStreamN(tKVMEDIA* media, DWORD kind, DWORD n);
// The first stream of a kind (Media_FindStreamN with n 0).
tKVMEDIASTREAM* Media_FindStream(tKVMEDIA* media, DWORD kind);
// The process-wide media id counter, raised to at least `next`.
DWORD Media_NextId();
void Media_RaiseNextId(DWORD next);

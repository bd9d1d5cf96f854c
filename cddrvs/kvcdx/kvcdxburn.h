// The audio CD burn records the program hands to the CD library, the audio
// source every burn reads, and the library's burn, erase and free-space
// exports. The program's side (project/cdburn.h) includes this header.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdtypes.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVLIST;

// CD audio: 44,100 Hz, 2 channels, 16 bits, 4-byte frames.
#define KVCDX_RATE 44100
#define KVCDX_FRAME_BYTES 4
// The wave format of CD audio, as every burn source reports it.
inline WAVEFORMATEX KvCdx_AudioFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = KVCDX_RATE;
  f.nAvgBytesPerSec = KVCDX_RATE * KVCDX_FRAME_BYTES;
  f.nBlockAlign = KVCDX_FRAME_BYTES;
  f.wBitsPerSample = 16;
  return f;
}

// The disc's catalog number (UPC/EAN, 13 characters and the terminator) and
// its first track number.
struct tCDDISCCATALOG {
  WCHAR number[14];
  DWORD firstTrack;
};
static_assert(sizeof(tCDDISCCATALOG) == 32, "the disc catalog is 32 bytes");

// What a disc-at-once source tells the user after its audio was read.
struct tCDSOURCENOTICE {
  DWORD flag;
  WCHAR text[262];
};
static_assert(sizeof(tCDSOURCENOTICE) == 528, "the source notice is 528 bytes");

// The CD record a marker may point to: flags (bit 0 starts a track, bit 1
// pre-emphasis, bit 2 copy permitted) and the ISRC.
#define KVCDMARK_TRACK 0x1u
#define KVCDMARK_PREEMPHASIS 0x2u
#define KVCDMARK_COPYPERMITTED 0x4u
struct tCDMARKERCD {
  DWORD flags;
  WCHAR isrc[16];
};

// A CD marker (an item of the marker list): start and length in 100 ns,
// flag bit 0 = burned, and at byte 40 its CD record or null.
struct tCDTRACKRECORD {
  LONGLONG start;
  LONGLONG length;
  BYTE reserved16[16];
  DWORD flags;
  DWORD word36;
  tCDMARKERCD* cd;
  WORD word48;
  BYTE reserved50[6];
};
static_assert(sizeof(tCDTRACKRECORD) == 56, "the CD track record is 56 bytes");
static_assert(offsetof(tCDTRACKRECORD, cd) == 40, "the CD record pointer at byte 40");

// The reading interface of every burn's audio: CD audio in 4-byte frames.
inline constexpr IID IID_IKvCDAudioSource = {0xB9C9A3AE, 0xC346, 0x4C29, {0xBD, 0xB4, 0x9E, 0xC7, 0xA1, 0xFB, 0xAC, 0x89}};
struct IKvCDAudioSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open() = 0;
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetLength() = 0;
};
PLAT_INTERFACE(IKvCDAudioSource, IID_IKvCDAudioSource, IUnknown);

// A disc-at-once source: the whole disc, with a notice for the user.
struct IKvCDDiscAudioSource : IKvCDAudioSource {
  virtual HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* notice) = 0;
};
// No IID of its own: it answers as its reading interface.
PLAT_INTERFACE(IKvCDDiscAudioSource, IID_IKvCDAudioSource, IKvCDAudioSource);

// The program's track-at-once source: the project or its selection. Its
// reading interface comes from QueryInterface(IID_IKvCDAudioSource).
struct IKvCDTrackAudioSource : IKvCDAudioSource {
  virtual HRESULT STDMETHODCALLTYPE SetSelectionOnly(DWORD selectionOnly) = 0;
};
PLAT_INTERFACE(IKvCDTrackAudioSource, IID_IKvCDAudioSource, IKvCDAudioSource);

// Feature flags of the track-at-once record.
#define KVTAOX_FEATURE_SELECTION 0x01u      // offer "Burn selection only"
#define KVTAOX_FEATURE_SELECTIONOFF 0x02u   // with 0x01: show it disabled
#define KVTAOX_FEATURE_TEMPIMAGE 0x10u      // offer "Render temporary image before burning"
// Actions.
#define KVTAOX_ACTION_BURN 0
#define KVTAOX_ACTION_TESTBURN 1
#define KVTAOX_ACTION_TEST 2
#define KVTAOX_ACTION_CLOSE 3
#define KVTAOX_ACTION_ERASE 4
// Option bits.
#define KVTAOX_OPT_ERASE 0x01u
#define KVTAOX_OPT_CLOSE 0x02u
#define KVTAOX_OPT_EJECT 0x04u
#define KVTAOX_OPT_SELECTION 0x08u
#define KVTAOX_OPT_TEMPIMAGE 0x10u
#define KVTAOX_OPT_ALL 0x1Fu

// The track-at-once request.
struct _kvtaoxburntag {
  tKVLIST* recorders;              // of tPARAMETERS_DEVDES pointers
  tCDR_DEVICEID recorder;          // in and out
  DWORD writeSpeed;                // in and out; 65535 = maximum
  IKvCDTrackAudioSource* audio;    // may be null
  DWORD features;                  // KVTAOX_FEATURE_*
  LPWSTR imagePath;                // 260 characters
  DWORD action;                    // in and out, KVTAOX_ACTION_*
  DWORD options;                   // in and out, KVTAOX_OPT_*
};

// Disc-at-once burn modes, flags and option bits.
#define KVDAOX_MODE_BURN 0
#define KVDAOX_MODE_TESTBURN 1
#define KVDAOX_MODE_TEST 2
#define KVDAOX_FLAG_VALIDATE 0x00000001u  // hold the markers to the Red Book
#define KVDAOX_FLAG_CDTEXT 0x10000000u    // offer "Write CD Text"
#define KVDAOX_OPT_ERASE 0x01u            // automatically erase rewritable discs
#define KVDAOX_OPT_EJECT 0x02u
#define KVDAOX_OPT_UNDERRUN 0x04u         // buffer underrun protection
#define KVDAOX_OPT_NOIMAGE 0x08u          // set: burn without a temporary image
#define KVDAOX_OPT_CDTEXT 0x10u

// The disc-at-once request.
struct _kvdaoxburntag {
  tKVLIST* recorders;              // of tPARAMETERS_DEVDES pointers
  tCDR_DEVICEID recorder;          // in and out
  DWORD writeSpeed;                // in and out; 65535 = maximum
  IKvCDDiscAudioSource* audio;     // the whole disc, already opened
  tKVLIST* markers;                // of tCDTRACKRECORD pointers
  tCDDISCCATALOG catalog;
  const tKVCDTEXT* extra;          // the burn object's fourth parameter: CD-TEXT, or null
  DWORD daoFlags;                  // 1
  LPWSTR imagePath;                // 260 characters
  DWORD burnMode;                  // in and out
  DWORD options;                   // in and out
};

// Parameters of the burn objects' Initialize.
struct tKVCDBURNPARAMS {
  HKVCD recorder;
  DWORD speed;
  DWORD flags;                     // KVCDX_REQ_EXTRA, _UNDERRUN, _TEST
  const void* extra;               // disc-at-once: passed with the open request under KVCDX_REQ_EXTRA
};

inline constexpr IID IID_IKvCDBurnAudioDAO = {0xA882E82D, 0x8266, 0x4F11, {0xA1, 0xDB, 0xDC, 0xE0, 0xFF, 0x38, 0x7C, 0x73}};
inline constexpr IID IID_IKvCDBurnAudioTAO = {0x5EAE5342, 0xAE52, 0x46AB, {0x92, 0x14, 0x0B, 0xF5, 0x5E, 0xDD, 0x60, 0x31}};
inline constexpr IID IID_IKvCDErase = {0x582865A9, 0x7C0A, 0x4162, {0xBF, 0x05, 0xFD, 0x4B, 0x27, 0xBE, 0xEC, 0xFA}};

struct IKvCDBurnAudioDAO : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(const tKVCDBURNPARAMS* params) = 0;
  // With an owner the frame positions are checked (and shown) first.
  virtual HRESULT STDMETHODCALLTYPE SetMarkers(HWND owner, tKVLIST* markers, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSource(IKvCDAudioSource* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCatalog(const tCDDISCCATALOG* catalog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE MapMarkers(tKVLIST* markers, tKVLIST* pq) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cleanup() = 0;
  virtual HRESULT STDMETHODCALLTYPE RenumberTracks(_toc* toc, LONG delta) = 0;
};
PLAT_INTERFACE(IKvCDBurnAudioDAO, IID_IKvCDBurnAudioDAO, IUnknown);

struct IKvCDBurnAudioTAO : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(const tKVCDBURNPARAMS* params) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTrack(IKvCDAudioSource* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE Burn() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseSession() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) = 0;
  virtual DWORD STDMETHODCALLTYPE TrackFrames(IKvCDAudioSource* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitTrack(IKvCDAudioSource* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cleanup() = 0;
};
PLAT_INTERFACE(IKvCDBurnAudioTAO, IID_IKvCDBurnAudioTAO, IUnknown);

// Erase kinds.
#define KVCDERASEKIND_QUICK 1
#define KVCDERASEKIND_FULL 2
struct IKvCDErase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(HKVCD recorder, DWORD speed, DWORD kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEstimate(DWORD* ms) = 0;
};
PLAT_INTERFACE(IKvCDErase, IID_IKvCDErase, IUnknown);

// The erase request.
#define KVERASEX_OPT_FULL 0x1u
struct _kverasextag {
  tKVLIST* recorders;              // of tPARAMETERS_DEVDES pointers
  tCDR_DEVICEID recorder;          // in and out
  DWORD writeSpeed;                // in and out
  DWORD options;                   // in and out, KVERASEX_OPT_*
};

extern "C" {
// The track-at-once burn dialog; the record holds the choices afterwards.
KVCDXAPI LONG KvTAOX_Dialog(HWND owner, _kvtaoxburntag* record);
// The disc-at-once burn dialog, then the burn it was set up for: the
// burn's result, 0 when none ran.
KVCDXAPI LONG KvDAOX_Dialog(HWND owner, _kvdaoxburntag* record);
// Erases rewritable discs one after another until the user stops.
KVCDXAPI LONG KvEraseX_Dialog(HWND owner, _kverasextag* record);
KVCDXAPI HRESULT KvCDGetIKvCDBurnAudioDAO(IKvCDBurnAudioDAO** out);
KVCDXAPI HRESULT KvCDGetIKvCDBurnAudioTAO(IKvCDBurnAudioTAO** out);
KVCDXAPI HRESULT KvCDGetIKvCDErase(IKvCDErase** out);
// Markers (tCDTRACKRECORD pointers) to PQ items; track numbers from 2.
KVCDXAPI HRESULT CKvAudioXDAO_MapMarkerToPQ(tKVLIST* markers, tKVLIST* pq);
// Free sectors of a present, open disc as a disc time; 0 otherwise.
KVCDXAPI HRESULT KvCDGetFreeSpaceAudio(HKVCD recorder, _cdrmsf* out);
// Free sectors for data, less the lead-in and lead-out of a new session
// (more with `lead`); not written when the disc has none.
KVCDXAPI HRESULT KvCDGetFreeSpaceData(HKVCD recorder, DWORD* sectors, DWORD lead);
}

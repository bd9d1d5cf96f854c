// Burning the project to an audio CD in one pass: the CD track markers
// become the disc's tracks, the audio comes from a stream that renders the
// project at CD format, and the burn request goes to the CD library's
// disc-at-once dialog. The request's layout is the CD library's.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVPROJECT;
struct tKVLIST;

#define KVCDTIME_UNITS 10000000LL
#define KVCD_PAUSE (2 * KVCDTIME_UNITS)
#define KVCD_RATE 44100

// A recorder's identity (652 bytes).
struct tCDR_DEVICEID {
  INT32 address[3];  // address[0] = -1: no recorder
  WCHAR identA[160];
  WCHAR identB[80];
  WCHAR identC[80];
};
static_assert(sizeof(tCDR_DEVICEID) == 652, "the recorder identity is 652 bytes");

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

// A disc track: start and length in 100 ns, flag bit 0 = burned.
struct tCDTRACKRECORD {
  LONGLONG start;
  LONGLONG length;
  BYTE reserved16[16];
  DWORD flags;
  DWORD word36;
  DWORD word40;
  DWORD word44;
  WORD word48;
  BYTE reserved50[6];
};
static_assert(sizeof(tCDTRACKRECORD) == 56, "the CD track record is 56 bytes");

// CD audio: 44,100 Hz, 2 channels, 16 bits, 4-byte frames.
struct IKvCDAudioSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open() = 0;
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD frames, DWORD* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDiscInfo(tCDSOURCENOTICE* notice) = 0;
};

// The disc-at-once request.
struct _kvdaoxburntag {
  tKVLIST* recorders;       // of recorder description pointers
  tCDR_DEVICEID recorder;   // in and out
  DWORD writeSpeed;         // in and out; 65535 = maximum
  IKvCDAudioSource* audio;  // the whole disc, already opened
  tKVLIST* markers;         // of tCDTRACKRECORD pointers
  tCDDISCCATALOG catalog;
  DWORD reserved;           // 0
  DWORD daoFlags;           // 1
  LPWSTR imagePath;         // 260 characters
  DWORD burnMode;           // in and out
  DWORD options;            // in and out
};

// The CD library's dialog; null restores the default, which answers
// E_NOTIMPL (no CD library in this build).
typedef HRESULT (*KVDAODIALOGPROC)(HWND owner, _kvdaoxburntag* request);
void CdBurn_SetDialog(KVDAODIALOGPROC dialog);

// Where the disc's audio comes from: a reader of 16-bit stereo frames of
// the project from `start` (100 ns). Null restores the engine's render.
struct tKVDAORENDER {
  HRESULT (*open)(tKVPROJECT* project, LONGLONG start, LONGLONG length, void** context);
  HRESULT (*read)(void* context, LONGLONG frame, void* buffer, DWORD frames, DWORD* read);
  void (*close)(tKVPROJECT* project, void* context);
};
void CdBurn_SetRender(const tKVDAORENDER* render);

LONGLONG CdTime_RoundToFrame(LONGLONG time);
// The disc's tracks from the project's CD track markers (records owned by
// the list; free with CdBurn_FreeTracks); *first and *total receive the
// burned range. 1 when the project has no CD track markers.
HRESULT CdBurn_BuildTracks(tKVPROJECT* project, tKVLIST** tracks, LONGLONG* first, LONGLONG* total,
                           LONGLONG* pause);
void CdBurn_FreeTracks(tKVLIST* tracks);
// 1 when the project has no CD track markers; else the stream's prepare
// result (the dialog's own result is the CD library's).
HRESULT CdBurn_BurnProjectDao(HWND owner, tKVPROJECT* project, DWORD reserved);
HRESULT CdBurn_BurnProject(HWND owner);
HRESULT CdBurn_TempImagePath(LPCWSTR tempFolder, LPWSTR out, int size);
// 0 when a pending image file existed and was deleted, 1 otherwise.
HRESULT TempFile_DeletePending();

// Burning the project to an audio CD in one pass: the CD track markers
// become the disc's tracks, the audio comes from a stream that renders the
// project at CD format, and the burn request goes to the CD library's
// disc-at-once dialog. The request's layout and the records inside it are
// the CD library's (cddrvs/kvcdx/kvcdxburn.h).
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVPROJECT;
struct tKVLIST;

#define KVCDTIME_UNITS 10000000LL
#define KVCD_PAUSE (2 * KVCDTIME_UNITS)
#define KVCD_RATE 44100

// The CD library's dialog; null restores KvDAOX_Dialog.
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
// The shell's disc-at-once command: the current project.
HRESULT CdBurn_DiscAtOnce(HWND owner);
// The disc's CD-TEXT: title and performer from the project's summary, each
// track's title from its CD track marker's name.
HRESULT CdBurn_BuildCdText(tKVPROJECT* project, tKVCDTEXT* text);
HRESULT CdBurn_TempImagePath(LPCWSTR tempFolder, LPWSTR out, int size);
// 0 when a pending image file existed and was deleted, 1 otherwise.
HRESULT TempFile_DeletePending();

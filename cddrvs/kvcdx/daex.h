// Extracting a stretch of an audio CD into a WAV file, with its peak file,
// a progress window and, on request, the disc's track layout as cue points
// and labelled regions; and the automatic names of extracted files.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/cd/cddae.h"

struct tKVLIST;

// One marker (flags bit 0 clear) or region (bit 0 set) of an extracted
// file; the name is held from byte 48 and the record allocated to fit it.
#define KVDAEXREGION_REGION 0x1u
struct _kvdaexregion {
  INT64 position;  // 100 ns from the item's start
  INT64 length;    // 100 ns; regions only
  DWORD ordinal;
  DWORD flags;
  BYTE reserved24[24];
  WCHAR name[1];
};
static_assert(offsetof(_kvdaexregion, name) == 48, "the region's name from byte 48");

extern "C" {
// The item into the WAV file at `path` (260 characters). 0 when written,
// 1 after a failure already shown, KVERR_CANCELLED on Cancel, another
// failure otherwise. The file is written under a temporary name and put in
// place only when complete: a file that was at `path` survives every
// failure. The program calls this four-argument form.
KVCDXAPI HRESULT KvDAEX_RipItemToWav(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, LPWSTR path);
// The same with the disc's table of contents read into `toc` (the caller's,
// or one of the call's own when null and the item asks for marks); with a
// `trackIndex` other than -1 and a catalogue number on the disc the file is
// renamed by KvDAEX_AutoName and `path` receives the new name.
KVCDXAPI HRESULT KvDAEX_RipItemToWavToc(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, LPWSTR path,
                                        LONG trackIndex, _toc* toc);
// "<folder>\CD<disc id>-<TRACKnn|DISC|RANGE>-<n>.wav" for the first n from 1
// naming no file; E_FAIL when all 999 are taken (nothing written then).
KVCDXAPI HRESULT KvDAEX_AutoName(const _kvdaexitem* item, LPCWSTR folder, LPCWSTR catalogue, LPWSTR out, int outLength);
}

// The markers and regions of a stretch (`start`, `sectors`) from the
// table of contents, in a new list of `_kvdaexregion` records the list owns.
HRESULT Daex_TocMarks(const _toc* toc, DWORD start, DWORD sectors, tKVLIST** out);
// The "cue " chunk and the "LIST"/"adtl" chunk of the marks, as appended to
// the file, and the RIFF size's growth (both chunks' sizes with headers).
HRESULT Daex_MarkChunks(tKVLIST* marks, BYTE** bytes, size_t* size);

// The extraction's read loop over a started interface: blocks of its stretch
// handed to `sink` (null discards them), the progress window's bar, time
// left and speed kept up and the caller's windows served between blocks.
// S_OK at the end, KVCD_E_REPORTED after a read failure the interface
// reported, KVERR_CANCELLED on Cancel, else the sink's or memory failure.
typedef HRESULT (*DAEXSINKPROC)(void* context, const void* data, DWORD frames);
HRESULT Daex_ReadLoop(HWND owner, HWND dialog, IKVCDDAE* dae, DAEXSINKPROC sink, void* context);

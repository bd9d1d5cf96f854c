// Reading MPEG program streams for Video CDs: a buffered byte reader that
// walks a file start code by start code, and the check whether a file can go
// onto a Video CD unchanged (NTSC or PAL) with its pack count.
//
// mpegstream.cpp holds the byte reader, vcdcheck.cpp the check.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdfilestream.h"
#include "platform/types.h"

#define MPEG_CACHE_BYTES 65536
#define MPEG_NO_CODE 0xFFFFFFFFu
#define MPEG_PACK_CODE 0x1BAu
#define MPEG_SYSTEM_HEADER_CODE 0x1BBu
#define MPEG_PADDING_CODE 0x1BEu
#define MPEG_AUDIO0_CODE 0x1C0u
#define MPEG_VIDEO0_CODE 0x1E0u

struct tagMPEG_BIT_STREAM {
  HKVCDSTREAM stream;      // null or KVCD_NO_STREAM when none
  DWORD startCode;         // 0x100 + code of the last start code found
  DWORD cacheFileOffset;   // bookkeeping only
  DWORD cacheCapacity;     // MPEG_CACHE_BYTES
  DWORD bytesLeft;
  DWORD readOffset;
  BYTE* cache;
  DWORD fileSize;          // low 32 bits
};

// Verdicts of the Video CD check.
enum tagKVVCD_VIDEO_TYPE : DWORD {
  KVVCD_NOT_VCD = 0,
  KVVCD_NTSC = 1,  // 352 x 240 at 29.97 frames per second
  KVVCD_PAL = 2,   // 352 x 288 at 25 frames per second
};

extern "C" {
KVCDXAPI HRESULT KvMpegStreamOpen(tagMPEG_BIT_STREAM* s, LPCWSTR path);
KVCDXAPI HRESULT KvMpegStreamClose(tagMPEG_BIT_STREAM* s);
KVCDXAPI HRESULT KvMpegStreamReadCached(tagMPEG_BIT_STREAM* s, BYTE* buffer, DWORD count, DWORD* read);
KVCDXAPI HRESULT KvMpegStreamSkipCached(tagMPEG_BIT_STREAM* s, DWORD count);
KVCDXAPI HRESULT KvMpegStreamSeekNextStartCode(tagMPEG_BIT_STREAM* s);

// Always S_OK; the verdict is KVVCD_NOT_VCD for anything unreadable.
KVCDXAPI HRESULT KvValidateMPEGAsVCD(LPCWSTR path, tagKVVCD_VIDEO_TYPE* verdict);
// The pack count, then the verdict; an open failure is the result.
KVCDXAPI HRESULT KvVCD_GetFileInfo(LPCWSTR path, tagKVVCD_VIDEO_TYPE* verdict, DWORD* packs);
}

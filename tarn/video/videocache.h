// The video thumbnail frame cache: small 16-bit pictures of a video media's
// frames, read and scaled by one background thread ("VideoCache") that all
// instances share. The video track names the frames it is about to paint
// (its wants), paints what is cached (the exact frame, or a nearby or stale
// one while the right one is read) and is told when new frames are ready.
#pragma once

#include <cstdint>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "project/project.h"

struct IKvReadVideoStream;

// A request, a want and a lookup (24 bytes).
struct tKVVIDEOCACHEREQ {
  int64_t frame;
  int32_t search;  // lookups: 0 exact, 1 at or before, 2 at or after, 3 nearest
  int32_t urgent;  // put at the front
  int32_t kind;    // 0: near the playhead; else kept from distance eviction
  DWORD copyMode;  // handed to the render callback
};
static_assert(sizeof(tKVVIDEOCACHEREQ) == 24);

enum : int32_t { KVCACHE_EXACT = 0, KVCACHE_BEFORE = 1, KVCACHE_AFTER = 2, KVCACHE_NEAREST = 3 };

struct tKVVIDEOCACHEBUF {
  BITMAPINFOHEADER* dib;  // 16-bit RGB
  BYTE* bits;
  int64_t frame;  // -1: none
  LONG uses;
  LONG readers;   // held between a lookup and its release
  LONG busy;      // set while the worker fills it
  BOOL wanted;
  int32_t kind;
  BOOL stale;     // a scaled copy from before a size change
};

// Fills one buffer: nonzero when the frame was rendered.
typedef BOOL (*KVCACHERENDERPROC)(void* context, DWORD frameLow, DWORD frameHigh, BITMAPINFOHEADER* dib, void* bits,
                                  DWORD copyMode);
typedef void (*KVCACHENOTIFYPROC)(void* argument1, DWORD_PTR argument2);

struct tKVVIDEOCACHE;

struct tKVVIDEOCACHESTATS {
  LONG lookups, hits, misses, evictions;
};

HRESULT VideoCache_Start();
void VideoCache_Stop();
void VideoCache_Pause();

HRESULT VideoCache_CreateInstance(tKVVIDEOCACHE** out, int bufferLimit);
void VideoCache_DestroyInstance(tKVVIDEOCACHE* cache, LONG* guard);
void VideoCache_SetMaxBuffers(tKVVIDEOCACHE* cache, int limit);
int VideoCache_GetMaxBuffers(tKVVIDEOCACHE* cache);
void VideoCache_GetFrameSize(tKVVIDEOCACHE* cache, LONG* width, LONG* height);
void VideoCache_SetCallbacks(tKVVIDEOCACHE* cache, KVCACHERENDERPROC render, void* renderContext,
                             KVCACHENOTIFYPROC notify, void* argument1, DWORD_PTR argument2, DWORD intervalMs);
void VideoCache_SetFrameSize(tKVVIDEOCACHE* cache, LONG width, LONG height);
void VideoCache_AddWant(tKVVIDEOCACHE* cache, const tKVVIDEOCACHEREQ* request);
void VideoCache_CommitWants(tKVVIDEOCACHE* cache);
// 0 with the buffer (its reader count held by the caller), 1 when nothing
// suitable is cached (and, waiting, when the worker cannot render the
// frame), or a failure.
HRESULT VideoCache_Lookup(tKVVIDEOCACHE* cache, const tKVVIDEOCACHEREQ* request, tKVVIDEOCACHEBUF** out, BOOL wait);
HRESULT VideoCache_ReleaseBuffer(tKVVIDEOCACHE* cache, tKVVIDEOCACHEBUF* buffer);
void VideoCache_Invalidate(tKVVIDEOCACHE* cache);
HRESULT VideoCache_Idle(tKVVIDEOCACHE* cache);
tKVVIDEOCACHESTATS VideoCache_GetStats(tKVVIDEOCACHE* cache);

// One frame of a video stream into a thumbnail: scaled and converted into
// the target. E_NOTIMPL unless mode is -1 and direct is 0; a negative frame
// fills black and answers E_FAIL; without a reader, black and S_FALSE.
HRESULT VideoThumb_ReadFrame(IKvReadVideoStream* reader, BOOL interlaced, int64_t frame, BITMAPINFOHEADER* target,
                             void* targetPixels, const RECT* sourceRect, int mode, DWORD copyMode, BOOL direct);
// The same for the project's own video.
HRESULT VideoThumb_ReadProjectFrame(tKVPROJECT* project, int64_t frame, BITMAPINFOHEADER* target,
                                    void* targetPixels, const RECT* sourceRect, int mode, DWORD copyMode, BOOL direct);

ptrdiff_t Dib_RowBytes(const BITMAPINFOHEADER* dib, ptrdiff_t stride);
BYTE* Dib_PixelsOrDefault(const BITMAPINFOHEADER* dib, void* pixels);

// Frame buffer records and the pools that hand them out. Every picture the
// compositor makes or passes along travels as a record and goes back through
// the record's release callback: pool records become free again, records
// holding a frame lent by a stream hand it back to that stream first.
//
// A pool has no lock: only the thread holding its video slot uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

struct IKvReadVideoStream;
struct tKVFRAMEBUF;

typedef int (*KVFRAMERELEASEPROC)(tKVFRAMEBUF* record, void* ownerContext, IKvReadVideoStream* owner);

// Record flags.
#define KVFRAME_SHARED 0x1u        // someone else's pixels: clone before writing
#define KVFRAME_TRANSPARENT 0x2u   // the alpha channel carries information
#define KVFRAME_DIRECT 0x4u        // read straight from the stream for a direct target
#define KVFRAME_KEYED 0x8u         // keyed cache; never set here
#define KVFRAME_LENTBITS (KVFRAME_SHARED | KVFRAME_TRANSPARENT | KVFRAME_DIRECT)

// Room for a header with its masks or a 256-entry colour table.
#define KVFRAME_HEADERBYTES 1064

struct tKVFRAMEBUF {
  BITMAPINFOHEADER* image;  // the pool's DIB, or headerCopy for a lent frame
  alignas(8) BYTE headerCopy[KVFRAME_HEADERBYTES];
  BYTE* bits;        // bottom row
  int32_t stride;    // step to the row above; 0: from the header
  uint32_t flags;
  int32_t useCount;
  int64_t cacheKey;  // keyed cache fields: always 0
  int32_t hitCount;
  DWORD lastUse;
  int64_t cachedFrame;
  KVFRAMERELEASEPROC release;
  void* ownerContext;          // lent frame: the pixels as the owner handed them out
  IKvReadVideoStream* owner;   // lent frame: the stream that lent it
  DWORD_PTR reserved;
};

// What a pool records when it cannot hand out a record; the frame supply
// reports it once.
struct tKVVIDEODIAG {
  HRESULT code;
  DWORD stack[32];
  int32_t width;
  int32_t height;
  int32_t records;
  HRESULT lastReported;
};

struct tKVFRAMEPOOL {
  int32_t baseCount;
  std::vector<tKVFRAMEBUF*>* records;  // owns its records
  int pixelType;
  LONG width;   // 0 with height 0: records without images
  LONG height;
  KVFRAMERELEASEPROC release;
  SIZE_T budget;
  SIZE_T bytesInUse;
  DWORD flags;  // bit 0: budget accounting; never set with a zero budget
};

// Thrown by FramePool_Acquire when no record can be had: it ends the
// composition of the frame; the frame supply's guard catches it.
struct KvFramePoolExhausted {
  HRESULT code;
};

HRESULT FramePool_Init(tKVFRAMEPOOL* pool, int initialRecords, int baseCount, int pixelType, LONG width,
                       LONG height, SIZE_T budget, KVFRAMERELEASEPROC release);
void FramePool_Destroy(tKVFRAMEPOOL* pool);
HRESULT FramePool_Resize(tKVFRAMEPOOL* pool, LONG width, LONG height);
// Grows the pool when the frame is wider or higher than its records.
HRESULT FramePool_GrowTo(tKVFRAMEPOOL* pool, LONG width, LONG height);
// Never null: throws KvFramePoolExhausted after filling diag.
tKVFRAMEBUF* FramePool_Acquire(tKVFRAMEPOOL* pool, BOOL countUse, tKVVIDEODIAG* diag);
// A private copy of `source` (over `rect`, or the common top-left part) in
// the pool's type and size; the source is released. Null when nothing can be
// acquired without aborting (never: acquisition throws).
tKVFRAMEBUF* FramePool_Clone(tKVFRAMEPOOL* pool, tKVFRAMEBUF* source, const RECT* rect, tKVVIDEODIAG* diag);
tKVFRAMEBUF* FramePool_FindFree(tKVFRAMEPOOL* pool, BOOL countUse, BOOL allowEvict);
tKVFRAMEBUF* FramePool_FindInUse(tKVFRAMEPOOL* pool);
BOOL FramePool_HasOwner(tKVFRAMEPOOL* pool, IKvReadVideoStream* owner);
int FramePool_RecordCount(const tKVFRAMEPOOL* pool);

int VideoFrame_ReleaseRequest(tKVFRAMEBUF* record, void* ownerContext, IKvReadVideoStream* owner);
// Runs the record's own release callback.
void VideoFrame_Release(tKVFRAMEBUF* record);
// Step to the row above, from the header when the record has none.
LONG VideoFrame_Stride(const tKVFRAMEBUF* record);
// Bytes of one frame: rows padded to 4 bytes times the height.
SIZE_T VideoFrame_Bytes(int pixelType, LONG width, LONG height);
// Makes `record` hold a frame lent by `owner` (use count raised).
void VideoFrame_SetLent(tKVFRAMEBUF* record, IKvReadVideoStream* owner);

// Copying a media file to a new path with the source's file times, in
// blocks, reporting into a running job and stopping when it is cancelled.
#pragma once

#include "platform/types.h"

struct tKVJOB;

// The job's progress moves from `start` to `end` as the bytes are copied.
struct tKVCOPYPROGRESS {
  LONG start;
  LONG end;
  tKVJOB* job;
};

#define KVCOPY_BLOCK_BYTES 131072

// 0, or: KVERR_FILEEXISTS when the target cannot be written for
// access or sharing; KVERR_FILEREAD when a read fails or the source ends
// before its recorded size; KVERR_FILEWRITE when a write fails or falls
// short; KVERR_CANCELLED when the job is cancelled; E_INVALIDARG when the
// target is the source itself; other failures translated from the system's
// error. The copy is written beside the target and renamed over it only
// when whole, so a failure leaves an existing target as it was.
HRESULT Cratelog_CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, const tKVCOPYPROGRESS* progress);

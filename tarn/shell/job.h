// Background jobs: the header every job record begins with, and the
// progress and cancel state the running job reports.
#pragma once

#include <atomic>

#include "platform/types.h"

#define KVJOB_CANCELLED 0x1u
#define KVJOB_BUSYOVERLAY 0x2u
#define KVJOB_SYNCEND 0x10u
#define KVJOB_FILENAME 0x20u

struct tKVJOB {
  HRESULT result;
  DWORD errorOperation;
  std::atomic<DWORD> flags;
  WCHAR fileName[260];
};

// Stores the running job's progress in percent.
void Job_SetProgress(tKVJOB* job, int percent);
int Job_GetProgress();
inline bool Job_IsCancelled(const tKVJOB* job) { return job && (job->flags.load() & KVJOB_CANCELLED) != 0; }

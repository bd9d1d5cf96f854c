/*
 * Keeps one process-wide atomic progress value, whichever job reports it.
 */
#include "shell/job.h"

namespace {
std::atomic<int> g_jobProgress{0};
}

void Job_SetProgress(tKVJOB*, int percent) { g_jobProgress.store(percent); }
int Job_GetProgress() { return g_jobProgress.load(); }

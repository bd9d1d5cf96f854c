// The recent-list hook of the project layer.
#include "project/recent.h"

#include <atomic>

namespace {
std::atomic<KVRECENTADDPROC> g_recentAdd{nullptr};
}  // namespace

void Project_SetRecentListHook(KVRECENTADDPROC add) { g_recentAdd.store(add); }

void Project_AddToRecentList(LPCWSTR path) {
  if (!path || !path[0]) return;
  if (KVRECENTADDPROC add = g_recentAdd.load()) add(path);
}

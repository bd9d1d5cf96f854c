/*
 * Keeps process-wide atomic tables: for each file operation a call count and the number of the
 * call to fail, for each drive letter a type to report. WriteFile and FlushFileBuffers ask
 * Plat_FileOpFails before they write or sync, and turn a true answer into an error.
 */
#include "platform/files/faultinject.h"

#include <atomic>

namespace {

constexpr int kPlatFaultOps = static_cast<int>(PlatFileFault::Count);
std::atomic<int> gPlatFaultAt[kPlatFaultOps];
std::atomic<int> gPlatFaultCalls[kPlatFaultOps];
std::atomic<UINT> gPlatDriveOverride[26];

int PlatFaultLetter(WCHAR letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<WCHAR>(letter - 32);
  return (letter >= u'A' && letter <= u'Z') ? letter - u'A' : -1;
}

}  // namespace

void Plat_FailNthFileOp(PlatFileFault op, int n) {
  const int i = static_cast<int>(op);
  if (i < 0 || i >= kPlatFaultOps) return;
  // Cleared before the new target is stored, or a call in between could match n against the old
  // count.
  gPlatFaultCalls[i].store(0);
  gPlatFaultAt[i].store(n < 0 ? 0 : n);
}

int Plat_FileOpCalls(PlatFileFault op) {
  const int i = static_cast<int>(op);
  return (i < 0 || i >= kPlatFaultOps) ? 0 : gPlatFaultCalls[i].load();
}

void Plat_ResetFileFaults() {
  for (int i = 0; i < kPlatFaultOps; ++i) {
    gPlatFaultAt[i].store(0);
    gPlatFaultCalls[i].store(0);
  }
  for (auto& d : gPlatDriveOverride) d.store(0);
}

bool Plat_FileOpFails(PlatFileFault op) {
  const int i = static_cast<int>(op);
  const int at = gPlatFaultAt[i].load(std::memory_order_relaxed);
  // Counts even while disarmed. With n = 3, calls 1 and 2 pass, the third fails and the fourth
  // passes again; fetch_add gives concurrent callers distinct numbers.
  const int n = gPlatFaultCalls[i].fetch_add(1, std::memory_order_relaxed) + 1;
  return at > 0 && n == at;
}

void Plat_SetDriveTypeOverride(WCHAR letter, UINT type) {
  const int i = PlatFaultLetter(letter);
  if (i >= 0) gPlatDriveOverride[i].store(type);
}

UINT Plat_DriveTypeOverride(WCHAR letter) {
  const int i = PlatFaultLetter(letter);
  return i < 0 ? 0 : gPlatDriveOverride[i].load();
}

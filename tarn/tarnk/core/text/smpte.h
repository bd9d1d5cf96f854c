// SMPTE time code: labels, frame counts and times in 100-ns units at six
// frame-rate kinds, drop-frame counting at 29.97 included.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct _smpteval {
  LONG kind;  // 1..6
  LONG hours;
  LONG minutes;
  LONG seconds;
  LONG frames;
  LONG reserved;
};

#define KVSMPTE_30 1
#define KVSMPTE_30DROP 2
#define KVSMPTE_25 3
#define KVSMPTE_24 4
#define KVSMPTE_30NONDROP2997 5
#define KVSMPTE_23976 6

extern "C" {
KVAPI DWORD KVSMPTE_SMPTEToFrameCount(const _smpteval* value);
KVAPI void KVSMPTE_FrameCountToSMPTE(_smpteval* value, DWORD frames);
KVAPI void KVSMPTE_AddSMPTE(_smpteval* a, const _smpteval* b);
KVAPI void KVSMPTE_SubtractSMPTE(_smpteval* a, const _smpteval* b);
KVAPI int KVSMPTE_SMPTECompare(const _smpteval* a, const _smpteval* b);
KVAPI void KVSMPTE_NanoToSMPTE(LONGLONG time, _smpteval* value);
KVAPI LONGLONG KVSMPTE_SMPTEToNanos(const _smpteval* value);
KVAPI LONGLONG KVSMPTE_SmpteLikeToNanos(double rate, const _smpteval* value);
KVAPI void KVSMPTE_IncrementByFrame(_smpteval* value, LONG spare);
KVAPI void KVSMPTE_DeccrementByFrame(_smpteval* value, LONG spare);
KVAPI int KVSMPTE_TextToSMPTE(LPCWSTR text, _smpteval* value);
}

// Labels per second of a kind (30 for kinds outside 1..6).
int KvSmpte_LabelsPerSecond(LONG kind);
double KvSmpte_RealRate(LONG kind);
// The time-code preparation shared with the time-text parsers: trailing
// blanks removed, a trailing separator read as a zero field, every
// non-digit a blank. map[i] is the index in text of prepared character i
// (text length for the added zero).
std::u16string KvSmpte_Prepare(LPCWSTR text, std::vector<int>* map);

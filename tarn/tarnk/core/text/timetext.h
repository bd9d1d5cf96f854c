// Positions and lengths (100-ns units) as text in the 19 position formats,
// and typed text back to time. Writers take the buffer's size in characters.
#pragma once

#include "platform/types.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/kvapi.h"

// The functions below take this record by const pointer through a C interface, so the order and
// size of its fields are part of the contract with callers. A module built against another layout
// would read wrong values with no compile error.
struct _kvposfmt {
  LONG format;  // 0..18
  DWORD sampleRate;
  double frameRate;
  // At 120 a quarter note lasts half a second, which is 5,000,000 units of 100 ns.
  double tempo;  // quarter notes per minute
  LONGLONG offset;
  WORD beatUnit;
  WORD beatsPerMeasure;
  // Divides the quarter note that tempo sets: 480 ticks at tempo 120 give 5,000,000 / 480, about
  // 10,416.7 time units a tick, so a tick need not be a whole number of units.
  LONG ticksPerQuarter;
};

// Each flag has its own bit, so one DWORD can carry several: coarse with bounded is 0x1 | 0x4 =
// 0x5.
#define KVPOS_COARSE 0x1
#define KVPOS_RAW 0x2
#define KVPOS_BOUNDED 0x4

extern "C" {
KVAPI LONGLONG KvNanoToSamples(LONGLONG time, DWORD sampleRate);
KVAPI int KvNanoTimeToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, BOOL coarse);
KVAPI int KvNanoTimeToTextEx(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, DWORD flags);
KVAPI int KvNanoTimeToTextFormat(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, LPCWSTR pattern,
                                 DWORD flags);
KVAPI LONGLONG KvTextToNanoTimeToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
KVAPI LONGLONG KvTextToNanoTimeTokenEx(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LONGLONG def,
                                       LONGLONG minimum, LONGLONG maximum, LPCWSTR* end);
KVAPI LONGLONG KvTextToNanoTimeToken2(LPCWSTR text, const _kvposfmt* fmt, LONGLONG def, LONGLONG minimum,
                                      LONGLONG maximum, DWORD flags, LPCWSTR* end);
KVAPI void KvNanoTimeToHMSF(LONGLONG time, _smpteval* value, double rate);
KVAPI LONGLONG KvHMSFToNanoTime(const _smpteval* value, double rate);
KVAPI void KvNanoTimeToMeasures(LONGLONG time, const _kvposfmt* fmt, LONG* measures, LONG* beats, LONG* ticks);
// Returns a 32-bit LONG, unlike the LONGLONG parsers around it, so check the range before
// exchanging one for another.
KVAPI LONG KvTextToTimeToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
KVAPI LONGLONG KvTextToHMSFToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
KVAPI LONGLONG KvTextToMusicTimeToken(LPCWSTR text, const _kvposfmt* fmt, DWORD flags, LPCWSTR* end);
KVAPI LONGLONG KvTextToFeetAndFramesToken(LPCWSTR text, const _kvposfmt* fmt, BOOL film16);
KVAPI int KvMeasuresAndTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONG measure, LONG ticks,
                                   BOOL oneBased, BOOL coarse, LONG tickUnit);
KVAPI int KvTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG ticks, BOOL oneBased, BOOL coarse,
                        LONG tickUnit);
KVAPI LONGLONG KvTextToMeasuresBeatsTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit,
                                          LONG* measures, LONG* beats, LONG* ticks);
KVAPI LONGLONG KvTextToTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit);
}

// Positions and lengths (100-ns units) as text in the 19 position formats,
// and typed text back to time. Writers take the buffer's size in characters.
#pragma once

#include "platform/types.h"
#include "tarnk/core/text/smpte.h"

struct _kvposfmt {
  LONG format;  // 0..18
  DWORD sampleRate;
  double frameRate;
  double tempo;  // quarter notes per minute
  LONGLONG offset;
  WORD beatUnit;
  WORD beatsPerMeasure;
  LONG ticksPerQuarter;
};

#define KVPOS_COARSE 0x1
#define KVPOS_RAW 0x2
#define KVPOS_BOUNDED 0x4

extern "C" {
PLATAPI LONGLONG KvNanoToSamples(LONGLONG time, DWORD sampleRate);
PLATAPI int KvNanoTimeToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, BOOL coarse);
PLATAPI int KvNanoTimeToTextEx(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, DWORD flags);
PLATAPI int KvNanoTimeToTextFormat(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, LPCWSTR pattern,
                                   DWORD flags);
PLATAPI LONGLONG KvTextToNanoTimeToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
PLATAPI LONGLONG KvTextToNanoTimeTokenEx(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LONGLONG def,
                                         LONGLONG minimum, LONGLONG maximum, LPCWSTR* end);
PLATAPI LONGLONG KvTextToNanoTimeToken2(LPCWSTR text, const _kvposfmt* fmt, LONGLONG def, LONGLONG minimum,
                                        LONGLONG maximum, DWORD flags, LPCWSTR* end);
PLATAPI void KvNanoTimeToHMSF(LONGLONG time, _smpteval* value, double rate);
PLATAPI LONGLONG KvHMSFToNanoTime(const _smpteval* value, double rate);
PLATAPI void KvNanoTimeToMeasures(LONGLONG time, const _kvposfmt* fmt, LONG* measures, LONG* beats, LONG* ticks);
PLATAPI LONG KvTextToTimeToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
PLATAPI LONGLONG KvTextToHMSFToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end);
PLATAPI LONGLONG KvTextToMusicTimeToken(LPCWSTR text, const _kvposfmt* fmt, DWORD flags, LPCWSTR* end);
PLATAPI LONGLONG KvTextToFeetAndFramesToken(LPCWSTR text, const _kvposfmt* fmt, BOOL film16);
PLATAPI int KvMeasuresAndTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONG measure, LONG ticks,
                                     BOOL oneBased, BOOL coarse, LONG tickUnit);
PLATAPI int KvTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG ticks, BOOL oneBased, BOOL coarse,
                          LONG tickUnit);
PLATAPI LONGLONG KvTextToMeasuresBeatsTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit,
                                            LONG* measures, LONG* beats, LONG* ticks);
PLATAPI LONGLONG KvTextToTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit);
}

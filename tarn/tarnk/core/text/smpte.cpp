/*
 * Converts between time-code labels, frame counts and times in 100-ns units. Adding, subtracting
 * and time conversion go through the frame count, while stepping by one frame changes the label in
 * place. The kind in a value selects its rate and must be set before the other fields are filled
 * in. Labels per second and real rate are separate, because kinds 2, 5 and 6 run slightly slower
 * than their labels count.
 */
#include "tarnk/core/text/smpte.h"

#include <cmath>

#include "tarnk/core/text/numbers.h"

namespace {

// A day has 30 * 86400 = 2592000 labels; drop-frame counting leaves out 108 an hour, 2592 in all.
constexpr DWORD kDropDay = 2589408;

bool ValidKind(LONG kind) { return kind >= 1 && kind <= 6; }

DWORD DayFrames(LONG kind) {
  switch (kind) {
    case 2: return kDropDay;
    case 3: return 2160000;
    case 4:
    case 6: return 2073600;
    default: return 2592000;
  }
}

// Drop-frame counting skips labels 0 and 1 at the start of a minute, except in minutes divisible
// by ten.
bool IsDroppedLabel(LONG minutes, LONG seconds, LONG frames) {
  return frames < 2 && seconds == 0 && minutes % 10 != 0;
}

}  // namespace

int KvSmpte_LabelsPerSecond(LONG kind) {
  switch (kind) {
    case 3: return 25;
    case 4:
    case 6: return 24;
    default: return 30;
  }
}

double KvSmpte_RealRate(LONG kind) {
  switch (kind) {
    case 2:
    case 5: return 30000.0 / 1001.0;
    case 3: return 25;
    case 4: return 24;
    case 6: return 24000.0 / 1001.0;
    default: return 30;
  }
}

extern "C" DWORD KVSMPTE_SMPTEToFrameCount(const _smpteval* v) {
  if (!v || !ValidKind(v->kind)) return 0;
  DWORD lps = static_cast<DWORD>(KvSmpte_LabelsPerSecond(v->kind));
  DWORD frames = static_cast<DWORD>(v->frames);
  // A skipped label counts as the next existing one: 00:01:00;00 is read as 00:01:00;02, which is
  // frame 1800.
  if (v->kind == 2 && IsDroppedLabel(v->minutes, v->seconds, v->frames)) frames = 2;
  DWORD count = ((static_cast<DWORD>(v->hours) * 60 + static_cast<DWORD>(v->minutes)) * 60 +
                 static_cast<DWORD>(v->seconds)) * lps + frames;
  // Two labels in 54 of 60 minutes make 108 an hour, so 01:00:00;00 is 108000 - 108 = 107892.
  if (v->kind == 2) count -= 108 * static_cast<DWORD>(v->hours) + 2 * static_cast<DWORD>(v->minutes - v->minutes / 10);
  return count;
}

extern "C" void KVSMPTE_FrameCountToSMPTE(_smpteval* v, DWORD count) {
  if (!v) return;
  if (ValidKind(v->kind) && v->kind != 2) {
    DWORD lps = static_cast<DWORD>(KvSmpte_LabelsPerSecond(v->kind));
    DWORD n = count % DayFrames(v->kind);
    v->hours = static_cast<LONG>(n / (lps * 3600));
    n %= lps * 3600;
    v->minutes = static_cast<LONG>(n / (lps * 60));
    n %= lps * 60;
    v->seconds = static_cast<LONG>(n / lps);
    v->frames = static_cast<LONG>(n % lps);
    return;
  }
  DWORD n = count % kDropDay;
  DWORD N = n, D = 0;
  // Looks for the label number N that agrees with its own count of skipped labels D, since adding
  // them can cross into another minute. Count 1800 lies in minute 1, so D = 2 and N = 1802; the
  // next pass finds 2 again and stops at 00:01:00;02.
  for (;;) {
    DWORD rest = N % 108000;
    DWORD m = rest / 1800;
    DWORD d = 108 * (N / 108000) + (m ? 2 * (m - rest / 18000) : 0);
    if (d == D) break;
    N = N + d - D;
    D = d;
  }
  v->hours = static_cast<LONG>(N / 108000);
  DWORD rest = N % 108000;
  v->minutes = static_cast<LONG>(rest / 1800);
  rest %= 1800;
  v->seconds = static_cast<LONG>(rest / 30);
  v->frames = static_cast<LONG>(rest % 30);
  if (IsDroppedLabel(v->minutes, v->seconds, v->frames)) v->frames = 2;
}

extern "C" void KVSMPTE_AddSMPTE(_smpteval* a, const _smpteval* b) {
  if (!a || !b) return;
  // Summed in 64 bits, as two DWORD counts can exceed 32. The result takes the kind of a and wraps
  // at midnight: 23 h + 2 h gives 1 h.
  ULONGLONG sum = static_cast<ULONGLONG>(KVSMPTE_SMPTEToFrameCount(a)) + KVSMPTE_SMPTEToFrameCount(b);
  KVSMPTE_FrameCountToSMPTE(a, static_cast<DWORD>(sum % DayFrames(a->kind)));
}

extern "C" void KVSMPTE_SubtractSMPTE(_smpteval* a, const _smpteval* b) {
  if (!a || !b || !ValidKind(a->kind)) return;
  LONGLONG d = static_cast<LONGLONG>(KVSMPTE_SMPTEToFrameCount(a)) - KVSMPTE_SMPTEToFrameCount(b);
  LONGLONG day = DayFrames(a->kind);
  // 1 h - 2 h gives 23 h. An exact multiple of a day yields day itself, which the last % turns
  // into 0.
  if (d < 0) d = day - ((-d) % day);
  KVSMPTE_FrameCountToSMPTE(a, static_cast<DWORD>(d % day));
}

// Goes by the labels alone and does not look at kind; both pointers must be valid.
extern "C" int KVSMPTE_SMPTECompare(const _smpteval* a, const _smpteval* b) {
  const LONG x[4] = {a->hours, a->minutes, a->seconds, a->frames};
  const LONG y[4] = {b->hours, b->minutes, b->seconds, b->frames};
  for (int i = 0; i < 4; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

extern "C" void KVSMPTE_NanoToSMPTE(LONGLONG time, _smpteval* v) {
  if (!v) return;
  double rate = (v->kind >= 2 && v->kind <= 6) ? KvSmpte_RealRate(v->kind) : 30.0;
  // The small addition keeps a time that rounding left just below a frame boundary out of the
  // frame before.
  double frames = static_cast<double>(time) * rate * 1e-7 + 0.000005;
  if (frames < 0) frames = 0;
  if (frames > 4294967295.0) frames = std::fmod(std::trunc(frames), 4294967296.0);
  KVSMPTE_FrameCountToSMPTE(v, static_cast<DWORD>(frames));
}

extern "C" LONGLONG KVSMPTE_SMPTEToNanos(const _smpteval* v) {
  if (!v) return 0;
  // Rounds up so that the time does not precede its frame: frame 1 at 30 a second starts at
  // 333333.3 units and gives 333334.
  return static_cast<LONGLONG>(static_cast<double>(KVSMPTE_SMPTEToFrameCount(v)) / KvSmpte_RealRate(v->kind) * 1e7 +
                               0.999);
}

extern "C" LONGLONG KVSMPTE_SmpteLikeToNanos(double rate, const _smpteval* v) {
  if (!v || !(rate > 0)) return 0;
  double frames = ((static_cast<double>(v->hours) * 60 + v->minutes) * 60 + v->seconds) * rate + v->frames;
  return static_cast<LONGLONG>(frames / rate * 1e7 + 0.999);
}

extern "C" void KVSMPTE_IncrementByFrame(_smpteval* v, LONG) {
  if (!v) return;
  LONG last = KvSmpte_LabelsPerSecond(v->kind) - 1;
  v->hours %= 32;
  if (++v->frames > last) {
    v->frames = 0;
    if (++v->seconds > 59) {
      v->seconds = 0;
      if (++v->minutes > 59) {
        v->minutes = 0;
        if (++v->hours > 23) v->hours = 0;
      }
    }
  }
  // After 00:00:59;29 the carry arrives at 00:01:00;00, a skipped label, and moves on to ;02.
  if (v->kind == 2 && IsDroppedLabel(v->minutes, v->seconds, v->frames)) v->frames = 2;
}

extern "C" void KVSMPTE_DeccrementByFrame(_smpteval* v, LONG) {
  if (!v) return;
  LONG last = KvSmpte_LabelsPerSecond(v->kind) - 1;
  v->hours %= 32;
  bool skipDropped = v->kind == 2;
  // Stepping back from 00:01:00;02 meets the skipped ;01 and borrows at once, giving 00:00:59;29.
  if (--v->frames < 0 || (skipDropped && IsDroppedLabel(v->minutes, v->seconds, v->frames))) {
    v->frames = last;
    if (--v->seconds < 0) {
      v->seconds = 59;
      if (--v->minutes < 0) {
        v->minutes = 59;
        if (--v->hours < 0) v->hours = 23;
      }
    }
  }
}

std::u16string KvSmpte_Prepare(LPCWSTR text, std::vector<int>* map) {
  std::u16string s;
  std::vector<int> m;
  int len = 0;
  while (text && text[len]) ++len;
  int end = len;
  while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  for (int i = 0; i < end; ++i) {
    WCHAR c = text[i];
    s += (c >= u'0' && c <= u'9') ? c : u' ';
    m.push_back(i);
  }
  if (end > 0 && !(text[end - 1] >= u'0' && text[end - 1] <= u'9')) {
    s += u'0';
    m.push_back(end);
  }
  if (map) *map = std::move(m);
  return s;
}

extern "C" int KVSMPTE_TextToSMPTE(LPCWSTR text, _smpteval* v) {
  if (!v) return 0;
  std::u16string s = KvSmpte_Prepare(text, nullptr);
  // Runs of digits split into groups of two from the right.
  std::u16string split;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u' ') {
      split += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] != u' ') ++j;
    size_t run = j - i;
    for (size_t k = 0; k < run; ++k) {
      // "10203" becomes "1 02 03", so time code can be typed without separators. It also keeps n
      // below 100 in the reading loop.
      if (k > 0 && (run - k) % 2 == 0) split += u' ';
      split += s[i + k];
    }
    i = j;
  }
  LONG f[4] = {0, 0, 0, 0};  // hours, minutes, seconds, frames
  size_t p = 0;
  int read = 0;
  int result = 0;
  for (;;) {
    while (p < split.size() && split[p] == u' ') ++p;
    if (p >= split.size()) break;
    // A fifth number is not read; its first character becomes the nonzero result, which reports
    // leftover text.
    if (read == 4) {
      result = split[p];
      break;
    }
    LONG n = 0;
    while (p < split.size() && split[p] != u' ') n = n * 10 + (split[p++] - u'0');
    f[0] = f[1];
    f[1] = f[2];
    f[2] = f[3];
    f[3] = n;
    ++read;
  }
  v->hours = f[0];
  v->minutes = f[1];
  v->seconds = f[2];
  v->frames = f[3];
  v->reserved = 0;
  // Excess carries upward: at 25 labels, 34 frames add 1 second and leave 9. Without a valid kind
  // the frames stay as read.
  if (ValidKind(v->kind)) {
    LONG lps = KvSmpte_LabelsPerSecond(v->kind);
    v->seconds += v->frames / lps;
    v->frames %= lps;
  }
  v->minutes += v->seconds / 60;
  v->seconds %= 60;
  v->hours += v->minutes / 60;
  v->minutes %= 60;
  v->hours %= 24;
  return result;
}

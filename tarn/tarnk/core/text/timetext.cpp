/*
 * Turns times in 100-ns units into display text and back, in the formats selected by fmt->format.
 * For output, KvNanoTimeToTextEx picks a pattern and KvNanoTimeToTextFormat computes its
 * arguments; for input, KvTextToNanoTimeToken2 takes off the sign and passes the rest to the
 * reader for that format. Formatting subtracts fmt->offset and parsing adds it back, unless
 * KVPOS_RAW is set. The time readers align their numbers to the right, so omitted leading fields
 * count as 0. Measures and ticks also have functions of their own that work without a time.
 */
#include "tarnk/core/text/timetext.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"

namespace {

// Bounds for parsed samples, seconds and frames, applied before a double is converted to LONGLONG,
// which has no defined result outside its range.
constexpr LONGLONG kTimeMin = -(1LL << 62);
constexpr LONGLONG kTimeMax = 1LL << 61;

// Indexed by format 0..18. The specifiers of an entry must match, in type and order, the arguments
// KvNanoTimeToTextFormat passes for that format; a coarse entry may leave out trailing ones.
const WCHAR* const kFull[19] = {
    u"$I64d", u"%02u$:%02u$:%02u$*%03u", u"$.3f", u"%02u$:%02u$:%02u$*%02u", u"$.3f", u"$u$&:%u$&.%03u",
    u"%02u:%02u:%02u:%02u", u"%02u:%02u:%02u:%02u", u"%02u:%02u:%02u;%02u", u"%02u:%02u:%02u:%02u",
    u"%02u:%02u:%02u:%02u", u"$I64d", u"$I64d", u"$u$&:%u$&.%03u", u"$.3f", u"$I64d+$I64d", u"$I64d+$I64d",
    u"%02u:%02u:%02u:%02u", u"%02u:%02u:%02u:%02u"};
const WCHAR* const kCoarse[19] = {
    u"$I64d", u"%02u$:%02u$:%02u", u"$.0f", u"%02u$:%02u$:%02u", u"$.0f", u"$u$&:%u", u"%02u:%02u:%02u:%02u",
    u"%02u:%02u:%02u:%02u", u"%02u:%02u:%02u;%02u", u"%02u:%02u:%02u:%02u", u"%02u:%02u:%02u:%02u", u"$I64d",
    u"$I64d", u"$u$&:%u", u"$.0f", u"$I64d+$I64d", u"$I64d+$I64d", u"%02u$:%02u$:%02u", u"%02u:%02u:%02u:%02u"};

// 0 means no time-code kind, which makes KvNanoTimeToHMSF and KvHMSFToNanoTime work from a rate.
LONG SmpteKind(LONG format) {
  switch (format) {
    case 6: return 5;
    case 7: return 1;
    case 8: return 2;
    case 9: return 3;
    case 10: return 4;
    case 18: return 6;
    default: return 0;
  }
}

bool IsWholePattern(LPCWSTR pattern) { return lstrcmpW(pattern, u"$.0f") == 0; }

// Numbers of prepared time text, read one by one; `end` follows the
// caller's text.
struct Fields {
  std::vector<LONG> values;
  std::vector<int> digits;  // digit count of each value
  LPCWSTR end = nullptr;
  // Set by separators too, since KvSmpte_Prepare turns them into blanks.
  bool hadBlank = false;
};

// The whole text is prepared, but end follows the last number actually read, or is text itself
// when there is none. text must not be null.
Fields ReadFields(LPCWSTR text, size_t most) {
  Fields f;
  std::vector<int> map;
  std::u16string s = KvSmpte_Prepare(text, &map);
  f.end = text;
  size_t p = 0;
  for (WCHAR c : s)
    if (c == u' ') f.hadBlank = true;
  while (f.values.size() < most) {
    while (p < s.size() && s[p] == u' ') ++p;
    if (p >= s.size()) break;
    char digits[32];
    int n = 0;
    while (p < s.size() && s[p] != u' ') {
      // Digits past 31 are passed over, which keeps the buffer in bounds while p still leaves the
      // number.
      if (n < 31) digits[n++] = static_cast<char>(s[p]);
      ++p;
    }
    digits[n] = 0;
    f.values.push_back(static_cast<LONG>(std::atol(digits)));
    f.digits.push_back(n);
    int last = map[p - 1];
    // map leads back to the caller's text. The zero added after a closing separator can map to the
    // terminator, as in "1:", and end must not go beyond that.
    f.end = text + (text[last] ? last + 1 : last);
  }
  return f;
}

// The last `count` fields right-aligned into out[0..count).
void RightAlign(const Fields& f, LONG* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = 0;
  size_t n = f.values.size();
  // "1:30" into four fields gives 0, 0, 1, 30.
  for (size_t i = 0; i < n && i < count; ++i) out[count - 1 - i] = f.values[n - 1 - i];
}

LPCWSTR SkipBlanks(LPCWSTR p) {
  while (p && KvIsSpace(*p)) ++p;
  return p;
}

// Reads up to `count` numbers of time text after any blanks, right-aligned
// into v[0..count); *end (when asked for) follows the last one read.
Fields ReadTimeFields(LPCWSTR text, size_t count, LONG* v, LPCWSTR* end) {
  // Leading blanks go first: they would set hadBlank, and KvTextToTimeToken would no longer take "
  // 5" as seconds.
  Fields f = ReadFields(SkipBlanks(text ? text : u""), count);
  if (end) *end = f.end;
  RightAlign(f, v, count);
  return f;
}

// An SMPTE value of the kind a display format uses.
_smpteval SmpteOf(LONG format) {
  _smpteval v{};
  v.kind = SmpteKind(format);
  return v;
}

}  // namespace

extern "C" LONGLONG KvNanoToSamples(LONGLONG time, DWORD rate) {
  return static_cast<LONGLONG>(static_cast<double>(time) * 1e-7 * rate + 0.5);
}

// The kind in *v is an input and must be set beforehand; kinds 1 to 6 ignore rate.
extern "C" void KvNanoTimeToHMSF(LONGLONG time, _smpteval* v, double rate) {
  if (!v) return;
  if (v->kind >= 1 && v->kind <= 6) {
    KVSMPTE_NanoToSMPTE(time, v);
    return;
  }
  double x = static_cast<double>(time) * 1e-7;
  // Half a frame is added before the split so that rounding carries into the higher fields:
  // 59.9996 s at rate 1000 becomes 1 minute and 0, not 59 seconds and 1000.
  if (rate >= 0.01) x += 0.5 / rate;
  LONGLONG whole = static_cast<LONGLONG>(std::floor(x));
  v->hours = static_cast<LONG>((whole / 3600) % 24);
  v->minutes = static_cast<LONG>((whole / 60) % 60);
  v->seconds = static_cast<LONG>(whole % 60);
  v->frames = static_cast<LONG>(std::floor((x - static_cast<double>(whole)) * rate));
}

extern "C" LONGLONG KvHMSFToNanoTime(const _smpteval* v, double rate) {
  if (!v) return 0;
  if (v->kind >= 1 && v->kind <= 6) return KVSMPTE_SMPTEToNanos(v);
  double seconds = static_cast<double>(v->hours) * 3600 + v->minutes * 60.0 + v->seconds;
  if (rate > 0) seconds += v->frames / rate;
  return static_cast<LONGLONG>(seconds * 1e7 + 0.5);
}

extern "C" void KvNanoTimeToMeasures(LONGLONG time, const _kvposfmt* fmt, LONG* measures, LONG* beats, LONG* ticks) {
  double bpm = fmt->beatsPerMeasure ? fmt->beatsPerMeasure : 4;
  // A minute has 600000000 units, so time * tempo / 600000000 counts beats. At tempo 120 with 4
  // beats, 20000000 units are 4 beats and give measure 1. The small addition keeps a time just
  // short of a boundary from falling into the measure before.
  double m = static_cast<double>(time) * fmt->tempo / bpm / 600000000.0 + 0.00005;
  double whole = std::floor(m);
  double b = (m - whole) * bpm;
  double beat = std::floor(b);
  if (measures) *measures = static_cast<LONG>(whole);
  if (beats) *beats = static_cast<LONG>(beat);
  if (ticks) *ticks = static_cast<LONG>(std::floor((b - beat) * fmt->ticksPerQuarter));
}

extern "C" int KvNanoTimeToTextFormat(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, LPCWSTR pattern,
                                      DWORD flags) {
  if (!out || size <= 0 || !fmt) return 0;
  out[0] = 0;
  if (!pattern) pattern = u"$I64d";
  if (!(flags & KVPOS_RAW)) time -= fmt->offset;
  int sign = 0;
  // The sign is written here and the magnitude behind it, so the cases below see no negative time.
  if (time < 0) {
    if (size < 2) return 0;
    out[0] = u'-';
    out[1] = 0;
    sign = 1;
    // Negating the lowest value would overflow; its magnitude is shown one unit short instead.
    time = time == INT64_MIN ? INT64_MAX : -time;
  }
  LPWSTR o = out + sign;
  int room = size - sign;
  double t = static_cast<double>(time);
  int n = 0;
  switch (fmt->format) {
    case 0:
      n = KvPrintF(o, room, pattern, static_cast<LONGLONG>(t * fmt->sampleRate * 1e-7 + 0.5));
      break;
    case 1:
    case 3:
    case 17: {
      _smpteval v{};
      double rate = fmt->format == 1 ? 1000.0 : fmt->format == 3 ? fmt->frameRate : 75.0;
      KvNanoTimeToHMSF(time, &v, rate);
      n = KvPrintF(o, room, pattern, v.hours, v.minutes, v.seconds, v.frames);
      break;
    }
    case 2:
    case 4:
    case 14: {
      double x = fmt->format == 2 ? t * 1e-7
                 : fmt->format == 4 ? t * 1e-7 * fmt->frameRate + 0.00001
                                    : t * fmt->tempo / 600000000.0;
      if (IsWholePattern(pattern))
        n = KvPrintF(o, room, u"$I64d", static_cast<LONGLONG>(std::floor(x)));
      else
        n = KvPrintF(o, room, pattern, x);
      break;
    }
    case 5:
    case 13: {
      LONG m, b, k;
      KvNanoTimeToMeasures(time, fmt, &m, &b, &k);
      // Format 5 counts measures and beats from 1 unless KVPOS_RAW is set; format 13 counts them
      // from 0.
      if (fmt->format == 5 && !(flags & KVPOS_RAW)) {
        ++m;
        ++b;
      }
      n = KvPrintF(o, room, pattern, m, b, k);
      break;
    }
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 18: {
      _smpteval v = SmpteOf(fmt->format);
      KvNanoTimeToHMSF(time, &v, 0);
      n = KvPrintF(o, room, pattern, v.hours, v.minutes, v.seconds, v.frames);
      break;
    }
    case 11:
      n = KvPrintF(o, room, pattern, time);
      break;
    case 12:
      // Ten units make a microsecond; adding 5 rounds, so 25 gives 3.
      n = KvPrintF(o, room, pattern, (time + 5) / 10);
      break;
    case 15:
    case 16: {
      LONGLONG frames = static_cast<LONGLONG>(t * 1e-7 * fmt->frameRate + 0.00001);
      // Frames in a foot of film: with format 16, 100 frames are 6 feet and 4 frames.
      LONGLONG per = fmt->format == 15 ? 40 : 16;
      n = KvPrintF(o, room, pattern, frames / per, frames % per);
      break;
    }
    default:
      n = KvPrintF(o, room, u"$I64d", time);
      break;
  }
  return n + sign;
}

extern "C" int KvNanoTimeToTextEx(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, DWORD flags) {
  if (!fmt) return 0;
  // Guards the table index. A format outside it prints the time as passed, without the offset.
  if (fmt->format < 0 || fmt->format > 18) {
    if (!out || size <= 0) return 0;
    return KvPrintF(out, size, u"$I64d", time);
  }
  return KvNanoTimeToTextFormat(out, size, fmt, time, (flags & KVPOS_COARSE) ? kCoarse[fmt->format] : kFull[fmt->format],
                                flags);
}

extern "C" int KvNanoTimeToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG time, BOOL coarse) {
  return KvNanoTimeToTextEx(out, size, fmt, time, coarse ? KVPOS_COARSE : 0);
}

// Returns milliseconds. In full mode a lone number without separators means seconds, so "90" gives
// 90000; coarse text has no fraction, and there "1:30" gives 90000.
extern "C" LONG KvTextToTimeToken(LPCWSTR text, const _kvposfmt*, BOOL coarse, LPCWSTR* end) {
  LONG v[4];
  const Fields f = ReadTimeFields(text, coarse ? 3 : 4, v, end);
  LONG h = 0, m = 0, s = 0, ms = 0;
  if (coarse) {
    h = v[0], m = v[1], s = v[2];
  } else if (f.values.size() == 1 && !f.hadBlank) {
    s = f.values[0];
  } else if (!f.values.empty()) {
    h = v[0], m = v[1], s = v[2];
    int digits = f.digits.back();
    LONG frac = v[3];
    // The digit count gives the last field its weight, so that leading zeros matter: "1.05" holds
    // 5 in two digits and adds 50 ms, while "1.5" adds 500.
    if (digits == 1) {
      ms = frac * 100;
    } else if (digits == 2) {
      ms = frac * 10;
    } else {
      for (int d = digits; d > 3; --d) frac /= 10;
      ms = frac;
    }
  }
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

extern "C" LONGLONG KvTextToHMSFToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end) {
  LONG v[4] = {0, 0, 0, 0};
  ReadTimeFields(text, coarse ? 3 : 4, v, end);
  _smpteval s{};
  // kind stays 0, so the frames are taken at the given rate: "1:15" at 30 is 1.5 seconds.
  s.hours = v[0], s.minutes = v[1], s.seconds = v[2], s.frames = coarse ? 0 : v[3];
  return KvHMSFToNanoTime(&s, fmt ? fmt->frameRate : 30.0);
}

extern "C" LONGLONG KvTextToMusicTimeToken(LPCWSTR text, const _kvposfmt* fmt, DWORD flags, LPCWSTR* end) {
  bool coarse = flags & KVPOS_COARSE;
  LONG v[3] = {0, 0, 0};
  ReadTimeFields(text, coarse ? 2 : 3, v, end);
  LONG measures = v[0], beats = v[1], ticks = coarse ? 0 : v[2];
  // Undoes the counting from 1. A 0 is left alone, as it may stand for an omitted field. "2:1:0"
  // at tempo 120 with 4 beats is 4 quarters, or 2 seconds.
  if (fmt->format == 5 && !(flags & KVPOS_RAW)) {
    measures += measures > 0 ? -1 : measures < 0 ? 1 : 0;
    beats += beats > 0 ? -1 : beats < 0 ? 1 : 0;
  }
  // Both are divisors below; the negated comparison also catches a NaN tempo.
  if (!(fmt->tempo > 0) || fmt->ticksPerQuarter <= 0) return 0;
  double quarters = static_cast<double>(ticks) / fmt->ticksPerQuarter +
                    static_cast<double>(fmt->beatsPerMeasure) * measures + beats;
  return static_cast<LONGLONG>(quarters / fmt->tempo * 600000000.0);
}

extern "C" LONGLONG KvTextToFeetAndFramesToken(LPCWSTR text, const _kvposfmt* fmt, BOOL film16) {
  LONG v[2];
  ReadTimeFields(text, 2, v, nullptr);
  if (!fmt || !(fmt->frameRate > 0)) return 0;
  double frames = static_cast<double>(v[0]) * (film16 ? 40 : 16) + v[1];
  return static_cast<LONGLONG>(frames / fmt->frameRate * 1e7 + 0.5);
}

extern "C" LONGLONG KvTextToNanoTimeToken2(LPCWSTR text, const _kvposfmt* fmt, LONGLONG def, LONGLONG minimum,
                                           LONGLONG maximum, DWORD flags, LPCWSTR* end) {
  if (!text || !fmt) return def;
  LPCWSTR p = SkipBlanks(text);
  bool negative = false;
  // Taken off here because the field readers see '-' as a blank; the sign then applies to the time
  // as a whole.
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  LPCWSTR stop = p;
  while (*stop) ++stop;
  if (end) *end = stop;
  // Nothing follows the sign: def is returned as given, without offset or range.
  if (!*p) return def;
  bool coarse = flags & KVPOS_COARSE;
  LONGLONG r = 0;
  switch (fmt->format) {
    case 0: {
      LONGLONG samples = KvTextToLongLongToken(p, &stop);
      LONGLONG lo = KvNanoToSamples(kTimeMin, fmt->sampleRate), hi = KvNanoToSamples(kTimeMax, fmt->sampleRate);
      samples = samples < lo ? lo : samples > hi ? hi : samples;
      r = fmt->sampleRate ? static_cast<LONGLONG>(static_cast<double>(samples) * 1e7 / fmt->sampleRate + 0.5) : 0;
      break;
    }
    case 1:
      r = static_cast<LONGLONG>(KvTextToTimeToken(p, fmt, coarse, &stop)) * 10000;
      break;
    case 2: {
      double s = KvTextToDoubleToken(p, &stop, TRUE);
      s = std::fmax(std::fmin(s, kTimeMax / 1e7), kTimeMin / 1e7);
      r = static_cast<LONGLONG>(s * 1e7);
      break;
    }
    case 3:
      r = KvTextToHMSFToken(p, fmt, coarse, &stop);
      break;
    case 4: {
      double frames = KvTextToDoubleToken(p, &stop, TRUE);
      if (fmt->frameRate > 0) {
        frames = std::fmax(std::fmin(frames, kTimeMax * 1e-7 * fmt->frameRate), kTimeMin * 1e-7 * fmt->frameRate);
        r = static_cast<LONGLONG>(frames / fmt->frameRate * 1e7 + 0.5);
      }
      break;
    }
    case 5:
    case 13:
      r = KvTextToMusicTimeToken(p, fmt, flags, &stop);
      break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 18: {
      _smpteval v = SmpteOf(fmt->format);
      KVSMPTE_TextToSMPTE(p, &v);
      r = KVSMPTE_SMPTEToNanos(&v);
      // No stop position comes back from the time-code reader, so the rest of the text counts as
      // read and the check for unreadable text below does not apply.
      stop = p + lstrlenW(p);
      break;
    }
    case 11:
      r = KvTextToLongLongToken(p, &stop);
      break;
    case 12:
      r = KvTextToLongLongToken(p, &stop) * 10;
      break;
    case 15:
    case 16:
      r = KvTextToFeetAndFramesToken(p, fmt, fmt->format == 15);
      stop = p + lstrlenW(p);
      break;
    case 17: {
      _smpteval v{};
      KVSMPTE_TextToSMPTE(p, &v);
      r = KvHMSFToNanoTime(&v, 75.0);
      stop = p + lstrlenW(p);
      break;
    }
    default:
      r = 0;
      break;
  }
  if (end) *end = stop;
  // The sign comes before the offset, because formatting took the sign from the time with the
  // offset already subtracted.
  if (negative) r = -r;
  if (!(flags & KVPOS_RAW)) r += fmt->offset;
  // Without this flag def serves for missing input alone, and minimum and maximum are not used.
  if (flags & KVPOS_BOUNDED) {
    if (r == 0 && *stop && !KvIsSpace(*stop)) r = def;
    r = r < minimum ? minimum : r > maximum ? maximum : r;
  }
  return r;
}

extern "C" LONGLONG KvTextToNanoTimeToken(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LPCWSTR* end) {
  return KvTextToNanoTimeToken2(text, fmt, 0, 0, 0, coarse ? KVPOS_COARSE : 0, end);
}

extern "C" LONGLONG KvTextToNanoTimeTokenEx(LPCWSTR text, const _kvposfmt* fmt, BOOL coarse, LONGLONG def,
                                            LONGLONG minimum, LONGLONG maximum, LPCWSTR* end) {
  LPCWSTR e = nullptr;
  LONGLONG r = KvTextToNanoTimeToken2(text, fmt, def, minimum, maximum, KVPOS_BOUNDED | (coarse ? KVPOS_COARSE : 0),
                                      &e);
  // Null text or fmt returns early without setting e, so *end becomes null here;
  // KvTextToNanoTimeToken leaves *end untouched in that case.
  if (end) *end = e;
  return r;
}

extern "C" int KvMeasuresAndTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONG measure, LONG ticks,
                                        BOOL oneBased, BOOL coarse, LONG tickUnit) {
  if (!out || size <= 0 || !fmt) return 0;
  // With 960 ticks per quarter, a beat unit of 8 makes 480 ticks a beat.
  LONG perBeat = fmt->beatUnit ? fmt->ticksPerQuarter * 4 / fmt->beatUnit : fmt->ticksPerQuarter;
  if (perBeat <= 0) perBeat = 1;
  if (tickUnit <= 0) tickUnit = 1;
  LONG bpm = fmt->beatsPerMeasure ? fmt->beatsPerMeasure : 4;
  // The beat wraps within the measure and does not advance it, so the caller must reduce ticks to
  // one measure first.
  LONG beat = (ticks / perBeat) % bpm;
  LONG shown = (ticks % perBeat) / tickUnit;
  if (oneBased) {
    ++beat;
    // Negative measures keep their number, so counting from 1 goes from -1 straight to 1.
    if (measure >= 0) ++measure;
  }
  if (coarse) return KvPrintF(out, size, u"%d$&:%1u", measure, beat);
  return KvPrintF(out, size, u"%d$&:%u$&.%03u", measure, beat, shown);
}

extern "C" int KvTicksToText(LPWSTR out, int size, const _kvposfmt* fmt, LONGLONG ticks, BOOL oneBased, BOOL coarse,
                             LONG tickUnit) {
  if (!fmt) return 0;
  LONGLONG perMeasure = static_cast<LONGLONG>(fmt->beatsPerMeasure ? fmt->beatsPerMeasure : 4) * fmt->ticksPerQuarter;
  if (perMeasure <= 0) perMeasure = 1;
  LONGLONG measure = ticks / perMeasure, rest = ticks % perMeasure;
  // Division cuts toward 0, but the rest must not be negative: with 3840 ticks a measure, tick -1
  // becomes measure -1 and rest 3839.
  if (rest < 0) {
    rest += perMeasure;
    --measure;
  }
  return KvMeasuresAndTicksToText(out, size, fmt, static_cast<LONG>(measure), static_cast<LONG>(rest), oneBased,
                                  coarse, tickUnit);
}

extern "C" LONGLONG KvTextToMeasuresBeatsTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit,
                                               LONG* measures, LONG* beats, LONG* ticks) {
  if (!fmt) return 0;
  LPCWSTR p = SkipBlanks(text ? text : u"");
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  Fields f = ReadFields(p, 3);
  LONG v[3] = {0, 0, 0};
  // Aligned to the left, unlike the time readers: a single number is a measure.
  for (size_t i = 0; i < f.values.size(); ++i) v[i] = f.values[i];
  LONG m = v[0], b = v[1], t = v[2];
  if (oneBased) {
    if (m > 0 && !negative) --m;
    if (b > 0) --b;
  }
  // The sign belongs to the measure alone; beats and ticks count forward from it. "-1:4:0" counted
  // from 1, with 4 beats of 960 ticks, is (-4 + 3) * 960 = -960.
  if (negative) m = -m;
  if (tickUnit <= 0) tickUnit = 1;
  if (measures) *measures = m;
  if (beats) *beats = b;
  if (ticks) *ticks = t * tickUnit;
  return (static_cast<LONGLONG>(fmt->beatsPerMeasure) * m + b) * fmt->ticksPerQuarter +
         static_cast<LONGLONG>(t) * tickUnit;
}

extern "C" LONGLONG KvTextToTicks(LPCWSTR text, const _kvposfmt* fmt, BOOL oneBased, LONG tickUnit) {
  return KvTextToMeasuresBeatsTicks(text, fmt, oneBased, tickUnit, nullptr, nullptr, nullptr);
}

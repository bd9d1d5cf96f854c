/*
 * Converts between number text and values, using the user's separators and digit grouping.
 * Formatting starts from plain text with '.' as the point: Localise copies whatever precedes the
 * number and hands the rest to LayOut, which works on digit strings and so is not bound by the
 * range of an integer or a double. The integer writers build that plain text in Digits. The
 * parsers run Scan or Hex to find where the number ends, and the Ex forms add a default and a
 * range. The locale is fetched at conversion time, and no state is kept here.
 */
#include "tarnk/core/text/numbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarnk/core/language/locale.h"

namespace {

// Size, terminator included, that Digits and KvDoubleToText assume for a buffer passed without
// one.
constexpr int kRoom = 64;

struct Sep {
  const WCHAR* text;
  int length;
};

// Writes at most size - 1 characters and terminates; returns the count.
int Put(LPWSTR out, int size, std::u16string_view s) {
  if (size <= 0) return 0;
  int n = static_cast<int>(std::min<size_t>(s.size(), static_cast<size_t>(size - 1)));
  std::memcpy(out, s.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return n;
}

// A '0' is a start only before '.', so other leading zeros are passed over with the text in front:
// "007" starts at the 7, "0.5" at the 0. The terminator counts as a start too, which ends the
// caller's search.
bool StartsNumber(LPCWSTR p) {
  WCHAR c = *p;
  return c == 0 || c == u'-' || c == u'.' || (c >= u'1' && c <= u'9') || (c == u'0' && p[1] == u'.');
}

// The number part laid out as GetNumberFormatW lays it out: a '-', the
// integer digits grouped, the separator and exactly `decimals` digits
// (rounded half up); decimals -1 keeps the digits given. Characters after the
// number are kept as they stand.
std::u16string LayOut(LPCWSTR p, int decimals, int group, std::u16string_view dec, std::u16string_view thou,
                      bool leadingZero) {
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  std::u16string ip, fp;
  while (*p >= u'0' && *p <= u'9') ip += *p++;
  bool point = *p == u'.';
  if (point) {
    ++p;
    while (*p >= u'0' && *p <= u'9') fp += *p++;
  }
  // Nothing of a number here (the leading run took it all): nothing to lay out.
  if (ip.empty() && fp.empty() && !point) return std::u16string(negative ? u"-" : u"") + p;
  if (decimals < 0) decimals = static_cast<int>(fp.size());
  if (static_cast<int>(fp.size()) > decimals) {
    // The first dropped digit alone decides. 1.995 to 2 decimals: the 5 rounds up, both 9s turn to
    // 0 and the carry leaves the fraction, giving 2.00.
    bool up = fp[decimals] >= u'5';
    fp.resize(decimals);
    if (up) {
      int i = decimals - 1;
      for (; i >= 0; --i) {
        if (fp[i] == u'9') {
          fp[i] = u'0';
        } else {
          ++fp[i];
          break;
        }
      }
      // No fraction digit took the carry. With 0 decimals the loop above does not run and this
      // holds at once, so "0.5" becomes 1.
      if (i < 0) {
        int j = static_cast<int>(ip.size()) - 1;
        for (; j >= 0; --j) {
          if (ip[j] == u'9') {
            ip[j] = u'0';
          } else {
            ++ip[j];
            break;
          }
        }
        // The carry ran through the whole integer part: 9.99 to 1 decimal has "0" here and becomes
        // 10.0. An empty integer part, as in ".5", also gets its 1 here.
        if (j < 0) ip.insert(ip.begin(), u'1');
      }
    }
  }
  while (static_cast<int>(fp.size()) < decimals) fp += u'0';
  // Zeros are stripped after the carry, which may have filled one. An integer part of zeros
  // becomes empty, so that the leading-zero setting can choose between "0.5" and ".5".
  size_t nz = ip.find_first_not_of(u'0');
  ip = nz == std::u16string::npos ? std::u16string() : ip.substr(nz);
  std::u16string out;
  if (negative) out += u'-';
  if (ip.empty()) {
    // Without decimals the 0 is written whatever the setting, or no digit would be left.
    if (leadingZero || decimals == 0) out += u'0';
  } else if (group > 0) {
    for (size_t i = 0; i < ip.size(); ++i) {
      // A separator goes where a multiple of group digits remains: for 1234567 and 3 that is
      // before i = 1 and i = 4.
      if (i > 0 && (ip.size() - i) % group == 0) out += thou;
      out += ip[i];
    }
  } else {
    out += ip;
  }
  if (decimals > 0) {
    out += dec;
    out += fp;
  }
  out += p;
  return out;
}

// Returns the total written. "Size: 1234.5" with 0 decimals, grouped by 3, copies "Size: " and
// appends 1,235 where the separator is a comma.
int Localise(LPCWSTR number, LPWSTR out, int size, int decimals, bool grouped, bool decimalSep) {
  if (!out || size <= 0) return 0;
  // Clears the output before the number is read, so out must not be the same buffer as number.
  out[0] = 0;
  if (!number) return 0;
  const tKVINTERNATIONALS& loc = KvLocale();
  LPCWSTR p = number;
  while (!StartsNumber(p)) ++p;
  // Put keeps a place for the terminator, so size - run is at least 1 for the second call.
  int run = Put(out, size, std::u16string_view(number, p - number));
  std::u16string_view dec = decimalSep ? std::u16string_view(loc.decimalSeparator) : std::u16string_view();
  std::u16string body = LayOut(p, decimals, grouped ? static_cast<int>(loc.grouping) : 0, dec, loc.thousandSeparator,
                               loc.leadingZero != 0);
  return run + Put(out + run, size - run, body);
}

// Counts the digits right behind the last '.' of the text: "12.345" gives 3.
int CountDecimals(LPCWSTR text) {
  LPCWSTR dot = nullptr;
  for (LPCWSTR p = text; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot) return 0;
  int n = 0;
  for (LPCWSTR p = dot + 1; *p >= u'0' && *p <= u'9'; ++p) ++n;
  return n;
}

// Fills tmp from its right end. A 64-bit value needs at most 20 digits and a sign, so 32 places
// suffice; the do loop runs once for 0 and gives "0".
int Digits(ULONGLONG v, bool negative, LPWSTR out, BOOL group) {
  WCHAR tmp[32];
  int i = 31;
  tmp[i] = 0;
  do {
    tmp[--i] = static_cast<WCHAR>(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) tmp[--i] = u'-';
  if (group) return KvFormatNumber(tmp + i, out, kRoom);
  return Put(out, kRoom, tmp + i);
}

// Reads the token the decimal parsers convert: the locale's separators are
// dropped (thousands) or turned into '.' (decimal) when localised.
std::string Scan(LPCWSTR text, bool localised, LPCWSTR* end) {
  std::string tok;
  // Null reads as empty text; *end then points at this literal, not into the caller's memory.
  LPCWSTR p = text ? text : u"";
  while (KvIsSpace(*p)) ++p;
  const tKVINTERNATIONALS& loc = KvLocale();
  std::u16string_view thou = localised ? std::u16string_view(loc.thousandSeparator) : std::u16string_view(u",");
  std::u16string_view dec = localised ? std::u16string_view(loc.decimalSeparator) : std::u16string_view(u".");
  std::u16string_view neg = localised ? std::u16string_view(loc.negativeSign) : std::u16string_view(u"-");
  auto at = [&](std::u16string_view s) {
    // An empty separator must not match: the loop below would take it without moving p forward.
    return !s.empty() && std::u16string_view(p).substr(0, s.size()) == s;
  };
  if (at(neg)) {
    tok += '-';
    p += neg.size();
  } else if (*p == u'-') {
    tok += '-';
    ++p;
  }
  // Holds the token to 63 characters; a longer number stops there, with *end at the next unread
  // character. Dropped thousands separators do not count towards it.
  while (tok.size() < 63) {
    if (*p >= u'0' && *p <= u'9') {
      tok += static_cast<char>(*p++);
    } else if (at(dec)) {
      tok += '.';
      p += dec.size();
    } else if (at(thou)) {
      p += thou.size();
    } else {
      break;
    }
  }
  if (end) *end = p;
  return tok;
}

// Stops at the first character that is not a digit, so "12.7" gives 12 and a token beginning with
// '-' gives 0.
ULONGLONG LeadingDigits(const std::string& tok) {
  ULONGLONG v = 0;
  for (char c : tok) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<ULONGLONG>(c - '0');
  }
  return v;
}

bool Unreadable(LPCWSTR end) { return end && *end && !KvIsSpace(*end); }

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The 0x prefix is optional. Reading stops at the first character HexValue rejects, the terminator
// included; beyond 16 digits the higher ones are shifted out.
ULONGLONG Hex(LPCWSTR text, LPCWSTR* end) {
  LPCWSTR p = text ? text : u"";
  while (KvIsSpace(*p)) ++p;
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) p += 2;
  ULONGLONG v = 0;
  for (int d; (d = HexValue(*p)) >= 0; ++p) v = v * 16 + static_cast<ULONGLONG>(d);
  if (end) *end = p;
  return v;
}

template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The Ex forms: unreadable text (0, stopped at a character that is neither
// the end nor white space) gives the default; then the range applies.
template <class T, class Parse>
T ParseEx(LPCWSTR text, T def, T minimum, T maximum, LPCWSTR* end, Parse parse) {
  // A local end is needed because the test below looks at the stop position even when the caller
  // passes null.
  LPCWSTR e = nullptr;
  T v = parse(text, &e);
  if (end) *end = e;
  // "abc" gives def, "12abc" keeps 12 and empty text keeps 0. A default outside the range is moved
  // to a bound like other values.
  if (v == 0 && Unreadable(e)) v = def;
  return Clamp(v, minimum, maximum);
}

}  // namespace

// Codes 9 to 13 run from tab to carriage return; a no-break space is not white space here.
bool KvIsSpace(WCHAR c) { return c == u' ' || (c >= 9 && c <= 13); }

extern "C" int KvFormatNumber(LPCWSTR number, LPWSTR out, int size) {
  return Localise(number, out, size, 0, true, false);
}

extern "C" int KvFormatDecimalNumber(LPCWSTR number, LPWSTR out, int size) {
  return Localise(number, out, size, number ? CountDecimals(number) : 0, false, true);
}

// A negative count means as many decimals as the text has; a larger one pads, so "1.5" with 3
// shows 500 after the separator.
extern "C" int KvFormatGroupDecimalNumber(LPCWSTR number, LPWSTR out, int size, int decimals) {
  if (decimals < 0) decimals = number ? CountDecimals(number) : 0;
  return Localise(number, out, size, decimals, true, true);
}

extern "C" int KvLongToText(LONG value, LPWSTR out, BOOL group) {
  if (!out) return 0;
  // Widened before negation, since the lowest LONG has no positive counterpart in 32 bits.
  ULONGLONG mag = value < 0 ? static_cast<ULONGLONG>(-static_cast<LONGLONG>(value)) : static_cast<ULONGLONG>(value);
  return Digits(mag, value < 0, out, group);
}

extern "C" int KvDWordToText(DWORD value, LPWSTR out, BOOL group) { return out ? Digits(value, false, out, group) : 0; }

extern "C" int KvDWordLongToText(DWORD low, DWORD high, LPWSTR out, BOOL group) {
  return out ? Digits((static_cast<ULONGLONG>(high) << 32) | low, false, out, group) : 0;
}

extern "C" int KvLongLongToText(DWORD low, LONG high, LPWSTR out, BOOL group) {
  if (!out) return 0;
  LONGLONG v = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
  // Unsigned subtraction also works for the lowest value, whose magnitude 2^63 does not fit a
  // LONGLONG.
  ULONGLONG mag = v < 0 ? 0 - static_cast<ULONGLONG>(v) : static_cast<ULONGLONG>(v);
  return Digits(mag, v < 0, out, group);
}

// Rounds by adding half a unit of the last decimal and cutting off the rest: 3.14159 with 2
// decimals becomes 3.14659, so i = 3 and f = 14.
extern "C" int KvDoubleToText(LPWSTR out, double value, int decimals, BOOL group) {
  if (!out) return 0;
  static const float kHalf[10] = {0.5f, 0.05f, 0.005f, 0.0005f, 0.00005f, 0.000005f, 5e-7f, 5e-8f, 5e-9f, 5e-10f};
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (!std::isfinite(value)) value = 0;
  double v = std::fabs(value) + static_cast<double>(kHalf[decimals]);
  // Keeps the value below 2^64, about 1.845e19, so that the conversion to ULONGLONG is defined.
  if (v >= 1.8e19) v = 1.8e19;
  ULONGLONG i = static_cast<ULONGLONG>(v);
  ULONGLONG scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  ULONGLONG f = static_cast<ULONGLONG>((v - static_cast<double>(i)) * static_cast<double>(scale));
  // The product can round up to scale itself, which would need one digit more than decimals
  // allows.
  if (f >= scale) f = scale - 1;
  WCHAR tmp[kRoom];
  int n = 0;
  // No sign when the digits shown are zeros: -0.001 with 2 decimals gives 0.00.
  if (value < 0 && (i != 0 || f != 0)) tmp[n++] = u'-';
  n += KvDWordLongToText(static_cast<DWORD>(i), static_cast<DWORD>(i >> 32), tmp + n, FALSE);
  if (decimals > 0) {
    // Adding scale puts a 1 in front, which keeps leading zeros of the fraction and is then
    // overwritten by the point: f = 5 with scale 100 writes "105", which becomes ".05".
    KvDWordLongToText(static_cast<DWORD>(scale + f), static_cast<DWORD>((scale + f) >> 32), tmp + n, FALSE);
    tmp[n] = u'.';
    n += decimals + 1;
  }
  // The grouped form also gets the locale's decimal separator; ungrouped text keeps '.'.
  if (group) return KvFormatGroupDecimalNumber(tmp, out, kRoom, decimals);
  return Put(out, kRoom, tmp);
}

// Takes the lowest byte first: 0x64636261 gives "abcd". Bytes outside 32..126 show as '.', so a
// return of 0 means that out was null.
extern "C" WCHAR KvFourCCToString(DWORD code, LPWSTR out) {
  if (!out) return 0;
  for (int i = 0; i < 4; ++i) {
    BYTE b = static_cast<BYTE>(code >> (8 * i));
    out[i] = (b >= 32 && b <= 126) ? b : u'.';
  }
  out[4] = 0;
  return out[3];
}

// A fraction is dropped from the value, but *end lies behind it, because Scan reads the decimal
// part too.
extern "C" DWORD KvTextToDWordToken(LPCWSTR text, LPCWSTR* end) {
  return static_cast<DWORD>(LeadingDigits(Scan(text, true, end)));
}

extern "C" DWORD KvTextToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end) {
  return ParseEx<DWORD>(text, def, minimum, maximum, end, KvTextToDWordToken);
}

extern "C" ULONGLONG KvTextToDWordLongToken(LPCWSTR text, LPCWSTR* end) { return LeadingDigits(Scan(text, true, end)); }

extern "C" ULONGLONG KvTextToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                              LPCWSTR* end) {
  return ParseEx<ULONGLONG>(text, def, minimum, maximum, end, KvTextToDWordLongToken);
}

extern "C" LONG KvTextToLongToken(LPCWSTR text, LPCWSTR* end) {
  return static_cast<LONG>(std::strtoll(Scan(text, true, end).c_str(), nullptr, 10));
}

extern "C" LONG KvTextToLongTokenEx(LPCWSTR text, LONG def, LONG minimum, LONG maximum, LPCWSTR* end) {
  return ParseEx<LONG>(text, def, minimum, maximum, end, KvTextToLongToken);
}

extern "C" LONGLONG KvTextToLongLongToken(LPCWSTR text, LPCWSTR* end) {
  return std::strtoll(Scan(text, true, end).c_str(), nullptr, 10);
}

extern "C" LONGLONG KvTextToLongLongTokenEx(LPCWSTR text, LONGLONG def, LONGLONG minimum, LONGLONG maximum,
                                            LPCWSTR* end) {
  return ParseEx<LONGLONG>(text, def, minimum, maximum, end, KvTextToLongLongToken);
}

extern "C" DWORD KvHexToDWordToken(LPCWSTR text, LPCWSTR* end) { return static_cast<DWORD>(Hex(text, end)); }

extern "C" DWORD KvHexToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end) {
  return ParseEx<DWORD>(text, def, minimum, maximum, end, KvHexToDWordToken);
}

extern "C" ULONGLONG KvHexToDWordLongToken(LPCWSTR text, LPCWSTR* end) { return Hex(text, end); }

extern "C" ULONGLONG KvHexToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                             LPCWSTR* end) {
  return ParseEx<ULONGLONG>(text, def, minimum, maximum, end, KvHexToDWordLongToken);
}

// When not localised, ',' is dropped and '.' is the point. Exponents are not read: "1e5" stops at
// the e and gives 1.
extern "C" double KvTextToDoubleToken(LPCWSTR text, LPCWSTR* end, BOOL localised) {
  return std::strtod(Scan(text, localised != 0, end).c_str(), nullptr);
}

extern "C" double KvTextToDoubleTokenEx(LPCWSTR text, double def, double minimum, double maximum, LPCWSTR* end,
                                        BOOL localised) {
  LPCWSTR e;
  double v = KvTextToDoubleToken(text, &e, localised);
  if (end) *end = e;
  if (v == 0 && Unreadable(e)) v = def;
  // A NaN, which def can bring in, would fail both comparisons and pass through; it becomes
  // minimum instead.
  if (std::isnan(v) || v < minimum) return minimum;
  if (v > maximum) return maximum;
  return v;
}

// Finds a fraction near value with both terms within limit. On FALSE the outputs hold 0/1 and an
// error equal to value.
extern "C" BOOL KvRatApprox(double value, LONG limit, BOOL useRateTable, LONG* numerator, LONG* denominator,
                            double* error) {
  static const LONG kRates[11] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  LONG p = 0, q = 1;
  auto done = [&](BOOL ok) {
    if (numerator) *numerator = p;
    if (denominator) *denominator = q;
    if (error) *error = ok ? value - static_cast<double>(p) / q : value;
    return ok;
  };
  // Needs an exact match and takes the first pair in table order, unreduced: 0.5 gives 8000/16000.
  if (useRateTable)
    for (LONG a : kRates)
      for (LONG b : kRates)
        if (value == static_cast<double>(a) / static_cast<double>(b)) {
          p = a;
          q = b;
          if (error) *error = 0;
          if (numerator) *numerator = p;
          if (denominator) *denominator = q;
          return TRUE;
        }
  if (limit <= 0 || !std::isfinite(value)) return done(FALSE);
  bool negative = value < 0;
  double x = std::fabs(value);
  if (x >= 1) {
    if (x >= 2147483648.0 || x >= static_cast<double>(limit)) {
      p = negative ? -limit : limit;
      q = 1;
      return done(TRUE);
    }
  } else {
    if (x <= 1.0 / 2147483648.0) return done(FALSE);
    double Q = std::floor(1.0 / x);
    // Below about half of 1/limit, 0 is nearer and the call fails; from there up to 1/limit the
    // answer is 1/limit. With limit 100, 0.004 (1/x = 250) fails and 0.008 (125) gives 1/100.
    if (Q >= 2.0 * limit) return done(FALSE);
    if (Q >= limit) {
      p = negative ? -1 : 1;
      q = limit;
      return done(TRUE);
    }
  }
  // Continued fraction with the last term bounded by the limit; the
  // semiconvergent is taken when it is closer.
  LONGLONG h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  // h1/k1 is the latest convergent and h0/k0 the one before. For 3.14159 they run 3/1, 22/7, then
  // 333/106 with a = 15.
  double r = x;
  for (int step = 0; step < 64; ++step) {
    double af = std::floor(r);
    LONGLONG a = static_cast<LONGLONG>(af);
    LONGLONG h2 = a * h1 + h0, k2 = a * k1 + k0;
    if (h2 > limit || k2 > limit) {
      // m is the largest term that keeps both parts within limit. With limit 100 after 22/7, m =
      // (100 - 3) / 22 = 4 gives 91/29; that is further from 3.14159, so 22/7 stays.
      LONGLONG m = limit;
      if (h1 > 0) m = std::min<LONGLONG>(m, (limit - h0) / h1);
      if (k1 > 0) m = std::min<LONGLONG>(m, (limit - k0) / k1);
      LONGLONG hs = m * h1 + h0, ks = m * k1 + k0;
      if (m > 0 && ks > 0 && std::fabs(x - static_cast<double>(hs) / ks) < std::fabs(x - static_cast<double>(h1) / k1)) {
        h1 = hs;
        k1 = ks;
      }
      break;
    }
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    double frac = r - af;
    // What remains is rounding noise or 0; its inverse would add a huge meaningless term or divide
    // by zero.
    if (frac < 1e-12) break;
    r = 1.0 / frac;
  }
  if (k1 == 0) return done(FALSE);
  p = static_cast<LONG>(negative ? -h1 : h1);
  q = static_cast<LONG>(k1);
  return done(TRUE);
}

extern "C" int KvStringReplaceChars(LPWSTR text, WCHAR from, WCHAR to) {
  if (!text) return 0;
  int n = 0;
  for (; text[n]; ++n)
    if (text[n] == from) text[n] = to;
  return n;
}

extern "C" int KvStripWhiteSpace(LPWSTR text) {
  if (!text) return 0;
  int start = 0;
  while (KvIsSpace(text[start])) ++start;
  int n = 0;
  while (text[start + n]) ++n;
  while (n > 0 && KvIsSpace(text[start + n - 1])) --n;
  // Source and target overlap once leading blanks were skipped, which memmove allows and memcpy
  // does not.
  std::memmove(text, text + start, n * sizeof(WCHAR));
  text[n] = 0;
  return n;
}

extern "C" LPWSTR KvPrepareName(LPCWSTR name, LPWSTR out, int size) {
  if (!out || size <= 0) return nullptr;
  out[0] = 0;
  if (!name) return nullptr;
  while (KvIsSpace(*name)) ++name;
  // Cut to size first and trimmed afterwards, so the cut cannot leave a blank at the end: "abc
  // def" with size 5 gives "abc".
  int n = Put(out, size, name);
  while (n > 0 && KvIsSpace(out[n - 1])) out[--n] = 0;
  return n ? out : nullptr;
}

// Doubles '&', which a menu would otherwise take as the mark of an access key: "R&D" becomes
// "R&&D". The output is held to 260 characters even when size is larger.
extern "C" int KvFixNameForMenu(LPWSTR out, LPCWSTR name, int size) {
  if (!out || size <= 0) return 0;
  size = std::min(size, 260);
  int n = 0;
  for (; name && *name && n < size - 1; ++name) {
    if (*name == u'&') {
      // Both characters must fit, since half a pair would leave a single '&' at the end.
      if (n + 2 > size - 1) break;
      out[n++] = u'&';
    }
    out[n++] = *name;
  }
  out[n] = 0;
  return n;
}

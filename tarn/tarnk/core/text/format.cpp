/*
 * Expands format texts into caller-supplied buffers, with every write passing through Out, which
 * drops what does not fit. KvVPrintF collects one conversion at a time; for numbers, ParseSpec
 * reduces the flags and PrintC prints through the C library, and a '$' in place of '%' asks for
 * the locale's form. Bracket expands "$(...)" for KvVPrintF, KvExpandTokens and KvFormatWithText.
 * KvComposeStr has its own numbered inserts and uses neither. The labelled-number functions build
 * a small format and run it through KvPrintF.
 */
#include "tarnk/core/text/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/unicode.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/locale.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/numbers.h"

namespace {

// Size of the work buffers. PrintC fills up to this many characters, terminator included, so any
// array passed to it must be at least this long.
constexpr int kWork = 260;

// The caller's buffer: writes past its end are dropped, the terminator
// always fits.
struct Out {
  LPWSTR buf;
  int size;
  int pos = 0;
  void Put(WCHAR c) {
    // One place is held back for the terminator: a size of 4 stores three characters.
    if (pos < size - 1) buf[pos++] = c;
  }
  void Put(const WCHAR* s, int n) {
    for (int i = 0; i < n; ++i) Put(s[i]);
  }
  void Put(const WCHAR* s) {
    while (*s) Put(*s++);
  }
  // Returns the characters stored, not the length the full text would have had, so the result does
  // not reveal a cut.
  int End() {
    if (size > 0) buf[pos] = 0;
    return pos;
  }
};

// Characters that end a conversion. Others are collected on the way, so the 'l' of "%ld" is passed
// over and 'd' decides.
bool IsConversion(WCHAR c) {
  switch (c) {
    case u'!': case u'&': case u'*': case u',': case u':': case u'E': case u'G': case u'X': case u'c':
    case u'd': case u'e': case u'f': case u'g': case u'i': case u'o': case u's': case u'u': case u'x': case u'z':
      return true;
    default:
      return false;
  }
}

// Flags, width and precision of a collected conversion, kept only in the
// forms the C library takes, widths held to the work buffer.
struct Spec {
  char flags[8] = {};
  int width = -1;
  int precision = -1;
};

Spec ParseSpec(const WCHAR* spec, int length) {
  Spec s;
  int i = 1, nf = 0;
  // The cast keeps only the low byte, so the test against 128 is needed: U+012D would otherwise
  // pass for '-'. The limit of six flags leaves room for the terminator.
  while (i < length && std::strchr("-+ #0", static_cast<char>(spec[i])) && spec[i] < 128 && nf < 6)
    s.flags[nf++] = static_cast<char>(spec[i++]);
  // Clamping at each digit keeps a long run from overflowing: "5000" goes 5, 50, 500, 999, and is
  // then cut to 259 below.
  for (; i < length && spec[i] >= u'0' && spec[i] <= u'9'; ++i) s.width = std::min((s.width < 0 ? 0 : s.width) * 10 + (spec[i] - u'0'), 999);
  if (i < length && spec[i] == u'.') {
    // A '.' without digits means precision 0, as in the C library.
    s.precision = 0;
    for (++i; i < length && spec[i] >= u'0' && spec[i] <= u'9'; ++i) s.precision = std::min(s.precision * 10 + (spec[i] - u'0'), 999);
  }
  if (s.width > kWork - 1) s.width = kWork - 1;
  if (s.precision > kWork - 1) s.precision = kWork - 1;
  return s;
}

// printf text of one conversion, narrow, into a wide buffer of kWork.
template <class T>
int PrintC(WCHAR* out, const Spec& s, const char* length, char conv, T value) {
  // The longest format is 18 characters: '%', six flags, three digits of width, '.' with three
  // digits, "ll", the conversion and the terminator.
  char fmt[32];
  int n = 0;
  fmt[n++] = '%';
  for (const char* f = s.flags; *f; ++f) fmt[n++] = *f;
  if (s.width >= 0) n += std::snprintf(fmt + n, sizeof fmt - n, "%d", s.width);
  if (s.precision >= 0) n += std::snprintf(fmt + n, sizeof fmt - n, ".%d", s.precision);
  n += std::snprintf(fmt + n, sizeof fmt - n, "%s%c", length, conv);
  char narrow[1100];
  int len = std::snprintf(narrow, sizeof narrow, fmt, value);
  if (len < 0) len = 0;
  // A large double printed with 'f' can exceed 300 digits, so the text is cut to what the callers'
  // work buffers hold.
  if (len > kWork - 1) len = kWork - 1;
  for (int i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(narrow[i]);
  out[len] = 0;
  return len;
}

// 's' and 'c' as wsprintfW prints them: '-' flag, width and (for 's')
// precision; at most 1,023 characters.
void PutPadded(Out& o, const Spec& s, const WCHAR* text, int length) {
  if (s.precision >= 0 && length > s.precision) length = s.precision;
  if (length > 1023) length = 1023;
  bool left = std::strchr(s.flags, '-') != nullptr;
  // The '-' flag overrides '0', so zeros are only ever put in front of the text.
  WCHAR pad = (!left && std::strchr(s.flags, '0')) ? u'0' : u' ';
  int fill = s.width > length ? std::min(s.width, 1023) - length : 0;
  if (!left)
    for (int i = 0; i < fill; ++i) o.Put(pad);
  o.Put(text, length);
  if (left)
    for (int i = 0; i < fill; ++i) o.Put(u' ');
}

void PutInat(Out& o, int field) {
  WCHAR t[kWork];
  t[0] = 0;
  KvGetInat(field, t);
  o.Put(t);
}

// "$(" at format[i]; returns the index after what it consumed.
int Bracket(Out& o, LPCWSTR f, int i) {
  int start = i + 2;
  WCHAR c = f[start];
  WCHAR work[kWork + 1];
  int n = 0;
  int j = start;
  // A digit, '-' or '.' after the bracket marks a number to be put in the locale's form; anything
  // else is a token name.
  if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'.') {
    work[n++] = f[j++];
    while (n < kWork - 1 && ((f[j] >= u'0' && f[j] <= u'9') || f[j] == u'.' || f[j] == u',')) work[n++] = f[j++];
    work[n] = 0;
    if (f[j] == u')') {
      WCHAR t[2 * kWork];
      KvFormatGroupDecimalNumber(work, t, 2 * kWork, -1);
      o.Put(t);
      return j + 1;
    }
    // An unclosed number goes out as written, and the caller resumes behind it: "$(12ab)" gives
    // "$(12" here and "ab)" as ordinary text.
    o.Put(u"$(");
    o.Put(work, n);
    return j;
  }
  while (n < kWork && f[j] && f[j] != u')') work[n++] = f[j++];
  work[n] = 0;
  if (f[j] == u')') {
    WCHAR t[2048];
    int got = KvToken_Lookup(work, n, t, 2048);
    // A negative result means the token is unknown; it is written back with its brackets, so it
    // stays visible in the output.
    if (got >= 0) {
      o.Put(t, got);
    } else {
      o.Put(u"$(");
      o.Put(work, n);
      o.Put(u')');
    }
    return j + 1;
  }
  // Reached when the text ends, or the name fills the work buffer, before a ')'.
  o.Put(u"$(");
  o.Put(work, n);
  return j;
}

void PutLocalisedInteger(Out& o, const WCHAR* printed) {
  WCHAR t[2 * kWork];
  KvFormatNumber(printed, t, 2 * kWork);
  o.Put(t);
}

}  // namespace

extern "C" BOOL KvHasFormatChars(LPCWSTR text) {
  if (!text) return FALSE;
  for (; *text; ++text)
    if (*text == u'%' || *text == u'$') return TRUE;
  return FALSE;
}

extern "C" int KvVPrintF(LPWSTR out, int size, LPCWSTR f, va_list args) {
  if (!out || size <= 0) return 0;
  Out o{out, size};
  if (!f) return o.End();
  va_list ap;
  // Arguments are drawn from a copy, which leaves the caller's list where it was.
  va_copy(ap, args);
  int i = 0;
  while (f[i]) {
    WCHAR c = f[i];
    if (c != u'$' && c != u'%') {
      o.Put(c);
      ++i;
      continue;
    }
    WCHAR next = f[i + 1];
    if (c == u'$' && next == u'$') {
      o.Put(u'$');
      i += 2;
      continue;
    }
    // Both "%%" and "$%" give a single '%'.
    if (next == u'%') {
      o.Put(u'%');
      i += 2;
      continue;
    }
    if (c == u'$' && next == u'(') {
      i = Bracket(o, f, i);
      continue;
    }
    bool local = c == u'$';
    WCHAR spec[kWork + 1];
    int n = 0;
    spec[n++] = u'%';
    int j = i + 1;
    while (f[j] && n < kWork && !IsConversion(f[j])) spec[n++] = f[j++];
    // A conversion that never ends, or is too long, is written as collected and takes no argument.
    if (!f[j] || n >= kWork) {
      o.Put(spec, n);
      i = j;
      continue;
    }
    WCHAR conv = f[j];
    spec[n++] = conv;
    spec[n] = 0;
    i = j + 1;
    bool bare = n == 2;
    // The 64-bit mark is recognised directly after the percent sign, as in "%I64d". It decides how
    // much va_arg takes, and a wrong size would upset every later argument. ParseSpec stops at the
    // 'I', so 64 is not mistaken for a width.
    bool wide64 = n >= 3 && spec[1] == u'I' && spec[2] == u'6';
    Spec s = ParseSpec(spec, n - 1);
    WCHAR t[kWork];
    switch (conv) {
      case u'd':
      case u'i':
      case u'u': {
        bool sign = conv != u'u';
        if (wide64) {
          ULONGLONG v = va_arg(ap, ULONGLONG);
          if (sign)
            PrintC(t, s, "ll", 'd', static_cast<long long>(v));
          else
            PrintC(t, s, "ll", 'u', static_cast<unsigned long long>(v));
        } else {
          DWORD v = va_arg(ap, DWORD);
          // The bare form hands the locale choice to the converter itself, so it must leave before
          // the localising step below.
          if (bare) {
            if (sign)
              KvLongToText(static_cast<LONG>(v), t, local);
            else
              KvDWordToText(v, t, local);
            o.Put(t);
            break;
          }
          if (sign)
            PrintC(t, s, "", 'd', static_cast<int>(v));
          else
            PrintC(t, s, "", 'u', static_cast<unsigned>(v));
        }
        if (local)
          PutLocalisedInteger(o, t);
        else
          o.Put(t);
        break;
      }
      case u'o':
      case u'x':
      case u'X':
        if (wide64)
          PrintC(t, s, "ll", static_cast<char>(conv), va_arg(ap, unsigned long long));
        else
          PrintC(t, s, "", static_cast<char>(conv), va_arg(ap, unsigned));
        // Octal and hexadecimal are written as printed, even after '$'.
        o.Put(t);
        break;
      case u'f':
      case u'g':
      case u'G':
      case u'e':
      case u'E': {
        double v = va_arg(ap, double);
        PrintC(t, s, "", static_cast<char>(conv), v);
        // Only 'f', and 'g' without an exponent, take the locale's form; "1e+20" from a 'g' is
        // written as printed.
        if (local && conv == u'f') {
          WCHAR l[2 * kWork];
          KvFormatGroupDecimalNumber(t, l, 2 * kWork, -1);
          o.Put(l);
        } else if (local && (conv == u'g' || conv == u'G') &&
                   std::u16string_view(t).find_first_of(u"eE") == std::u16string_view::npos) {
          WCHAR l[2 * kWork];
          KvFormatDecimalNumber(t, l, 2 * kWork);
          o.Put(l);
        } else {
          o.Put(t);
        }
        break;
      }
      case u'z': {
        LONG v = va_arg(ap, LONG);
        int digits = 0;
        // Fixed point needs a '.' and digits straight after the percent sign: "%.2z" with 12345
        // prints 12345 / 100 to two places, 123.45. "%5.2z" fails the test and prints a plain
        // integer.
        bool fixed = n >= 4 && spec[1] == u'.';
        for (int k = 2; fixed && k < n - 1; ++k) {
          if (spec[k] < u'0' || spec[k] > u'9') fixed = false;
          else digits = std::min(digits * 10 + (spec[k] - u'0'), 100);
        }
        if (fixed && digits >= 1) {
          static const double kPow[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
          double scaled = static_cast<double>(v) / (digits < 16 ? kPow[digits] : std::pow(10.0, digits));
          Spec fs;
          fs.precision = digits;
          PrintC(t, fs, "", 'f', scaled);
          WCHAR l[2 * kWork];
          if (local)
            KvFormatGroupDecimalNumber(t, l, 2 * kWork, digits);
          else
            KvFormatDecimalNumber(t, l, 2 * kWork);
          o.Put(l);
        } else {
          PrintC(t, s, "", 'd', static_cast<int>(v));
          if (local)
            PutLocalisedInteger(o, t);
          else
            o.Put(t);
        }
        break;
      }
      case u'c': {
        WCHAR ch = static_cast<WCHAR>(va_arg(ap, int));
        PutPadded(o, s, &ch, 1);
        break;
      }
      case u's': {
        LPCWSTR text = va_arg(ap, LPCWSTR);
        if (!text) text = u"(null)";
        PutPadded(o, s, text, lstrlenW(text));
        break;
      }
      case u':':
        PutInat(o, KVINAT_TIME);
        break;
      case u',':
        PutInat(o, KVINAT_LIST);
        break;
      case u'*':
        PutInat(o, KVINAT_DECIMAL);
        break;
      case u'!':
      case u'&': {
        // The index already stands behind the conversion, so this is the following character,
        // which selects the separator.
        WCHAR sel = f[i];
        int field = -1;
        if (conv == u'!')
          field = sel == u':' ? KVINAT_SMPTEWHOLE : sel == u'.' ? KVINAT_SMPTENONDROP : sel == u',' ? KVINAT_SMPTEDROP : -1;
        else
          field = sel == u':' ? KVINAT_MEASUREBEAT : sel == u'.' ? KVINAT_BEATTICK : -1;
        if (field >= 0) {
          WCHAR sep[kWork];
          sep[0] = 0;
          KvGetInat(field, sep);
          if (sep[0]) {
            o.Put(sep);
            // The selector is swallowed only when a separator was written; otherwise the next
            // round copies it as ordinary text.
            ++i;
          }
        }
        break;
      }
      // Each character IsConversion accepts has a case above, so a new conversion must be added in
      // both places.
      default:
        break;
    }
  }
  va_end(ap);
  return o.End();
}

extern "C" int KvPrintF(LPWSTR out, int size, LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = KvVPrintF(out, size, format, ap);
  va_end(ap);
  return n;
}

extern "C" int KvExpandTokens(LPWSTR out, int size, LPCWSTR text) {
  if (!out || size <= 0) return 0;
  Out o{out, size};
  if (!text) return o.End();
  int i = 0;
  while (text[i]) {
    // Only tokens are expanded here: a bracket that starts like a number is copied unchanged, and
    // '%' has no special meaning.
    if (text[i] == u'$' && text[i + 1] == u'(' &&
        !((text[i + 2] >= u'0' && text[i + 2] <= u'9') || text[i + 2] == u'-' || text[i + 2] == u'.')) {
      i = Bracket(o, text, i);
    } else {
      o.Put(text[i++]);
    }
  }
  return o.End();
}

extern "C" int KvComposeStr(LPWSTR out, int size, LPCWSTR source, ...) {
  if (!out || size <= 0) return 0;
  Out o{out, size};
  if (!source) {
    o.End();
    return 0;
  }
  // An insert number has at most two digits, so 99 slots cover them all.
  LPCWSTR args[99] = {};
  int highest = 0;
  // Variable arguments can only be read in order, so the highest insert number is found first. A
  // text that uses just "%3" still needs three arguments from the caller.
  for (int i = 0; source[i]; ++i)
    if (source[i] == u'%' && source[i + 1] >= u'1' && source[i + 1] <= u'9') {
      int k = source[i + 1] - u'0';
      if (source[i + 2] >= u'0' && source[i + 2] <= u'9') k = k * 10 + (source[i + 2] - u'0');
      highest = std::max(highest, k);
    }
  va_list ap;
  va_start(ap, source);
  for (int k = 0; k < highest; ++k) args[k] = va_arg(ap, LPCWSTR);
  va_end(ap);
  for (int i = 0; source[i];) {
    if (source[i] != u'%') {
      o.Put(source[i++]);
      continue;
    }
    WCHAR c = source[i + 1];
    if (c >= u'1' && c <= u'9') {
      int k = c - u'0';
      i += 2;
      // A second digit is always taken: "%10" is the tenth insert, not the first followed by '0'.
      if (source[i] >= u'0' && source[i] <= u'9') k = k * 10 + (source[i++] - u'0');
      // The "!s!" suffix known from FormatMessage is accepted and skipped.
      if (source[i] == u'!' && source[i + 1] == u's' && source[i + 2] == u'!') i += 3;
      if (args[k - 1]) o.Put(args[k - 1]);
    } else if (c == u'n') {
      o.Put(u"\r\n");
      i += 2;
    } else if (c) {
      // Any other character after '%' stands for itself, which is how "%%" gives '%'.
      o.Put(c);
      i += 2;
    } else {
      // A lone '%' at the end of the text is dropped.
      ++i;
    }
  }
  return o.End();
}

namespace {

LPCWSTR Labeled(bool fixed, LONG ivalue, double dvalue, int decimals, bool atFloor, LPCWSTR label) {
  HKVLANG kernel = KvKernelLang();
  if (atFloor) return KvGetString(kernel, 48303);
  LPWSTR buf = KvGetTempStringBuffer(kernel, 24);
  if (!buf) return KvGetString(kernel, 48302);
  // The format built below has room for one digit of precision.
  if (decimals > 9) decimals = 9;
  int n;
  if (decimals >= 1) {
    // Two decimals give "$.2z" for a fixed value and "$.2f" for a float, so fixed 12345 and float
    // 123.45 stand for the same amount.
    WCHAR fmt[5] = {u'$', u'.', static_cast<WCHAR>(u'0' + decimals), fixed ? u'z' : u'f', 0};
    n = fixed ? KvPrintF(buf, 24, fmt, ivalue) : KvPrintF(buf, 24, fmt, dvalue);
  } else {
    // Without decimals a float loses its fraction by truncation: 3.9 shows as 3.
    n = KvPrintF(buf, 24, u"$d", fixed ? ivalue : static_cast<LONG>(dvalue));
  }
  // KvPrintF stores at most 23 characters here, so at least one place remains for the terminator.
  // Passing the label through "%s" keeps its own '%' and '$' literal.
  if (label) KvPrintF(buf + n, 24 - n, u"%s", label);
  return buf;
}

}  // namespace

extern "C" LPCWSTR KvGetLabeledStringFixed(LONG value, int decimals, LONG floor, LPCWSTR label) {
  // A floor of 0 means there is none; otherwise a value at or below it gets the fixed text instead
  // of a number.
  return Labeled(true, value, 0, decimals, floor != 0 && value <= floor, label);
}

extern "C" LPCWSTR KvGetLabeledStringFloat(double value, int decimals, double floor, LPCWSTR label) {
  return Labeled(false, 0, value, decimals, floor != 0 && value <= floor, label);
}

extern "C" int KvFormatWithText(LPWSTR out, int size, LPCWSTR sentence, LPCWSTR text) {
  if (!out || size <= 0) return 0;
  Out o{out, size};
  if (!sentence) return o.End();
  bool used = false;
  for (int i = 0; sentence[i];) {
    WCHAR c = sentence[i];
    if (c == u'%' && sentence[i + 1] == u's') {
      // Only the first "%s" receives the text, copied literally; later ones vanish from the
      // output.
      if (!used && text) o.Put(text);
      used = true;
      i += 2;
    } else if (c == u'%' && sentence[i + 1] == u'%') {
      o.Put(u'%');
      i += 2;
    } else if (c == u'$' && sentence[i + 1] == u'(' &&
               !((sentence[i + 2] >= u'0' && sentence[i + 2] <= u'9') || sentence[i + 2] == u'-' ||
                 sentence[i + 2] == u'.')) {
      i = Bracket(o, sentence, i);
    } else {
      // Other '%' sequences, such as "%d", are copied as they stand, since there is no argument
      // list to feed them.
      o.Put(c);
      ++i;
    }
  }
  return o.End();
}

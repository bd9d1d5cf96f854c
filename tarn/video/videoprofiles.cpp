// Video media profiles read from their INI file, matched against an opened
// stream and applied to its format block.
#include "video/videoprofiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/com/guid.h"
#include "platform/files/profile.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

constexpr WCHAR kProfilesFile[] = u"Tarn Video.Profiles";
constexpr WCHAR kProfilesSection[] = u"Video Media Profiles";
constexpr DWORD kProfilesValueChars = 501;  // at most 500 characters and the end
// Larger than the six tokens of a key and the four of an attributes value, so a few surplus tokens
// still get counted and are refused by the parsers' own count test.
constexpr int kProfilesMaxTokens = 8;
// In frames per second: a profile at 29.97 accepts a stream at 29.97003, while 30 is 0.03 away and
// does not match.
constexpr double kProfilesRateTolerance = 0.005;

// Guards g_profilesPath. Profiles_Value takes it through VideoProfiles_GetPath, so code that holds
// it must not read a profile: a std::mutex does not nest.
std::mutex g_profilesLock;
std::u16string g_profilesPath;

// The tokens of a value: separated by runs of blanks, tabs, line ends and
// commas; a quoted token runs to the next quote (an unclosed one: false).
struct ProfileToken {
  std::u16string text;
  bool quoted;
};

// A quote opens a quoted token just at the token's start; inside an unquoted token it is an
// ordinary character. The text `"None", 720` gives None (quoted) and 720 (unquoted). On false, out
// and count hold what was read so far.
bool Profiles_Tokens(LPCWSTR text, ProfileToken* out, int max, int* count) {
  *count = 0;
  auto separator = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u','; };
  const WCHAR* p = text;
  while (*p) {
    while (*p && separator(*p)) ++p;
    // Separators after the last token end the scan here, before an empty token would be counted.
    if (!*p) break;
    if (*count == max) return false;  // more tokens than the value has
    ProfileToken& t = out[(*count)++];
    t.text.clear();
    t.quoted = *p == u'"';
    if (t.quoted) {
      ++p;
      while (*p && *p != u'"') t.text.push_back(*p++);
      if (*p != u'"') return false;
      ++p;
    } else {
      while (*p && !separator(*p)) t.text.push_back(*p++);
    }
  }
  return true;
}

// A whole decimal number ("29.970000", "-1", "8"); nothing else.
bool Profiles_Number(const ProfileToken& t, double* out) {
  if (t.quoted || t.text.empty() || t.text.size() > 64) return false;
  std::string narrow;
  for (WCHAR c : t.text) {
    // Keeps out forms that strtod itself would take, such as "inf", "nan", "0x10" and "1e5".
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+')) return false;
    narrow.push_back(static_cast<char>(c));
  }
  char* end = nullptr;
  const double v = std::strtod(narrow.c_str(), &end);
  // Leftover text shows that the token was no single number: "1.2.3" stops at the second point,
  // and a lone "-" converts nothing.
  if (!end || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The range is tested on the double, before the cast, so a huge number is refused and cannot
// overflow a LONG. "8.0" passes as 8; "8.5" fails.
bool Profiles_Whole(const ProfileToken& t, LONG low, LONG high, LONG* out) {
  double v = 0;
  if (!Profiles_Number(t, &v) || v != std::floor(v) || v < low || v > high) return false;
  *out = static_cast<LONG>(v);
  return true;
}

// A frame side: 0 (any) or 8 to 8192.
bool Profiles_Side(const ProfileToken& t, LONG* out) {
  return Profiles_Whole(t, 0, 8192, out) && (*out == 0 || *out >= 8);
}

// The index of a quoted name in the list, as -1 plus its place.
bool Profiles_Choice(const ProfileToken& t, const char16_t* const* names, int count, LONG* out) {
  if (!t.quoted) return false;
  for (int i = 0; i < count; ++i)
    if (lstrcmpiW(t.text.c_str(), names[i]) == 0) {
      *out = i - 1;
      return true;
    }
  return false;
}

// Joins key and number, so "Key" and 12 read the entry "Key12". The longest name in use,
// "Attributes" with the digits of a LONG, fits in 32 characters. An entry that is present but
// empty counts as missing.
HRESULT Profiles_Value(LPCWSTR key, LONG n, WCHAR* buffer) {
  WCHAR name[32];
  const std::string digits = std::to_string(n);
  int at = 0;
  for (const WCHAR* k = key; *k; ++k) name[at++] = *k;
  for (char c : digits) name[at++] = static_cast<WCHAR>(c);
  name[at] = 0;
  buffer[0] = 0;
  GetPrivateProfileStringW(kProfilesSection, name, u"", buffer, kProfilesValueChars, VideoProfiles_GetPath());
  return buffer[0] ? S_OK : KVERR_FILEREAD;
}

// A field the profile leaves unset matches any stream; every field it does set must agree.
bool Profiles_Matches(const tKVVIDEOPROFILE& p, const tKVVIDEOPROFILE& key) {
  static const GUID kNone{};
  if (std::memcmp(&p.clsid, &kNone, sizeof kNone) != 0 && std::memcmp(&p.clsid, &key.clsid, sizeof kNone) != 0)
    return false;
  if (p.name[0] && lstrcmpW(p.name, key.name) != 0) return false;
  // The two sides count as a pair: 720 by 0 is not "any height", it needs a stream whose height is
  // 0.
  if ((p.width || p.height) && (p.width != key.width || p.height != key.height)) return false;
  if (p.frameRate != 0 && std::fabs(p.frameRate - key.frameRate) > kProfilesRateTolerance) return false;
  return p.bitsPerPixel == 0 || p.bitsPerPixel == key.bitsPerPixel;
}

}  // namespace

// Builds the path on first use and keeps it. The pointer belongs to g_profilesPath, so it holds
// until VideoProfiles_SetPath changes that string.
LPCWSTR VideoProfiles_GetPath() {
  std::lock_guard<std::mutex> hold(g_profilesLock);
  if (g_profilesPath.empty()) {
    WCHAR module[260] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, 260);
    std::u16string folder(module, n);
    const size_t slash = folder.find_last_of(u"\\/");
    // Keeps the slash: "C:\Tarn\tarn.exe" gives "C:\Tarn\". Without a slash the bare file name is
    // used.
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
    g_profilesPath = folder + kProfilesFile;
  }
  return g_profilesPath.c_str();
}

void VideoProfiles_SetPath(LPCWSTR path) {
  std::lock_guard<std::mutex> hold(g_profilesLock);
  g_profilesPath = path ? path : u"";
}

// Takes six tokens: clsid, quoted name, width, height, rate, bits per pixel, as in `0 "None" 720
// 480 29.97 0`. The record must be initialised on entry, as its attribute fields are read back; it
// is written only on success.
HRESULT VideoProfiles_ParseKey(LPCWSTR text, tKVVIDEOPROFILE* out) {
  if (!text || !out) return E_INVALIDARG;
  ProfileToken t[kProfilesMaxTokens];
  int count = 0;
  if (!Profiles_Tokens(text, t, kProfilesMaxTokens, &count) || count != 6) return E_FAIL;
  tKVVIDEOPROFILE p{};
  if (!(t[0].text == u"0" && !t[0].quoted) && FAILED(CLSIDFromString(t[0].text.c_str(), &p.clsid))) return E_FAIL;
  // At most 259 characters, which leaves room for the terminator in name[260].
  if (!t[1].quoted || t[1].text.size() >= 260) return E_FAIL;
  if (lstrcmpiW(t[1].text.c_str(), u"None") != 0)
    std::memcpy(p.name, t[1].text.c_str(), (t[1].text.size() + 1) * sizeof(WCHAR));
  if (!Profiles_Side(t[2], &p.width) || !Profiles_Side(t[3], &p.height)) return E_FAIL;
  if (!Profiles_Number(t[4], &p.frameRate) || (p.frameRate != 0 && (p.frameRate < 0.05 || p.frameRate > 100)))
    return E_FAIL;
  if (!Profiles_Whole(t[5], 0, 32, &p.bitsPerPixel)) return E_FAIL;
  // Carries the attribute fields over, so that the whole-record copy below does not wipe them.
  p.fieldOrder = out->fieldOrder;
  p.pixelAspect = out->pixelAspect;
  p.alphaType = out->alphaType;
  p.fourth = out->fourth;
  *out = p;
  return S_OK;
}

// Takes field order, pixel aspect, alpha type and the fourth value. `"Lower First" 0.9 "None" 0`
// gives order 2 and alpha 0, as both lists start at -1 for "Undefined". The key fields stay
// untouched, and nothing is written on failure.
HRESULT VideoProfiles_ParseAttributes(LPCWSTR text, tKVVIDEOPROFILE* out) {
  static const char16_t* const kOrders[] = {u"Undefined", u"Progressive", u"Upper First",
                                            u"Lower First", u"One Field",   u"One Field Doubled"};
  static const char16_t* const kAlphas[] = {u"Undefined", u"None", u"Straight", u"Premultiplied",
                                            u"Premultiplied Dirty"};
  if (!text || !out) return E_INVALIDARG;
  ProfileToken t[kProfilesMaxTokens];
  int count = 0;
  if (!Profiles_Tokens(text, t, kProfilesMaxTokens, &count) || count != 4) return E_FAIL;
  LONG order = 0, alpha = 0;
  double aspect = 0, fourth = 0;
  if (!Profiles_Choice(t[0], kOrders, 6, &order) || !Profiles_Number(t[1], &aspect) || aspect < 0.5 || aspect > 3 ||
      !Profiles_Choice(t[2], kAlphas, 5, &alpha) || !Profiles_Number(t[3], &fourth) || fourth < 0 || fourth > 2)
    return E_FAIL;
  out->fieldOrder = order;
  out->pixelAspect = aspect;
  out->alphaType = alpha;
  out->fourth = fourth;
  return S_OK;
}

// Counts up to the first gap: with Key1, Key2 and Key4 the result is 2 and Key4 is not reached.
// Keys count by presence, even if they do not parse.
LONG VideoProfiles_Count() {
  WCHAR value[kProfilesValueChars];
  LONG n = 0;
  while (SUCCEEDED(Profiles_Value(u"Key", n + 1, value))) ++n;
  return n;
}

HRESULT VideoProfiles_Read(LONG n, tKVVIDEOPROFILE* out) {
  if (!out || n < 1) return E_INVALIDARG;
  WCHAR key[kProfilesValueChars], attributes[kProfilesValueChars];
  KV_RETURN_IF_FAILED(Profiles_Value(u"Key", n, key));
  KV_RETURN_IF_FAILED(Profiles_Value(u"Attributes", n, attributes));
  tKVVIDEOPROFILE p{};
  KV_RETURN_IF_FAILED(VideoProfiles_ParseKey(key, &p));
  KV_RETURN_IF_FAILED(VideoProfiles_ParseAttributes(attributes, &p));
  *out = p;
  return S_OK;
}

// Searches downwards, so a later profile overrides an earlier one. S_FALSE is a success code:
// compare the result with S_OK, not with SUCCEEDED.
HRESULT VideoProfiles_Find(const tKVVIDEOPROFILE* key, LONG* n) {
  if (!key || !n) return E_INVALIDARG;
  *n = 0;
  WCHAR value[kProfilesValueChars];
  for (LONG i = VideoProfiles_Count(); i >= 1; --i) {
    tKVVIDEOPROFILE p{};
    // A key that does not parse is skipped and the search goes on. Attributes are not looked at
    // here.
    if (FAILED(Profiles_Value(u"Key", i, value)) || FAILED(VideoProfiles_ParseKey(value, &p))) continue;
    if (Profiles_Matches(p, *key)) {
      *n = i;
      return S_OK;
    }
  }
  return S_FALSE;
}

void VideoProfiles_Apply(BYTE* block, const GUID* clsid, LPCWSTR name, LONG width, LONG height, double frameRate,
                         LONG bitsPerPixel) {
  if (!block) return;
  tKVVIDEOPROFILE key{};
  if (clsid) key.clsid = *clsid;
  if (name) lstrcpynW(key.name, name, 260);
  key.width = width;
  key.height = height;
  key.frameRate = frameRate;
  key.bitsPerPixel = bitsPerPixel;
  LONG n = 0;
  tKVVIDEOPROFILE p{};
  // A profile that cannot be read whole is never applied.
  if (VideoProfiles_Find(&key, &n) != S_OK || FAILED(VideoProfiles_Read(n, &p))) return;
  int32_t order = 0, alpha = 0;
  double aspect = 0;
  // Copied bytewise, since a BYTE pointer promises no alignment for the integers and doubles
  // inside the block.
  std::memcpy(&order, block + 12, 4);
  std::memcpy(&aspect, block + 24, 8);
  std::memcpy(&alpha, block + 40, 4);
  if (order == -1) order = p.fieldOrder;
  // An aspect of exactly 1.0 counts as undefined too, so a profile also replaces square pixels
  // stated by the stream.
  if (p.pixelAspect != 0 && (aspect == 0 || aspect == 1.0)) aspect = p.pixelAspect;
  if (aspect == 0) aspect = 1.0;
  // The 16 bytes at 48 are cleared only when the alpha type comes from the profile; a stream with
  // its own type keeps them.
  if (alpha == -1) {
    alpha = p.alphaType;
    std::memset(block + 48, 0, 16);
  }
  std::memcpy(block + 12, &order, 4);
  std::memcpy(block + 24, &aspect, 8);
  std::memcpy(block + 40, &alpha, 4);
  // Unlike the other three, this value is written whatever the block held before.
  std::memcpy(block + 32, &p.fourth, 8);
}

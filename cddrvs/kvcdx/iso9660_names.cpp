// ISO 9660 and Joliet names and dates. Names that break the naming mode's
// rules are not refused: each is checked, fixed by a rule for its reason and
// checked again, and the fixed names stay in the tree.
#include <cstdio>
#include <cstring>
#include <string>

#include "cddrvs/kvcdx/iso9660.h"
#include "platform/cd/cdzone.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"

namespace {

// Reasons a name fails its check.
enum IsoNameReason {
  kIsoNameOk = -1,
  kIsoNameEmpty = 0,
  kIsoNameBadChar = 1,
  kIsoNameBase = 2,
  kIsoNameExt = 3,
  // Raised in long mode alone, where a folder name may not contain a dot.
  kIsoNameFolderExt = 4,
  // Belongs to the long name; the short name reports its length through kIsoNameBase and
  // kIsoNameExt instead.
  kIsoNameTooLong = 5,
  kIsoNameDuplicate = 6,
};

// Both limits count base and extension together, without the dot.
constexpr int kIsoNmLongLimit = 30;     // mode 1
constexpr int kIsoNmJolietLimit = 64;   // mode 2
// Fixes can undo each other, so the rounds are bounded. In long mode a duplicate base of 30
// characters gets "~12", is cut back to 30 as too long, and is a duplicate again. After the last
// round Iso_FixEntryNames falls back to the index.
constexpr int kIsoNmFixRounds = 8;

struct IsoNmParts {
  std::u16string base;
  std::u16string ext;  // without the dot
  // Tells "NAME." from "NAME", which both have an empty extension.
  bool hasDot = false;
};

IsoNmParts IsoNmSplit(LPCWSTR name) {
  IsoNmParts parts;
  // The result must point into the name, at the dot or at the terminator, since the base length is
  // taken from the distance and the character there is read.
  LPCWSTR dot = KvGetFileNameExtensionPtrW(name);
  parts.base.assign(name, dot - name);
  parts.hasDot = *dot == u'.';
  if (parts.hasDot) parts.ext.assign(dot + 1);
  return parts;
}

// Lowercase letters fail on purpose of the check: the bad-character fixes then turn them into
// capitals.
bool IsoNmDChar(WCHAR c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'~' || c == u'_' || c == u'\'';
}

bool IsoNmAlnum(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

std::u16string IsoNmJoin(const std::u16string& base, const std::u16string& ext) {
  // An empty extension drops the dot as well, so splitting and joining "NAME." gives "NAME".
  return ext.empty() ? base : base + u"." + ext;
}

std::u16string IsoNmIndex(const tagDIR_ENTRY* entry) {
  WCHAR text[16];
  // 16 characters hold the longest 32-bit number, which has 10 digits. A negative index is written
  // as 0.
  KvPrintF(text, 16, u"%u", static_cast<unsigned>(entry->nIndex < 0 ? 0 : entry->nIndex));
  return text;
}

bool IsoNmDuplicate(const tagDIR_ENTRY* entry) {
  const tagDIR_ENTRY* parent = entry->pParent;
  if (!parent) return false;
  for (LONG i = 0; i < DtChildCount(parent); ++i) {
    const tagDIR_ENTRY* other = DtChild(parent, i);
    // Long names are compared in every mode. Siblings that are still waiting for their own fix
    // count too, and the scan makes naming a folder quadratic in its number of children.
    if (other != entry && lstrcmpW(other->szLongName, entry->szLongName) == 0) return true;
  }
  return false;
}

int IsoNmCheck(tagDIR_ENTRY* entry, DWORD mode) {
  // Joliet mode needs two names: the long one is tested here for its length, then the short one
  // goes through the same rules as in short mode below.
  if (mode == ISO_NAMES_JOLIET) {
    if (!entry->szLongName[0]) return kIsoNameEmpty;
    IsoNmParts lp = IsoNmSplit(entry->szLongName);
    if (lp.base.size() + lp.ext.size() > kIsoNmJolietLimit) return kIsoNameTooLong;
  }
  LPCWSTR checked = mode == ISO_NAMES_LONG ? entry->szLongName : entry->szShortName;
  IsoNmParts p = IsoNmSplit(checked);
  // True for an empty name and for a lone dot. A name with just an extension passes here and is
  // caught as kIsoNameBase in the short rules.
  if (p.base.empty() && p.ext.empty()) return kIsoNameEmpty;
  if (mode == ISO_NAMES_LONG) {
    if (DtIsFolder(entry) && p.hasDot) return kIsoNameFolderExt;
    if (p.base.size() + p.ext.size() > kIsoNmLongLimit) return kIsoNameTooLong;
  } else {
    if (p.base.empty() || p.base.size() > 8) return kIsoNameBase;
    if (p.ext.size() > 3) return kIsoNameExt;
  }
  for (WCHAR c : p.base)
    if (!IsoNmDChar(c)) return kIsoNameBadChar;
  // Tested last, so the duplicate flag is set on a name that has passed the other rules.
  // IsoNmFixDuplicate clears it again.
  if (IsoNmDuplicate(entry)) {
    entry->dwState |= DTSTATE_DUPLICATE;
    return kIsoNameDuplicate;
  }
  return kIsoNameOk;
}

void IsoNmSet(LPWSTR field, const std::u16string& text) { lstrcpynW(field, text.c_str(), DT_PATH_CHARS); }

HRESULT IsoNmFixDuplicate(tagDIR_ENTRY* entry) {
  IsoNmParts p = IsoNmSplit(entry->szLongName);
  std::u16string suffix = u"~" + IsoNmIndex(entry);
  // "REPORT.TXT" with index 12 becomes "REPORT~12.TXT". A base of 60 with a 3-character extension
  // would reach 66, so the base loses the suffix's length and the name ends at 63.
  if (p.base.size() + suffix.size() + p.ext.size() > kIsoNmJolietLimit) {
    // The one fix that can fail: either the suffix and extension leave no room for a base, or the
    // base is shorter than what must be cut from it. The error ends the whole layout.
    if (suffix.size() + p.ext.size() >= kIsoNmJolietLimit || p.base.size() < suffix.size()) return KVERR_FILEEXISTS;
    p.base.resize(p.base.size() - suffix.size());
  }
  IsoNmSet(entry->szLongName, IsoNmJoin(p.base + suffix, p.ext));
  entry->dwState &= ~DTSTATE_DUPLICATE;
  return S_OK;
}

void IsoNmFixTooLong(tagDIR_ENTRY* entry, size_t limit) {
  IsoNmParts p = IsoNmSplit(entry->szLongName);
  // The name must be over the limit, or this unsigned difference wraps. With limit 30, a base of
  // 32 and an extension of 3 the excess is 5 and the base keeps 27 characters.
  size_t excess = p.base.size() + p.ext.size() - limit;
  if (excess > p.base.size()) p.base = IsoNmIndex(entry);
  else p.base.resize(p.base.size() - excess);
  IsoNmSet(entry->szLongName, IsoNmJoin(p.base, p.ext));
}

void IsoNmFixLongBadChars(tagDIR_ENTRY* entry) {
  IsoNmParts p = IsoNmSplit(entry->szLongName);
  std::u16string out;
  for (WCHAR c : p.base) {
    // The base may use the full 30 characters; the extension is then left out, because it needs
    // room for the dot and at least one character.
    if (out.size() >= static_cast<size_t>(kIsoNmLongLimit)) break;
    // Characters outside the set are dropped, not replaced: "my file-1.txt" becomes "MYFILE1.TXT".
    // A "~" or an apostrophe, which the check accepts, is lost as well once this fix runs.
    if (IsoNmAlnum(c) || c == u'_') out.push_back(Plat_ToUpperW(c));
  }
  if (!p.ext.empty() && out.size() + 1 < static_cast<size_t>(kIsoNmLongLimit) && !DtIsFolder(entry)) {
    out.push_back(u'.');
    for (WCHAR c : p.ext) {
      if (out.size() >= static_cast<size_t>(kIsoNmLongLimit)) break;
      if (IsoNmAlnum(c)) out.push_back(Plat_ToUpperW(c));
    }
  }
  IsoNmSet(entry->szLongName, out);
}

void IsoNmFixShortBadChars(tagDIR_ENTRY* entry) {
  IsoNmParts p = IsoNmSplit(entry->szShortName);
  std::u16string out;
  for (WCHAR c : p.base)
    if (IsoNmAlnum(c) || c == u'~' || c == u'_' || c == u'\'') out.push_back(Plat_ToUpperW(c));
  if (!p.ext.empty()) {
    out.push_back(u'.');
    for (WCHAR c : p.ext)
      if (IsoNmAlnum(c)) out.push_back(Plat_ToUpperW(c));
  }
  IsoNmSet(entry->szShortName, out);
}

HRESULT IsoNmFix(tagDIR_ENTRY* entry, DWORD mode, int reason) {
  if (reason == kIsoNameDuplicate) return IsoNmFixDuplicate(entry);
  // In Joliet mode kIsoNameTooLong can come from the long name alone, so it is repaired there. Bad
  // characters, base and extension reasons come from the short name in that mode and are handled
  // further down.
  bool longFix = mode == ISO_NAMES_LONG || (mode == ISO_NAMES_JOLIET && (reason == kIsoNameEmpty || reason == kIsoNameTooLong));
  if (longFix) {
    if (reason == kIsoNameEmpty) IsoNmSet(entry->szLongName, IsoNmIndex(entry));
    else if (reason == kIsoNameFolderExt) IsoNmSet(entry->szLongName, IsoNmSplit(entry->szLongName).base);
    else if (reason == kIsoNameTooLong) IsoNmFixTooLong(entry, mode == ISO_NAMES_LONG ? kIsoNmLongLimit : kIsoNmJolietLimit);
    else if (reason == kIsoNameBadChar) IsoNmFixLongBadChars(entry);
    return S_OK;
  }
  IsoNmParts p = IsoNmSplit(entry->szShortName);
  if (reason == kIsoNameEmpty) IsoNmSet(entry->szShortName, IsoNmIndex(entry));
  else if (reason == kIsoNameBase) IsoNmSet(entry->szShortName, IsoNmJoin(p.base.substr(0, 8), p.ext));
  else if (reason == kIsoNameExt) IsoNmSet(entry->szShortName, IsoNmJoin(p.base, p.ext.substr(0, 3)));
  else if (reason == kIsoNameBadChar) IsoNmFixShortBadChars(entry);
  return S_OK;
}

std::string IsoNmAnsiUpper(const std::u16string& text, size_t limit) {
  std::string bytes = Plat_ToAnsi(text);
  // The limit applies to bytes after conversion, since one character may take more than one byte
  // in the ANSI code page.
  if (bytes.size() > limit) bytes.resize(limit);
  for (char& c : bytes)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return bytes;
}

int IsoNmPartCmp(const BYTE* a, int lengthA, const BYTE* b, int lengthB, int limit) {
  if (lengthA > limit) lengthA = limit;
  if (lengthB > limit) lengthB = limit;
  int n = lengthA < lengthB ? lengthA : lengthB;
  for (int i = 0; i < n; ++i) {
    int d = static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    if (d) return d;
  }
  // When the shared part is equal the shorter one sorts first, so "README" comes before "README1".
  return lengthA - lengthB;
}

int IsoNmWidePartCmp(const WCHAR* a, int lengthA, const WCHAR* b, int lengthB) {
  int limit = 64;
  if (lengthA > limit) lengthA = limit;
  if (lengthB > limit) lengthB = limit;
  int n = lengthA < lengthB ? lengthA : lengthB;
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  return lengthA - lengthB;
}

}  // namespace

HRESULT Iso_FixEntryNames(tagDIR_ENTRY* entry, DWORD mode) {
  // The check reports one reason at a time, so a name with several problems takes several rounds.
  for (int round = 0; round < kIsoNmFixRounds; ++round) {
    int reason = IsoNmCheck(entry, mode);
    if (reason == kIsoNameOk) return S_OK;
    HRESULT hr = IsoNmFix(entry, mode, reason);
    if (FAILED(hr)) return hr;
  }
  // Some names no fix makes pass (an extension alone, say): the entry's
  // index is a name that always does.
  std::u16string index = IsoNmIndex(entry);
  // Outside long mode the last round may have repaired the name, so it is checked once more before
  // the index replaces it.
  if (mode == ISO_NAMES_LONG || IsoNmCheck(entry, mode) != kIsoNameOk) {
    if (mode != ISO_NAMES_SHORT) IsoNmSet(entry->szLongName, index);
    if (mode != ISO_NAMES_LONG) IsoNmSet(entry->szShortName, index);
  }
  return S_OK;
}

void Iso_MakeJolietId(const tagDIR_ENTRY* entry, WORD version, IsoEntry* out) {
  IsoNmParts p = IsoNmSplit(entry->szLongName);
  std::u16string ext = p.hasDot ? u"." + p.ext : u"";
  if (p.base.size() > 64) p.base.resize(64);
  if (ext.size() > 64) ext.resize(64);
  // Base and extension with its dot share 65 characters, and the base gives way: 64 characters
  // with ".TXT" leave 61. The extension is at most 64, so at least one character of room remains
  // for the base.
  if (p.base.size() + ext.size() > 65) p.base.resize(65 - ext.size());
  std::u16string suffix;
  if (!DtIsFolder(entry) && version) {
    WCHAR text[16];
    // The mask keeps the version at 32767 or below, so the suffix has at most 6 characters.
    KvPrintF(text, 16, u";%u", static_cast<unsigned>(version & 0x7FFF));
    suffix = text;
  }
  std::u16string id = p.base + ext + suffix;
  if (id.size() > ISO_JOLIET_CHARS) id.resize(ISO_JOLIET_CHARS);
  memset(out->joliet, 0, sizeof out->joliet);
  memcpy(out->joliet, id.data(), id.size() * sizeof(WCHAR));
  out->jolietBytes = static_cast<BYTE>(id.size() * 2);
  // The part lengths are in characters while jolietBytes is in bytes; Iso_JolietCmp uses them to
  // find the extension without searching for a dot.
  out->jolietBase = static_cast<BYTE>(p.base.size());
  out->jolietExt = static_cast<BYTE>(ext.size());
  out->jolietSuffix = static_cast<BYTE>(suffix.size());
}

int Iso_JolietCmp(const IsoEntry* a, const IsoEntry* b) {
  int d = IsoNmWidePartCmp(a->joliet, a->jolietBase, b->joliet, b->jolietBase);
  if (d) return d;
  // Extensions without their dot.
  int extA = a->jolietExt ? a->jolietExt - 1 : 0;
  int extB = b->jolietExt ? b->jolietExt - 1 : 0;
  // The offset steps over the dot when there is something behind it. With an extension of just a
  // dot the length is 0 and nothing there is read.
  return IsoNmWidePartCmp(a->joliet + a->jolietBase + (extA ? 1 : 0), extA, b->joliet + b->jolietBase + (extB ? 1 : 0),
                          extB);
}

BYTE Iso_ZoneByte() {
  // Truncated toward zero, as the zone's minutes may not be whole quarters.
  return static_cast<BYTE>(static_cast<signed char>(KvCdiGetStandardZoneMinutes() / 15));
}

extern "C" void ISO9660_BuildShortDateTime(const SYSTEMTIME* time, tagISO9660_DATE_TIME* out) {
  if (!time || !out) return;
  // Years are counted from 1900 in one byte, so 2024 is stored as 124 and 2155 is the last year
  // that fits.
  out->year = static_cast<BYTE>(time->wYear - 1900);
  out->month = static_cast<BYTE>(time->wMonth);
  out->day = static_cast<BYTE>(time->wDay);
  out->hour = static_cast<BYTE>(time->wHour);
  out->minute = static_cast<BYTE>(time->wMinute);
  out->second = static_cast<BYTE>(time->wSecond);
  out->zone = static_cast<signed char>(Iso_ZoneByte());
}

extern "C" void ISO9660_BuildLongDateTime(const SYSTEMTIME* time, BYTE* out17) {
  if (!time || !out17) return;
  char digits[32];
  // The remainders hold every field to its width, so exactly 16 digits come out: 5 March 2024,
  // 14:07:09 gives "2024030514070900". The last two are hundredths, fixed at zero.
  snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u00", time->wYear % 10000u, time->wMonth % 100u,
           time->wDay % 100u, time->wHour % 100u, time->wMinute % 100u, time->wSecond % 100u);
  memcpy(out17, digits, 16);
  out17[16] = Iso_ZoneByte();
}

extern "C" void ISO9660_achCpyPadSpace(BYTE* out, int width, LPCWSTR text) {
  if (!out || width <= 0) return;
  std::u16string mapped;
  for (LPCWSTR p = text; p && *p; ++p) {
    WCHAR c = *p;
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    else if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) c = u'_';
    mapped.push_back(c);
  }
  std::string bytes = Plat_ToAnsi(mapped);
  int n = static_cast<int>(bytes.size()) < width ? static_cast<int>(bytes.size()) : width;
  memcpy(out, bytes.data(), n);
  // The field is filled with spaces and gets no terminator; a null text gives spaces throughout.
  memset(out + n, ' ', width - n);
}

namespace {
BYTE IsoNmMakeId(LPCWSTR name, BOOL folder, WORD version, BYTE* out37, bool upper) {
  IsoNmParts p = IsoNmSplit(name);
  std::u16string ext = p.hasDot ? u"." + p.ext : u"";
  // A file's base may have 30 characters and a folder's 31, but base and dotted extension together
  // stop at 31. A file base of 30 with ".TXT" is therefore cut to 27.
  size_t baseLimit = folder ? 31 : 30;
  if (p.base.size() > baseLimit) p.base.resize(baseLimit);
  if (ext.size() > 30) ext.resize(30);
  if (p.base.size() + ext.size() > 31) p.base.resize(31 - ext.size());
  std::u16string text = p.base + ext;
  if (!folder && version) {
    WCHAR suffix[16];
    KvPrintF(suffix, 16, u";%u", static_cast<unsigned>(version & 0x7FFF));
    text += suffix;
  }
  // Cut again in bytes, because the conversion may make the text longer than its character count.
  std::string bytes = upper ? IsoNmAnsiUpper(text, ISO_ID_BYTES) : Plat_ToAnsi(text).substr(0, ISO_ID_BYTES);
  memset(out37, 0, ISO_ID_BYTES);
  memcpy(out37, bytes.data(), bytes.size());
  return static_cast<BYTE>(bytes.size());
}
}  // namespace

extern "C" BYTE ISO9660_MakeShortFileName(LPCWSTR name, BOOL folder, WORD version, BYTE* out37) {
  if (!name || !out37) return 0;
  return IsoNmMakeId(name, folder, version, out37, true);
}

BYTE Iso_MakeIdKeepCase(LPCWSTR name, BOOL folder, WORD version, BYTE* out37) {
  // Null arguments give length 0 and leave the output untouched, as in ISO9660_MakeShortFileName.
  if (!name || !out37) return 0;
  return IsoNmMakeId(name, folder, version, out37, false);
}

extern "C" HRESULT ISO9660_GetNameParts(const BYTE* id, BYTE length, BYTE* base, BYTE* ext, BYTE* third) {
  BYTE b = 0, e = 0, t = 0;
  if (id) {
    while (b < length && id[b] != '.' && id[b] != ';') ++b;
    // The extension length includes the dot: "READ.ME;1" gives a base of 4 and an extension of 3.
    // Identifiers carry no terminator, so each scan is bounded by the length.
    if (b < length && id[b] == '.') {
      BYTE end = b;
      while (end < length && id[end] != ';') ++end;
      e = static_cast<BYTE>(end - b);
    }
    if (b + e < length && id[b + e] == ';') t = static_cast<BYTE>(length - e);
  }
  if (base) *base = b;
  if (ext) *ext = e;
  if (third) *third = t;
  return S_OK;
}

extern "C" int ISO9660_FileNameCmp(const BYTE* a, BYTE lengthA, const BYTE* b, BYTE lengthB) {
  BYTE baseA = 0, extA = 0, baseB = 0, extB = 0;
  ISO9660_GetNameParts(a, lengthA, &baseA, &extA, nullptr);
  ISO9660_GetNameParts(b, lengthB, &baseB, &extB, nullptr);
  // Base first, then the extension without its dot, so "README" sorts before "README.TXT". What
  // follows the semicolon takes no part.
  int d = IsoNmPartCmp(a, baseA, b, baseB, 30);
  if (d) return d;
  return IsoNmPartCmp(a + baseA + (extA ? 1 : 0), extA ? extA - 1 : 0, b + baseB + (extB ? 1 : 0),
                      extB ? extB - 1 : 0, 30);
}

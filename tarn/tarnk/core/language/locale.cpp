/*
 * Turns the user's locale conventions into one fixed-layout record and into named tokens for
 * formats. Build fills g_record from g_user, then registers the time-code and musical-time
 * separators and labels as tokens. The record is built on first use; later conventions reach it
 * only when KvLang_GetInternationals is called with NULL. KvPrintF_CreateTokenList empties the
 * token list, so it has to run before a build whose tokens are to last.
 */
#include "tarnk/core/language/locale.h"

#include <cstring>
#include <mutex>

#include "platform/unicode.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr tKVUSERLOCALE kEnglishUS = {
    1033, 0x0409, 1, u"English (United States)", u"English", u"United States", u"United States", u"-", u",", u".",
    u"3;0", 2, 1, u":", u",", 1};

tKVUSERLOCALE g_user = kEnglishUS;
tKVINTERNATIONALS g_record;
std::once_flag g_built;

// Copies text into a field of `capacity` characters; returns its length.
DWORD Field(WCHAR* field, int capacity, const WCHAR* text) {
  // Longer text is cut to capacity - 1 characters, and the length is measured on the copy, so it
  // always matches the field. NULL gives an empty field.
  lstrcpynW(field, text ? text : u"", capacity);
  return static_cast<DWORD>(lstrlenW(field));
}

// The hexadecimal digits of a locale number read as decimal (0409 gives 409).
DWORD HexDigitsAsDecimal(DWORD v) {
  DWORD out = 0, scale = 1;
  for (; v; v >>= 4, scale *= 10) out += (v & 0xF) * scale;
  return out;
}

void Label(LPCWSTR name, UINT stringId, LPCWSTR a, LPCWSTR b, LPCWSTR c) {
  WCHAR text[260];
  // The label texts come from the language module and hold only '%s'
  // inserts; the inserted separators are never formatted again.
  KvPrintF(text, 260, KvGetString(KvKernelLang(), stringId), a, b, c);
  KvPrintF_AddToken(name, text);
}

void Build() {
  tKVINTERNATIONALS& r = g_record;
  // Clears the abbreviation set by KvSetLangID too, so that call has to be repeated after a
  // rebuild.
  std::memset(&r, 0, sizeof r);
  const tKVUSERLOCALE& u = g_user;
  r.size = KVINAT_SIZE;
  r.systemLocale = u.systemLocale;
  r.languageNumber = HexDigitsAsDecimal(u.userLocale);
  r.languageNameLength = Field(r.languageName, 64, u.languageName);
  r.englishLanguageNameLength = Field(r.englishLanguageName, 64, u.englishLanguageName);
  r.countryNumber = static_cast<DWORD>(u.country);
  r.countryNameLength = Field(r.countryName, 64, u.countryName);
  r.englishCountryNameLength = Field(r.englishCountryName, 64, u.englishCountryName);
  r.negativeSignLength = Field(r.negativeSign, 8, u.negativeSign);
  r.minusSignLength = Field(r.minusSign, 8, u"-");
  r.thousandSeparatorLength = Field(r.thousandSeparator, 8, u.thousandSeparator);
  r.decimalSeparatorLength = Field(r.decimalSeparator, 8, u.decimalSeparator);
  DWORD grouping = 0;
  // Stops at the first character that is no digit: "3;0" gives 3; NULL or empty text gives 0.
  for (const WCHAR* g = u.grouping; g && *g >= u'0' && *g <= u'9'; ++g) grouping = grouping * 10 + (*g - u'0');
  r.grouping = grouping;
  r.fractionDigits = static_cast<DWORD>(u.fractionDigits);
  r.leadingZero = static_cast<DWORD>(u.leadingZero);
  r.timeSeparatorLength = Field(r.timeSeparator, 8, u.timeSeparator);
  r.listSeparatorLength = Field(r.listSeparator, 8, u.listSeparator);
  r.measurement = static_cast<DWORD>(u.measurement);
  r.smpteWholeLength = Field(r.smpteWhole, 8, u":");
  r.smpteNonDropLength = Field(r.smpteNonDrop, 8, u".");
  r.smpteDropLength = Field(r.smpteDrop, 8, u",");
  r.measureBeatLength = Field(r.measureBeat, 8, u".");
  r.beatTickLength = Field(r.beatTick, 8, u".");
  // With equal separators a number could not be read back, so the decimal one gives way: "." for
  // both makes it ",", and "," for both makes it ".".
  if (r.thousandSeparatorLength &&
      std::memcmp(r.thousandSeparator, r.decimalSeparator, r.thousandSeparatorLength * sizeof(WCHAR)) == 0) {
    r.decimalSeparatorLength = Field(r.decimalSeparator, 8, r.thousandSeparator[0] == u'.' ? u"," : u".");
  }
  KvPrintF_AddToken(u"SMPTE.Whole", r.smpteWhole);
  KvPrintF_AddToken(u"SMPTE.NonDrop", r.smpteNonDrop);
  KvPrintF_AddToken(u"SMPTE.Drop", r.smpteDrop);
  Label(u"SMPTE.Label.NonDrop", 48304, r.smpteWhole, r.smpteWhole, r.smpteNonDrop);
  Label(u"SMPTE.Label.Drop", 48304, r.smpteWhole, r.smpteWhole, r.smpteDrop);
  Label(u"SMPTE.Label.NonDrop.Full", 48305, r.smpteWhole, r.smpteWhole, r.smpteNonDrop);
  Label(u"SMPTE.Label.Drop.Full", 48305, r.smpteWhole, r.smpteWhole, r.smpteDrop);
  KvPrintF_AddToken(u"m.b", r.measureBeat);
  KvPrintF_AddToken(u"b.t", r.beatTick);
  Label(u"MusicTime.Label", 48306, r.measureBeat, r.beatTick, u"");
  Label(u"MusicTime.Label.Full", 48307, r.measureBeat, r.beatTick, u"");
}

void EnsureBuilt() {
  std::call_once(g_built, [] {
    if (g_record.size == 0) Build();
  });
}

}  // namespace

// Copies the structure but not the texts it points to, so those must stay valid for every rebuild
// that uses them.
void KvLocale_SetUserLocale(const tKVUSERLOCALE* locale) { g_user = locale ? *locale : kEnglishUS; }

const tKVINTERNATIONALS& KvLocale() {
  EnsureBuilt();
  return g_record;
}

extern "C" HRESULT KvLang_GetInternationals(tKVINTERNATIONALS* record, DWORD size) {
  if (!record) {
    // Uses up the once flag without building, so a later KvLocale does not build the record a
    // second time.
    std::call_once(g_built, [] {});
    Build();
    return S_OK;
  }
  if (size < 4) return E_INVALIDARG;
  EnsureBuilt();
  // A shorter record gets the leading fields only, and its size field tells the bytes copied: 1000
  // gives 796, 4 gives the size field alone.
  DWORD n = size < KVINAT_SIZE ? size : KVINAT_SIZE;
  std::memcpy(record, &g_record, n);
  record->size = n;
  return S_OK;
}

// Number fields are the result itself and leave text alone. Text fields return their length, and a
// NULL text asks for just that; the buffer needs length + 1 characters, at most 64 for names and 8
// for separators. An unknown field gives 0.
extern "C" int KvGetInat(int field, LPWSTR text) {
  const tKVINTERNATIONALS& r = KvLocale();
  const WCHAR* src = nullptr;
  DWORD length = 0;
  switch (field) {
    case KVINAT_SYSLOCALE: return static_cast<int>(r.systemLocale);
    case KVINAT_LANGNUMBER: return static_cast<int>(r.languageNumber);
    case KVINAT_COUNTRYNUMBER: return static_cast<int>(r.countryNumber);
    case KVINAT_LANGNAME: src = r.languageName; length = r.languageNameLength; break;
    case KVINAT_ENGLANGNAME: src = r.englishLanguageName; length = r.englishLanguageNameLength; break;
    case KVINAT_DECIMAL: src = r.decimalSeparator; length = r.decimalSeparatorLength; break;
    case KVINAT_LIST: src = r.listSeparator; length = r.listSeparatorLength; break;
    case KVINAT_TIME: src = r.timeSeparator; length = r.timeSeparatorLength; break;
    case KVINAT_SMPTEWHOLE: src = r.smpteWhole; length = r.smpteWholeLength; break;
    case KVINAT_SMPTENONDROP: src = r.smpteNonDrop; length = r.smpteNonDropLength; break;
    case KVINAT_SMPTEDROP: src = r.smpteDrop; length = r.smpteDropLength; break;
    case KVINAT_MEASUREBEAT: src = r.measureBeat; length = r.measureBeatLength; break;
    case KVINAT_BEATTICK: src = r.beatTick; length = r.beatTickLength; break;
    default: return 0;
  }
  if (text) {
    text[0] = 0;
    std::memcpy(text, src, length * sizeof(WCHAR));
    text[length] = 0;
  }
  return static_cast<int>(length);
}

extern "C" int KvSetLangID(LPCWSTR abbreviation) {
  // The build must come first, since a first build after this would clear the abbreviation. Three
  // characters are kept: "ENGL" is stored as "ENG".
  EnsureBuilt();
  if (!abbreviation || !*abbreviation) abbreviation = u"ENU";
  g_record.langAbbrevLength = Field(g_record.langAbbrev, 4, abbreviation);
  return static_cast<int>(g_record.langAbbrevLength);
}

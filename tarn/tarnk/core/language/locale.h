// The locale record: the user's number, time and list conventions and the
// time-code and musical-time separators, read once at start-up.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVINAT_SIZE 796

#pragma pack(push, 4)
struct tKVINTERNATIONALS {
  DWORD size;
  LCID systemLocale;
  DWORD languageNumber;
  WCHAR languageName[64];
  DWORD languageNameLength;
  WCHAR englishLanguageName[64];
  DWORD englishLanguageNameLength;
  DWORD countryNumber;
  WCHAR countryName[64];
  DWORD countryNameLength;
  WCHAR englishCountryName[64];
  DWORD englishCountryNameLength;
  WCHAR negativeSign[8];
  DWORD negativeSignLength;
  WCHAR minusSign[8];
  DWORD minusSignLength;
  WCHAR thousandSeparator[8];
  DWORD thousandSeparatorLength;
  WCHAR decimalSeparator[8];
  DWORD decimalSeparatorLength;
  DWORD grouping;
  DWORD fractionDigits;
  DWORD leadingZero;
  WCHAR timeSeparator[8];
  DWORD timeSeparatorLength;
  WCHAR listSeparator[8];
  DWORD listSeparatorLength;
  DWORD measurement;
  WCHAR smpteWhole[8];
  DWORD smpteWholeLength;
  WCHAR smpteNonDrop[8];
  DWORD smpteNonDropLength;
  WCHAR smpteDrop[8];
  DWORD smpteDropLength;
  WCHAR langAbbrev[4];
  DWORD langAbbrevLength;
  DWORD reserved;
  WCHAR measureBeat[8];
  DWORD measureBeatLength;
  WCHAR beatTick[8];
  DWORD beatTickLength;
};
#pragma pack(pop)
static_assert(sizeof(tKVINTERNATIONALS) == KVINAT_SIZE);

// Field codes of KvGetInat.
#define KVINAT_SYSLOCALE 0
#define KVINAT_LANGNUMBER 1
#define KVINAT_LANGNAME 2
#define KVINAT_ENGLANGNAME 3
#define KVINAT_COUNTRYNUMBER 4
#define KVINAT_DECIMAL 24
#define KVINAT_LIST 40
#define KVINAT_TIME 60
#define KVINAT_SMPTEWHOLE 100
#define KVINAT_SMPTENONDROP 101
#define KVINAT_SMPTEDROP 102
#define KVINAT_MEASUREBEAT 120
#define KVINAT_BEATTICK 121

extern "C" {
// record NULL: rebuilds the kernel's record and its tokens. Else copies
// min(size, 796) bytes of it (size at least 4).
KVAPI HRESULT KvLang_GetInternationals(tKVINTERNATIONALS* record, DWORD size);
KVAPI int KvGetInat(int field, LPWSTR text);
KVAPI int KvSetLangID(LPCWSTR abbreviation);
}

// The user-default locale conventions the record is built from. The system
// gives no locale service here, so these start as English (United States);
// tests and the program's locale probe replace them before a rebuild.
struct tKVUSERLOCALE {
  LCID systemLocale;
  LCID userLocale;  // LOCALE_ILANGUAGE
  int country;
  const WCHAR* languageName;
  const WCHAR* englishLanguageName;
  const WCHAR* countryName;
  const WCHAR* englishCountryName;
  const WCHAR* negativeSign;
  const WCHAR* thousandSeparator;
  const WCHAR* decimalSeparator;
  const WCHAR* grouping;  // "3;0"
  int fractionDigits;
  int leadingZero;
  const WCHAR* timeSeparator;
  const WCHAR* listSeparator;
  int measurement;
};

// NULL restores the defaults. Takes effect at the next rebuild.
void KvLocale_SetUserLocale(const tKVUSERLOCALE* locale);
// The kernel's record; built on first use when start-up has not built it.
const tKVINTERNATIONALS& KvLocale();

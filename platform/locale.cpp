/*
 * Answers locale queries from a fixed table that pairs environment names with Windows identifiers.
 * GetLocaleInfoW passes its identifier through Resolve, which replaces the defaults by the locale
 * the environment names, then through ByLcid, which finds the row whose language name is copied
 * out. IsValidLocale looks in the table directly. The environment is read anew for each default
 * request; nothing is cached.
 */
#include "platform/locale.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

struct KnownLocale {
  const char* code;  // the environment's language_TERRITORY
  LCID lcid;
  const char16_t* englishLanguage;
};

// Locales by their Windows identifiers; the first row of a language stands
// for it when the territory is not listed.
constexpr KnownLocale kLocales[] = {
    {"en_US", 0x0409, u"English"},    {"en_GB", 0x0809, u"English"},   {"en_AU", 0x0C09, u"English"},
    {"en_CA", 0x1009, u"English"},    {"de_DE", 0x0407, u"German"},    {"de_CH", 0x0807, u"German"},
    {"de_AT", 0x0C07, u"German"},     {"fr_FR", 0x040C, u"French"},    {"fr_BE", 0x080C, u"French"},
    {"fr_CA", 0x0C0C, u"French"},     {"fr_CH", 0x100C, u"French"},    {"es_ES", 0x0C0A, u"Spanish"},
    {"es_MX", 0x080A, u"Spanish"},    {"it_IT", 0x0410, u"Italian"},   {"nl_NL", 0x0413, u"Dutch"},
    {"nl_BE", 0x0813, u"Dutch"},      {"pt_BR", 0x0416, u"Portuguese"}, {"pt_PT", 0x0816, u"Portuguese"},
    {"sv_SE", 0x041D, u"Swedish"},    {"da_DK", 0x0406, u"Danish"},    {"nb_NO", 0x0414, u"Norwegian"},
    {"fi_FI", 0x040B, u"Finnish"},    {"pl_PL", 0x0415, u"Polish"},    {"cs_CZ", 0x0405, u"Czech"},
    {"hu_HU", 0x040E, u"Hungarian"},  {"ru_RU", 0x0419, u"Russian"},   {"tr_TR", 0x041F, u"Turkish"},
    {"el_GR", 0x0408, u"Greek"},      {"ja_JP", 0x0411, u"Japanese"},  {"ko_KR", 0x0412, u"Korean"},
    {"zh_CN", 0x0804, u"Chinese"},    {"zh_TW", 0x0404, u"Chinese"},
};
constexpr LCID kEnglishUS = 0x0409;

// Compares only the low 16 bits, which hold the language identifier, so a sort order above them is
// ignored: 0x10407 finds the row of 0x0407.
const KnownLocale* ByLcid(LCID lcid) {
  for (const auto& l : kLocales)
    if (l.lcid == (lcid & 0xFFFF)) return &l;
  return nullptr;
}

LCID FromEnvironment() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(name);
    // A variable set to an empty string counts as unset, and the next one is tried.
    if (value && *value) break;
  }
  if (!value || !*value) return kEnglishUS;
  // Drops the encoding and modifier, so "de_DE.UTF-8" becomes "de_DE" and matches 0x0407 exactly.
  std::string code(value, std::strcspn(value, ".@"));
  for (const auto& l : kLocales)
    if (code == l.code) return l.lcid;
  std::string language = code.substr(0, code.find('_'));
  // Compares the whole language with a row's two letters: "de_LU" falls to the first German row,
  // 0x0407, while "fil_PH" does not match "fi_FI".
  for (const auto& l : kLocales)
    if (language == std::string(l.code, 2)) return l.lcid;
  return kEnglishUS;
}

LCID Resolve(LCID locale) {
  if (locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_USER_DEFAULT || locale == 0) return FromEnvironment();
  return locale;
}

}  // namespace

extern "C" int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  const KnownLocale* l = ByLcid(Resolve(locale));
  if (!l || size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (type != LOCALE_SENGLANGUAGE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Counts the terminator: "German" needs 7, so size 0 returns 7 and size 6 fails with nothing
  // written.
  int need = lstrlenW(l->englishLanguage) + 1;
  if (size == 0) return need;
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  lstrcpynW(data, l->englishLanguage, size);
  return need;
}

extern "C" BOOL IsValidLocale(LCID locale, DWORD) { return ByLcid(locale) != nullptr; }

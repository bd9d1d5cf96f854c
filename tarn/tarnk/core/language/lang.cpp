/*
 * Looks up strings and other resources for a language handle, in the translation module while it
 * is active and in the owner module otherwise or when the translation lacks the item. Entry points
 * pass the handle through Resolve before reading its fields, and LngActive then decides between
 * the two modules. KvLang_Open may load a translation, but it stays unused until
 * KvLang_UpdateKernelLCID switches the handle to a language other than English. KvGetString caches
 * what KvLoadString finds, while the code page conversions write into a ring of temporary
 * characters; the handle's lock guards both the cache and the ring position.
 */
#include "tarnk/core/language/lang.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/diagnostics.h"
#include "platform/files/fullpath.h"
#include "platform/memory.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/registry/registry.h"
#include "platform/threads/critical_section.h"
#include "platform/unicode.h"
#include "tarnk/core/language/langres.h"
#include "tarnk/core/text/format.h"

struct tKVLANGCACHE {
  // Keyed by string id. Entries are not erased before the handle closes, so the text pointers
  // given out by KvGetString last as long as the handle.
  std::map<UINT, std::unique_ptr<std::u16string>> strings;
};

namespace {

// Shared empty result, returned in place of NULL so that callers can read it without a check; it
// must be neither written to nor freed.
constexpr WCHAR kEmpty[1] = {0};
HKVLANG g_kernel = nullptr;

// May open the kernel's handle as a side effect. A NULL handle stays NULL, and NULL also results
// when the kernel's handle cannot be opened, so callers test after this call.
HKVLANG Resolve(HKVLANG lang) { return lang == KVLANG_KERNEL ? KvKernelLang() : lang; }

// Both conditions are needed: a translation module can be loaded while the language is English,
// and a language can be switched on with no module there.
bool LngActive(HKVLANG lang) { return lang && lang->lngEnabled && lang->lng; }

// Removes the translators' "^*" mark in place; returns the new length.
int StripMark(LPWSTR text, int length) {
  if (length >= 2 && text[0] == u'^' && text[1] == u'*') {
    // Moves the remaining characters together with the terminator: "^*Open" has length 6, so 5
    // units move and 4 is returned.
    std::memmove(text, text + 2, (length - 1) * sizeof(WCHAR));
    return length - 2;
  }
  return length;
}

// The string from the translation module's block in the handle's language;
// -1 when the block or a non-empty entry is not there.
int LoadFromLng(HKVLANG lang, UINT id, LPWSTR buffer, int length) {
  // String resources lie in blocks of 16, numbered from 1. Id 100 is in block (100 >> 4) + 1 = 7,
  // at entry 100 & 15 = 4.
  HRSRC res = FindResourceExW(lang->lng, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), static_cast<WORD>(lang->langId));
  if (!res) return -1;
  const WCHAR* p = static_cast<const WCHAR*>(LockResource(LoadResource(lang->lng, res)));
  DWORD bytes = SizeofResource(lang->lng, res);
  if (!p) return -1;
  const WCHAR* end = p + bytes / sizeof(WCHAR);
  for (UINT i = 0; i < (id & 15); ++i) {
    if (p >= end) return -1;
    // Each entry is a length word followed by that many characters without a terminator, so the
    // entries before the wanted one must be stepped over one by one.
    p += 1 + *p;
  }
  // An empty entry counts as missing, so that KvLoadString falls back to the owner's text.
  if (p >= end || *p == 0) return -1;
  // The stored length is cut to what is left of the block, then to the buffer less its terminator.
  int n = std::min<int>(*p, static_cast<int>(end - p - 1));
  int copy = std::min(n, length - 1);
  std::memcpy(buffer, p + 1, copy * sizeof(WCHAR));
  buffer[copy] = 0;
  return copy;
}

// The buffer must hold 260 characters. The top two bytes of the version become the key name, so
// 0x05010000 gives "5.1"; the low 16 bits are ignored.
void LangKeyPath(WCHAR* out, LPCWSTR product, DWORD version) {
  KvPrintF(out, 260, u"Software\\Halvern Media Software\\%s\\%d.%d\\Lang", product, static_cast<int>(version >> 24),
           static_cast<int>((version >> 16) & 0xFF));
}

}  // namespace

extern "C" HRESULT KvLang_Open(HKVLANG* out, HINSTANCE owner, DWORD langId, DWORD tempSize) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Zeroed memory makes the handle start with the translation off and the ring at position 0. It
  // comes from calloc, so it has to go back through free.
  auto* lang = static_cast<tKVLANG*>(std::calloc(1, sizeof(tKVLANG)));
  if (!lang) return E_OUTOFMEMORY;
  if (tempSize == 0) tempSize = 8192;
  // Keeps the size above the margin of 1024, so that the subtraction in KvGetTempStringBuffer
  // cannot drop below zero.
  if (tempSize < 2048) tempSize = 2048;
  lang->tempSize = tempSize;
  lang->tempMargin = 1024;
  lang->temp = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, tempSize * sizeof(WCHAR)));
  if (!lang->temp) {
    std::free(lang);
    return E_OUTOFMEMORY;
  }
  lang->cache = new (std::nothrow) tKVLANGCACHE;
  if (!lang->cache) {
    GlobalFree(lang->temp);
    std::free(lang);
    return E_OUTOFMEMORY;
  }
  if (langId) lang->langId = langId;
  lang->owner = owner;
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(owner, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off; the handle then opens without a translation.
  if (n > 0 && n < MAX_PATH) {
    DWORD m = GetLongPathNameW(path, path, MAX_PATH);
    (void)m;
    int len = lstrlenW(path);
    int dot = -1;
    // The search stops at the last backslash, so a dot in a folder name is not taken for the start
    // of an extension.
    for (int i = len - 1; i >= 0 && path[i] != u'\\'; --i)
      if (path[i] == u'.') {
        dot = i;
        break;
      }
    if (dot >= 0 && dot + 4 < MAX_PATH) {
      // The count of 4 covers three letters and the terminator: for "tarn.dll" the dot is at 4 and
      // the name becomes "tarn.LNG".
      lstrcpynW(path + dot + 1, u"LNG", 4);
      lang->lng = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      // No language file is the usual case; one that is there but refused
      // leaves the user with the module's own texts and must be told.
      if (!lang->lng && GetLastError() == ERROR_BAD_EXE_FORMAT) {
        WCHAR text[MAX_PATH + 80];
        KvPrintF(text, MAX_PATH + 80, u"the language file %s is damaged; the module's own texts are used", path);
        Plat_ReportDiagnosticW("language", text);
      }
    }
  }
  // Made last, after every step that can fail, so the error exits above have no lock to delete.
  InitializeCriticalSection(&lang->lock);
  lang->lockMade = 1;
  *out = lang;
  return S_OK;
}

extern "C" HRESULT KvLang_Close(HKVLANG lang) {
  // The placeholder value is ignored here; the kernel's handle is closed through its real pointer
  // by KvLang_CloseKernel.
  if (!lang || lang == KVLANG_KERNEL) return S_OK;
  if (lang->lockMade) DeleteCriticalSection(&lang->lock);
  if (lang->lng && lang->lng != lang->owner) FreeLibrary(lang->lng);
  if (lang->temp) GlobalFree(lang->temp);
  delete lang->cache;
  std::free(lang);
  return S_OK;
}

// Switches the given handle and the kernel's handle together, so that both show the same language.
// When they are the same handle, it is simply written twice.
extern "C" BOOL KvLang_UpdateKernelLCID(HKVLANG lang, DWORD langId, DWORD) {
  lang = Resolve(lang);
  HKVLANG kernel = KvKernelLang();
  if (!lang || !kernel) return FALSE;
  if (langId == 0) langId = 1033;
  // The low ten bits are the primary language, and 9 is English: 1033 gives 9 and turns the
  // translation off, 1031 gives 7 and turns it on.
  DWORD enable = (langId & 0x3FF) != 9;
  for (HKVLANG h : {lang, kernel}) {
    h->langId = langId;
    h->lngEnabled = enable;
  }
  return TRUE;
}

extern "C" BOOL KvLang_ChangeLangInst(HKVLANG lang, HMODULE module) {
  lang = Resolve(lang);
  HKVLANG kernel = KvKernelLang();
  if (!lang || !kernel) return FALSE;
  // Without a module nothing changes, yet the call counts as successful. Setting a module does not
  // enable it; that is left to KvLang_UpdateKernelLCID.
  if (!module) return TRUE;
  lang->lng = module;
  kernel->lng = module;
  return TRUE;
}

extern "C" HINSTANCE KvLang_InstFromLang(HKVLANG lang) {
  lang = Resolve(lang);
  if (!lang) return nullptr;
  // The choice is made for the handle as a whole, without looking whether a particular resource
  // exists there; KvFindResInstance does that.
  return LngActive(lang) ? lang->lng : lang->owner;
}

extern "C" DWORD KvLang_GetLCID(HKVLANG lang) {
  lang = Resolve(lang);
  return lang ? lang->langId : 0;
}

namespace {

// The three-letter names of the languages the system ships translations for.
const WCHAR* AbbrevOf(DWORD langId) {
  static const struct {
    WORD primary;
    const WCHAR* name;
  } kNames[] = {{0x07, u"DEU"}, {0x09, u"ENU"}, {0x0A, u"ESN"}, {0x0C, u"FRA"}, {0x10, u"ITA"},
                {0x11, u"JPN"}, {0x13, u"NLD"}, {0x16, u"PTB"}, {0x19, u"RUS"}, {0x04, u"CHS"}};
  // Only the primary language is compared, so 0x0407 and 0x0C07 both give "DEU". A language not in
  // the table falls through to "ENU".
  for (const auto& e : kNames)
    if (e.primary == (langId & 0x3FF)) return e.name;
  return u"ENU";
}

// Called by EnumResourceLanguagesW once per language, with the string of KvEnumResourceLanguages
// in param. Names are not made unique: two variants of German appear as "DEU,DEU".
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* list = reinterpret_cast<std::u16string*>(param);
  if (!list->empty()) *list += u",";
  *list += AbbrevOf(language);
  // TRUE keeps the enumeration going.
  return TRUE;
}

}  // namespace

extern "C" BOOL KvLang_GetLangAbbrev(HKVLANG lang, LPWSTR buffer, int length) {
  lang = Resolve(lang);
  if (!lang || !buffer || length <= 0) return FALSE;
  // A whole name needs a length of at least 4; a shorter buffer gets a cut name and the call still
  // returns TRUE.
  lstrcpynW(buffer, AbbrevOf(lang->langId), length);
  return TRUE;
}

extern "C" int KvEnumResourceLanguages(HKVLANG lang, UINT id, LPWSTR buffer, int length) {
  lang = Resolve(lang);
  if (!buffer || length <= 0) return 0;
  buffer[0] = 0;
  if (!LngActive(lang)) return 0;
  std::u16string list;
  EnumResourceLanguagesW(lang->lng, RT_VERSION, MAKEINTRESOURCEW(id), AddLanguage, reinterpret_cast<LONG_PTR>(&list));
  lstrcpynW(buffer, list.c_str(), length);
  // Counts what was really stored, which is less than the full list when the buffer was too short.
  return lstrlenW(buffer);
}

extern "C" BOOL KvLang_IsLCIDEnglish(DWORD langId) { return (langId & 0x3FF) == 9; }

extern "C" BOOL KvLang_IsNameOrderReversed(HKVLANG lang) {
  lang = Resolve(lang);
  // Compares the whole id, Japanese with its default variant, and not just the primary language as
  // the English test does.
  return lang && lang->langId == 1041;
}

extern "C" int KvLang_LocalizeUserName(HKVLANG lang, LPCWSTR given, LPCWSTR family, LPWSTR buffer, int length) {
  if (!buffer || length <= 0) return 0;
  bool reversed = KvLang_IsNameOrderReversed(lang);
  // A missing part is printed as empty but the space between the parts stays. For 1041 the family
  // name comes first, otherwise the given name.
  return KvPrintF(buffer, length, u"%s %s", reversed ? (family ? family : kEmpty) : (given ? given : kEmpty),
                  reversed ? (given ? given : kEmpty) : (family ? family : kEmpty));
}

// The result keeps only the stored primary language and sets the default variant: a stored 3079
// (0x0C07) comes back as 1031 (0x0407). On failure *langId is left untouched.
extern "C" BOOL KvLang_LoadUserLCIDMetric(LPCWSTR product, DWORD version, DWORD* langId) {
  if (!product || !langId) return FALSE;
  WCHAR path[260];
  LangKeyPath(path, product, version);
  HKEY key = nullptr;
  // This creates the key when it is absent, so a first call can leave an empty key behind and then
  // fail at the value.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS st = RegQueryValueExW(key, u"ULangID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // A value of another type or size is refused, since its bytes would not form a valid number
  // here.
  if (st != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return FALSE;
  *langId = (value & 0x3FF) | 0x400;
  return TRUE;
}

extern "C" BOOL KvLang_SaveUserLCIDMetric(LPCWSTR product, DWORD version, DWORD langId) {
  if (!product) return FALSE;
  WCHAR path[260];
  LangKeyPath(path, product, version);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The variant is stored as well; it is KvLang_LoadUserLCIDMetric that reduces it to the default
  // one.
  DWORD value = langId & 0xFFFF;
  LSTATUS st = RegSetValueExW(key, u"ULangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return st == ERROR_SUCCESS;
}

extern "C" int KvLoadString(HKVLANG lang, UINT id, LPWSTR buffer, int length) {
  lang = Resolve(lang);
  if (!buffer || length <= 0) return 0;
  buffer[0] = 0;
  if (!lang) return 0;
  // A negative count means "not translated" and leads to the owner's string table.
  int n = LngActive(lang) ? LoadFromLng(lang, id, buffer, length) : -1;
  if (n < 0) {
    n = LoadStringW(lang->owner, id, buffer, length);
    if (n < 0) n = 0;
    n = std::min(n, length - 1);
    buffer[n] = 0;
  }
  // Runs for texts from either module, and the returned length no longer includes the mark.
  return StripMark(buffer, n);
}

extern "C" LPCWSTR KvGetString(HKVLANG lang, UINT id) {
  lang = Resolve(lang);
  if (!lang || !lang->cache) return kEmpty;
  {
    PlatCriticalSectionLock held(&lang->lock);
    auto it = lang->cache->strings.find(id);
    if (it != lang->cache->strings.end()) return it->second->c_str();
  }
  // Loaded without the cache's lock: loading takes the module lock, which a
  // module's start-up holds while it asks for strings.
  WCHAR text[1025];
  // Texts longer than 1024 characters are cut to that length before they enter the cache.
  int n = KvLoadString(lang, id, text, 1025);
  // A missing string is not cached, so the next request looks for it again.
  if (n <= 0) return kEmpty;
  PlatCriticalSectionLock held(&lang->lock);
  // Another thread may have added the same id while the lock was free. The first entry is then
  // kept and returned, so pointers already handed out stay good.
  auto [it, added] = lang->cache->strings.try_emplace(id, nullptr);
  if (added) it->second = std::make_unique<std::u16string>(text, n);
  return it->second->c_str();
}

extern "C" LPCWSTR KvGetMenuString(HKVLANG lang, UINT id) {
  LPCWSTR s = KvGetString(lang, id);
  // Skips the shared empty string, which is constant and must not be written to.
  if (*s) {
    lang = Resolve(lang);
    PlatCriticalSectionLock held(&lang->lock);
    // The change is made in the cached text itself, under the lock; a repeated call finds no
    // character 9 left to replace.
    for (LPWSTR p = const_cast<LPWSTR>(s); *p; ++p)
      if (*p == 9) *p = 8;
  }
  return s;
}

// Lends a piece of the handle's ring. The text is overwritten once the ring has come round again,
// so callers must copy what they want to keep. Requests above the margin give NULL.
extern "C" LPWSTR KvGetTempStringBuffer(HKVLANG lang, int characters) {
  lang = Resolve(lang);
  if (!lang || !lang->temp || characters < 0 || static_cast<DWORD>(characters) > lang->tempMargin) return nullptr;
  PlatCriticalSectionLock held(&lang->lock);
  // With 8192 characters and a margin of 1024, a position beyond 7168 starts again at 0.
  if (lang->tempPos > lang->tempSize - lang->tempMargin) lang->tempPos = 0;
  LPWSTR p = lang->temp + lang->tempPos;
  if (characters == 0) p[0] = 0;
  // Adds room for a terminator and rounds to an even count: a request for 5 advances by 6, one for
  // 6 by 8.
  lang->tempPos += (characters + 2) & ~1u;
  return p;
}

extern "C" LPCWSTR KvGetWideFromPrintString(HKVLANG lang, LPCWSTR text) {
  lang = Resolve(lang);
  // Print strings are already wide, so the caller's own pointer comes back without a copy and
  // lives only as long as that text.
  return lang && lang->temp && text ? text : kEmpty;
}

extern "C" LPCWSTR KvGetPrintFromWideString(HKVLANG lang, LPCWSTR text) { return KvGetWideFromPrintString(lang, text); }

extern "C" LPCSTR KvGetMultiByteFromPrintString(HKVLANG lang, LPCWSTR text) {
  static const char kNothing[1] = {0};
  if (!text || !*text) return kNothing;
  int chars = lstrlenW(text);
  // Allows two bytes per character plus two: "abc" needs 8 bytes, which is 4 characters of the
  // ring. Texts too long for the margin give the empty string.
  int bytes = chars * 2 + 2;
  // The ring hands out characters; a byte string takes half as many.
  LPWSTR buf = KvGetTempStringBuffer(lang, (bytes + 1) / 2);
  if (!buf) return kNothing;
  auto* out = reinterpret_cast<LPSTR>(buf);
  int n = WideCharToMultiByte(CP_ACP, 0, text, chars, out, bytes - 1, nullptr, nullptr);
  // The conversion was given an explicit length and so writes no terminator; a failed one leaves
  // an empty string.
  out[n > 0 ? n : 0] = 0;
  return out;
}

extern "C" LPCWSTR KvGetPrintFromMultiByteString(HKVLANG lang, LPCSTR text) {
  if (!text || !*text) return kEmpty;
  int bytes = lstrlenA(text);
  // The byte count is an upper bound for the number of wide characters, since no byte of the code
  // page turns into more than one.
  LPWSTR buf = KvGetTempStringBuffer(lang, bytes);
  if (!buf) return kEmpty;
  int n = MultiByteToWideChar(CP_ACP, 0, text, bytes, buf, bytes + 1);
  buf[n > 0 ? n : 0] = 0;
  return buf;
}

extern "C" HRSRC KvFindResource(HKVLANG lang, LPCWSTR name, LPCWSTR type) {
  lang = Resolve(lang);
  if (!lang) return nullptr;
  if (LngActive(lang))
    if (HRSRC r = FindResourceExW(lang->lng, type, name, static_cast<WORD>(lang->langId))) return r;
  // The two calls take name and type in opposite order, so the arguments cannot simply be copied
  // from one to the other.
  return FindResourceW(lang->owner, name, type);
}

extern "C" HRSRC KvFindResourceMulti(HKVLANG lang, LPCWSTR name, const LPCWSTR* types, int count, int* index) {
  lang = Resolve(lang);
  if (!lang || !types) return nullptr;
  // All types are tried in the translation before the owner is asked, so a translated resource of
  // a later type wins over the owner's of an earlier type. The index is written only on a hit.
  if (LngActive(lang))
    for (int i = 0; i < count; ++i)
      if (HRSRC r = FindResourceExW(lang->lng, types[i], name, static_cast<WORD>(lang->langId))) {
        if (index) *index = i;
        return r;
      }
  for (int i = 0; i < count; ++i)
    if (HRSRC r = FindResourceW(lang->owner, name, types[i])) {
      if (index) *index = i;
      return r;
    }
  return nullptr;
}

extern "C" HGLOBAL KvLoadResource(HKVLANG lang, HRSRC resource) {
  lang = Resolve(lang);
  if (!lang) return nullptr;
  if (LngActive(lang))
    if (HGLOBAL g = LoadResource(lang->lng, resource)) return g;
  return LoadResource(lang->owner, resource);
}

extern "C" DWORD KvSizeofResource(HKVLANG lang, HRSRC resource) {
  lang = Resolve(lang);
  if (!lang) return 0;
  return SizeofResource(LngActive(lang) ? lang->lng : lang->owner, resource);
}

extern "C" HINSTANCE KvFindResInstance(HKVLANG lang, LPCWSTR name, LPCWSTR type) {
  lang = Resolve(lang);
  if (!lang) return nullptr;
  if (LngActive(lang) && FindResourceExW(lang->lng, type, name, static_cast<WORD>(lang->langId))) return lang->lng;
  // Returned without a check that the owner has the resource, so callers still have to look it up.
  return lang->owner;
}

extern "C" LPVOID KvLoadResourceCustom(HKVLANG lang, LPCWSTR name, LPCWSTR type, DWORD* size) {
  lang = Resolve(lang);
  if (!lang) return nullptr;
  HMODULE from = KvFindResInstance(lang, name, type);
  // Repeats the lookup in the form that matched: the translation by exact language, the owner by
  // the system's own language choice.
  HRSRC r = from == lang->lng ? FindResourceExW(from, type, name, static_cast<WORD>(lang->langId))
                              : FindResourceW(from, name, type);
  if (!r) return nullptr;
  if (size) *size = SizeofResource(from, r);
  // Points into the loaded module, so the caller does not free it and must not use it after that
  // module is unloaded.
  return LockResource(LoadResource(from, r));
}

extern "C" HRESULT KvLang_OpenKernel(HINSTANCE kernelModule) {
  // A second call keeps the existing handle, whichever module it was opened for.
  if (g_kernel) return S_OK;
  return KvLang_Open(&g_kernel, kernelModule, 0, 0);
}

extern "C" void KvLang_CloseKernel() {
  KvLang_Close(g_kernel);
  // Cleared so that a later KvKernelLang opens a fresh handle instead of returning the freed one.
  g_kernel = nullptr;
}

HKVLANG KvLang_Resolve(HKVLANG lang) { return Resolve(lang); }

bool KvLang_TranslationActive(HKVLANG lang) { return LngActive(Resolve(lang)); }

const void* KvLang_TranslatedResource(HKVLANG lang, LPCWSTR name, LPCWSTR type) {
  lang = Resolve(lang);
  // Has no fallback to the owner: NULL tells the menu and dialog loaders to use their own call for
  // the owner's resource.
  if (!LngActive(lang)) return nullptr;
  HRSRC r = FindResourceExW(lang->lng, type, name, static_cast<WORD>(lang->langId));
  return r ? LockResource(LoadResource(lang->lng, r)) : nullptr;
}

HKVLANG KvKernelLang() {
  // The address of this function identifies the module that contains this code. If opening fails,
  // NULL is returned and the next call tries again.
  if (!g_kernel) KvLang_OpenKernel(Plat_ModuleFromAddress(reinterpret_cast<const void*>(&KvKernelLang)));
  return g_kernel;
}

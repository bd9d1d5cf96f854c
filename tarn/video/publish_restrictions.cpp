// The restrictions document of one Publish command and the questions the
// wizard asks of it: element search, element text, and the limits of the
// "audiomedia" and "videomedia" sections.
#include "video/publish_restrictions.h"

#include <cstring>

#include "host/services.h"
#include "platform/com/guid.h"
#include "platform/com/taskmem.h"
#include "platform/diagnostics.h"
#include "platform/files/file.h"
#include "platform/files/profile.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/numbers.h"
#include "video/publish_host.h"

namespace {

constexpr WCHAR kPublishDumpKey[] = u"PublishMediaRestrictions";
constexpr WCHAR kPublishDumpSection[] = u"debug";
constexpr int kPublishNumberChars = 259;
constexpr LONGLONG kPublishTicksPerSecond = 10000000;

const LPCWSTR kPublishSections[] = {u"audiomedia", u"videomedia"};
const LPCWSTR kPublishLists[] = {u"enabledformats", u"disabledformats"};

PlatXmlDoc* g_publishDoc = nullptr;

// The children of a node as the search walks them: the document's only
// child is its root element.
const PlatXmlNode* Restrictions_FirstChild(const PlatXmlNode* node) {
  return node ? PlatXml_FirstChild(node) : PlatXml_Root(g_publishDoc);
}
const PlatXmlNode* Restrictions_NextChild(const PlatXmlNode* parent, const PlatXmlNode* child) {
  return parent ? PlatXml_Next(child) : nullptr;
}

// One level of the search: a matching child ends the level; a child that
// does not match is searched before its next sibling until something was
// found.
void Restrictions_ScanLevel(LPCWSTR name, const PlatXmlNode* parent, const PlatXmlNode** found) {
  for (const PlatXmlNode* c = Restrictions_FirstChild(parent); c; c = Restrictions_NextChild(parent, c)) {
    if (PlatXml_NameIs(c, name)) {
      *found = c;
      return;
    }
    if (!*found) Restrictions_ScanLevel(name, c, found);
  }
}

const PlatXmlNode* Restrictions_Find(LPCWSTR name, const PlatXmlNode* start) {
  const PlatXmlNode* found = nullptr;
  PublishRestrictions_FindElement(name, start, &found);
  return found;
}

const PlatXmlNode* Restrictions_Section(LONG kind) {
  if (!g_publishDoc || kind < 0 || kind > 1) return nullptr;
  return Restrictions_Find(kPublishSections[kind], nullptr);
}

// The text of the element `name` below `start`; FALSE when either is missing.
BOOL Restrictions_ChildText(const PlatXmlNode* start, LPCWSTR name, LPWSTR text) {
  text[0] = 0;
  if (!start) return FALSE;
  const PlatXmlNode* element = Restrictions_Find(name, start);
  if (!element) return FALSE;
  PublishRestrictions_ElementText(element, text);
  return TRUE;
}

// A limit below zero is as malformed as one that is not a number: none.
LONG Restrictions_Kbps(const PlatXmlNode* start, LPCWSTR name) {
  WCHAR text[kPublishTextChars];
  if (!Restrictions_ChildText(start, name, text)) return 0;
  text[kPublishNumberChars] = 0;
  const LONG value = KvTextToLongToken(text, nullptr);
  return value > 0 ? value : 0;
}

// The id text as a GUID; the null GUID when it does not read as one.
void Restrictions_Guid(LPCWSTR text, GUID* out) {
  if (FAILED(CLSIDFromString(text, out))) *out = GUID{};
}

}  // namespace

BOOL Publish_SameClass(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, 10) == 0; }

HRESULT PublishRestrictions_Load() {
  DWORD count = 0;
  BYTE* bytes = nullptr;
  const HRESULT hr = PublishHost_GetRestrictionsXml(PublishHost_Get(), &count, &bytes);
  if (FAILED(hr)) return hr;
  PublishRestrictions_DumpToFile(bytes, count, kPublishDumpKey);
  PublishRestrictions_Parse(bytes, count);
  CoTaskMemFree(bytes);
  return hr;
}

void PublishRestrictions_Parse(const void* bytes, DWORD size) {
  PublishRestrictions_Free();
  if (bytes && size) g_publishDoc = PlatXml_Parse(bytes, size);
}

void PublishRestrictions_Free() {
  PlatXml_Free(g_publishDoc);
  g_publishDoc = nullptr;
}

BOOL PublishRestrictions_HasDocument() { return g_publishDoc != nullptr; }

HRESULT PublishRestrictions_DumpToFile(const void* buffer, DWORD count, LPCWSTR keyName) {
  if (!keyName || !*keyName) return E_INVALIDARG;
#ifdef NDEBUG
  // The dump is a developer's aid: a released program writes nothing a
  // settings file asks for.
  (void)buffer;
  (void)count;
  return S_OK;
#else
  if (!buffer || !count) return S_OK;
  WCHAR name[MAX_PATH] = {};
  if (!GetProfileStringW(kPublishDumpSection, keyName, u"", name, MAX_PATH) || !name[0]) return S_OK;
  WCHAR folder[MAX_PATH] = {};
  if (!Plat_DiagnosticsFolderW(folder, MAX_PATH)) return S_OK;
  return PublishRestrictions_WriteDump(folder, name, buffer, count);
#endif
}

HRESULT PublishRestrictions_WriteDump(LPCWSTR folder, LPCWSTR name, const void* buffer, DWORD count) {
  if (!folder || !name || !buffer) return E_INVALIDARG;
  // Only the name is taken: the setting cannot point the file anywhere else.
  LPCWSTR file = KvGetFileNamePtrW(name);
  if (!file || !*file || !lstrcmpW(file, u".") || !lstrcmpW(file, u"..")) return S_OK;
  WCHAR path[MAX_PATH] = {};
  lstrcpynW(path, folder, MAX_PATH);
  KvAddSlashToPathName(path, MAX_PATH);
  const int used = lstrlenW(path);
  if (used + lstrlenW(file) >= MAX_PATH) return S_OK;
  lstrcpynW(path + used, file, MAX_PATH - used);
  HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return S_OK;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, buffer, count, &written, nullptr) && written == count;
  CloseHandle(f);
  return ok ? S_OK : KVERR_FILEWRITE;
}

HRESULT PublishRestrictions_FindElement(LPCWSTR name, const PlatXmlNode* start, const PlatXmlNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!name || !g_publishDoc) return S_OK;
  Restrictions_ScanLevel(name, start, out);
  return S_OK;
}

HRESULT PublishRestrictions_ElementText(const PlatXmlNode* element, LPWSTR text) {
  if (!text) return E_POINTER;
  text[0] = 0;
  if (!element) return E_INVALIDARG;
  return PlatXml_FirstText(element, text, kPublishTextChars) < 0 ? S_FALSE : S_OK;
}

LONGLONG PublishRestrictions_MaxDuration(LONG kind) {
  WCHAR text[kPublishTextChars];
  if (!Restrictions_ChildText(Restrictions_Section(kind), u"maxtimeduration", text)) return 0;
  text[kPublishNumberChars] = 0;
  // Hours, minutes and seconds: three fields or no limit.
  LONGLONG fields[3] = {};
  LPCWSTR at = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      while (*at && *at != u':') ++at;
      if (*at != u':') return 0;
      ++at;
    }
    fields[i] = KvTextToLongToken(at, nullptr);
  }
  const LONGLONG seconds = fields[0] * 3600 + fields[1] * 60 + fields[2];
  return seconds > 0 ? seconds * kPublishTicksPerSecond : 0;
}

LONGLONG PublishRestrictions_MaxFileSize(LONG kind) {
  WCHAR text[kPublishTextChars];
  if (!Restrictions_ChildText(Restrictions_Section(kind), u"maxfilesize", text)) return 0;
  text[kPublishNumberChars] = 0;
  const LONGLONG bytes = KvTextToLongLongToken(text, nullptr);
  return bytes > 0 ? bytes : 0;
}

HRESULT PublishRestrictions_MediaId(LONG kind, GUID* out) {
  if (!out) return E_POINTER;
  WCHAR text[kPublishTextChars];
  if (!Restrictions_ChildText(Restrictions_Section(kind), u"id", text)) return S_FALSE;
  Restrictions_Guid(text, out);
  return S_OK;
}

LONG PublishRestrictions_MediaBitrate(LONG kind) { return Restrictions_Kbps(Restrictions_Section(kind), u"bitrate"); }
LONG PublishRestrictions_MediaMinBitrate(LONG kind) {
  return Restrictions_Kbps(Restrictions_Section(kind), u"minbitrate");
}
LONG PublishRestrictions_MediaMaxBitrate(LONG kind) {
  return Restrictions_Kbps(Restrictions_Section(kind), u"maxbitrate");
}

HRESULT PublishRestrictions_FirstFormat(LONG list, const PlatXmlNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (list < 0 || list > 1) return E_INVALIDARG;
  const PlatXmlNode* node = Restrictions_Find(kPublishLists[list], nullptr);
  if (node) *out = Restrictions_Find(u"format", node);
  return S_OK;
}

HRESULT PublishRestrictions_NextFormat(const PlatXmlNode** node) {
  if (!node) return E_POINTER;
  // The entries after the first are its later siblings, whatever their names.
  *node = *node ? PlatXml_Next(*node) : nullptr;
  return S_OK;
}

HRESULT PublishRestrictions_FormatId(const PlatXmlNode* entry, GUID* out) {
  if (!out) return E_POINTER;
  WCHAR text[kPublishTextChars];
  if (!Restrictions_ChildText(entry, u"id", text)) return S_FALSE;
  Restrictions_Guid(text, out);
  return S_OK;
}

LONG PublishRestrictions_FormatMaxBitrate(const PlatXmlNode* entry) { return Restrictions_Kbps(entry, u"maxbitrate"); }
LONG PublishRestrictions_FormatMinBitrate(const PlatXmlNode* entry) { return Restrictions_Kbps(entry, u"minbitrate"); }

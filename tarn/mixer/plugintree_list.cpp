// The program's copy of the kernel's plug-in list and the plug-in name
// helpers the effect windows share.
#include "mixer/plugintree.h"

#include "host/services.h"
#include "platform/com/guid.h"
#include "shell/appstate.h"
#include "tarnk/core/files/strhelpers.h"
#include "tracks/trackfx.h"

void PlugInExplorer_Refresh();  // pluginexplorer.cpp

namespace {

constexpr DWORD kPtlListFlags = 0x2001;  // always, with the program's own group
constexpr LONG kPtlProgress = 501;
constexpr DWORD kPtlVstFlags = 0x2000;
constexpr DWORD kPtlEffectKind = 4;
constexpr WCHAR kPtlMaker[] = u"Halvern";
constexpr WCHAR kPtlFormerMaker[] = u"Corvane";

tKVPLUGIN_LIST_NODE* g_ptlList;
bool g_ptlBuilt;

// True when `name` begins with `word` (exactly) and is at least `extra`
// characters longer than it.
bool Ptl_StartsWith(LPCWSTR name, LPCWSTR word, int extra) {
  int n = 0;
  for (; word[n]; ++n)
    if (name[n] != word[n]) return false;
  return KvStrLen(name) >= n + extra;
}

}  // namespace

void PlugInList_Set(tKVPLUGIN_LIST_NODE* list) {
  if (g_ptlList && g_ptlList != list) KvPlugIn_FreeList(g_ptlList);
  g_ptlList = list;
  g_ptlBuilt = true;
  TrackFx_SetPlugInList(list);
}

void PlugInList_Build() {
  LONG count = 0;
  tKVPLUGIN_LIST_NODE* list = KvPlugIn_CreateList(&count, kPtlListFlags, kPtlProgress);
  list = KvPlugIn_AddVstPlugIns(list, &count, kPtlVstFlags, Host_FrameWindow());
  PlugInList_Set(list);
}

void PlugInList_Free() {
  TrackFx_SetPlugInList(nullptr);
  if (g_ptlList) KvPlugIn_FreeList(g_ptlList);
  g_ptlList = nullptr;
  g_ptlBuilt = false;
}

void PlugInList_Rebuild() {
  PlugInList_Free();
  PlugInList_Build();
  PlugInExplorer_Refresh();
}

tKVPLUGIN_LIST_NODE* PlugInList_Get() {
  // Built on first use rather than at start-up: listing the plug-ins may
  // have to probe every installed one, which a session that never opens an
  // effect window should not wait for.
  if (!g_ptlBuilt) PlugInList_Build();
  return g_ptlList;
}

BOOL PlugInList_GetName(LPWSTR destination, REFCLSID clsid, LONG n) {
  tKVPLUGIN_LIST_NODE* node = KvPlugIn_FindNode(PlugInList_Get(), clsid);
  if (!node) return 0;
  if (destination && n > 0) KvStrCopyN(destination, node->name, static_cast<int>(n));
  return 1;
}

tKVPLUGIN_LIST_NODE* PlugInList_FindEffectNode(REFCLSID clsid) {
  for (tKVPLUGIN_LIST_NODE* node = PlugInList_Get(); node; node = node->next)
    if (node->kind == kPtlEffectKind && IsEqualGUID(node->clsid, clsid)) return node;
  return nullptr;
}

int PlugInName_StripMakerPrefix(LPCWSTR name, LPCWSTR* out) {
  *out = name;
  if (!name) return 1;
  int skip = 0;
  if (Ptl_StartsWith(name, kPtlMaker, 1)) skip = KvStrLen(kPtlMaker);
  else if (Ptl_StartsWith(name, kPtlFormerMaker, 1)) skip = KvStrLen(kPtlFormerMaker);
  else return 1;
  while (name[skip] == u' ') ++skip;
  *out = name + skip;
  return 0;
}

void PlugInName_Shorten(LPCWSTR name, LPWSTR destination, LONG n) {
  if (!destination || n <= 0) return;
  LPCWSTR rest = name;
  PlugInName_StripMakerPrefix(name, &rest);
  if (!rest) rest = u"";
  if (n < 5 || KvStrLen(rest) < n) {
    KvStrCopyN(destination, rest, static_cast<int>(n));
    return;
  }
  KvStrCopyN(destination, rest, static_cast<int>(n - 3));
  KvStrCopyN(destination + (n - 4), u"...", 4);
}

LONG GuidToText(REFGUID id, LPWSTR destination, LONG n, BOOL withBraces) {
  WCHAR text[40];
  const int written = StringFromGUID2(id, text, 40);
  if (written <= 0 || !destination || n <= 0) return 0;
  LPCWSTR from = text;
  WCHAR bare[40];
  if (!withBraces) {
    KvStrCopyN(bare, text + 1, 37);  // 36 characters between the braces
    from = bare;
  }
  return KvStrCopyNGetLength(destination, from, static_cast<int>(n));
}

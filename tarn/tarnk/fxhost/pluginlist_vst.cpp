// VST effects in the effect plug-in list: the wrapper component beside the
// program lists them, and the kernel adds one node per VST plug-in.
#include "tarnk/fxhost/pluginlist_vst.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/taskmem.h"
#include "platform/com/persist.h"
#include "platform/com/proppage.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "tarnk/core/files/dllcreate.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/format.h"
#include "tarnk/fxhost/pluginlist.h"

namespace {

IKvVstList* g_vstList = nullptr;

constexpr DWORD kVstRescan = 0x2;
constexpr DWORD kVstAutomation = KVPLUGIN_AUTOMATION;
constexpr DWORD kVstNodeBits = KVPLUGIN_VALID | KVPLUGIN_VST;
constexpr DWORD kVstKind = 4;

// The wrapper: from the list object when there is one, else made from the
// component in the program's own folder.
HRESULT ObtainWrapper(IKvVstWrapper** wrapper) {
  *wrapper = nullptr;
  // QueryInterface adds a reference of its own, so the wrapper obtained here stays usable after
  // g_vstList is released.
  if (g_vstList) return g_vstList->QueryInterface(IID_IKvVstWrapper, reinterpret_cast<void**>(wrapper));
  WCHAR path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH or more means the path was cut short, so it is refused just like an
  // outright failure.
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  // Walks back to just behind the last separator: "C:\App\host.exe" leaves cut at 7, and the
  // wrapper's file name is then written over "host.exe".
  DWORD cut = n;
  while (cut > 0 && path[cut - 1] != u'\\' && path[cut - 1] != u'/') --cut;
  if (KvPrintF(path + cut, static_cast<int>(MAX_PATH - cut), u"%s", KVVST_WRAPPER_FILE) >=
      static_cast<int>(MAX_PATH - cut) - 1)
    return E_FAIL;
  return KvDllCreateInstanceFromFile(path, CLSID_KvVstWrapper, nullptr, IID_IKvVstWrapper,
                                     reinterpret_cast<void**>(wrapper));
}

bool InList(tKVPLUGIN_LIST_NODE* list, REFCLSID clsid) { return KvPlugIn_FindNode(list, clsid) != nullptr; }

}  // namespace

namespace kvplugin {

IKvVstList* VstList() { return g_vstList; }

void ReleaseVstList() {
  PlatComClear(g_vstList);
}

}  // namespace kvplugin

tKVPLUGIN_LIST_NODE* KvPlugIn_AddVstPlugIns(tKVPLUGIN_LIST_NODE* list, LONG* count, DWORD flags, HWND owner) {
  PlatComPtr<IKvVstWrapper> wrapper;
  if (FAILED(ObtainWrapper(wrapper.put())) || !wrapper) return list;
  // The old list object goes only after the wrapper has been obtained, because ObtainWrapper may
  // have to ask that very object for it.
  kvplugin::ReleaseVstList();
  WCHAR name[128], title[128], cache[300];
  KvPrintF(name, 128, u"$(AppName)");
  KvPrintF(title, 128, u"$(AppName.Title)");
  KvPrintF(cache, 300, KVVST_CACHE_FORMAT, name, static_cast<int>(KVKERNEL_VERSION >> 24),
           static_cast<int>((KVKERNEL_VERSION >> 16) & 0xFF));
  if (FAILED(wrapper->Initialize(name, title, cache)) ||
      FAILED(wrapper->CreateVstList(&g_vstList, (flags & kVstRescan) ? TRUE : FALSE, owner, 0))) {
    // Whatever a failed call left in the pointer is dropped, so VstList and the next ObtainWrapper
    // see no list object.
    g_vstList = nullptr;
    return list;
  }
  // Numbering goes on from the caller's count: with *count at 5 the first new node gets index 5
  // and the next 6.
  LONG n = count ? *count : 0;
  KVVSTLISTITEM* item = nullptr;
  ULONG fetched = 0;
  while (g_vstList->Next(1, &item, &fetched) == S_OK && fetched == 1 && item) {
    // The search covers the nodes added by this loop too, so a class id that the VST list reports
    // twice still gets one node.
    if (!InList(list, item->clsid)) {
      auto* node = static_cast<tKVPLUGIN_LIST_NODE*>(std::calloc(1, sizeof(tKVPLUGIN_LIST_NODE)));
      if (node) {
        DWORD nodeFlags = 0;
        g_vstList->GetFlags(&nodeFlags);
        // The automation bit follows the caller's flags, not the list object: it is masked out of
        // nodeFlags first and then copied from flags.
        node->flags = (nodeFlags & ~kVstAutomation) | (flags & kVstAutomation) | kVstNodeBits;
        node->kind = kVstKind;
        node->index = static_cast<DWORD>(n);
        node->clsid = item->clsid;
        if (item->name) {
          int i = 0;
          // Up to KVVST_NAME_CHARS characters are copied and the terminator follows them, so the
          // node's name array needs room for KVVST_NAME_CHARS + 1.
          for (; item->name[i] && i < KVVST_NAME_CHARS; ++i) node->name[i] = item->name[i];
          node->name[i] = 0;
        }
        node->next = list;
        list = node;
        ++n;
      }
    }
    // The item is task memory owned by this loop, and it is freed also when the entry was a
    // duplicate or no node could be allocated.
    CoTaskMemFree(item);
    item = nullptr;
  }
  list = kvplugin::HandOut(list, flags, count, false);
  wrapper = nullptr;
  // An empty result gives the caller no list to free later, so the list object is ended here.
  if (!list) kvplugin::ReleaseVstList();
  return list;
}

HRESULT KvPlugIn_CreateVstPrefsPage(IPropertyPageSite* site, IPropertyPage** page) {
  if (!page) return E_POINTER;
  *page = nullptr;
  PlatComPtr<IKvVstWrapper> wrapper;
  HRESULT hr = ObtainWrapper(wrapper.put());
  if (FAILED(hr)) return hr;
  PlatComPtr<IPropertyPage> made;
  hr = wrapper->CreatePage(IID_IPropertyPage, made.putVoid());
  if (SUCCEEDED(hr) && made) {
    hr = made->SetPageSite(site);
    // The object given to the preferences page is the wrapper itself, since the page belongs to no
    // single plug-in.
    IUnknown* objects[] = {wrapper.get()};
    if (SUCCEEDED(hr)) hr = made->SetObjects(1, objects);
    if (SUCCEEDED(hr)) hr = made->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(page));
  }
  return hr;
}

// Answers from the current list object alone, so the result is FALSE until KvPlugIn_AddVstPlugIns
// has made one and again after ReleaseVstList.
BOOL KvPlugIn_ClsidIsVst(REFCLSID clsid) {
  if (!g_vstList) return FALSE;
  return g_vstList->IsVst(clsid) > 0 ? FALSE : TRUE;
}

// The property pages of a MIDI track's plug-ins and of the track itself,
// gathered into one array for the pages window.
#include <cstring>

#include "platform/com/comclasses.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/zuvahost_internal.h"

namespace {

// Turns the pages of one kind of plug-in, plus the client's own pages, into a single
// task-allocated array, and takes that array apart again. GetPropertyPages brings suitable client
// records into the chain, sorts it, runs AddPageEntries once to count and once to fill, then lets
// MakeAndHookPages create and connect the pages. FreePropertyPages is the matching release: it
// unhooks the pages and removes the plug-ins whose records carry ZUVAREG_PAGESONLY, the mark
// GetPropertyPages left on them.
void FreePageInfoStrings(PROPPAGEINFO& info) {
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  info.pszTitle = info.pszDocString = info.pszHelpFile = nullptr;
}

// The page is told to let go of its object and site before its reference is dropped, since a page
// still holding them could keep them alive. Null fields are skipped, so a zeroed or half-built
// entry can be passed.
void UnhookPage(KVZUVAPAGE& entry) {
  if (entry.page) {
    entry.page->SetObjects(0, nullptr);
    entry.page->SetPageSite(nullptr);
    PlatComClear(entry.page);
  }
  if (entry.object) {
    PlatComClear(entry.object);
  }
}

// Carries the arguments in and the result out through the single void pointer the guarded callback
// receives.
struct PageInfoCall {
  IPropertyPage* page;
  PROPPAGEINFO* info;
  HRESULT hr;
};

}  // namespace

void KvZuvaHost::SortChainByOrder() {
  // Few plug-ins: an insertion sort that keeps equal orders in place.
  for (LONG i = 1; i < ChainCount(); ++i) {
    KvZuvaChainItem held = Item(i);
    LONG j = i;
    // With orders 5, 2, 5 the 2 is held while the first 5 moves up one; the last 5 then stays put
    // because 5 > 5 is false.
    while (j > 0 && Item(j - 1).record->order > held.record->order) {
      Item(j) = Item(j - 1);
      --j;
    }
    Item(j) = held;
  }
}

// Counts (fill false) or fills the entries of the chain's plug-ins of this
// kind and of the client.
HRESULT KvZuvaHost::AddPageEntries(DWORD kind, KVZUVAPAGE* pages, LONG* count, bool fill) {
  LONG n = 0;
  for (LONG i = 0; i < ChainCount(); ++i) {
    KvZuvaChainItem& item = Item(i);
    if (!item.connected || item.record->kind != kind || (item.record->flags & ZUVAREG_NOPAGES)) continue;
    PlatComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(item.plugIn->QueryInterface(IID_ISpecifyPropertyPages, specify.putVoid())) ||
        !specify)
      continue;
    CAUUID ids{};
    const HRESULT hr = specify->GetPages(&ids);
    specify = nullptr;
    if (FAILED(hr)) continue;
    // n advances in the counting pass too, so both passes number the entries alike.
    for (ULONG p = 0; p < ids.cElems; ++p, ++n) {
      if (!fill) continue;
      KVZUVAPAGE& entry = pages[n];
      entry.info.cb = sizeof(PROPPAGEINFO);
      item.plugIn->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&entry.object));
      entry.record = item.record;
      entry.plugInIndex = i;
      entry.pageIndex = static_cast<LONG>(p);
      entry.clsid = ids.pElems[p];
      // An all-zero class id means there is no class to create, so the plug-in's own factory is
      // asked. If that yields no page, MakeAndHookPages ends with E_NOINTERFACE.
      if (entry.clsid == GUID{}) {
        PlatComPtr<INUVPageFactory> factory;
        if (SUCCEEDED(item.plugIn->QueryInterface(IID_INUVPageFactory, factory.putVoid())) &&
            factory) {
          factory->CreatePage(p, &entry.page);
        }
      }
    }
    CoTaskMemFree(ids.pElems);
  }
  CAUUID own{};
  if (client_ && client_->GetPages(&own) == S_OK) {
    for (ULONG p = 0; p < own.cElems; ++p, ++n) {
      if (!fill) continue;
      KVZUVAPAGE& entry = pages[n];
      entry.info.cb = sizeof(PROPPAGEINFO);
      client_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&entry.object));
      // Here the index is the position in the whole array: after two plug-in pages the client's
      // first page gets 2. The record stays null from the zeroed array.
      entry.pageIndex = n;
      entry.clsid = own.pElems[p];
    }
    CoTaskMemFree(own.pElems);
  }
  // A plug-in may answer differently the second time: never fill past the count.
  if (!fill || n <= *count) *count = n;
  return S_OK;
}

// Returns at the first failure without undoing anything; the caller releases the whole array.
HRESULT KvZuvaHost::MakeAndHookPages(KVZUVAPAGE* pages, LONG* count, IPropertyPageSite* site) {
  for (LONG i = 0; i < *count;) {
    KVZUVAPAGE& entry = pages[i];
    if (!entry.page) {
      if (entry.clsid == GUID{}) return E_NOINTERFACE;
      KV_RETURN_IF_FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                           IID_IPropertyPage, reinterpret_cast<void**>(&entry.page)));
    }
    KV_RETURN_IF_FAILED(entry.page->SetPageSite(site));
    KV_RETURN_IF_FAILED(entry.page->SetObjects(1, &entry.object));
    // A page that faults while describing itself is dropped; the rest show.
    PageInfoCall call{entry.page, &entry.info, E_FAIL};
    const bool ran = Plat_GuardedCall(
        [](void* p) {
          auto* c = static_cast<PageInfoCall*>(p);
          c->hr = c->page->GetPageInfo(c->info);
        },
        &call, nullptr);
    if (!ran) {
      UnhookPage(entry);
      FreePageInfoStrings(entry.info);
      // If entry 1 of 3 faults, entry 2 moves into its place, the count becomes 2 and i stays 1.
      // The vacated last slot is zeroed because its pointers now live one slot lower and would
      // otherwise be released twice.
      std::memmove(&pages[i], &pages[i + 1], sizeof(KVZUVAPAGE) * static_cast<size_t>(*count - i - 1));
      --*count;
      std::memset(&pages[*count], 0, sizeof(KVZUVAPAGE));
      continue;
    }
    KV_RETURN_IF_FAILED(call.hr);
    ++i;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::GetPropertyPages(KVZUVAPAGE** pages, LONG* count, IPropertyPageSite* site,
                                                       DWORD kind) {
  if (!pages || !count) return E_POINTER;
  *pages = nullptr;
  *count = 0;
  if (!client_) return E_UNEXPECTED;
  for (DWORD index = 0;; ++index) {
    _zuvareginfo* record = nullptr;
    const HRESULT hr = client_->GetRecord(index, &record);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !record) break;
    if (record->kind != kind || (record->flags & (ZUVAREG_INUSE | ZUVAREG_NOPAGES))) continue;
    if (FAILED(AddPlugIn(record))) continue;
    // The mark decides whether FreePropertyPages later takes this plug-in out of the chain again.
    if (record->type & ZUVAREG_TYPE_KEEP)
      record->flags &= ~ZUVAREG_PAGESONLY;
    else
      record->flags |= ZUVAREG_PAGESONLY;
  }
  // Sorting comes before both passes, because plugInIndex records positions in the sorted chain.
  SortChainByOrder();

  LONG total = 0;
  AddPageEntries(kind, nullptr, &total, false);
  if (total == 0) return S_OK;
  auto* array = static_cast<KVZUVAPAGE*>(CoTaskMemAlloc(sizeof(KVZUVAPAGE) * static_cast<size_t>(total)));
  if (!array) return E_OUTOFMEMORY;
  std::memset(array, 0, sizeof(KVZUVAPAGE) * static_cast<size_t>(total));
  LONG filled = total;
  AddPageEntries(kind, array, &filled, true);
  HRESULT hr = MakeAndHookPages(array, &filled, site);
  if (FAILED(hr)) {
    // Passes total, not filled, so that entries not yet hooked are released as well; slots emptied
    // by dropped pages are zero and pass through harmlessly.
    FreePropertyPages(kind, array, total);
    return hr;
  }
  *pages = array;
  *count = filled;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::FreePropertyPages(DWORD kind, KVZUVAPAGE* pages, LONG count) {
  if (!pages || count == 0) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    FreePageInfoStrings(pages[i].info);
    UnhookPage(pages[i]);
  }
  CoTaskMemFree(pages);
  // Walks down from the end so that a removal cannot make the loop skip a neighbour.
  for (LONG i = ChainCount() - 1; i >= 0; --i) {
    const _zuvareginfo* record = Item(i).record;
    if (Item(i).connected && record->kind == kind && (record->flags & ZUVAREG_PAGESONLY)) RemoveItemAt(i);
  }
  return S_OK;
}

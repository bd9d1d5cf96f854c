// The plug-in chooser's state and edits. Every edit of a bus chain is handed
// to the graph at once; a track chain is handed over by the caller after OK.
#include "mixer/pluginchooser.h"

#include <algorithm>
#include <new>
#include <utility>

#include "mixer/fxview.h"
#include "mixer/fxview_automation.h"
#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "project/buses.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tracks/track.h"

namespace {

// Keeps one effect chain under edit, with no window of its own. PlugInChooser_Begin moves the
// caller's chain in and copies it to `start`. The edits then change `chain` through the
// PlugInChain functions, and one that succeeded ends in Pc_Edited, which applies the chain and
// sets the selection and `changed`. PlugInChooser_Ok compares the chain with `start`, and
// PlugInChooser_Revert swaps `start` back in. PlugInChooser_End comes last, because it clears
// `start`.
constexpr UINT kPcUnregistered = 1139;
constexpr UINT kPcNothingLoaded = 1032;

void Pc_Apply(tKVPLUGINCHOOSER* c) {
  if (c->params && c->params->graph) PlugInChain_Apply(&c->chain, c->params->graph, nullptr);
}

// After an edit: apply, select, remember the change.
HRESULT Pc_Edited(tKVPLUGINCHOOSER* c, LONG select) {
  Pc_Apply(c);
  // An empty chain is handled apart because its upper bound of -1 would lie below 0, which
  // std::clamp does not allow. With three entries a `select` of 5 becomes 2.
  c->selected = c->chain.count ? std::clamp<LONG>(select, 0, c->chain.count - 1) : 0;
  c->changed = TRUE;
  return S_OK;
}

// A plug-in has no flag of its own: it is a node that is neither folder, missing nor package.
bool Pc_IsPlugIn(const tKVPLUGINTREENODE* node) {
  return node && !(node->flags & (KVPTN_FOLDER | KVPTN_MISSING | KVPTN_PACKAGE));
}

}  // namespace

BOOL PlugInChooser_IsPackage(const tKVPLUGINTREENODE* node) {
  return node && (node->flags & KVPTN_PACKAGE) && !(node->flags & (KVPTN_FOLDER | KVPTN_MISSING)) ? TRUE : FALSE;
}

HRESULT PlugInChooser_LoadPackage(tKVPLUGINCHOOSER* c, const tKVPLUGINTREENODE* node, int* answerOut) {
  if (answerOut) *answerOut = 0;
  if (!c || !PlugInChooser_IsPackage(node)) return E_INVALIDARG;
  tKVFXPACKAGE record{};
  // S_FALSE: the store holds no such package.
  if (FXPackage_GetPackageInfo(node->clsid, &record) != S_OK) return E_FAIL;
  record.name[KVGRAPH_USER_NAME_CHARS - 1] = 0;
  HWND owner = c->params ? c->params->owner : nullptr;
  tKVPLUGINCHAIN loaded;
  int answer = 0;
  const HRESULT hr = PlugInChain_LoadPackage(record, owner, &loaded, &answer);
  // Passed on before the failure return, since Pcw_LoadPackage looks for the answer KVID_DELETE
  // just when loading failed.
  if (answerOut) *answerOut = answer;
  if (FAILED(hr)) return E_ABORT;
  // Loaded only leniently, and nothing of it did.
  if (answer == IDYES && loaded.count == 0)
    KvMsgBox(nullptr, MB_ICONEXCLAMATION, u"%s",
             App_StringOr(kPcNothingLoaded, u"No plug-ins from the package succeeded in loading."));
  // As many of the package's plug-ins as the chain has room for.
  const LONG room = c->chain.maximum >= 0 ? c->chain.maximum : c->capacity;
  while (loaded.count > room) PlugInChain_Remove(&loaded, loaded.count - 1);
  // Every plug-in is new to the chain: the old ones and their envelopes go.
  for (tKVPLUGINCHAINENTRY* entry : loaded.entries) entry->lastIndex = -1;
  // Only the entries and their count change places; the chooser's chain keeps its own `maximum`.
  // `loaded` then holds the old entries, and clearing it disposes of them.
  std::swap(c->chain.entries, loaded.entries);
  std::swap(c->chain.count, loaded.count);
  PlugInChain_Clear(&loaded);
  return Pc_Edited(c, c->chain.count - 1);
}

// Null when memory runs out; otherwise PlugInChooser_FreeParams releases the result.
// `selectedIndex` is kept as a pointer and written by PlugInChooser_End, so it must outlive the
// run.
tKVPLUGINCHOOSERPARAMS* PlugInChooser_MakeParams(HWND owner, LPCWSTR title, LONG mode, IKVGraphBuilder* graph,
                                                 LONG idSelector, LONG unused, BOOL ownerIsBus, void* owner2,
                                                 LONG* selectedIndex) {
  auto* p = new (std::nothrow) tKVPLUGINCHOOSERPARAMS{};
  if (!p) return nullptr;
  p->owner = owner;
  KvStrCopyN(p->title, title ? title : u"", KVCHOOSER_TITLE_CHARS);
  p->mode = mode;
  p->graph = graph;
  p->idSelector = idSelector;
  p->unused = unused;
  p->selectedIndex = selectedIndex;
  p->ownerIsBus = ownerIsBus;
  p->owner2 = owner2;
  return p;
}

void PlugInChooser_FreeParams(tKVPLUGINCHOOSERPARAMS* params) { delete params; }

HRESULT PlugInChooser_Begin(tKVPLUGINCHOOSER* c, tKVPLUGINCHOOSERPARAMS* params, tKVPLUGINCHAIN* chain) {
  c->params = params;
  c->chain = std::move(*chain);
  chain->entries.clear();
  chain->count = chain->countAtApply = 0;
  c->changed = FALSE;
  c->selected = params && params->selectedIndex ? *params->selectedIndex : 0;
  c->selected = c->chain.count ? std::clamp<LONG>(c->selected, 0, c->chain.count - 1) : 0;
  // A negative maximum means unlimited: five entries at the start give a capacity of 37. The strip
  // is created for this many tabs, so the number stays fixed during the run.
  c->capacity = c->chain.maximum >= 0 ? c->chain.maximum : c->chain.count + 32;
  // By now the caller's chain is empty, so on failure the caller has to move `c->chain` back.
  return PlugInChain_Copy(c->chain, &c->start);
}

void PlugInChooser_End(tKVPLUGINCHOOSER* c) {
  if (c->params && c->params->selectedIndex) *c->params->selectedIndex = c->selected;
  PlugInChain_Clear(&c->start);
}

BOOL PlugInChooser_CanAdd(const tKVPLUGINCHOOSER* c, LONG selectedPlugIns) {
  if (selectedPlugIns <= 0) return FALSE;
  const tKVPLUGINCHAIN& chain = c->chain;
  // With a capacity of 37 and 36 entries, one plug-in fits and two do not.
  if (chain.maximum < 0) return c->capacity - chain.count >= selectedPlugIns ? TRUE : FALSE;
  if (chain.maximum == 1 && selectedPlugIns == 1) return TRUE;  // replaces the one there
  return chain.maximum - chain.count >= selectedPlugIns ? TRUE : FALSE;
}

HRESULT PlugInChooser_AddItems(tKVPLUGINCHOOSER* c, tKVPLUGINTREENODE* const* items, LONG count) {
  // A package that did not load gives S_FALSE, like an add that changed nothing. `items` is read
  // only after `count` was checked, so it may be null when `count` is 0.
  if (count == 1 && PlugInChooser_IsPackage(items[0])) return PlugInChooser_LoadPackage(c, items[0]) == S_OK ? S_OK : S_FALSE;
  bool added = false;
  for (LONG i = 0; i < count; ++i) {
    const tKVPLUGINTREENODE* node = items[i];
    if (!Pc_IsPlugIn(node)) continue;
    // Checked for each item, as a successful add takes a place; items added before the break stay
    // in the chain.
    if (c->chain.maximum < 0 && c->chain.count >= c->capacity) break;
    // The kernel's name, maker prefix and all, names the entry.
    LPCWSTR name = node->listNode ? node->listNode->name : node->name;
    if (PlugInChain_Add(&c->chain, node->clsid, name) == S_OK) added = true;
  }
  if (!added) return S_FALSE;
  return Pc_Edited(c, c->chain.count - 1);
}

BOOL PlugInChooser_ConfirmRemove(const tKVPLUGINCHOOSER* c, HWND owner) {
  if (!c || !c->params || c->selected < 0 || c->selected >= c->chain.count) return TRUE;
  const LONG slot = c->chain.entries[static_cast<size_t>(c->selected)]->lastIndex;
  if (slot < 0) return TRUE;  // added since: no envelopes yet
  tKVFXVIEWAUTO view{};
  view.owner = owner;
  view.current = c->selected;
  // `owner2` is untyped, so this flag alone decides which type it is cast to; it must match the
  // pointer.
  if (c->params->ownerIsBus) {
    auto* bus = static_cast<IKVMixerIn*>(c->params->owner2);
    if (!bus) return TRUE;
    view.target.kind = bus->GetBusType() == KVBUS_EFFECT ? KVFXVIEW_KIND_FXBUS : KVFXVIEW_KIND_BUS;
    view.target.bus = bus;
    view.target.busType = bus->GetBusType();
  } else {
    auto* track = static_cast<tKVTRACK*>(c->params->owner2);
    if (!track) return TRUE;
    view.target.kind = KVFXVIEW_KIND_TRACK;
    view.target.track = track;
    view.target.project = track->project;
  }
  return FxView_ConfirmAutomationLoss(view, slot) ? TRUE : FALSE;
}

HRESULT PlugInChooser_RemoveSelected(tKVPLUGINCHOOSER* c) {
  const LONG at = c->selected;
  if (PlugInChain_Remove(&c->chain, at) != S_OK) return S_FALSE;
  // Selects the left neighbour: removing index 3 selects 2, removing 0 or 1 selects 0.
  return Pc_Edited(c, at <= 1 ? 0 : at - 1);
}

HRESULT PlugInChooser_Shift(tKVPLUGINCHOOSER* c, LONG distance) {
  return PlugInChooser_MoveEntry(c, c->selected, c->selected + distance);
}

HRESULT PlugInChooser_MoveEntry(tKVPLUGINCHOOSER* c, LONG from, LONG to) {
  if (PlugInChain_Move(&c->chain, from, to) != S_OK) return S_FALSE;
  return Pc_Edited(c, to);
}

BOOL PlugInChooser_InsertDropped(tKVPLUGINCHOOSER* c, LONG index, const tKVPLUGINCHAINADD* plugIns, LONG count) {
  BOOL all = TRUE;
  const LONG at = c->chain.count ? std::clamp<LONG>(index, 0, c->chain.count) : 0;
  LONG fits = count;
  // Only an unlimited chain is cut here: with 36 of 37 places taken and three dropped, `fits` is 1
  // and the result FALSE. For a limited chain `all` tells whether everything went in.
  if (c->chain.maximum < 0) fits = std::clamp<LONG>(c->capacity - c->chain.count, 0, count);
  if (fits > 0 && PlugInChain_InsertAt(&c->chain, at, plugIns, fits, &all) == S_OK) Pc_Edited(c, at);
  return fits == count ? all : FALSE;
}

INT_PTR PlugInChooser_Ok(tKVPLUGINCHOOSER* c, tKVPLUGINTREENODE* const* items, LONG count) {
  // A chain the user emptied has `changed` set, so the tree's selection does not slip back into
  // it.
  if (!c->changed && c->chain.count == 0) PlugInChooser_AddItems(c, items, count);
  return PlugInChain_Equal(c->chain, c->start) ? IDCANCEL : IDOK;
}

BOOL PlugInChooser_ClosesOnActivate(const tKVPLUGINCHOOSER* c) {
  return c && c->chain.maximum == 1 && c->chain.count == 1 ? TRUE : FALSE;
}

INT_PTR PlugInChooser_Revert(tKVPLUGINCHOOSER* c) {
  // Swapping moves the start chain back without allocating, so Cancel
  // cannot fail for want of memory.
  std::swap(c->chain.entries, c->start.entries);
  std::swap(c->chain.count, c->start.count);
  std::swap(c->chain.countAtApply, c->start.countAtApply);
  // `start` now holds the edited chain, which is dropped. A second call would therefore swap in an
  // empty chain, so revert once per run.
  PlugInChain_Clear(&c->start);
  Pc_Apply(c);
  c->selected = c->chain.count ? std::clamp<LONG>(c->selected, 0, c->chain.count - 1) : 0;
  return IDCANCEL;
}

void PlugInChooser_EntryLabel(const tKVPLUGINCHAINENTRY& entry, LPWSTR label, LONG n) {
  WCHAR name[KVPLUGIN_NAME_CHARS];
  if (!PlugInList_GetName(name, entry.clsid, KVPLUGIN_NAME_CHARS)) {
    LPCWSTR text = App_String(kPcUnregistered);
    KvStrCopyN(label, text && *text ? text : u"(UNREGISTERED)", static_cast<int>(n));
    return;
  }
  PlugInName_Shorten(name, label, n);
}

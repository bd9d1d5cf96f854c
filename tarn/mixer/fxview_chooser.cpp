// "Edit Chain..." and the open of an empty chain: the plug-in chooser runs
// on the shown chain inside one chain step. A bus chain is edited through
// its graph (changes are heard at once, Cancel puts them back); a track
// chain is edited as a list and handed to the track once, after OK.
#include <vector>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/fxview_edit.h"
#include "mixer/pluginchooser.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "playback/enginehost.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

constexpr DWORD kFxcBusChainBase = 339;
constexpr UINT kFxcTitle = 1483;  // "Plug-In Chooser - "
constexpr LONG kFxcIdSelector = 1;

// "Plug-In Chooser - " and the chain's name, joined as text: a name with
// "%" or "$(...)" shows as it stands.
void Fxc_Title(LPCWSTR name, LPWSTR out, int n) {
  LPCWSTR head = App_String(kFxcTitle);
  if (!head || !*head) head = u"Plug-In Chooser - ";
  WCHAR prefix[64];
  KvStrCopyN(prefix, head, 64);
  // A stored "%s" form is cut at its placeholder.
  for (int i = 0; prefix[i]; ++i)
    if (prefix[i] == u'%' && prefix[i + 1] == u's') prefix[i] = 0;
  const int used = KvStrCopyNGetLength(out, prefix, n);
  KvStrCopyN(out + used, name ? name : u"", n - used);
}

// The track's FX list as the chooser's chain: entries keep their position so
// that the edit can be handed back entry by entry.
HRESULT Fxc_TrackChain(tKVTRACK* track, tKVPLUGINCHAIN* chain) {
  chain->maximum = KVFX_MAXENTRIES;
  const LONG count = Track_GetFxCount(track);
  for (LONG i = 0; i < count; ++i) {
    CLSID clsid{};
    if (FAILED(Track_GetFxClsid(track, i, &clsid))) continue;
    WCHAR name[KVPLUGIN_NAME_CHARS] = {};
    PlugInList_GetName(name, clsid, KVPLUGIN_NAME_CHARS);
    const tKVPLUGINCHAINADD add{clsid, name};
    KV_RETURN_IF_FAILED(PlugInChain_InsertAt(chain, chain->count, &add, 1, nullptr));
    chain->entries.back()->lastIndex = i;
  }
  chain->countAtApply = chain->count;
  return S_OK;
}

struct FxcTrackApply {
  tKVPROJECT* project;
  tKVTRACK* track;
  const tKVPLUGINCHAIN* chain;
  HRESULT hr;
};

// Removes the entries the chain no longer holds, then walks the chain:
// kept entries move into place, new ones are made at their position.
void Fxc_ApplyToTrackGuarded(void* context) {
  auto* a = static_cast<FxcTrackApply*>(context);
  const LONG before = Track_GetFxCount(a->track);
  std::vector<bool> keep(static_cast<size_t>(before > 0 ? before : 0), false);
  for (const tKVPLUGINCHAINENTRY* e : a->chain->entries)
    if (e->lastIndex >= 0 && e->lastIndex < before) keep[static_cast<size_t>(e->lastIndex)] = true;
  for (LONG i = before - 1; i >= 0; --i)
    if (!keep[static_cast<size_t>(i)]) Track_RemoveFx(a->project, a->track, i);
  std::vector<LONG> now;  // old index of each entry in the track's order, -1 for new ones
  for (LONG i = 0; i < before; ++i)
    if (keep[static_cast<size_t>(i)]) now.push_back(i);
  a->hr = S_OK;
  for (LONG pos = 0; pos < a->chain->count; ++pos) {
    const tKVPLUGINCHAINENTRY* e = a->chain->entries[static_cast<size_t>(pos)];
    if (e->lastIndex >= 0) {
      LONG at = -1;
      for (LONG j = 0; j < static_cast<LONG>(now.size()); ++j)
        if (now[static_cast<size_t>(j)] == e->lastIndex) at = j;
      if (at < 0) continue;
      if (at != pos && SUCCEEDED(Track_MoveFxTo(a->track, at, pos))) {
        now.erase(now.begin() + at);
        now.insert(now.begin() + pos, e->lastIndex);
      }
    } else {
      const HRESULT hr = Track_InsertFxByClsidAt(a->project, a->track, e->clsid, pos);
      if (FAILED(hr)) {
        a->hr = hr;
        continue;
      }
      now.insert(now.begin() + std::min<LONG>(pos, static_cast<LONG>(now.size())), -1);
    }
  }
}

}  // namespace

HRESULT FxView_ApplyGraphToTrack(const tKVFXVIEWTARGET& t, const tKVPLUGINCHAIN& chain, BOOL* faulted) {
  FxcTrackApply apply{t.project, t.track, &chain, E_FAIL};
  Engine_SuspendAll();
  EXCEPTION_RECORD record{};
  if (!Plat_GuardedCall(Fxc_ApplyToTrackGuarded, &apply, &record)) {
    if (faulted) *faulted = TRUE;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    App_CrashReport(&pointers, "FxView");
    apply.hr = E_FAIL;
  }
  Engine_ResumeAll(0);
  return apply.hr;
}

HRESULT FxEdit_EditBusChain(const tKVFXVIEWTARGET& t, HWND owner, LPCWSTR name, LONG* selected) {
  if (t.kind == KVFXVIEW_KIND_TRACK) return E_NOTIMPL;
  if (!t.project) return E_UNEXPECTED;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(t.bus));
  if (!graph) return E_FAIL;
  const DWORD busIndex = static_cast<DWORD>(t.busIndex);
  HRESULT hr = Undo_Begin(t.project, Undo_TypeForBusKind(t.busType, busIndex, kFxcBusChainBase), nullptr);
  if (FAILED(hr)) return hr;
  Undo_RecordMixer(t.project, t.busType, busIndex, kUndoKindBusReroute);
  WCHAR title[KVCHOOSER_TITLE_CHARS];
  Fxc_Title(name, title, KVCHOOSER_TITLE_CHARS);
  LONG index = selected ? *selected : 0;
  tKVPLUGINCHOOSERPARAMS* params =
      PlugInChooser_MakeParams(owner, title, 0, graph.get(), kFxcIdSelector, 1, TRUE, t.bus, &index);
  hr = params ? graph->WithSnapshot(PlugInChooser_EditChain, params, 0, 0) : E_OUTOFMEMORY;
  PlugInChooser_FreeParams(params);
  if (hr == S_OK) Undo_MarkChanged(t.project);
  Undo_End(t.project, 0);
  if (selected) *selected = index;
  return hr;
}

HRESULT FxEdit_EditTrackChain(const tKVFXVIEWTARGET& t, HWND owner, LPCWSTR name, LONG* selected, BOOL* faulted) {
  if (t.kind != KVFXVIEW_KIND_TRACK || !t.track) return E_NOTIMPL;
  if (!t.project) return E_UNEXPECTED;
  tKVPLUGINCHAIN chain;
  HRESULT hr = Fxc_TrackChain(t.track, &chain);
  if (FAILED(hr)) {
    PlugInChain_Clear(&chain);
    return hr;
  }
  WCHAR title[KVCHOOSER_TITLE_CHARS];
  Fxc_Title(name, title, KVCHOOSER_TITLE_CHARS);
  LONG index = selected ? *selected : 0;
  tKVPLUGINCHOOSERPARAMS* params =
      PlugInChooser_MakeParams(owner, title, 1, nullptr, kFxcIdSelector, 1, FALSE, t.track, &index);
  if (!params) {
    PlugInChain_Clear(&chain);
    return E_OUTOFMEMORY;
  }
  const INT_PTR result = PlugInChooser_RunModal(params, &chain);
  PlugInChooser_FreeParams(params);
  if (selected) *selected = index;
  if (result != IDOK) {
    PlugInChain_Clear(&chain);
    return S_FALSE;  // nothing changed: no step
  }
  hr = Undo_Begin(t.project, kUndoTypeTrackFxChainChange, nullptr);
  if (SUCCEEDED(hr)) {
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEnvelopes, 0);
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEffects, 0);
    hr = FxView_ApplyGraphToTrack(t, chain, faulted);
    Undo_MarkChanged(t.project);
    Undo_End(t.project, 0);
  }
  PlugInChain_Clear(&chain);
  return FAILED(hr) ? hr : S_OK;
}

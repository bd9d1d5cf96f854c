// The FX automation chooser's model: one page per plug-in with its
// parameters, the checks of the existing effect envelopes, and applying the
// checks as one undo step.
#include <algorithm>
#include <new>

#include "mixer/fxautochooser.h"
#include "mixer/fxenvelopes.h"
#include "mixer/plugintree.h"
#include "platform/com/unknown.h"
#include "project/buses.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_text.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "project/undo/undotypes.h"

namespace {

constexpr DWORD kFamDirtyAutomation = 0x2000000u;
// Joined to the automation bit in FxAutoChooser_Apply when the model belongs to a bus.
constexpr DWORD kFamDirtyBusEnvelopes = 0x1000u;
constexpr DWORD kFamDirtyFirstFxEnvelope = 0x2000u;  // a plug-in's first automated parameter

// Copies at most capacity - 1 characters and terminates the result, so a label buffer of 32 takes
// 31 characters. A null source gives an empty string. The capacity must be at least 1, because the
// terminator is written in any case.
void Fam_Copy(WCHAR* to, const WCHAR* from, LONG capacity) {
  LONG n = 0;
  for (; from && from[n] && n < capacity - 1; ++n) to[n] = from[n];
  to[n] = 0;
}

// One page from a plug-in object; a failing parameter count is answered.
HRESULT Fam_AddPage(tKVFXAUTOMODEL* model, IUnknown* object, const CLSID& given, LONG slot) {
  // The page is added before anything can fail, so a slot without an object or without parameter
  // information still gets its tab.
  model->pages.emplace_back();
  tKVFXAUTOPAGE& page = model->pages.back();
  page.slot = slot;
  page.clsid = given;
  page.name[0] = 0;
  if (!object) return S_OK;
  PlatComPtr<IPersist> persist;
  CLSID clsid{};
  // The class id the object itself reports replaces the one recorded in the chain. The name is
  // looked up by it, and new envelopes are bound with it.
  if (SUCCEEDED(object->QueryInterface(IID_IPersist, persist.putVoid())) && persist &&
      SUCCEEDED(persist->GetClassID(&clsid)))
    page.clsid = clsid;
  if (!PlugInList_GetName(page.name, page.clsid, KVFXAUTO_NAME_CHARS)) page.name[0] = 0;
  page.name[KVFXAUTO_NAME_CHARS - 1] = 0;
  PlatComPtr<IMediaParamInfo> info;
  if (FAILED(object->QueryInterface(IID_IMediaParamInfo, info.putVoid())) || !info) return S_OK;
  page.hasParams = true;
  // Current values are optional: without them Fam_InitialValue falls back to the neutral value.
  if (FAILED(object->QueryInterface(IID_IMediaParams, page.values.putVoid()))) page.values = nullptr;
  DWORD count = 0;
  const HRESULT hr = info->GetParamCount(&count);
  if (FAILED(hr)) return hr;
  // A plug-in's own count is not trusted with the allocation.
  count = std::min<DWORD>(count, KVFXAUTO_MAXPARAMS);
  for (DWORD i = 0; i < count; ++i) {
    tKVFXAUTOPARAM param{};
    // A parameter that cannot be described keeps its place as a zeroed entry, because the position
    // in params is the parameter index that envelopes are bound by. If parameter 2 were skipped,
    // parameter 3 would be bound as 2.
    if (FAILED(info->GetParamInfo(i, &param.info))) param.info = MP_PARAMINFO{};
    // The plug-in filled these fixed arrays, so the terminator is forced before they are read as
    // strings.
    param.info.szLabel[KVFXAUTO_LABEL_CHARS - 1] = 0;
    param.info.szUnitText[KVFXAUTO_LABEL_CHARS - 1] = 0;
    Fam_Copy(param.label, param.info.szLabel, KVFXAUTO_LABEL_CHARS);
    page.params.push_back(param);
    // Grows in step with params: one index addresses both, and the check list takes the flags as
    // one contiguous LONG array.
    page.checked.push_back(0);
  }
  return S_OK;
}

// Searches by slot instead of indexing, because a track build skips missing entries: with slots 0
// and 2 present, slot 2 is page 1.
tKVFXAUTOPAGE* Fam_PageOfSlot(tKVFXAUTOMODEL* model, LONG slot) {
  for (tKVFXAUTOPAGE& page : model->pages)
    if (page.slot == slot) return &page;
  return nullptr;
}

// Existing effect envelopes check their parameters.
void Fam_MarkExisting(tKVFXAUTOMODEL* model) {
  tKVENVELOPESET* set = model->set;
  const LONG n = set && set->envelopes ? set->envelopes->count : 0;
  for (LONG i = 0; i < n; ++i) {
    const tKVENVELOPE* e = static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
    if (e->id < KVENV_FIRSTPARAM || e->id > KVENV_LASTPARAM) continue;
    tKVFXAUTOPAGE* page = Fam_PageOfSlot(model, e->fxIndex);
    // The parameter index can lie past the page's list, for example when the count was cut at
    // KVFXAUTO_MAXPARAMS.
    if (!page || e->fxParam >= page->params.size()) continue;
    // Apply removes or finds the envelope by this old id, and the window asks before unchecking a
    // parameter that has one.
    page->params[e->fxParam].envelopeId = e->id;
    page->checked[e->fxParam] = 1;
  }
}

// The starting value of a new envelope: the plug-in's current value within
// the parameter's range, else its neutral value.
float Fam_InitialValue(const tKVFXAUTOPAGE& page, DWORD index) {
  const MP_PARAMINFO& info = page.params[index].info;
  float value = info.mpdNeutralValue;
  float current = 0.0f;
  // The two limits are sorted because std::clamp needs its low bound not above its high one. In a
  // range of 0 to 1, a current value of 1.5 starts the envelope at 1.
  if (page.values && SUCCEEDED(page.values->GetParam(index, &current)))
    value = std::clamp(current, std::min(info.mpdMinValue, info.mpdMaxValue), std::max(info.mpdMinValue, info.mpdMaxValue));
  return value;
}

}  // namespace

// Creates one effect envelope, adds it to the set and then binds it to the parameter and slot.
// Until the set accepts the envelope it belongs to this function, which destroys it if adding
// fails.
HRESULT Track_CreateFxAutomation(tKVPROJECT* project, tKVENVELOPESET* set, DWORD id, DWORD param,
                                 const MP_PARAMINFO* info, LONG slot, const CLSID* clsid, float current) {
  if (!set || !info || id < KVENV_FIRSTPARAM || id > KVENV_LASTPARAM) return E_INVALIDARG;
  const float lo = std::min(info->mpdMinValue, info->mpdMaxValue);
  const float hi = std::max(info->mpdMinValue, info->mpdMaxValue);
  const float value = std::clamp(current, lo, hi);
  // Apply already holds the project's write lock when it calls this, so here the lock is taken a
  // second time, nested.
  ProjectLock lock(project ? project : EnvEdit_GetProject(set), ProjectLock::kWrite);
  // A plug-in's envelopes switch on and off together: the new one takes the
  // state of those already there.
  BOOL sibling = FALSE;
  // Asked before the new envelope is added, so the answer describes the earlier ones alone.
  const BOOL on = EnvelopeSet_IsFxAutomationOn(set, slot, &sibling);
  tKVENVELOPE* e = nullptr;
  KV_RETURN_IF_FAILED(Envelope_Create(&e, lo, hi, value, id, 0, nullptr));
  e->paramType = info->mpType;
  e->paramCaps = info->mopCaps;
  Fam_Copy(e->label, info->szLabel, 32);
  Fam_Copy(e->unit, info->szUnitText, 32);
  // The first envelope of a plug-in has no sibling to follow and is not bypassed here.
  if (sibling && !on) e->flags |= KVENVF_BYPASSED;
  const HRESULT hr = EnvEdit_AddEnvelope(set, e, -1);
  // A success code other than S_OK also counts as not added, and becomes E_FAIL so that the caller
  // sees a failure.
  if (hr != S_OK) {
    Envelope_Destroy(e);
    return FAILED(hr) ? hr : E_FAIL;
  }
  Envelope_SetParamBinding(e, param, slot, clsid);
  // The plug-in's own description (a list's texts, a held curve for steps)
  // where the mixer windows can be asked; the range's label stands otherwise.
  Envelope_UpdateName(e);
  Envelope_Reset(e);
  if (!sibling && project) Project_SetDirty(project, kFamDirtyFirstFxEnvelope);
  return S_OK;
}

// Appends to the model's pages, so the model should arrive empty. The slot is the entry's index in
// the chain, and skipped entries leave gaps in it.
HRESULT FxAutoChooser_BuildForTrack(tKVTRACK* track, tKVENVELOPESET* set, tKVFXAUTOMODEL* model) {
  if (!track || !model) return E_INVALIDARG;
  model->project = track->project;
  model->set = set;
  model->track = track;
  Fam_Copy(model->title, Track_GetName(track), KVFXAUTO_NAME_CHARS);
  const LONG n = std::max<LONG>(Track_GetFxCount(track), 0);
  for (LONG i = 0; i < n; ++i) {
    const tKVFXENTRY* entry = Track_GetFxEntry(track, i);
    if (!entry) continue;
    IUnknown* object = entry->filter ? static_cast<IUnknown*>(entry->filter) : static_cast<IUnknown*>(entry->plugIn);
    KV_RETURN_IF_FAILED(Fam_AddPage(model, object, entry->clsid, i));
  }
  // Marking comes last, because it looks up pages and parameters that must already exist.
  Fam_MarkExisting(model);
  return S_OK;
}

HRESULT FxAutoChooser_BuildForBus(IKVGraphBuilder* graph, tKVENVELOPESET* set, IKVMixerIn* bus,
                                  tKVFXAUTOMODEL* model) {
  if (!graph || !model) return E_INVALIDARG;
  model->project = EnvEdit_GetProject(set);
  model->set = set;
  model->bus = bus;
  model->title[0] = 0;
  if (bus && FAILED(bus->GetName(model->title, KVFXAUTO_NAME_CHARS))) model->title[0] = 0;
  model->title[KVFXAUTO_NAME_CHARS - 1] = 0;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  KV_RETURN_IF_FAILED(graph->EnumPlugIns(plugIns.put()));
  if (!plugIns) return E_FAIL;
  PlatComPtr<IKvFilterWrapper> node;
  ULONG fetched = 0;
  // The enumeration position becomes the slot. A node without a base filter still gets a page,
  // under the node's class id, so the later slots keep their numbers.
  for (LONG i = 0; plugIns->Next(1, node.put(), &fetched) == S_OK && fetched == 1; ++i) {
    PlatComPtr<IBaseFilter> filter;
    node->QueryFilterInterface(IID_IBaseFilter, filter.putVoid());
    CLSID clsid{};
    node->GetClassID(&clsid);
    node = nullptr;
    KV_RETURN_IF_FAILED(Fam_AddPage(model, filter.get(), clsid, i));
  }
  Fam_MarkExisting(model);
  return S_OK;
}

LONG FxAutoChooser_CheckedCount(const tKVFXAUTOMODEL* model) {
  LONG n = 0;
  for (const tKVFXAUTOPAGE& page : model->pages)
    for (LONG c : page.checked) n += c ? 1 : 0;
  return n;
}

// Turns the checks into envelopes in four passes: remove the unchecked, assign new ids, renumber
// the survivors, create the missing. The limit is tested before the undo step opens, so a refusal
// leaves nothing behind.
HRESULT FxAutoChooser_Apply(tKVFXAUTOMODEL* model) {
  if (!model || !model->set || !model->project) return E_INVALIDARG;
  // Ids end at 227: a hundred automated parameters at most.
  if (FxAutoChooser_CheckedCount(model) > KVFXAUTO_MAXCHECKED) return KVFXAUTO_E_TOOMANY;
  tKVPROJECT* project = model->project;
  tKVENVELOPESET* set = model->set;
  Undo_Begin(project, kUndoTypeModifyTrackFxAutomation, nullptr);
  // The state is recorded before the first change, since undo has to bring back the envelopes as
  // they were.
  if (model->track) {
    Undo_RecordTrack(project, model->track, kUndoKindTrackEnvelopes, 0);
  } else if (model->bus) {
    Undo_RecordMixer(project, model->bus->GetBusType(), static_cast<DWORD>(model->bus->GetPortNumber()),
                     kUndoKindBusApplied);
  }
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    for (tKVFXAUTOPAGE& page : model->pages)
      for (size_t i = 0; i < page.params.size(); ++i)
        if (!page.checked[i] && page.params[i].envelopeId) EnvEdit_RemoveEnvelope(set, page.params[i].envelopeId);
    // Numbered in page order; envelopes looked up by their old ids before
    // any takes its new one.
    DWORD next = KVENV_FIRSTPARAM;
    for (tKVFXAUTOPAGE& page : model->pages)
      for (size_t i = 0; i < page.params.size(); ++i) {
        tKVFXAUTOPARAM& p = page.params[i];
        p.envelope = nullptr;
        if (!page.checked[i]) continue;
        // Suppose envelopes 128 and 129 exist and an earlier parameter is newly checked. It takes
        // 128, and the old ones become 129 and 130. Renumbering at once would give two envelopes
        // the id 129, and the lookup for the second could find the first.
        p.newId = next++;
        if (p.envelopeId) p.envelope = EnvEdit_FindEnvelope(set, p.envelopeId);
      }
    for (tKVFXAUTOPAGE& page : model->pages)
      for (tKVFXAUTOPARAM& p : page.params)
        if (p.envelope) p.envelope->id = p.newId;
    for (tKVFXAUTOPAGE& page : model->pages)
      for (size_t i = 0; i < page.params.size(); ++i) {
        const tKVFXAUTOPARAM& p = page.params[i];
        // A checked parameter whose old envelope was not found is created anew as well.
        if (!page.checked[i] || p.envelope) continue;
        Track_CreateFxAutomation(project, set, p.newId, static_cast<DWORD>(i), &p.info, page.slot, &page.clsid,
                                 Fam_InitialValue(page, static_cast<DWORD>(i)));
      }
    EnvelopeSet_SetActive(set, KVFXENV_ALL);
  }
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, kFamDirtyAutomation | (model->bus ? kFamDirtyBusEnvelopes : 0u));
  return S_OK;
}

// Clearing the pages releases the plug-in value interfaces they hold. The window must be closed by
// then, because its list points into the pages.
void FxAutoChooser_Free(tKVFXAUTOMODEL* model) {
  if (!model) return;
  model->pages.clear();
}

HRESULT FxAutomationChooser_RunForTrack(HWND owner, tKVTRACK* track, tKVENVELOPESET* set, LONG firstTab) {
  auto* model = new (std::nothrow) tKVFXAUTOMODEL{};
  if (!model) return E_OUTOFMEMORY;
  HRESULT hr = FxAutoChooser_BuildForTrack(track, set, model);
  if (SUCCEEDED(hr)) hr = FxAutomationChooser_Run(owner, model, firstTab);
  // KVFXAUTO_CANCELLED is a success code, so the test is for KVFXAUTO_APPLIED itself; SUCCEEDED
  // would apply a cancelled run.
  if (hr == KVFXAUTO_APPLIED) hr = FxAutoChooser_Apply(model);
  FxAutoChooser_Free(model);
  delete model;
  return hr;
}

// Runs the same sequence as for a track. A failed build skips both window and apply, and the model
// is freed on each path after its allocation.
HRESULT FxAutomationChooser_RunForBus(HWND owner, IKVGraphBuilder* graph, tKVENVELOPESET* set, LONG firstTab,
                                      IKVMixerIn* bus) {
  auto* model = new (std::nothrow) tKVFXAUTOMODEL{};
  if (!model) return E_OUTOFMEMORY;
  HRESULT hr = FxAutoChooser_BuildForBus(graph, set, bus, model);
  if (SUCCEEDED(hr)) hr = FxAutomationChooser_Run(owner, model, firstTab);
  if (hr == KVFXAUTO_APPLIED) hr = FxAutoChooser_Apply(model);
  FxAutoChooser_Free(model);
  delete model;
  return hr;
}

// Effect envelopes as the user reads them: "plug-in: parameter" titles and
// point tips, the plug-in filter behind an envelope, and opening the effect
// chain window on the envelope set's owner.
#include "mixer/fxenvelopes.h"

#include "mixer/plugintree.h"
#include "platform/com/unknown.h"
#include "project/fxsources.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "trackview/trackview.h"
#include "tracks/envelope_text.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

// Turns an envelope into readable text by finding the plug-in behind it. The set's owner word
// decides whether the slot is looked up among a track's effect entries or in a bus graph, and
// FxEnvelope_GetFilter is the way to the filter for both. Names come from the plug-in list by
// class id first, so the filter is fetched only when the class is not listed. If both ways fail,
// the name is empty and the text starts with the colon.
constexpr LONG kFxtNameChars = 260;
// FxEnvelope_GetTip takes no length, so its caller's buffer must hold this many characters.
constexpr LONG kFxtTipChars = 256;
constexpr LONG kFxtValueChars = 64;

DWORD Fxt_OwnerWord(const tKVENVELOPESET* set) {
  return set && set->owner ? *static_cast<const DWORD*>(set->owner) : 0;
}

// The slot-th plug-in of a bus graph as a filter.
HRESULT Fxt_BusFilter(IKVMixerIn* bus, LONG slot, IBaseFilter** out) {
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(bus));
  if (!graph) return E_FAIL;
  HRESULT hr = E_FAIL;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  // Negative slots are stopped before the cast below, which would turn -1 into 4294967295.
  if (slot >= 0 && SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE, an enumerator's usual
    // answer when it runs out of items, is a success code.
    if (plugIns->Skip(static_cast<ULONG>(slot)) == S_OK && plugIns->Next(1, node.put(), &fetched) == S_OK &&
        fetched == 1) {
      hr = node->QueryFilterInterface(IID_IBaseFilter, reinterpret_cast<void**>(out));
      // Keeps the rule that success comes with a filter.
      if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
    }
  }
  return hr;
}

// The plug-in's registered name without the maker's prefix; the filter's
// own name when the class is not listed.
void Fxt_PlugInName(const tKVENVELOPE* envelope, LPWSTR out, LONG length) {
  // Emptied first, so that the exits below without a name still leave a terminated string.
  out[0] = 0;
  if (const tKVPLUGIN_LIST_NODE* node = TrackFx_FindPlugIn(envelope->fxClsid)) {
    LPCWSTR rest = node->name;
    PlugInName_StripMakerPrefix(node->name, &rest);
    // The name is an argument and not the format, so a percent sign in it prints as it is.
    KvPrintF(out, length, u"%s", rest ? rest : u"");
    return;
  }
  PlatComPtr<IBaseFilter> filter;
  if (FAILED(FxEnvelope_GetFilter(envelope, filter.put())) || !filter) return;
  FILTER_INFO info{};
  if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
    const auto graph = PlatComPtr<IFilterGraph>::Adopt(info.pGraph);  // the info's reference
    info.achName[MAX_FILTER_NAME - 1] = 0;
    LPCWSTR rest = info.achName;
    PlugInName_StripMakerPrefix(info.achName, &rest);
    KvPrintF(out, length, u"%s", rest ? rest : u"");
  }
}

}  // namespace

HRESULT FxEnvelope_GetFilter(const tKVENVELOPE* envelope, IBaseFilter** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const tKVENVELOPESET* set = envelope ? envelope->set : nullptr;
  if (!set || !set->owner) return E_FAIL;
  switch (Fxt_OwnerWord(set)) {
    case KVENVOWNER_TRACK: {
      const auto* track = static_cast<const tKVTRACK*>(set->owner);
      const tKVFXENTRY* entry = Track_GetFxEntry(track, envelope->fxIndex);
      if (!entry) return E_FAIL;
      if (entry->filter) {
        // The entry keeps its own reference, so the caller gets an added one; QueryInterface
        // further down adds one by itself.
        entry->filter->AddRef();
        *out = entry->filter;
        return S_OK;
      }
      if (!entry->plugIn) return E_FAIL;
      const HRESULT hr = entry->plugIn->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(out));
      return SUCCEEDED(hr) && *out ? S_OK : E_FAIL;
    }
    // A bus that is not found comes in as null and ends as E_FAIL, since it has no graph.
    case KVENVOWNER_BUS: return Fxt_BusFilter(EnvelopeSet_GetBus(set), envelope->fxIndex, out);
    default: return E_FAIL;
  }
}

void FxEnvelope_GetTitle(const tKVENVELOPE* envelope, LPWSTR buffer, LONG length) {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  if (!envelope) return;
  WCHAR name[kFxtNameChars];
  Fxt_PlugInName(envelope, name, kFxtNameChars);
  KvPrintF(buffer, static_cast<int>(length), u"%s: %s", name, envelope->label);
}

LONG FxEnvelope_GetTip(LPWSTR text, const tKVENVPOINT* point, tKVENVELOPE* envelope) {
  if (!text) return 0;
  text[0] = 0;
  if (!envelope) return 0;
  WCHAR name[kFxtNameChars];
  Fxt_PlugInName(envelope, name, kFxtNameChars);
  if (!point) return KvPrintF(text, kFxtTipChars, u"%s: %s", name, envelope->label);
  WCHAR time[kFxtValueChars] = {};
  // Point positions count from the set's origin: with origin 1000 and position 250, the time shown
  // is that of tick 1250.
  const LONGLONG origin = envelope->set ? envelope->set->origin : 0;
  TrackView_TicksToText(TrackView_Main(), time, origin + point->position, -1, 0);
  WCHAR value[kFxtValueChars] = {};
  Envelope_ValueToText(envelope, point->value, value, kFxtValueChars);
  return KvPrintF(text, kFxtTipChars, u"%s: %s at %s is %s", name, envelope->label, time, value);
}

void EnvelopeSet_OpenFxChain(tKVENVELOPESET* set, LONG page) {
  tKVTRACKVIEW* view = TrackView_Main();
  if (!set || !set->owner || !view) return;
  // A negative page, such as -1, becomes 0.
  const DWORD at = page >= 0 ? static_cast<DWORD>(page) : 0;
  if (Fxt_OwnerWord(set) == KVENVOWNER_TRACK)
    FxChain_OpenForTrack(view, static_cast<tKVTRACK*>(set->owner), 0, 0, at, 0);
  else if (Fxt_OwnerWord(set) == KVENVOWNER_BUS)
    if (IKVMixerIn* bus = EnvelopeSet_GetBus(set)) FxChain_OpenForBus(bus, at, 0);
}

// Effect envelopes: queries, the slot re-mapping after chain edits, orphans
// and the automation switch per plug-in.
#include "mixer/fxenvelopes.h"

#include <algorithm>

#include "platform/com/unknown.h"
#include "platform/dshow/mediaparams.h"
#include "platform/window.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projlock.h"
#include "project/project.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/envelope_draw.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

// Keeps envelopes bound to the plug-ins of a track's or a bus's effect chain through the slot
// number in fxIndex, where -1 means no binding. A chain edit or slot map enters through a Track_
// or Bus_ function, which finds the envelope set, takes the project's write lock and hands over to
// the shared set code. That code renumbers the slots, with fxVisited marking the envelopes a pass
// has dealt with. A single edit deletes the envelopes of a removed plug-in at once; a map flags
// them as orphaned until a later call keeps or removes them. The queries take no lock themselves.
constexpr DWORD kFxeBusEnvelopesChanged = 0x1000u;

// Goes by id, both ends included (128 and 227 pass, 228 does not), and says nothing about a slot;
// code that needs the binding tests fxIndex against -1 instead.
bool Fxe_IsFx(DWORD id) { return id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM; }

// A missing set or list counts as empty, so the loops below need no null check of their own.
LONG Fxe_Count(const tKVENVELOPESET* set) { return set && set->envelopes ? set->envelopes->count : 0; }

// Needs a set with a list and an index below Fxe_Count; neither is checked here.
tKVENVELOPE* Fxe_At(const tKVENVELOPESET* set, LONG i) {
  return static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
}

// The owner is an untyped pointer, told apart by the DWORD it starts with, so whatever is stored
// as owner must begin with such a word. 0 stands for no owner and matches neither kind.
DWORD Fxe_OwnerWord(const tKVENVELOPESET* set) {
  return set && set->owner ? *static_cast<const DWORD*>(set->owner) : 0;
}

void Fxe_Repaint(const tKVENVELOPESET* set) {
  const auto* host = static_cast<const tKVENVHOST*>(set ? set->host : nullptr);
  if (host && host->window) InvalidateRect(host->window, nullptr, TRUE);
}

// An audio track's set, null for any other track.
tKVENVELOPESET* Fxe_TrackSet(tKVTRACK* track) {
  return track && track->streamKind == KVSTREAM_AUDIO ? &track->envelopes : nullptr;
}

void Fxe_ClearVisited(tKVENVELOPESET* set) {
  for (LONG i = 0; i < Fxe_Count(set); ++i) Fxe_At(set, i)->fxVisited = 0;
}

// Every envelope still on `from` and not moved in this pass goes to `to`;
// with `to` -1 it is removed or, without `remove`, marked orphaned.
void EnvelopeSet_RemapFxSlot(tKVENVELOPESET* set, LONG from, LONG to, BOOL remove) {
  // -1 marks an unbound envelope; without this return a call for slot -1 would catch all of those.
  if (from == -1) return;
  for (LONG i = 0; i < Fxe_Count(set);) {
    tKVENVELOPE* e = Fxe_At(set, i);
    // An envelope moved earlier in the pass may now sit on `from`; its mark keeps it from being
    // moved a second time.
    if (e->fxIndex != from || e->fxVisited) {
      ++i;
      continue;
    }
    e->fxVisited = 1;
    if (to != -1) {
      e->fxIndex = to;
    } else if (remove) {
      // The index stays put after a removal, as the next envelope slides into this place.
      EnvEdit_RemoveEnvelope(set, e->id);
      continue;
    } else {
      e->fxOrphaned = 1;
    }
    ++i;
  }
}

// A map may hold swaps: with 0 to 1 and 1 to 0, the envelopes of slot 0 go to 1 and are marked, so
// the second pair picks up just those that were on 1 from the start. If two pairs name the same
// `from`, the first one wins. Envelopes of a plug-in that is gone keep their old slot number and
// are flagged.
void Fxe_ApplyMap(tKVENVELOPESET* set, const tKVFXSLOTMOVE* map, LONG count) {
  if (!set || !map || !EnvelopeSet_HasFxBoundEnvelopes(set)) return;
  // Marks stay on the envelopes after a pass; left over, they would hide those envelopes from the
  // next one.
  Fxe_ClearVisited(set);
  bool gone = false;
  for (LONG i = 0; i < count; ++i) {
    EnvelopeSet_RemapFxSlot(set, map[i].from, map[i].to, FALSE);
    gone = gone || map[i].to == -1;
  }
  if (gone) Fxe_Repaint(set);
}

// Leaves the slot numbers alone, so that Fxe_KeepOrphaned can undo this by clearing the flag.
void Fxe_MarkOrphaned(tKVENVELOPESET* set) {
  for (LONG i = 0; i < Fxe_Count(set); ++i)
    if (Fxe_At(set, i)->fxIndex != -1) Fxe_At(set, i)->fxOrphaned = 1;
}

void Fxe_KeepOrphaned(tKVENVELOPESET* set) {
  bool marked = false;
  for (LONG i = 0; i < Fxe_Count(set); ++i) {
    tKVENVELOPE* e = Fxe_At(set, i);
    marked = marked || e->fxOrphaned;
    e->fxOrphaned = 0;
  }
  if (marked) Fxe_Repaint(set);
}

// Removes every envelope that `which` picks.
template <typename Pick>
bool Fxe_RemoveWhere(tKVENVELOPESET* set, Pick which) {
  bool removed = false;
  // The count is read afresh on each turn and the index advances only past an envelope that stays;
  // stepping on after a removal would skip its neighbour.
  for (LONG i = 0; i < Fxe_Count(set);) {
    tKVENVELOPE* e = Fxe_At(set, i);
    if (which(e)) {
      EnvEdit_RemoveEnvelope(set, e->id);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

tKVPROJECT* Fxe_TrackProject(const tKVTRACK* track) { return track ? track->project : nullptr; }

bool Fxe_ObjectIsAutomatable(IUnknown* object) {
  if (!object) return false;
  PlatComPtr<IMediaParamInfo> info;
  // Success with a null pointer counts as no; the reference gained by asking is dropped on return.
  return SUCCEEDED(object->QueryInterface(IID_IMediaParamInfo, info.putVoid())) && info;
}

}  // namespace

// --- queries -----------------------------------------------------------------

BOOL EnvelopeSet_HasFxEnvelopes(const tKVENVELOPESET* set) {
  for (LONG i = 0; i < Fxe_Count(set); ++i)
    if (Fxe_IsFx(Fxe_At(set, i)->id)) return TRUE;
  return FALSE;
}

// Goes by the slot binding, whatever the id, where EnvelopeSet_HasFxEnvelopes goes by the id
// range.
BOOL EnvelopeSet_HasFxBoundEnvelopes(const tKVENVELOPESET* set) {
  for (LONG i = 0; i < Fxe_Count(set); ++i)
    if (Fxe_At(set, i)->fxIndex != -1) return TRUE;
  return FALSE;
}

// The chain's reference passes to the caller, who has to release it; the callers in this file do
// so by wrapping it with Adopt.
IKVGraphBuilder* Bus_GetFxGraph(IKVMixerIn* bus) {
  IKVGraphBuilder* graph = nullptr;
  if (!bus || FAILED(BusState_GetChain(bus, &graph))) return nullptr;
  return graph;
}

// Walks the enumerator one plug-in at a time. No graph or a failed enumeration gives 0, the same
// as an empty chain.
LONG FxGraph_Count(IKVGraphBuilder* graph) {
  if (!graph) return 0;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return 0;
  LONG n = 0;
  PlatComPtr<IKvFilterWrapper> node;
  ULONG fetched = 0;
  while (plugIns->Next(1, node.put(), &fetched) == S_OK && fetched == 1) ++n;
  return n;
}

tKVENVELOPESET* Bus_GetFxEnvelopeSet(IKVMixerIn* bus) { return bus ? Bus_GetEnvelopeSet(bus) : nullptr; }

// A linear search over the current project's buses; without a current project even a valid set has
// no bus.
IKVMixerIn* EnvelopeSet_GetBus(const tKVENVELOPESET* set) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!set || !project) return nullptr;
  const LONG n = Project_GetBusListCount(project);
  for (LONG i = 0; i < n; ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    if (!bus) continue;
    const tKVENVELOPESET* own = Bus_GetEnvelopeSet(bus);
    // The set itself, or a copy of it that shares its owner.
    if (own && (own == set || (set->owner && own->owner == set->owner))) return bus;
  }
  return nullptr;
}

// The result is 0 or more for both kinds of owner: a negative track count is raised to 0, and a
// bus that is not found passes null down through Bus_GetFxGraph to FxGraph_Count, which gives 0.
LONG EnvelopeSet_GetFxCount(const tKVENVELOPESET* set) {
  switch (Fxe_OwnerWord(set)) {
    case KVENVOWNER_TRACK: {
      const LONG n = Track_GetFxCount(static_cast<const tKVTRACK*>(set->owner));
      return n > 0 ? n : 0;
    }
    case KVENVOWNER_BUS: {
      // The temporary holds the graph's reference until the count is done, then releases it.
      return FxGraph_Count(PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(EnvelopeSet_GetBus(set))).get());
    }
    default: return 0;
  }
}

// Picks the lowest id, not the first in the list: with id 130 on slot 0 listed before id 128 on
// slot 2, the answer is true for slot 2. Without an effect envelope it is false for any slot.
BOOL EnvelopeSet_FirstFxEnvelopeIsFor(const tKVENVELOPESET* set, LONG slot) {
  const tKVENVELOPE* lowest = nullptr;
  for (LONG i = 0; i < Fxe_Count(set); ++i) {
    const tKVENVELOPE* e = Fxe_At(set, i);
    if (Fxe_IsFx(e->id) && (!lowest || e->id < lowest->id)) lowest = e;
  }
  return lowest && lowest->fxIndex == slot;
}

BOOL Track_FirstFxEnvelopeIsFor(const tKVTRACK* track, LONG slot) {
  return track && EnvelopeSet_FirstFxEnvelopeIsFor(&track->envelopes, slot);
}

BOOL Bus_FirstFxEnvelopeIsFor(IKVMixerIn* bus, LONG slot) {
  const tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  return set && EnvelopeSet_FirstFxEnvelopeIsFor(set, slot);
}

// `found` separates a slot with its automation off from a slot without envelopes, as both give
// FALSE.
BOOL EnvelopeSet_IsFxAutomationOn(const tKVENVELOPESET* set, LONG slot, BOOL* found) {
  if (found) *found = FALSE;
  for (LONG i = 0; i < Fxe_Count(set); ++i) {
    const tKVENVELOPE* e = Fxe_At(set, i);
    if (e->fxIndex != slot) continue;
    if (found) *found = TRUE;
    return (e->flags & KVENVF_BYPASSED) ? FALSE : TRUE;
  }
  return FALSE;
}

// Asks about the plug-ins, not the envelopes: one that could be automated is enough, even if no
// envelope exists yet. An entry that fails the first test is asked through its plugIn, or through
// its filter when that is null.
BOOL Track_HasFxAutomation(const tKVTRACK* track) {
  const LONG n = Track_GetFxCount(track);
  for (LONG i = 0; i < n; ++i) {
    const tKVFXENTRY* entry = Track_GetFxEntry(track, i);
    if (!entry) continue;
    if (FxEntry_HasParamInterfaces(entry)) return TRUE;
    IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : static_cast<IUnknown*>(entry->filter);
    if (Fxe_ObjectIsAutomatable(object)) return TRUE;
  }
  return FALSE;
}

// Stops at the first plug-in whose wrapper yields IMediaParamInfo.
BOOL FxGraph_HasAutomatablePlugIn(IKVGraphBuilder* graph) {
  if (!graph) return FALSE;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return FALSE;
  PlatComPtr<IKvFilterWrapper> node;
  ULONG fetched = 0;
  BOOL found = FALSE;
  while (!found && plugIns->Next(1, node.put(), &fetched) == S_OK && fetched == 1) {
    PlatComPtr<IMediaParamInfo> info;
    found = SUCCEEDED(node->QueryFilterInterface(IID_IMediaParamInfo, info.putVoid())) && info;
  }
  return found;
}

BOOL Bus_HasAutomatableFx(IKVMixerIn* bus) {
  if (!Bus_HasFxChain(bus)) return FALSE;
  return FxGraph_HasAutomatablePlugIn(PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(bus)).get());
}

// --- re-mapping ----------------------------------------------------------------

void EnvelopeSet_OnFxChainEdit(tKVENVELOPESET* set, LONG from, LONG to, LONG count) {
  if (!set) return;
  // Callers count the chain before or after the edit: every bound slot is
  // reached either way.
  for (LONG i = 0; i < Fxe_Count(set); ++i) count = std::max(count, Fxe_At(set, i)->fxIndex + 1);
  // Cleared once for the whole edit and not per slot, since the marks must last across the calls
  // below.
  Fxe_ClearVisited(set);
  // The edited plug-in goes first and is marked, so the shifting below passes it over. Equal
  // `from` and `to` change no slot.
  if (from != -1) EnvelopeSet_RemapFxSlot(set, from, to, TRUE);
  if (to == -1) {
    // Closes the gap from the bottom up: deleting slot 1 of a chain of 4 moves 2 to 1, then 3 to
    // 2.
    for (LONG k = from + 1; k < count; ++k) EnvelopeSet_RemapFxSlot(set, k, k - 1, TRUE);
    Fxe_Repaint(set);
  } else if (from == -1) {
    // Every plug-in from the new one's place on moved up; taken from the
    // top down so that no envelope is caught twice (the marks see to it too).
    for (LONG k = count - 1; k >= to; --k) EnvelopeSet_RemapFxSlot(set, k, k + 1, TRUE);
  } else if (to > from) {
    // Moving from 1 to 3 has already put the edited envelopes on 3; now 2 goes to 1 and 3 to 2,
    // leaving out the marked ones on 3.
    for (LONG k = from + 1; k <= to; ++k) EnvelopeSet_RemapFxSlot(set, k, k - 1, TRUE);
  } else if (to < from) {
    // Moving from 3 to 1 shifts 1 to 2 and then 2 to 3. In this rising order the marks alone stop
    // an envelope just put on 2 from being carried on to 3.
    for (LONG k = to; k <= from - 1; ++k) EnvelopeSet_RemapFxSlot(set, k, k + 1, TRUE);
  }
}

void Track_OnFxChainEdit(tKVTRACK* track, LONG from, LONG to, LONG count) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  if (!set) return;
  // Held for the whole edit, so that others who take the lock do not see a half-shifted chain.
  ProjectLock lock(Fxe_TrackProject(track), ProjectLock::kWrite);
  EnvelopeSet_OnFxChainEdit(set, from, to, count);
}

void Bus_OnFxChainEdit(IKVMixerIn* bus, LONG from, LONG to, LONG count, tKVPROJECT* project) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  // The project is the caller's to supply here, while the orphan calls for a bus lock the current
  // one.
  ProjectLock lock(project, ProjectLock::kWrite);
  EnvelopeSet_OnFxChainEdit(set, from, to, count);
}

void Track_ApplyFxSlotMap(const tKVFXSLOTMOVE* map, LONG count, tKVTRACK* track) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  if (!set) return;
  ProjectLock lock(Fxe_TrackProject(track), ProjectLock::kWrite);
  Fxe_ApplyMap(set, map, count);
}

void Bus_ApplyFxSlotMap(const tKVFXSLOTMOVE* map, LONG count, IKVMixerIn* bus, tKVPROJECT* project) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  ProjectLock lock(project, ProjectLock::kWrite);
  Fxe_ApplyMap(set, map, count);
}

// --- orphans -------------------------------------------------------------------

void Track_MarkFxEnvelopesOrphaned(tKVTRACK* track) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  if (!set) return;
  ProjectLock lock(Fxe_TrackProject(track), ProjectLock::kWrite);
  // Bound envelopes are flagged whether or not their plug-in still exists; a later keep or remove
  // call settles them.
  Fxe_MarkOrphaned(set);
}

void Bus_MarkFxEnvelopesOrphaned(IKVMixerIn* bus) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  ProjectLock lock(Project_GetCurrent(), ProjectLock::kWrite);
  Fxe_MarkOrphaned(set);
}

void Track_KeepOrphanedFxEnvelopes(tKVTRACK* track) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  if (!set) return;
  ProjectLock lock(Fxe_TrackProject(track), ProjectLock::kWrite);
  Fxe_KeepOrphaned(set);
}

void Bus_KeepOrphanedFxEnvelopes(IKVMixerIn* bus) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  ProjectLock lock(Project_GetCurrent(), ProjectLock::kWrite);
  Fxe_KeepOrphaned(set);
}

void Track_RemoveOrphanedFxEnvelopes(tKVTRACK* track) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  if (!set) return;
  ProjectLock lock(Fxe_TrackProject(track), ProjectLock::kWrite);
  if (Fxe_RemoveWhere(set, [](const tKVENVELOPE* e) { return e->fxOrphaned != 0; })) Fxe_Repaint(set);
}

void Bus_RemoveOrphanedFxEnvelopes(IKVMixerIn* bus) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  tKVPROJECT* project = Project_GetCurrent();
  ProjectLock lock(project, ProjectLock::kWrite);
  if (Fxe_RemoveWhere(set, [](const tKVENVELOPE* e) { return e->fxOrphaned != 0; })) Fxe_Repaint(set);
  // The write lock is dropped first, so the project is marked changed outside it, and this happens
  // even if no envelope was removed.
  lock.Unlock();
  if (project) Project_SetDirty(project, kFxeBusEnvelopesChanged);
}

void Track_RemoveFxEnvelopes(tKVTRACK* track) {
  tKVENVELOPESET* set = Fxe_TrackSet(track);
  // Orphaned envelopes go too, since they keep their slot number; unbound ones stay.
  if (set && Fxe_RemoveWhere(set, [](const tKVENVELOPE* e) { return e->fxIndex != -1; })) Fxe_Repaint(set);
}

void Bus_RemoveFxEnvelopes(IKVMixerIn* bus) {
  tKVENVELOPESET* set = Bus_GetFxEnvelopeSet(bus);
  if (!set) return;
  if (Fxe_RemoveWhere(set, [](const tKVENVELOPE* e) { return e->fxIndex != -1; })) Fxe_Repaint(set);
  if (tKVPROJECT* project = Project_GetCurrent()) Project_SetDirty(project, kFxeBusEnvelopesChanged);
}

// --- the automation switch -----------------------------------------------------

BOOL EnvelopeSet_ToggleFxAutomation(tKVENVELOPESET* set, LONG slot, tKVPROJECT* project) {
  if (!set) return FALSE;
  ProjectLock lock(project, ProjectLock::kWrite);
  BOOL found = FALSE;
  const BOOL wasOn = EnvelopeSet_IsFxAutomationOn(set, slot, &found);
  // The same answer as for automation just switched off, so FALSE alone does not tell that the
  // slot had an envelope.
  if (!found) return FALSE;
  // The whole slot takes one state, derived from its first envelope: if the first is on and the
  // second off, both end up off.
  for (LONG i = 0; i < Fxe_Count(set); ++i) {
    tKVENVELOPE* e = Fxe_At(set, i);
    if (e->fxIndex != slot) continue;
    if (wasOn) e->flags |= KVENVF_BYPASSED;
    else e->flags &= ~KVENVF_BYPASSED;
  }
  Fxe_Repaint(set);
  return wasOn ? FALSE : TRUE;
}

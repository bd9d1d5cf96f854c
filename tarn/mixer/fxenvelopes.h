// Effect-parameter envelopes (ids 128..227) of a track's or a bus's
// envelope set, bound to the plug-ins of the owner's effect chain by their
// slot: queries, the re-mapping that keeps the binding when plug-ins are
// inserted, moved, deleted or replaced, orphans, the automation switch per
// plug-in, the one effect envelope the track view shows, and titles.
//
// fxenvelopes.cpp        queries, re-mapping, orphans, the switch
// fxenvelopes_active.cpp the shown effect envelope and its cycling
// fxenvelopes_text.cpp   titles, tips, the plug-in behind an envelope
#pragma once

#include "platform/dshow/dshow.h"
#include "platform/dshow/mediaparams.h"
#include "platform/types.h"
#include "tracks/envelope.h"

struct tKVTRACK;
struct tKVPROJECT;
struct IKVMixerIn;
struct IKVGraphBuilder;

// Owner words of an envelope set (its owner's first word).
#define KVENVOWNER_TRACK 32u
#define KVENVOWNER_BUS 5u

// Shown effect envelopes.
#define KVFXENV_ALL (-1)
#define KVFXENV_NONE (-2)

// One pair of a slot map: the plug-in at `from` is now at `to` (-1 gone).
struct tKVFXSLOTMOVE {
  LONG from;
  LONG to;
};

// Queries.
BOOL EnvelopeSet_HasFxEnvelopes(const tKVENVELOPESET* set);
BOOL EnvelopeSet_HasFxBoundEnvelopes(const tKVENVELOPESET* set);
// The owner's chain length (0 for another owner).
LONG EnvelopeSet_GetFxCount(const tKVENVELOPESET* set);
// The effect envelope of the lowest id belongs to `slot`.
BOOL EnvelopeSet_FirstFxEnvelopeIsFor(const tKVENVELOPESET* set, LONG slot);
BOOL Track_FirstFxEnvelopeIsFor(const tKVTRACK* track, LONG slot);
BOOL Bus_FirstFxEnvelopeIsFor(IKVMixerIn* bus, LONG slot);
// The first envelope of the slot decides: 1 when its automation is on.
// *found (may be null) tells whether the slot has an envelope at all.
BOOL EnvelopeSet_IsFxAutomationOn(const tKVENVELOPESET* set, LONG slot, BOOL* found);
BOOL Track_HasFxAutomation(const tKVTRACK* track);
BOOL FxGraph_HasAutomatablePlugIn(IKVGraphBuilder* graph);
BOOL Bus_HasAutomatableFx(IKVMixerIn* bus);
// The plug-in filter of the envelope's slot (a reference); E_FAIL for none.
HRESULT FxEnvelope_GetFilter(const tKVENVELOPE* envelope, IBaseFilter** out);

// The envelope set of a bus and the bus of a set (the current project's
// buses are searched; null when none matches).
tKVENVELOPESET* Bus_GetFxEnvelopeSet(IKVMixerIn* bus);
IKVMixerIn* EnvelopeSet_GetBus(const tKVENVELOPESET* set);
// The effect graph of a bus (a reference), null without one.
IKVGraphBuilder* Bus_GetFxGraph(IKVMixerIn* bus);
LONG FxGraph_Count(IKVGraphBuilder* graph);

// Titles: "plug-in: parameter", cut to the buffer.
void FxEnvelope_GetTitle(const tKVENVELOPE* envelope, LPWSTR buffer, LONG length);
// The tooltip of a point (null: the envelope alone) into `text` (256
// characters); answers the length.
LONG FxEnvelope_GetTip(LPWSTR text, const tKVENVPOINT* point, tKVENVELOPE* envelope);

// Changes. Those on a track act on audio tracks only; every one takes the
// project's write lock unless said otherwise.
void EnvelopeSet_SetActive(tKVENVELOPESET* set, LONG id);
void EnvelopeSet_CycleActive(tKVENVELOPESET* set, BOOL forward);
// One plug-in inserted (from -1), deleted (to -1) or moved; count is the
// chain's length.
void EnvelopeSet_OnFxChainEdit(tKVENVELOPESET* set, LONG from, LONG to, LONG count);
void Track_OnFxChainEdit(tKVTRACK* track, LONG from, LONG to, LONG count);
void Bus_OnFxChainEdit(IKVMixerIn* bus, LONG from, LONG to, LONG count, tKVPROJECT* project);
// Re-maps by a whole map; envelopes of plug-ins gone are marked orphaned.
void Track_ApplyFxSlotMap(const tKVFXSLOTMOVE* map, LONG count, tKVTRACK* track);
void Bus_ApplyFxSlotMap(const tKVFXSLOTMOVE* map, LONG count, IKVMixerIn* bus, tKVPROJECT* project);
void Track_MarkFxEnvelopesOrphaned(tKVTRACK* track);
void Bus_MarkFxEnvelopesOrphaned(IKVMixerIn* bus);
void Track_KeepOrphanedFxEnvelopes(tKVTRACK* track);
void Bus_KeepOrphanedFxEnvelopes(IKVMixerIn* bus);
void Track_RemoveOrphanedFxEnvelopes(tKVTRACK* track);
void Bus_RemoveOrphanedFxEnvelopes(IKVMixerIn* bus);
// Every slot-bound envelope removed; the caller holds the lock.
void Track_RemoveFxEnvelopes(tKVTRACK* track);
void Bus_RemoveFxEnvelopes(IKVMixerIn* bus);
// 1 when the plug-in's automation is on afterwards.
BOOL EnvelopeSet_ToggleFxAutomation(tKVENVELOPESET* set, LONG slot, tKVPROJECT* project);
// A new effect envelope `id` of parameter `param` of the plug-in at `slot`,
// its range from `info`, its anchor at `current` (clamped); it is switched
// off when the plug-in's other envelopes are. Takes the project's lock.
HRESULT Track_CreateFxAutomation(tKVPROJECT* project, tKVENVELOPESET* set, DWORD id, DWORD param,
                                 const MP_PARAMINFO* info, LONG slot, const CLSID* clsid, float current);
// The effect chain window on the set's owner.
void EnvelopeSet_OpenFxChain(tKVENVELOPESET* set, LONG page);

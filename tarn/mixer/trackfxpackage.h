// An effect package made a track's effect chain: loaded into a graph of its
// own first, so that a package that does not load leaves the track as it
// was; used by the track view's package drop and the chain window.
#pragma once

#include "platform/types.h"
#include "tarnk/fxhost/fxpackages.h"

struct tKVPROJECT;
struct tKVTRACK;
struct IKVGraphBuilder;

// A package whose every plug-in runs on a track's own path (its record's
// flags, as the chain window saves them).
#define KVFXPACKAGE_TRACKUSE 0x1u
BOOL FxPackage_UsableOnTracks(const tKVFXPACKAGE* package);
// The flags a package saved from the graph carries: KVFXPACKAGE_TRACKUSE
// when every plug-in of the graph runs on a track's own path, 0 otherwise
// (also when the graph's plug-ins cannot be listed).
DWORD FxPackage_TrackUseFlags(IKVGraphBuilder* graph);

// The graph's plug-ins taken out of it, in order, as the track's whole
// chain (the old one and its automation envelopes go): every filter with
// `anyFilter`, else only track plug-ins. S_FALSE when one did not go in.
HRESULT Track_TakeFxFromGraph(IKVGraphBuilder* graph, tKVTRACK* track, BOOL anyFilter);

// Loads the package (its guid, flags and name are taken from `package`).
// With `report` and "Allow any FX as track insert" off, each plug-in
// without the track plug-in interface adds an error detail and the load
// fails. When the load succeeded, or `check` is 0, the track's effects and
// their automation envelopes are replaced by the package's plug-ins (only
// track plug-ins unless any effect may be a track insert).
HRESULT Track_LoadFxPackage(tKVTRACK* track, const tKVFXPACKAGE* package, BOOL check, BOOL report);

// The musician's load: one undo step with the engine held, and on failure
// the question of `owner` (none: no question): Yes loads again without the
// check. A load that leaves the track with no effects says so (with an
// owner). The answer
// of the question (0 when none was asked) goes to `answer`.
HRESULT Track_ApplyFxPackage(tKVPROJECT* project, tKVTRACK* track, const tKVFXPACKAGE* package, HWND owner,
                             int* answer);

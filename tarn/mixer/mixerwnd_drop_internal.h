// What the mixer's drop handlers share: mixerwnd_drop.cpp (where a drag
// points, plug-ins) and mixerwnd_droppackage.cpp (effect packages).
#pragma once

#include "mixer/mixerwnd_internal.h"
#include "platform/types.h"
#include "tarnk/fxhost/fxapi.h"

struct tKVPROJECT;
struct IKVGraphBuilder;

// Cursors a drag over the mixer answers: refused, taken as plug-ins or a
// package for a new FX bus or a chain with room, a package for a strip.
inline constexpr LRESULT kMdNo = 32648;
inline constexpr LRESULT kMdCopy = 16;
inline constexpr LRESULT kMdReplace = 15;
inline constexpr int kMdWaitCursor = 32514;
inline constexpr LONG kMdFxBusMaximum = 32;
// "Master FX Chain Change", then one step type per bus number.
inline constexpr DWORD kMdBusChainBase = 339;
inline constexpr DWORD kMdDirtyBusFx = 0x2000u;

// What a target that takes nothing answers.
LRESULT Md_Refuse(int mode);
bool Md_CanAddFxBus(tKVPROJECT* project);
// The chain of a new FX bus: the bypass option of the preferences, at most
// 32 plug-ins.
HRESULT Md_NewChain(IKVGraphBuilder** out);
// The chain added as a new FX bus, as one undo step; false when it was not.
bool Md_AddFxBus(tKVPROJECT* project, IKVGraphBuilder* graph);

// A package on the header or past the strips: a new FX bus made from it.
LRESULT Md_PackageNewFxBus(MwView* v, const tKVGRAPHUSERRECORD& package, int mode);
// A package on a main, audio, soft-synth or FX bus strip: it becomes the
// bus's chain, as one undo step.
LRESULT Md_PackageOntoBus(MwView* v, MwStrip& s, DWORD busType, const tKVGRAPHUSERRECORD& package, int mode);

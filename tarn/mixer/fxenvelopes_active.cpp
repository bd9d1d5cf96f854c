// Which effect envelope the track view shows: one by id, all or none, and
// the stepping through them plug-in by plug-in.
#include "mixer/fxenvelopes.h"

#include "project/projlock.h"
#include "tracks/envelope_draw.h"

namespace {

constexpr LONG kFxaFirst = KVENV_FIRSTPARAM;
constexpr LONG kFxaLast = KVENV_LASTPARAM;

LONG Fxa_Count(const tKVENVELOPESET* set) { return set && set->envelopes ? set->envelopes->count : 0; }

const tKVENVELOPE* Fxa_At(const tKVENVELOPESET* set, LONG i) {
  return static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
}

bool Fxa_IsFx(DWORD id) { return id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM; }

const tKVENVELOPE* Fxa_Find(const tKVENVELOPESET* set, LONG id) {
  for (LONG i = 0; i < Fxa_Count(set); ++i)
    if (static_cast<LONG>(Fxa_At(set, i)->id) == id) return Fxa_At(set, i);
  return nullptr;
}

// From "none shown" forward: the lowest id on the lowest slot.
LONG Fxa_FirstForward(const tKVENVELOPESET* set) {
  LONG lowestSlot = EnvelopeSet_GetFxCount(set) - 1;
  LONG chosen = kFxaLast;
  for (LONG i = 0; i < Fxa_Count(set); ++i) {
    const tKVENVELOPE* e = Fxa_At(set, i);
    if (!Fxa_IsFx(e->id) || e->fxIndex > lowestSlot) continue;
    lowestSlot = e->fxIndex;
    if (static_cast<LONG>(e->id) < chosen) chosen = static_cast<LONG>(e->id);
  }
  return chosen;
}

// From "all shown" backward: the highest id on the highest slot.
LONG Fxa_FirstBackward(const tKVENVELOPESET* set) {
  LONG highestSlot = 0;
  LONG chosen = KVFXENV_NONE;
  for (LONG i = 0; i < Fxa_Count(set); ++i) {
    const tKVENVELOPE* e = Fxa_At(set, i);
    if (!Fxa_IsFx(e->id) || e->fxIndex < highestSlot) continue;
    highestSlot = e->fxIndex;
    if (static_cast<LONG>(e->id) > chosen) chosen = static_cast<LONG>(e->id);
  }
  return chosen;
}

// From one shown envelope: the next id of its plug-in, else of the plug-in
// one further; round the whole range back to the start: all or none.
LONG Fxa_Step(const tKVENVELOPESET* set, LONG start, bool forward) {
  const tKVENVELOPE* current = Fxa_Find(set, start);
  if (!current) current = Fxa_Find(set, kFxaFirst);
  const LONG slot = current ? current->fxIndex : -1;
  const LONG step = forward ? 1 : -1;
  bool wrapped = false;
  LONG id = start;
  for (;;) {
    id += step;
    if (id > kFxaLast) {
      id = kFxaFirst;
      wrapped = true;
    } else if (id < kFxaFirst) {
      id = kFxaLast;
      wrapped = true;
    }
    if (id == start) return forward ? KVFXENV_ALL : KVFXENV_NONE;
    const tKVENVELOPE* e = Fxa_Find(set, id);
    if (!e) continue;
    if ((!wrapped && e->fxIndex == slot) || e->fxIndex == slot + step) return id;
  }
}

}  // namespace

void EnvelopeSet_SetActive(tKVENVELOPESET* set, LONG id) {
  if (!set) return;
  if (id != KVFXENV_ALL && id != KVFXENV_NONE && (id < kFxaFirst || id > kFxaLast)) return;
  ProjectLock lock(EnvEdit_GetProject(set), ProjectLock::kWrite);
  set->activeEffectId = id;
}

void EnvelopeSet_CycleActive(tKVENVELOPESET* set, BOOL forward) {
  if (!EnvelopeSet_HasFxEnvelopes(set)) return;
  LONG next;
  const LONG active = set->activeEffectId;
  if (active == KVFXENV_NONE) next = forward ? Fxa_FirstForward(set) : KVFXENV_ALL;
  else if (active == KVFXENV_ALL) next = forward ? KVFXENV_NONE : Fxa_FirstBackward(set);
  else if (active >= kFxaFirst && active <= kFxaLast) next = Fxa_Step(set, active, forward != FALSE);
  else next = KVFXENV_ALL;  // an unknown word shows them all
  EnvelopeSet_SetActive(set, next);
}

// Strip faders and meters: positions in tenths of a dB to the bus's gain
// pairs, a drag on one selected strip moving the others in one undo step,
// and the level queries that feed the meters.
#include <algorithm>

#include "mixer/mixerstrip.h"
#include "mixer/mixstate.h"
#include "project/project_queries.h"
#include "project/undo/undo.h"
#include "tarnk/engine/engine.h"

namespace {

constexpr DWORD kFaderMainPair = 3;
constexpr DWORD kFaderUndoMain = 282;  // and audio buses
constexpr DWORD kFaderUndoFx = 449;
constexpr DWORD kFaderUndoSynth = 675;
constexpr DWORD kFaderMaxItems = 256;

IKVMixerIn* Fader_Bus(const tKVMIXERSTRIP* s) { return s->node.bus; }
bool Fader_IsPreview(const tKVMIXERSTRIP* s) { return s->busType == KVBUS_PREVIEW; }
bool Fader_Selected(const tKVMIXERSTRIP* s) { return (s->saved[3] & KVSTRIPF_SELECTED) != 0; }
DWORD Fader_Number(const tKVMIXERSTRIP* s) { return static_cast<DWORD>(Bus_GetIndex(Fader_Bus(s))); }

// The level-change undo type of a strip's bus; 0: never recorded.
DWORD Fader_UndoType(const tKVMIXERSTRIP* s) {
  switch (s->busType) {
    case KVBUS_MAIN:
    case KVBUS_AUDIO: return kFaderUndoMain + Fader_Number(s);
    // The bus number is part of the type, so drags on different buses do not share a step: effect
    // bus 2 gives 449 + 2 = 451.
    case KVBUS_EFFECT: return kFaderUndoFx + Fader_Number(s);
    case KVBUS_SYNTH: return kFaderUndoSynth + Fader_Number(s);
    default: return 0;
  }
}

LONG Fader_Clamp(LONG p) { return std::clamp<LONG>(p, KVSTRIP_FADERMIN, KVSTRIP_FADERMAX); }

}  // namespace

void MixerStrip_ReadPositions(tKVMIXERSTRIP* strip, DWORD selector, LONG* left, LONG* right) {
  // Unity gain stands in when the strip has no bus, which puts both positions at 0 dB.
  double pair[2] = {1.0, 1.0};
  IKVMixerIn* bus = Fader_Bus(strip);
  if (bus) bus->GetChannelGains(pair, selector);
  *left = Gain_ToDbTenths(pair[0], KVSTRIP_FADERMIN);
  *right = (strip->flags & KVSTRIPS_SINGLETHUMB) && selector == kFaderMainPair ? *left
                                                                              : Gain_ToDbTenths(pair[1], KVSTRIP_FADERMIN);
}

BOOL MixerStrip_ApplyPositions(tKVPROJECT* project, tKVMIXERSTRIP* strip, LONG left, LONG right, LONG group) {
  IKVMixerIn* bus = Fader_Bus(strip);
  // Rows at or past groupCount may hold data from an earlier setup, so they are refused; a group
  // of -1 passes and means the output pair.
  if (!bus || group >= strip->groupCount) return FALSE;
  // The preview fader has one thumb whatever its state says.
  const bool twoThumbs = group < 0 ? !(strip->flags & KVSTRIPS_SINGLETHUMB) && !Fader_IsPreview(strip)
                                   : strip->groups[group].channels == 2;
  const DWORD selector = group < 0 ? kFaderMainPair : strip->groups[group].mask;
  double pair[2];
  pair[0] = Gain_FromDbTenths(left, KVSTRIP_FADERMIN);
  // With one thumb the right position is ignored and both channels get the left gain.
  pair[1] = twoThumbs ? Gain_FromDbTenths(right, KVSTRIP_FADERMIN) : pair[0];
  double now[2] = {-1.0, -1.0};
  // The new gains come from the same conversion, so an exact comparison finds a position that was
  // set before. A failed read counts as a change and the gains are written.
  if (SUCCEEDED(bus->GetChannelGains(now, selector)) && now[0] == pair[0] && now[1] == pair[1]) return FALSE;
  if (group < 0) {
    Bus_SetControlA(project, bus, pair[0], pair[1], KVMIXSTRIP_NODEKIND, 0);
    // The click plays at the preview level.
    if (Fader_IsPreview(strip)) Mixer_SetMetronomeGain(pair);
  } else {
    // This path writes to the bus directly, so it has to tell the bus's attachments itself.
    bus->SetChannelGains(pair, selector);
    Bus_NotifyAttachments(bus, KVMIXSTRIP_NODEKIND, 3);
  }
  return TRUE;
}

void MixerGroupMove_Begin(tKVGROUPMOVE* move, tKVPROJECT*, tKVMIXERSTRIP* dragged,
                          const std::vector<tKVMIXERSTRIP*>& strips, LONG left, LONG right, DWORD movedThumbs,
                          LONG channelGroup) {
  *move = tKVGROUPMOVE{};
  move->dragged = dragged;
  // An index the strip has no group for falls back to the output pair.
  move->channelGroup = channelGroup < dragged->groupCount ? channelGroup : -1;
  move->start[0] = left;
  move->start[1] = right;
  move->movedThumbs = movedThumbs;
  move->unrecorded = !Fader_IsPreview(dragged);
  // The move stays inactive here, and MixerGroupMove_Apply then moves the dragged strip alone.
  if (Fader_IsPreview(dragged) || !Fader_Selected(dragged)) return;
  for (tKVMIXERSTRIP* s : strips) {
    if (!Fader_Selected(s) || Fader_IsPreview(s)) continue;
    move->selected.push_back(s);
    // Followers are later placed from these start positions, not from where the last mouse move
    // left them, so clamping and rounding do not add up over a drag.
    MixerStrip_ReadPositions(s, kFaderMainPair, &s->start[0], &s->start[1]);
  }
  move->active = TRUE;
}

namespace {

// The step that holds the buses' levels from before the drag, taken at its
// first real move (a drag that moves nothing leaves no step): the newest step
// when it is this bus's level change already.
void Fader_RecordMove(tKVGROUPMOVE* move, tKVPROJECT* project) {
  const tKVMIXERSTRIP* dragged = move->dragged;
  const DWORD type = Fader_UndoType(dragged);
  tKVUNDOJOURNAL* journal = project ? Project_GetUndoManager(project) : nullptr;
  if (!journal || !type) return;
  // Three words per item; the first two are the id pair that gets matched below, the third is
  // dropped.
  std::vector<DWORD> words(3 * kFaderMaxItems);
  DWORD count = 0;
  // A count of 0 means there is nothing to fold into, and every bus of the move is then recorded.
  Undo_ReadStepItemPairs(journal, type, words.data(), kFaderMaxItems, &count);
  std::vector<tKVIDPAIRFLAG> items(count);
  for (DWORD i = 0; i < count; ++i) items[i] = {words[3 * i], words[3 * i + 1], 0};
  if (FAILED(Undo_Begin(project, type, nullptr))) return;
  bool changed = false;
  auto record = [&](const tKVMIXERSTRIP* s, DWORD kind) {
    // A bus the step already lists is skipped, so the step keeps the levels it held first and one
    // undo goes back to before the earlier drag too.
    if (count && IdPairFlagArray_Mark(count, items.data(), Fader_Number(s), s->busType)) return;
    if (SUCCEEDED(Undo_RecordMixer(project, s->busType, Fader_Number(s), kind))) changed = true;
  };
  // The dragged bus comes first and as gains; the followers are recorded as bus state.
  record(dragged, kUndoKindBusGains);
  for (const tKVMIXERSTRIP* s : move->selected)
    if (s != dragged) record(s, kUndoKindBusState);
  // The project is marked only if a record was added, but Undo_End runs either way to close
  // Undo_Begin.
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
}

}  // namespace

void MixerGroupMove_Apply(tKVGROUPMOVE* move, tKVPROJECT* project, LONG left, LONG right) {
  if (!move->dragged) return;
  if (move->unrecorded) {
    // Only the wait for the first real move ends here. Once the step is taken this test is
    // skipped, so dragging back to the start still puts the levels back.
    if (left == move->start[0] && right == move->start[1]) return;
    Fader_RecordMove(move, project);
    // Cleared even if recording failed, so later moves of the same drag do not try again.
    move->unrecorded = FALSE;
  }
  MixerStrip_ApplyPositions(project, move->dragged, left, right, move->channelGroup);
  if (!move->active) return;
  const LONG shift[2] = {left - move->start[0], right - move->start[1]};
  // Locked strips move both channels by the mean shift of the thumbs that moved.
  LONG sum = 0, moved = 0;
  for (int k = 0; k < 2; ++k)
    if (move->movedThumbs & (1u << k)) {
      sum += shift[k];
      ++moved;
    }
  // Only thumbs that moved count: shifts of 30 and 0 with bit 0 set give 30, not 15, while 30 and
  // 10 with both bits set give 20. The division drops the fraction towards zero.
  const LONG mean = moved ? sum / moved : 0;
  for (tKVMIXERSTRIP* s : move->selected) {
    if (s == move->dragged) continue;
    const bool unlocked = (s->saved[3] & KVSTRIPF_OUTUNLOCKED) != 0;
    // A follower that started at 100 and is shifted by 50 stops at 120; when the shift shrinks to
    // 10 it stands at 110, its distance to the dragged fader restored.
    const LONG l = Fader_Clamp(s->start[0] + (unlocked ? shift[0] : mean));
    const LONG r = Fader_Clamp(s->start[1] + (unlocked ? shift[1] : mean));
    // Followers move their output pair even when the dragged fader is a channel group's.
    MixerStrip_ApplyPositions(project, s, l, r, -1);
  }
}

void MixerGroupMove_End(tKVGROUPMOVE* move) { *move = tKVGROUPMOVE{}; }

LONG MixerStrip_MeterQueries(const tKVMIXERSTRIP* strip, tKVMETERQUERY* out, LONG capacity) {
  LONG n = 0;
  auto add = [&](tKVMETERQUERY q) {
    // Queries past the capacity are counted but not stored; the return value is cut to what was
    // written.
    if (n < capacity) out[n] = q;
    ++n;
  };
  add({kFaderMainPair, -1, 2, -2});
  for (LONG i = 0; i < strip->groupCount;) {
    const tKVSTRIPGROUP& g = strip->groups[i];
    if (g.channels == 2) {
      add({g.mask, i, 2, -2});
      ++i;
    } else if (i + 1 < strip->groupCount && strip->groups[i + 1].channels == 1) {
      // One query serves two meters: Center 0x4 and LFE 0x8 are asked as 0xC. The seven-channel
      // set gives 3, 0x30, 0x10004 (Center with Rear Center) and 0x8, where LFE is left without a
      // partner.
      add({g.mask | strip->groups[i + 1].mask, i, 1, i + 1});
      i += 2;
    } else {
      add({g.mask, i, 1, -2});
      ++i;
    }
  }
  return std::min(n, capacity);
}

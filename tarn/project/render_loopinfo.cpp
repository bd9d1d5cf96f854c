// The loop information of a rendered range: short renders are one-shots,
// renders of whole beats up to the loop limit are loops, longer ones follow
// the project tempo unless the tempo changes inside them.
#include <cmath>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/render.h"
#include "tarnk/loops/loop.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kRenderLoopFollowsTempo = 0x1C;
constexpr DWORD kRenderLoopHasRoot = 0x02;
constexpr DWORD kRenderLoopClearForLoop = 0x01 | 0x04 | 0x08;
constexpr DWORD kRenderRootDefault = 0x8000003Cu;
constexpr DWORD kRenderNoKey = 127;
constexpr LONGLONG kRenderMsTo100ns = 10000;

}  // namespace

// Takes the range's length twice: in ticks to count beats, and in units of 100 ns to compare with
// the limits, which the preferences hold in milliseconds.
HRESULT Render_LoopInfoForRange(tKVPROJECT* project, LONGLONG startTick, LONGLONG lengthTicks, LONGLONG lengthTime,
                                tKVLOOPINFO* info) {
  if (!project || !info) return E_INVALIDARG;
  *info = tKVLOOPINFO{};
  info->rootNote = kRenderRootDefault;
  info->beats = 4;
  info->meterNumerator = 4;
  info->meterDenominator = 4;
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  const DWORD key = TempoMapGetKeyAt(map, startTick);
  const LONGLONG oneShot = static_cast<LONGLONG>(g_kvPrefs.oneShotLengthLimit) * kRenderMsTo100ns;
  const LONGLONG loopLimit = static_cast<LONGLONG>(g_kvPrefs.loopLengthLimit) * kRenderMsTo100ns;
  // The limit itself still counts as a one-shot, and so does an empty range.
  if (lengthTime <= oneShot) {
    info->flags = KVLOOP_ONESHOT;
  } else if (lengthTime < loopLimit && lengthTicks > 0 && lengthTicks % KVTEMPO_TICKSPERQUARTER == 0) {
    // The test for more than zero ticks matters because zero also divides evenly. Eight quarters
    // lasting 4 seconds, 40000000 units, give 8 beats at 120 BPM; 600000000 units make a minute.
    info->beats = static_cast<DWORD>(lengthTicks / KVTEMPO_TICKSPERQUARTER);
    info->tempo = static_cast<float>(info->beats / (static_cast<double>(lengthTime) / 600000000.0));
    info->flags &= ~kRenderLoopClearForLoop;
  } else if (!TempoMapTempoChangesIn(map, startTick, lengthTicks)) {
    info->flags = kRenderLoopFollowsTempo;
    info->beats = 0;
    // Rounded to three decimals, so 119.99996 becomes 120.
    info->tempo = static_cast<float>(std::round(Project_GetTempoBPMAt(map, startTick) * 1000.0) / 1000.0);
  } else {
    info->flags = KVLOOP_ONESHOT;
  }
  // Has to follow the branches above: some of them assign the flags outright and would wipe the
  // root bit.
  if (key == kRenderNoKey) {
    info->rootNote = 0;
  } else {
    info->rootNote = key;
    info->flags |= kRenderLoopHasRoot;
  }
  return S_OK;
}

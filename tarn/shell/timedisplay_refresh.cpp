// The time display's texts: the track view's cursor, the incoming and the
// outgoing MIDI time code and the MIDI clock position, made at every
// periodic refresh and shown when they changed.
#include <cstdlib>

#include "platform/threads/mmtimer.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "trackview/trackview.h"
#include "shell/standins/neighbours.h"
#include "shell/statusbar.h"
#include "shell/timedisplay.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tracks/tempomap.h"
#include "trackview/tracklist_tempo.h"

namespace {

constexpr int kTdClockTicksPerBeat = 24;
constexpr double kTdDefaultFrameRate = 30.0;
constexpr DWORD kTdStatusBarPeriodMs = 1000;

TIMEDISPLAYSOURCE g_tdSource = TimeDisplay_QuerySources;
DWORD g_tdLastStatusBar;
// Forces the first status bar update. The last-update time starts at 0, so within a second of the
// timer's own zero the period test alone would hold it back.
bool g_tdStatusBarDone;

// `out` needs room for 64 characters. The magnitude is converted and the sign printed in front, so
// -30,000,000 (minus three seconds) at 30 frames gives "-00:00:03:00". A rate of 0 or less is
// replaced by 30.
void TdTimeCode(LPWSTR out, LONGLONG time, double rate) {
  _smpteval v{};
  KvNanoTimeToHMSF(time < 0 ? -time : time, &v, rate > 0 ? rate : kTdDefaultFrameRate);
  KvPrintF(out, 64, u"%s%02u:%02u:%02u:%02u", time < 0 ? u"-" : u"", static_cast<unsigned>(v.hours),
           static_cast<unsigned>(v.minutes), static_cast<unsigned>(v.seconds), static_cast<unsigned>(v.frames));
}

}  // namespace

void TimeDisplay_Texts(int kind, const tKVTIMESOURCES& src, LPWSTR main, LPWSTR second) {
  // Both texts are cleared first, so a kind that has no second text, or an unknown kind, leaves
  // empty strings rather than stale ones.
  main[0] = second[0] = 0;
  switch (kind) {
    case KVTIME_CURSOR:
      lstrcpynW(main, src.cursorMain, 64);
      lstrcpynW(second, src.cursorSecond, 64);
      break;
    case KVTIME_MTC_IN:
      TdTimeCode(main, src.mtcInValid ? src.mtcInTime : 0, src.mtcInRate);
      break;
    case KVTIME_MTC_OUT:
      // Stopped, the generator would start at the project's start: minus its offset.
      TdTimeCode(main, src.mtcOutRunning ? src.position + src.offset : -src.offset, src.outRate);
      break;
    case KVTIME_CLOCK_OUT: {
      // A stopped clock or a negative position counts as tick 0 and shows "1.1.00".
      const LONGLONG ticks = src.clockRunning && src.clockTicks24 > 0 ? src.clockTicks24 : 0;
      const LONGLONG beats = ticks / kTdClockTicksPerBeat;
      const int perMeasure = src.beatsPerMeasure > 0 ? src.beatsPerMeasure : 4;
      // Measures and beats count from 1, ticks from 0. For 250 ticks in four beats per measure
      // there are 10 whole beats and 10 ticks left over, which gives "3.3.10".
      KvPrintF(main, 64, u"%I64d.%d.%02d", beats / perMeasure + 1, static_cast<int>(beats % perMeasure) + 1,
               static_cast<int>(ticks % kTdClockTicksPerBeat));
      break;
    }
    default:
      break;
  }
}

void TimeDisplay_QuerySources(tKVTIMESOURCES* src) {
  *src = tKVTIMESOURCES{};
  tKVFRAME* frame = Frame_Context();
  // Without a frame the call gets a null track view.
  TrackView_GetPositionText(frame ? frame->trackView : nullptr, src->cursorMain, src->cursorSecond);
  src->status = PlayCtl_GetTransportStatus();
  src->mtcOutRunning = (src->status & KVSYNC_MTC_OUT) != 0;
  src->clockRunning = (src->status & KVSYNC_CLOCK_OUT) != 0;
  src->position = PlayCtl_GetPosition(0);
  src->outRate = kTdDefaultFrameRate;
  src->mtcInRate = kTdDefaultFrameRate;
  if (tKVPROJECT* project = App_State().project) {
    src->offset = project->timeSettings.rulerOffset;
    if (project->timeSettings.frameRate > 0) src->outRate = project->timeSettings.frameRate;
    // The low 16 bits are taken as the beats per measure, with 0 read as 4. Without a project the
    // field stays 0, and TimeDisplay_Texts falls back to 4 itself.
    const DWORD signature = project->timeSettings.timeSignature & 0xFFFF;
    src->beatsPerMeasure = signature ? static_cast<int>(signature) : 4;
    // The position is turned into the project's ticks and then rescaled to 24 per quarter: at 480
    // ticks per quarter, 4800 ticks become 240, or ten beats. A resolution of 0 is skipped, as it
    // would be a divisor.
    const KvTarn_TempoMap* map = Project_GetTempoMap(project);
    if (src->clockRunning && map && map->ticksPerQuarter)
      src->clockTicks24 = TempoMapTimeToTicks(map, src->position) * kTdClockTicksPerBeat / map->ticksPerQuarter;
  }
}

LONGLONG App_GetTimeDisplayOffset() {
  const tKVPROJECT* project = App_State().project;
  return project ? project->timeSettings.rulerOffset : 0;
}

TIMEDISPLAYSOURCE TimeDisplay_SetSource(TIMEDISPLAYSOURCE source) {
  TIMEDISPLAYSOURCE old = g_tdSource;
  g_tdSource = source ? source : TimeDisplay_QuerySources;
  return old;
}

BOOL TimeDisplay_Refresh(BOOL force) {
  tKVFRAME* frame = Frame_Context();
  const DWORD now = timeGetTime();
  // The indicators are updated at every refresh when the preference asks for it, else once a
  // second. The unsigned subtraction stays right when timeGetTime wraps: from 0xFFFFFF00 to 0x2E8
  // is still 1000 ms.
  if (frame && (g_kvPrefs.showStatusBarCircbuf || !g_tdStatusBarDone ||
                now - g_tdLastStatusBar >= kTdStatusBarPeriodMs)) {
    StatusBar_UpdateIndicators(frame);
    g_tdLastStatusBar = now;
    g_tdStatusBarDone = true;
  }
  tKVTIMEDISPLAY* td = TimeDisplay_State();
  tKVTIMEPREFS* prefs = TimeDisplay_Prefs();
  tKVTIMESOURCES src{};
  if (g_tdSource) g_tdSource(&src);
  const int oldKind = td->kind;
  // The flags in `td` are still those of the previous refresh here. A time-code kind forced by a
  // wrong format is therefore given up one refresh after the flag has gone.
  if (td->kind != prefs->kind || force) TimeDisplay_SetKind(td, prefs->kind, *prefs);
  WCHAR main[64], second[64];
  TimeDisplay_Texts(td->kind, src, main, second);
  const bool changed = force || td->kind != oldKind || td->statusFlags != src.status || lstrcmpW(main, td->main) != 0 ||
                       lstrcmpW(second, td->second) != 0;
  // With nothing new, the function stops here and spares the track view and the Time window a
  // repaint.
  if (!changed) return FALSE;
  // The shared state has to be stored before the views are invalidated, because the track list's
  // time box copies its texts from there when it paints.
  TimeDisplay_SetTexts(td, main, second, src.status, prefs);
  // The edit position moved: the track list's strip shows the tempo, key
  // and signature in force there.
  if (frame) TrackView_UpdateTempoControls(frame->trackView);
  if (frame) TrackView_InvalidateAll(frame->trackView, 0);
  TimeDisplay_UpdateTexts();
  return TRUE;
}

// The host time service: conversions through the current project's tempo
// map, the track view's cursor and loop, and the requests posted to the
// main frame.
#include "midi4/hosttime.h"

#include <cmath>

#include "platform/window/message.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/tempomap.h"

namespace {

// Answers clock queries in the caller's own pulses per quarter by converting to the tempo map's
// ticks and back, and hands requests to the track view or the frame window. The CallN slots unpack
// raw words, mainly for the typed methods, which check their arguments before they touch the
// project or the view. Cursor and loop come from one view table shared by the whole process; the
// instance's transport block stands in for the loop when the view cannot supply it. Posted moves
// and loops travel as pointers to members of the service, so it must outlive their handling.
constexpr double kTicksPerQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONG kNoChange = -1;
// S_FALSE passes SUCCEEDED, and the outputs are then left unwritten, so a caller that needs the
// value must compare with S_OK.
constexpr HRESULT kNoProject = S_FALSE;

tKVHOSTTIMEVIEW g_view{};
bool g_haveView = false;

const tKVHOSTTIMEVIEW* View() { return g_haveView ? &g_view : nullptr; }

KvTarn_TempoMap* HostTimeTempoMap() {
  // Looked up anew on each call, so answers follow a change of the current project.
  tKVPROJECT* project = Project_GetCurrent();
  return project ? Project_GetTempoMap(project) : nullptr;
}

// The tick of the next map event after `tick` whose value differs from the
// value at `tick` (-1 when none).
template <class ValueAt>
LONGLONG NextDifferentTick(const KvTarn_TempoMap* map, LONGLONG tick, ValueAt valueAt) {
  const auto current = valueAt(tick);
  LONGLONG from = tick;
  for (;;) {
    const LONGLONG next = TempoMapNextEventTick(map, from);
    if (next < 0) return kNoChange;
    if (valueAt(next) != current) return next;
    // Tempo and signature queries walk the same events, so one that leaves this value unchanged is
    // stepped over and the search resumes a tick later.
    from = next + 1;
  }
}

HWND FrameWindow() { return Host_FrameWindow(); }

}  // namespace

void HostTime_SetTrackView(const tKVHOSTTIMEVIEW* view) {
  // The table is copied, so the caller's struct may go away, but the view pointer inside it must
  // stay valid until it is replaced or removed.
  g_haveView = view != nullptr;
  g_view = view ? *view : tKVHOSTTIMEVIEW{};
}

double HostTime_RoundedBpm(DWORD microsecondsPerQuarter) {
  if (microsecondsPerQuarter == 0) return 0.0;
  const double bpm = 6e7 / microsecondsPerQuarter;
  // Rounds to the nearest thousandth: 428571 microseconds gives 140.00014, which becomes 140.0.
  // 428572 gives 140.0 as well, so GetTempo does not report a step between those two as a change.
  return std::trunc(bpm * 1000.0 + 0.5) * 0.001;
}

LONGLONG HostTime_TicksToPulses(LONGLONG ticks, LONG ppq) {
  // The half tick makes up for the rounding in HostTime_PulsesToTicks. At 480 ppq, pulse 1 is 51.2
  // ticks and is stored as 51; 51.5 * 480 / 24576 is 1.006 and truncates back to 1, while a plain
  // 51 would give 0.996 and so 0.
  return static_cast<LONGLONG>((static_cast<double>(ticks) + 0.5) * ppq / kTicksPerQuarter);
}

LONGLONG HostTime_PulsesToTicks(LONGLONG pulses, LONG ppq) {
  return static_cast<LONGLONG>(static_cast<double>(pulses) * kTicksPerQuarter / ppq + 0.5);
}

HRESULT CKvHostTime::TimeToPulses(LONG ppq, LONGLONG time, LONGLONG* pulses) {
  if (!pulses) return E_POINTER;
  if (ppq <= 0) return E_INVALIDARG;
  const KvTarn_TempoMap* map = HostTimeTempoMap();
  if (!map) return kNoProject;
  *pulses = HostTime_TicksToPulses(TempoMapTimeToTicks(map, time), ppq);
  return S_OK;
}

HRESULT CKvHostTime::PulsesToTime(LONG ppq, LONGLONG pulses, LONGLONG* time) {
  if (!time) return E_POINTER;
  // ppq is the divisor in HostTime_PulsesToTicks, so zero must be turned away before converting.
  if (ppq <= 0) return E_INVALIDARG;
  const KvTarn_TempoMap* map = HostTimeTempoMap();
  if (!map) return kNoProject;
  *time = TempoMapTicksToTime(map, HostTime_PulsesToTicks(pulses, ppq));
  return S_OK;
}

HRESULT CKvHostTime::GetPosition(LONG ppq, LONGLONG* pulses) {
  if (!pulses) return E_POINTER;
  if (ppq <= 0) return E_INVALIDARG;
  // The cursor is already in ticks, so no project is needed. Without a view the answer is 0, still
  // with S_OK.
  const tKVHOSTTIMEVIEW* view = View();
  *pulses = view && view->getCursorPos ? HostTime_TicksToPulses(view->getCursorPos(view->view), ppq) : 0;
  return S_OK;
}

HRESULT CKvHostTime::SetPosition(LONG ppq, LONGLONG pulses) {
  if (ppq <= 0) return E_INVALIDARG;
  const tKVHOSTTIMEVIEW* view = View();
  // A cursor moved under a playing transport would jump the playback.
  if (!view || !view->setCursorPos || PlayCtl_IsPlaying()) return S_FALSE;
  view->setCursorPos(view->view, HostTime_PulsesToTicks(pulses, ppq), 1);
  return S_OK;
}

HRESULT CKvHostTime::GetTempo(LONG ppq, LONGLONG pulses, double* bpm, LONGLONG* nextChange) {
  if (ppq <= 0) return E_INVALIDARG;
  const KvTarn_TempoMap* map = HostTimeTempoMap();
  if (!map) return kNoProject;
  const LONGLONG tick = HostTime_PulsesToTicks(pulses, ppq);
  // Either output may be null, and the other is still filled in.
  if (bpm) *bpm = HostTime_RoundedBpm(TempoMapGetTempoAt(map, tick));
  if (nextChange) {
    const LONGLONG next =
        NextDifferentTick(map, tick, [map](LONGLONG t) { return HostTime_RoundedBpm(TempoMapGetTempoAt(map, t)); });
    *nextChange = next < 0 ? kNoChange : next <= tick ? pulses : HostTime_TicksToPulses(next, ppq);
  }
  return S_OK;
}

HRESULT CKvHostTime::GetTimeSignature(LONG ppq, LONGLONG pulses, LONG* numerator, LONG* denominator,
                                      LONGLONG* nextChange) {
  if (ppq <= 0) return E_INVALIDARG;
  const KvTarn_TempoMap* map = HostTimeTempoMap();
  if (!map) return kNoProject;
  const LONGLONG tick = HostTime_PulsesToTicks(pulses, ppq);
  // The numerator sits in the low word and the denominator in the high word, so 3/4 is 0x00040003.
  // The search below compares the whole word, so a change in either half counts.
  const DWORD signature = TempoMapGetTimeSigAt(map, tick, nullptr);
  if (numerator) *numerator = static_cast<LONG>(signature & 0xFFFF);
  if (denominator) *denominator = static_cast<LONG>(signature >> 16);
  if (nextChange) {
    const LONGLONG next =
        NextDifferentTick(map, tick, [map](LONGLONG t) { return TempoMapGetTimeSigAt(map, t, nullptr); });
    *nextChange = next < 0 ? kNoChange : next <= tick ? pulses : HostTime_TicksToPulses(next, ppq);
  }
  return S_OK;
}

HRESULT CKvHostTime::GetLoop(LONG ppq, LONGLONG* start, LONGLONG* end, LONG* loopOn) {
  if (ppq <= 0) return E_INVALIDARG;
  const KvTarn_TempoMap* map = HostTimeTempoMap();
  if (!map) return kNoProject;
  LONGLONG startTicks = 0, lengthTicks = 0;
  LONG on = 0;
  const tKVHOSTTIMEVIEW* view = View();
  if (view && view->getLoopRegion) {
    view->getLoopRegion(view->view, &startTicks, &lengthTicks);
    on = view->isLoopOn && view->isLoopOn(view->view) ? 1 : 0;
  } else {
    // The transport block holds times, not ticks, so this branch needs the tempo map.
    startTicks = TempoMapTimeToTicks(map, transport_.startTime);
    lengthTicks = TempoMapTimeToTicks(map, transport_.lengthTime);
    on = transport_.looping;
  }
  const LONGLONG startPulses = HostTime_TicksToPulses(startTicks, ppq);
  if (start) *start = startPulses;
  // The end is the converted start plus the converted length, not a conversion of the end tick.
  if (end) *end = startPulses + HostTime_TicksToPulses(lengthTicks, ppq);
  if (loopOn) *loopOn = on;
  return S_OK;
}

HRESULT CKvHostTime::SetLoop(LONG ppq, LONGLONG start, LONGLONG end, LONG* loopFlag) {
  if (ppq <= 0) return E_INVALIDARG;
  // A null flag counts as loop off, so the view branch switches off a loop that is on.
  const LONG wanted = loopFlag ? *loopFlag : 0;
  const tKVHOSTTIMEVIEW* view = View();
  // With a view and a stopped transport the request is carried out here; otherwise it is posted to
  // the frame. Both routes end in S_FALSE, which therefore does not mean the request was dropped.
  if (view && view->scrollIntoView && !PlayCtl_IsPlaying()) {
    const LONGLONG startTicks = HostTime_PulsesToTicks(start, ppq);
    const LONGLONG endTicks = HostTime_PulsesToTicks(end, ppq);
    // An empty or reversed range is ignored, and the loop switch is then left alone too.
    if (endTicks > startTicks) {
      view->scrollIntoView(view->view, startTicks, endTicks - startTicks);
      const LONG current = view->isLoopOn && view->isLoopOn(view->view) ? 1 : 0;
      // The view offers only a toggle, so it is called just when the states differ; asking for a
      // loop that is already on would otherwise turn it off.
      if ((wanted != 0) != (current != 0) && view->toggleLoop) view->toggleLoop(view->view);
    }
    return S_FALSE;
  }
  // Without a project PulsesToTime returns S_FALSE, which the macro lets through. Both times then
  // stay 0, the range is empty and nothing is posted.
  LONGLONG startTime = 0, endTime = 0;
  KV_RETURN_IF_FAILED(PulsesToTime(ppq, start, &startTime));
  KV_RETURN_IF_FAILED(PulsesToTime(ppq, end, &endTime));
  if (endTime > startTime) {
    // PostMessageW returns before the frame reads the record, so it has to be a member and not a
    // local. A later request overwrites it.
    postedLoop_ = _tag_looppoint{};
    postedLoop_.startTime = startTime;
    postedLoop_.lengthTime = endTime - startTime;
    postedLoop_.looping = wanted;
    PostMessageW(FrameWindow(), kHostTimeMsgMove, kHostTimeMoveLoop, reinterpret_cast<LPARAM>(&postedLoop_));
  }
  return S_FALSE;
}

HRESULT CKvHostTime::Notify(LONG kind, LONGLONG value) {
  switch (kind) {
    case 3: PostMessageW(FrameWindow(), kHostTimeMsgPlay, 1, 0); return S_OK;
    case 4: PostMessageW(FrameWindow(), kHostTimeMsgStop, 0, 0); return S_OK;
    case 5:
      // Kept in a member because the message carries its address, not the value.
      postedPosition_ = value;
      PostMessageW(FrameWindow(), kHostTimeMsgMove, kHostTimeMoveTime, reinterpret_cast<LPARAM>(&postedPosition_));
      return S_FALSE;
    // Only kinds 0 to 2 get S_OK here: they are accepted with no action.
    default: return kind >= 0 && kind <= 4 ? S_OK : S_FALSE;
  }
}

HRESULT CKvHostTime::NotifyObject(DWORD_PTR, DWORD_PTR, LONG kind, IUnknown* object) {
  // S_OK means the frame now owns a reference; on S_FALSE the caller's object was not handed over.
  if (kind < 1 || kind > 4 || !object || Host_HasMode(APPMODE_EXIT)) return S_FALSE;
  PlatComPtr<IUnknown> posted(object);
  // The frame releases the object; when nothing was posted nobody will.
  if (!PostMessageW(FrameWindow(), kHostTimeMsgComponent, static_cast<WPARAM>(kind),
                    reinterpret_cast<LPARAM>(object)))
    return S_FALSE;
  posted.Detach();  // the message's reference
  return S_OK;
}

// The kernel proxy's four-word calls.
HRESULT CKvHostTime::Call1(DWORD_PTR ppq, DWORD_PTR time, DWORD_PTR pulses, DWORD_PTR) {
  return TimeToPulses(static_cast<LONG>(ppq), static_cast<LONGLONG>(time), reinterpret_cast<LONGLONG*>(pulses));
}
HRESULT CKvHostTime::Call2(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR time, DWORD_PTR) {
  return PulsesToTime(static_cast<LONG>(ppq), static_cast<LONGLONG>(pulses), reinterpret_cast<LONGLONG*>(time));
}
HRESULT CKvHostTime::Call3(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR, DWORD_PTR) {
  return GetPosition(static_cast<LONG>(ppq), reinterpret_cast<LONGLONG*>(pulses));
}
HRESULT CKvHostTime::Call4(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR, DWORD_PTR) {
  return SetPosition(static_cast<LONG>(ppq), static_cast<LONGLONG>(pulses));
}
HRESULT CKvHostTime::Call5(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR bpm, DWORD_PTR next) {
  return GetTempo(static_cast<LONG>(ppq), static_cast<LONGLONG>(pulses), reinterpret_cast<double*>(bpm),
                  reinterpret_cast<LONGLONG*>(next));
}
HRESULT CKvHostTime::Call7(DWORD_PTR ppq, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  // Here the first word is an output pointer, not a resolution. A caller that adopts the returned
  // value works in the program's own ticks.
  if (!ppq) return E_POINTER;
  *reinterpret_cast<LONG*>(ppq) = KVTEMPO_TICKSPERQUARTER;
  return S_OK;
}
HRESULT CKvHostTime::Call8(DWORD_PTR ppq, DWORD_PTR pulses, DWORD_PTR signature, DWORD_PTR next) {
  auto* pair = reinterpret_cast<LONG*>(signature);
  // The null test matters: pair + 1 on a null pair would not be null and would pass
  // GetTimeSignature's check.
  return GetTimeSignature(static_cast<LONG>(ppq), static_cast<LONGLONG>(pulses), pair, pair ? pair + 1 : nullptr,
                          reinterpret_cast<LONGLONG*>(next));
}
HRESULT CKvHostTime::Call10(DWORD_PTR ppq, DWORD_PTR start, DWORD_PTR end, DWORD_PTR loopOn) {
  return GetLoop(static_cast<LONG>(ppq), reinterpret_cast<LONGLONG*>(start), reinterpret_cast<LONGLONG*>(end),
                 reinterpret_cast<LONG*>(loopOn));
}
HRESULT CKvHostTime::Call11(DWORD_PTR ppq, DWORD_PTR range, DWORD_PTR loopFlag, DWORD_PTR) {
  const auto* pair = reinterpret_cast<const LONGLONG*>(range);
  // The range is read right here, so null must be caught first; a null loopFlag may pass, as
  // SetLoop handles it.
  if (!pair) return E_POINTER;
  return SetLoop(static_cast<LONG>(ppq), pair[0], pair[1], reinterpret_cast<LONG*>(loopFlag));
}
HRESULT CKvHostTime::BusCall(DWORD_PTR kind, DWORD_PTR value, DWORD_PTR, DWORD_PTR) {
  // The last two words are ignored.
  return Notify(static_cast<LONG>(kind), static_cast<LONGLONG>(value));
}

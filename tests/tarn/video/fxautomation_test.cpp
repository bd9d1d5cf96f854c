// Effect parameter automation against a plug-in that records what it is
// handed: smooth and sharp segments split at their middle, the jump held at
// the block start for a parameter that cannot follow a curve, loop ends
// snapped to whole frames with the stream mapped back into the loop, a
// deleted envelope's range taken back, and no segment begun more than
// 100 ms past the block start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/project.h"
#include "project/projcurrent.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"
#include "tracks/tempomap.h"
#include "video/fxautomation.h"

namespace {

// Media parameters that keep every call as text.
class FxAutoRecorder final : public IMediaParams, public IMediaParamInfo {
 public:
  // The infos given here are what GetParamCount and GetParamInfo answer from, so their order fixes
  // the parameter indexes: the first entry is parameter 0.
  explicit FxAutoRecorder(std::vector<MP_PARAMINFO> infos) : infos_(std::move(infos)) {}
  // Refuses every interface, and nulls the out pointer first so that a caller ignoring the result
  // holds null instead of an unset pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // No count is kept and Release deletes nothing, because the tests create the recorder on their
  // own stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD, float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD, float) override { return E_NOTIMPL; }
  // Writes one line per segment as "add index start end startValue endValue cCurve", with the
  // values in thousandths. The raw segment goes to `segments` as well, for tests that compare
  // times as numbers.
  HRESULT STDMETHODCALLTYPE AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* s) override {
    for (DWORD i = 0; i < count; ++i) {
      calls.push_back("add " + std::to_string(index) + " " + std::to_string(s[i].rtStart) + " " + End(s[i].rtEnd) +
                      " " + Value(s[i].valStart) + " " + Value(s[i].valEnd) + " c" + std::to_string(s[i].iCurve));
      segments.push_back(s[i]);
    }
    return S_OK;
  }
  // Flushes go to `calls` alone, so an index into `calls` stops matching one into `segments` after
  // the first flush.
  HRESULT STDMETHODCALLTYPE FlushEnvelope(DWORD index, LONGLONG start, LONGLONG end) override {
    calls.push_back("flush " + std::to_string(index) + " " + std::to_string(start) + " " + End(end));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTimeFormat(GUID, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetParamCount(DWORD* count) override {
    *count = static_cast<DWORD>(infos_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
    if (index >= infos_.size()) return E_INVALIDARG;
    *info = infos_[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentTimeFormat(GUID*, DWORD*) override { return E_NOTIMPL; }

  std::vector<std::string> calls;
  std::vector<MP_ENVELOPE_SEGMENT> segments;

 private:
  // The endless time prints as "end", which keeps the expected strings free of the constant's own
  // number.
  static std::string End(LONGLONG t) { return t == kFxAutoForever ? "end" : std::to_string(t); }
  // The cast cuts toward zero, so half a unit is added away from zero to round to the nearest
  // thousandth. For example -0.25 gives -250.5 and prints as -250.
  static std::string Value(float v) { return std::to_string(static_cast<int>(v * 1000 + (v < 0 ? -0.5f : 0.5f))); }
  std::vector<MP_PARAMINFO> infos_;
};

// The sine curve of the media parameter API is not in this mask.
constexpr DWORD kAllCurves = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR | MP_CAPS_CURVE_SQUARE | MP_CAPS_CURVE_INVSQUARE;

MP_PARAMINFO FxAutoInfo(DWORD type, DWORD caps) { return MP_PARAMINFO{type, caps, 0.0f, 1.0f, 0.5f, u"", u"P"}; }

class FxAutomationTest : public ::testing::Test {
 protected:
  // The project has to be current before a test body runs, since the tick conversions below are
  // called without a project argument.
  void SetUp() override {
    project = Project_Create();
    Project_SetCurrent(project);
  }
  // The state and the envelopes go while the project still exists, and the project stops being
  // current before it is destroyed, so the current pointer never refers to a destroyed project.
  void TearDown() override {
    FxAutomation_ClearState(&state);
    EnvEdit_FreeEnvelopes(&set);
    Project_SetCurrent(nullptr);
    Project_Destroy(project, 0);
  }
  // An envelope of effect 0's parameter `param` through (tick, value, curve).
  tKVENVELOPE* Envelope(DWORD param, std::vector<tKVENVPOINT> points) {
    tKVENVELOPE* e = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a pointer.
    EXPECT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 0.5f, KVENV_FIRSTPARAM + param, static_cast<LONG>(points.size()),
                              points.data()),
              S_OK);
    e->fxIndex = 0;
    e->fxParam = param;
    // From here the set holds the envelope and TearDown frees it through the set. Tests use the
    // returned pointer just to read the id for a removal.
    EXPECT_EQ(EnvEdit_AddEnvelope(&set, e, -1), S_OK);
    return e;
  }
  // A failed ASSERT leaves this helper alone and the calling test carries on. The restart at 0
  // follows the initialisation, as the state must exist before it can be rewound.
  void Start(FxAutoRecorder* r) {
    ASSERT_EQ(FxAutomation_InitState(&state, r, 0, nullptr), S_OK);
    FxAutomation_Restart(&state, r, 0);
  }
  static tKVENVPOINT Point(LONGLONG tick, float value, LONG curve) { return tKVENVPOINT{tick, value, curve}; }
  static LONGLONG Ticks(LONGLONG time) { return Project_TimeToTicks(time); }
  // Tests derive their expected times as Time(Ticks(t)) instead of t, so rounding in the tick
  // conversion appears on both sides of a comparison.
  static LONGLONG Time(LONGLONG ticks) { return Project_TicksToTime(ticks); }

  tKVPROJECT* project = nullptr;
  tKVENVELOPESET set{};
  tFXAUTOSTATE state{};
};

TEST_F(FxAutomationTest, SmoothAndSharpSegmentsReachThePlugInAsTwoHalvesMeetingInTheMiddle) {
  const LONGLONG tick = Ticks(4000000);
  // Rounds the midpoint half up: an end of 3999999 gives 1999999.5, plus 0.5 makes 2000000.
  const LONGLONG end = Time(tick), middle = static_cast<LONGLONG>(end / 2.0 + 0.5);
  const std::string e = std::to_string(end), m = std::to_string(middle);
  // c4 is the square curve and c8 the inverse square. Smooth starts slowly and ends slowly, sharp
  // does the reverse, so the two cases swap the same pair. Both halves meet at 500, midway between
  // 200 and 800.
  struct {
    LONG kind;
    const char* first;
    const char* second;
  } cases[] = {{KVENVCURVE_SMOOTH, "c4", "c8"}, {KVENVCURVE_SHARP, "c8", "c4"}};
  for (const auto& c : cases) {
    FxAutoRecorder r({FxAutoInfo(MPT_FLOAT, kAllCurves)});
    tKVENVELOPE* env = Envelope(0, {Point(0, 0.2f, c.kind), Point(tick, 0.8f, KVENVCURVE_LINEAR)});
    Start(&r);
    // A block well past the second point: both halves and the last point's
    // hold to the end of time.
    ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, end + 100000, kFxAutoForever, 1.0, 0), S_OK);
    const std::vector<std::string> want = {"add 0 0 " + m + " 200 500 " + c.first,
                                           "add 0 " + m + " " + e + " 500 800 " + c.second,
                                           "add 0 " + e + " end 800 800 c2"};
    EXPECT_EQ(r.calls, want) << c.kind;
    // Without this removal the second case would find two envelopes on parameter 0. The state is
    // cleared before its recorder leaves scope, and TearDown clears it again, so
    // FxAutomation_ClearState must accept a state that is already clear.
    EnvEdit_RemoveEnvelope(&set, env->id);
    FxAutomation_ClearState(&state);
  }
}

TEST_F(FxAutomationTest, ABlockInsideTheFirstHalfGetsOnlyItAndTheNextBlockTakesItBack) {
  const LONGLONG tick = Ticks(4000000);
  const LONGLONG end = Time(tick), middle = static_cast<LONGLONG>(end / 2.0 + 0.5);
  FxAutoRecorder r({FxAutoInfo(MPT_FLOAT, kAllCurves)});
  Envelope(0, {Point(0, 0.0f, KVENVCURVE_SMOOTH), Point(tick, 1.0f, KVENVCURVE_LINEAR)});
  Start(&r);
  // The limit equals the block's end, 100000, which lies before the middle, so the second half is
  // not due yet.
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, 100000, 100000, 1.0, 0), S_OK);
  ASSERT_EQ(r.calls.size(), 1u) << testing::PrintToString(r.calls);
  EXPECT_EQ(r.segments[0].iCurve, MP_CURVE_SQUARE);
  EXPECT_EQ(r.segments[0].rtEnd, middle);
  // A block behind what was handed changes nothing.
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, 50000, 50000, 1.0, 0), S_OK);
  EXPECT_EQ(r.calls.size(), 1u);
  // The next block inside the same half takes the half back and hands it
  // again, unchanged.
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 100000, 200000, 200000, 1.0, 0), S_OK);
  ASSERT_EQ(r.calls.size(), 3u) << testing::PrintToString(r.calls);
  // The flush covers the whole half from its own start at 0, not from the block's start at 100000.
  EXPECT_EQ(r.calls[1], "flush 0 0 " + std::to_string(middle));
  EXPECT_EQ(r.calls[2], r.calls[0]);
  // Past the middle: the pending half is flushed and the second half comes.
  r.calls.clear();
  // This block starts after the first half has ended, yet that half's full range is still flushed
  // before the second half is added.
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, middle + 1000, middle + 2000, middle + 2000, 1.0, 0), S_OK);
  ASSERT_EQ(r.calls.size(), 2u) << r.calls[0];
  EXPECT_EQ(r.calls[0], "flush 0 0 " + std::to_string(middle));
  EXPECT_EQ(r.calls[1], "add 0 " + std::to_string(middle) + " " + std::to_string(end) + " 500 1000 c8");
}

TEST_F(FxAutomationTest, AParameterThatCannotFollowTheCurveGetsTheValueAtTheBlockStartHeld) {
  // The ramp climbs from 0 to 1 over 10000000 units of 100 ns, one second. At the block start,
  // 2500000, it stands at 0.25, which is the 250 in each expected call.
  const LONGLONG tick = Ticks(10000000);
  struct {
    DWORD type, caps;
    const char* want;
  } cases[] = {
      // An integer parameter with steps only: held over the block.
      {MPT_INT, MP_CAPS_CURVE_JUMP, "add 0 2500000 3000000 250 250 c1"},
      // A float parameter with steps only: one jump at the block start.
      {MPT_FLOAT, MP_CAPS_CURVE_JUMP, "add 0 2500000 2500000 250 250 c1"},
      // Without the linear curve: the same hold.
      {MPT_FLOAT, MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_SQUARE, "add 0 2500000 3000000 250 250 c1"},
  };
  for (const auto& c : cases) {
    FxAutoRecorder r({FxAutoInfo(c.type, c.caps)});
    tKVENVELOPE* env = Envelope(0, {Point(0, 0.0f, KVENVCURVE_LINEAR), Point(tick, 1.0f, KVENVCURVE_LINEAR)});
    Start(&r);
    const LONGLONG at = Time(Ticks(2500000));
    ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, at, at + 500000, at + 500000, 1.0, 0), S_OK);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], c.want) << c.type << "/" << c.caps;
    EnvEdit_RemoveEnvelope(&set, env->id);
    FxAutomation_ClearState(&state);
  }
}

TEST_F(FxAutomationTest, ALoopWrapsToItsStartSnappedToWholeFrames) {
  FxAutoRecorder r({FxAutoInfo(MPT_FLOAT, kAllCurves)});
  Start(&r);
  // 1.00001 s to 2.00001 s at 44,100 Hz: both ends fall on frames 44,100
  // and 88,200, whole seconds.
  const tFXAUTOLOOP loop{TRUE, 10000100, 10000000};
  // Both ends lie 0.441 of a frame past a whole frame (0.00001 s times 44,100). Dropping that
  // leaves a loop from 10000000 to 20000000.
  EXPECT_EQ(FxAutomation_LoopAdjust(&state, &loop, 44100, 5000000), kFxAutoForever) << "before the loop";
  EXPECT_EQ(FxAutomation_LoopAdjust(&state, &loop, 44100, 15000000), 20000000);
  EXPECT_EQ(state.loopShift, 0);
  // The loop's end is exclusive: a time equal to it already counts as wrapped, and the shift
  // becomes 20000000 - 10000000.
  EXPECT_EQ(FxAutomation_LoopAdjust(&state, &loop, 44100, 20000000), 20000000);
  EXPECT_EQ(state.loopShift, 10000000) << "2 s maps back to 1 s";
  // Stream time 25000000 less the shift is 15000000, inside the loop. The limit returned is in the
  // loop's own time, so it stays 20000000 and does not become 30000000.
  EXPECT_EQ(FxAutomation_LoopAdjust(&state, &loop, 44100, 25000000), 20000000) << "1.5 s inside the loop";
  EXPECT_EQ(state.loopShift, 10000000);
  const tFXAUTOLOOP off{FALSE, 0, 0};
  EXPECT_EQ(FxAutomation_LoopAdjust(&state, &off, 44100, 25000000), kFxAutoForever);
  EXPECT_EQ(state.inLoop, 0);
  // After the wrap a point at 1 s reaches the plug-in at its own 2 s.
  Envelope(0, {Point(0, 0.0f, KVENVCURVE_HOLD), Point(Ticks(10000000), 1.0f, KVENVCURVE_HOLD)});
  // Set by hand so that the next block tests how FxAutomation_ProcessBlock applies the shift,
  // whatever the calls above left in the state.
  state.loopShift = 10000000;
  const LONGLONG one = Time(Ticks(10000000));
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, one, one + 100000, one + 100000, 1.0, 0), S_OK);
  ASSERT_FALSE(r.segments.empty());
  // The block and the envelope are in project time, and the shift is added on the way to the
  // plug-in, which keeps counting stream time.
  EXPECT_EQ(r.segments.back().rtStart, 10000000 + one);
}

TEST_F(FxAutomationTest, ADeletedEnvelopeIsTakenBackAndTheOthersAreLeft) {
  FxAutoRecorder r({FxAutoInfo(MPT_FLOAT, kAllCurves), FxAutoInfo(MPT_FLOAT, kAllCurves)});
  Envelope(0, {Point(0, 0.1f, KVENVCURVE_HOLD)});
  tKVENVELOPE* second = Envelope(1, {Point(0, 0.3f, KVENVCURVE_LINEAR), Point(Ticks(5000000), 0.9f, KVENVCURVE_HOLD)});
  Start(&r);
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, 100000, 100000, 1.0, 0), S_OK);
  // Copied by value, because later segments may make the vector move its storage. Parameter 1 is
  // handed last, so this is its ramp.
  const MP_ENVELOPE_SEGMENT handed = r.segments.back();
  ASSERT_EQ(r.calls.size(), 2u);
  EnvEdit_RemoveEnvelope(&set, second->id);
  // Cleared after the removal, so the flush counted below must come from the next block and not
  // from EnvEdit_RemoveEnvelope.
  r.calls.clear();
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 100000, 200000, 200000, 1.0, 0), S_OK);
  int flushedSecond = 0;
  for (const std::string& c : r.calls) {
    // rfind with position 0 can match only at the start of the string, which makes it a test for a
    // prefix.
    EXPECT_NE(c.rfind("add 1 ", 0), 0u) << c;
    if (c.rfind("flush 1 ", 0) == 0) {
      ++flushedSecond;
      EXPECT_EQ(c, "flush 1 0 " + std::to_string(handed.rtEnd));
    }
  }
  EXPECT_EQ(flushedSecond, 1);
  // The first parameter's hold is handed afresh; the second stays cleared.
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "add 0 0 end 100 100 c1"), r.calls.end())
      << testing::PrintToString(r.calls);
  r.calls.clear();
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 200000, 300000, 300000, 1.0, 0), S_OK);
  // The index follows the first space, so " 1 " found at that very position means parameter 1. In
  // "flush 1 0 500" both searches give 5, while a 1 further along does not match.
  for (const std::string& c : r.calls) EXPECT_NE(c.find(" 1 "), c.find(' ')) << "nothing more of parameter 1: " << c;
}

TEST_F(FxAutomationTest, NoSegmentBeginsMoreThan100msPastTheBlockStart) {
  FxAutoRecorder r({FxAutoInfo(MPT_FLOAT, kAllCurves)});
  std::vector<tKVENVPOINT> points;
  // Forty points 10 ms apart reach 390 ms, and the alternating values make each stretch a segment
  // of its own, so many segments lie beyond the 100 ms bound.
  for (int i = 0; i < 40; ++i) points.push_back(Point(Ticks(i * 100000LL), (i % 2) ? 1.0f : 0.0f, KVENVCURVE_LINEAR));
  Envelope(0, points);
  Start(&r);
  // The block is 5 ms long and the limit endless, which leaves the 100 ms bound as what stops the
  // handing.
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, 50000, kFxAutoForever, 1.0, 0), S_OK);
  ASSERT_FALSE(r.segments.empty());
  for (const MP_ENVELOPE_SEGMENT& s : r.segments) EXPECT_LT(s.rtStart, 1000000);
  EXPECT_GE(r.segments.back().rtEnd, 1000000) << "the segment holding 100 ms is handed";
  // Nor past a nearer limit (a loop's end).
  FxAutomation_Restart(&state, &r, 0);
  r.segments.clear();
  ASSERT_EQ(FxAutomation_ProcessBlock(&state, &set, &r, 0, 50000, 300000, 1.0, 0), S_OK);
  for (const MP_ENVELOPE_SEGMENT& s : r.segments) EXPECT_LT(s.rtStart, 300000);
}

TEST_F(FxAutomationTest, CurvesMapToThePlugInsKinds) {
  const struct {
    LONG kind, curve;
  } table[] = {{KVENVCURVE_HOLD, MP_CURVE_JUMP},    {KVENVCURVE_FAST, MP_CURVE_INVSQUARE},
               {KVENVCURVE_SLOW, MP_CURVE_SQUARE},  {KVENVCURVE_LINEAR, MP_CURVE_LINEAR},
               {KVENVCURVE_SMOOTH, MP_CURVE_LINEAR}, {7, MP_CURVE_LINEAR}};
  // Smooth maps to linear here although a smooth segment reaches the plug-in as a square and an
  // inverse square half, so this mapping alone does not tell what the plug-in receives.
  for (const auto& t : table) EXPECT_EQ(FxAutomation_MapCurve(t.kind), t.curve) << t.kind;
}

}  // namespace

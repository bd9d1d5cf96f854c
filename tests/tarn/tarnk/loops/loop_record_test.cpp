// Loop records: creation, copies, validation, export and grooves.
#include <gtest/gtest.h>

#include "tarnk/loops/loop.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::MakeList;
using looptest::TestLoop;

namespace {

// Gives placed the same value as position, and sets a tick shift of 7 and a weight of 1 that the
// groove test reads back from the points, the shift with its sign reversed.
tKVSTRETCHMARKER Marker(INT64 position, DWORD enabled, INT64 tick = 0) {
  tKVSTRETCHMARKER m = {};
  m.position = m.placed = position;
  m.enabled = enabled;
  m.tick = tick;
  m.tickShift = 7;
  m.weight = 1.0f;
  return m;
}

TEST(LoopRecord, CreateSetsDefaultsAndCountsIds) {
  // The two loops are constructed in declaration order, so b takes the id right after a as long as
  // no other loop is created in between.
  TestLoop a, b;
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_GE(a->id, 0x80000000u);
  EXPECT_EQ(a->stretch.method, 1);
  EXPECT_EQ(a->stretch.sensitivity, 10);
  EXPECT_EQ(a->stretch.spacing, 4);
  EXPECT_EQ(a->stretch2.method, 1);
  EXPECT_EQ(a->stretch2.tightness, 4);
  EXPECT_EQ(a->stretch2.spacing, 4);
  EXPECT_EQ(a->stretch2.sensitivity, 100u);
  EXPECT_EQ(a->stretch2.ticksPerQuarter, 24576u);
  EXPECT_EQ(sizeof(tKVLOOPINFO), 24u);
}

TEST(LoopRecord, ValidationDropsAndClamps) {
  tKVSTRETCHINFO legacy = {};
  legacy.method = 9;
  legacy.beats = MakeList<tKVLEGACYBEAT>({{0, 1.0f}, {1000, 2.0f}});
  legacy.markers = MakeList<tKVLEGACYMARKER>({{-1, 0, 2, -1, 0}, {500, 0, 2, 500, 0}, {1000, 0, 2, 1000, 0}});
  loop_ValidateStretchInfo(&legacy, 1000);
  EXPECT_EQ(legacy.beats, nullptr);  // a beat at the media length drops the whole list
  EXPECT_EQ(legacy.method, 4);
  ASSERT_EQ(legacy.markers->count, 2);  // the one at the length goes, the one at -1 stays
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(legacy.markers->items)[0].position, -1);
  loop_FreeStretchInfo(&legacy);

  tKVSTRETCHINFO2 s = {};
  s.transients = MakeList<tKVTRANSIENT>({{10, 1.0f, 0}});
  s.markers = MakeList<tKVSTRETCHMARKER>({Marker(10, 1), Marker(2000, 1)});
  // The first four fields go in and the last four are expected back. In the first row method 0
  // becomes 1, tightness -3 rises to 0, spacing 15 falls to 11 and sensitivity 250 falls to 100.
  struct {
    INT32 method, tight, spacing;
    DWORD sens;
    INT32 m2, t2, s2;
    DWORD sens2;
  } cases[] = {{0, -3, 15, 250, 1, 0, 11, 100}, {7, 15, -1, 100, 4, 11, 0, 100}, {2, 5, 5, 40, 2, 5, 5, 40}};
  for (const auto& c : cases) {
    s.method = c.method;
    s.tightness = c.tight;
    s.spacing = c.spacing;
    s.sensitivity = c.sens;
    loop_ValidateStretchInfo2(&s, 100, 1);
    EXPECT_EQ(s.method, c.m2);
    EXPECT_EQ(s.tightness, c.t2);
    EXPECT_EQ(s.spacing, c.s2);
    EXPECT_EQ(s.sensitivity, c.sens2);
  }
  EXPECT_EQ(s.markers->count, 2);  // lists kept
  // With a last argument of 0 the lists are checked against the length of 100 as well: the marker
  // at 2000 goes, while the marker and the transient at 10 stay.
  loop_ValidateStretchInfo2(&s, 100, 0);
  EXPECT_EQ(s.markers->count, 1);
  EXPECT_NE(s.transients, nullptr);
  loop_ValidateStretchInfo2(&s, 10, 0);
  EXPECT_EQ(s.transients, nullptr);  // a transient at the length drops the list
  loop_FreeStretchInfo2(&s);
}

TEST(LoopRecord, CopiesOwnTheirLists) {
  tKVSTRETCHINFO2 src = {}, dst = {};
  src.method = 3;
  src.flags = 1;
  src.markers = MakeList<tKVSTRETCHMARKER>({Marker(5, 1)});
  ASSERT_EQ(loop_CopyStretchInfo2(&dst, &src), S_OK);
  EXPECT_EQ(dst.method, 3);
  EXPECT_EQ(dst.flags, 1u);
  EXPECT_EQ(dst.transients, nullptr);
  ASSERT_NE(dst.markers, src.markers);
  EXPECT_EQ(dst.markers->count, 1);
  // The source goes first on purpose: if the copy shared its list, the read on the next line would
  // touch freed memory.
  loop_FreeStretchInfo2(&src);
  EXPECT_EQ(static_cast<tKVSTRETCHMARKER*>(dst.markers->items)[0].position, 5);
  loop_FreeStretchInfo2(&dst);
}

TEST(LoopRecord, ExportAddsGridMarkers) {
  TestLoop loop;
  // 352800 frames over 8 beats make 44100 frames a beat. The one grid marker expected lies four
  // beats in, at 176400, and none is expected at the start or the end.
  loop.SetPcm16(std::vector<int16_t>(352800, 0), 1, 44100);
  loop.SetBeats(8);
  tKVSTRETCHINFO2 in = {};
  in.method = 4;
  tKVSTRETCHINFO out = {};
  ASSERT_EQ(loop_ExportStretchInfo2(loop.get(), &out, &in), S_OK);
  EXPECT_EQ(out.method, 1);
  ASSERT_EQ(out.markers->count, 1);
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(out.markers->items)[0].position, 176400);
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(out.markers->items)[0].kind, 1u);
  // The lists must be freed before out is filled again, or the first export's lists would be lost.
  loop_FreeStretchInfo(&out);

  // A copied marker closer than 198 frames to the grid point stands in for it.
  in.markers = MakeList<tKVSTRETCHMARKER>({Marker(176300, 1)});
  ASSERT_EQ(loop_ExportStretchInfo2(loop.get(), &out, &in), S_OK);
  ASSERT_EQ(out.markers->count, 1);
  // The marker lies 176400 - 176300 = 100 frames from the grid point. Kind 0 marks it as the
  // copied one, where the grid marker above had kind 1.
  EXPECT_EQ(static_cast<tKVLEGACYMARKER*>(out.markers->items)[0].kind, 0u);
  loop_FreeStretchInfo(&out);
  loop_FreeStretchInfo2(&in);
}

TEST(LoopRecord, GrooveFromEnabledMarkers) {
  TestLoop loop;
  loop.SetPcm16(std::vector<int16_t>(1000, 0), 1, 44100);
  loop.SetBeats(8, 4);
  loop->stretch2.markers = MakeList<tKVSTRETCHMARKER>({Marker(0, 1, 0), Marker(10, 0, 5), Marker(20, 1, 9)});
  tKVGROOVE g = {};
  ASSERT_EQ(loop_StretchToGroove(&g, loop.get(), 24576), S_OK);
  // 8 quarter beats of 24576 ticks each come to 196608.
  EXPECT_EQ(g.lengthTicks, 196608u);
  ASSERT_EQ(g.points->count, 2);
  const auto* p = static_cast<tKVGROOVEPOINT*>(g.points->items);
  // The disabled marker at 10 gives no point, so the second point comes from the third marker,
  // with tick 9.
  EXPECT_EQ(p[1].tick, 9u);
  EXPECT_EQ(p[1].tickShift, -7);
  EXPECT_EQ(p[1].weight, 1.0f);
  loop->info.meterDenominator = 0;  // from a damaged file
  EXPECT_EQ(loop_StretchToGroove(&g, loop.get(), 24576), E_FAIL);
  // This releases the list made by the first call, so the test relies on the failing call leaving
  // g.points as it was.
  KvList_Destroy(g.points);
}

TEST(LoopRecord, FrameCountNeverReachesPastTheAudio) {
  TestLoop loop;
  loop.SetPcm16(std::vector<int16_t>(10, 0), 1, 44100);
  EXPECT_EQ(loop_GetFrameCount(loop.get()), 10u);
  loop->format.wBitsPerSample = 8;  // claims one byte a frame; kernels would read four
  // 20 bytes of audio at four bytes a frame leave 5 frames, although the block size of 2 would
  // still give 10.
  EXPECT_EQ(loop_GetFrameCount(loop.get()), 5u);
  // A block size of zero has to give no frames instead of a division by zero.
  loop->format.nBlockAlign = 0;
  EXPECT_EQ(loop_GetFrameCount(loop.get()), 0u);
}

TEST(LoopRecord, DivisionCounts) {
  EXPECT_DOUBLE_EQ(loop_DivisionCount(8, 4), 32.0);   // 16ths
  EXPECT_DOUBLE_EQ(loop_DivisionCount(8, 7), 12.0);   // quarter triplets
  EXPECT_DOUBLE_EQ(loop_DivisionCount(8, 12), 2.0);   // unknown index: wholes
  EXPECT_DOUBLE_EQ(loop_DivisionCount(0, 4), 1.0);    // never below one
}

}  // namespace

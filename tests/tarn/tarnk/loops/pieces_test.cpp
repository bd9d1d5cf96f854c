// Segment pieces: the strategy of each method and the coverage of the span.
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/loops/pieces.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::TestLoop;

namespace {

struct P {
  INT32 kind, length, offset, s1, s2, fadeLength, fadePosition;
  bool operator==(const P& o) const {
    return kind == o.kind && length == o.length && offset == o.offset && s1 == o.s1 && s2 == o.s2 &&
           fadeLength == o.fadeLength && fadePosition == o.fadePosition;
  }
};
std::ostream& operator<<(std::ostream& os, const P& p) {
  return os << "{" << p.kind << "," << p.length << "," << p.offset << "," << p.s1 << "," << p.s2 << ","
            << p.fadeLength << "," << p.fadePosition << "}";
}

class PiecesTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_.SetPcm16(std::vector<int16_t>(100000, 0), 1, 44100); }
  std::vector<P> Build(INT32 start, INT32 L, INT32 T, INT32 method) {
    seg_.loop = loop_.get();
    seg_.start = start;
    seg_.length = L;
    seg_.headLength = L / 4;
    EXPECT_EQ(loop_BuildPieces(&seg_, T, 0, method), S_OK);
    EXPECT_EQ(seg_.piecesValid, 1);
    EXPECT_EQ(seg_.lastMethod, method);
    std::vector<P> out;
    const auto* p = static_cast<const tKVPIECE*>(seg_.pieces->items);
    for (LONG i = 0; i < seg_.pieces->count; ++i) {
      EXPECT_EQ(p[i].segment, &seg_);
      out.push_back({p[i].kind, p[i].length, p[i].offset, p[i].source1, p[i].source2, p[i].fadeLength,
                     p[i].fadePosition});
    }
    return out;
  }
  void TearDown() override { KvList_Destroy(seg_.pieces); }
  TestLoop loop_;
  tKVFADESEGMENT seg_ = {};
};

TEST_F(PiecesTest, StrategiesOfTheLoopingMethod) {
  const INT32 S = 1000;
  EXPECT_EQ(Build(S, 10000, 10000, 1), (std::vector<P>{{1, 10000, 0, S, 0, 10000, 0}}));
  EXPECT_EQ(Build(S, 10000, 10040, 1), (std::vector<P>{{6, 10040, 0, S, 0, 10040, 0}}));
  EXPECT_EQ(Build(S, 10000, 9980, 1), (std::vector<P>{{6, 9980, 0, S, 0, 9980, 0}}));
  EXPECT_EQ(Build(S, 10000, 10060, 1), (std::vector<P>{{1, 2515, 0, S, 0, 2515, 0},
                                                       {2, 5030, 2515, S + 2515, S + 10000 - 2515 - 5030, 5030, 0},
                                                       {1, 2515, 7545, S + 10000 - 2515, 0, 2515, 0}}));
  EXPECT_EQ(Build(S, 10000, 12000, 1), (std::vector<P>{{1, 2000, 0, S, 0, 2000, 0},
                                                       {2, 8000, 2000, S + 2000, S, 8000, 0},
                                                       {1, 2000, 10000, S + 8000, 0, 2000, 0}}));
  EXPECT_EQ(Build(S, 10000, 9000, 1),
            (std::vector<P>{{1, 3000, 0, S, 0, 3000, 0}, {2, 6000, 3000, S + 3000, S + 4000, 6000, 0}}));
  EXPECT_EQ(Build(S, 9300, 9000, 1),
            (std::vector<P>{{1, 6000, 0, S, 0, 6000, 0}, {2, 3000, 6000, S + 6000, S + 6300, 3000, 0}}));
  const auto loopInside = Build(S, 10000, 14000, 1);
  ASSERT_GE(loopInside.size(), 3u);
  EXPECT_EQ(loopInside.front(), (P{1, 6000, 0, S, 0, 6000, 0}));  // head up to the loop point (X = 4000)
  EXPECT_EQ(loopInside.back(), (P{1, 4000, 10000, S + 6000, 0, 4000, 0}));
}

TEST_F(PiecesTest, OtherMethods) {
  EXPECT_EQ(Build(500, 10000, 10000, 2), (std::vector<P>{{2, 10000, 0, 500, 500, 10000, 0}}));
  EXPECT_EQ(Build(500, 10000, 10000, 3), (std::vector<P>{{1, 10000, 0, 500, 0, 10000, 0}}));
  EXPECT_EQ(Build(500, 10000, 15000, 3), (std::vector<P>{{6, 15000, 0, 500, 0, 15000, 0}}));
  // Fixed segments: D = 88 at 44,100 Hz; 2D >= L gives one silence.
  EXPECT_EQ(Build(0, 100, 150, 4), (std::vector<P>{{5, 100, 0, 0, 0, 100, 0}, {5, 50, 100, 0, 0, 50, 0}}));
  EXPECT_EQ(Build(0, 1000, 1500, 4), (std::vector<P>{{4, 88, 0, 0, 0, 88, 0},
                                                    {1, 824, 88, 88, 0, 824, 0},
                                                    {3, 88, 912, 912, 0, 88, 0},
                                                    {5, 500, 1000, 0, 0, 500, 0}}));
  EXPECT_EQ(Build(0, 1000, 900, 4)[0].kind, 1);  // shorter: shortened, not silenced
}

TEST(LoopCrossfadeLength, RepeatedPart) {
  EXPECT_EQ(loop_LoopCrossfadeLength(10000, 14000), 4000);
  EXPECT_EQ(loop_LoopCrossfadeLength(10000, 20000), 5000);
  EXPECT_EQ(loop_LoopCrossfadeLength(0, 100), 0);
}

// Every method and a table of tempo ratios: the pieces lie in order and
// cover 0..T exactly, with no piece of negative length.
TEST_F(PiecesTest, PiecesCoverTheSpanForEveryMethodAndRatio) {
  const double ratios[] = {0.25, 0.5, 0.66, 0.75, 0.8, 0.9, 0.95, 0.99, 0.995, 1.0, 1.004, 1.01, 1.1,
                           1.25, 1.34, 1.35, 1.5,  2.0, 2.5, 3.0,  4.0, 7.5,   16.0, 40.0};
  const INT32 lengths[] = {1, 2, 3, 7, 100, 513, 5512, 22050, 44100};
  const INT32 starts[] = {0, 30000, 99990};
  for (INT32 method = 1; method <= 5; ++method)
    for (INT32 L : lengths)
      for (INT32 S : starts)
        for (double r : ratios) {
          const INT32 T = static_cast<INT32>(L * r);
          const auto pieces = Build(S, L, T, method);
          INT64 at = 0;
          for (const P& p : pieces) {
            ASSERT_GE(p.length, 0) << method << " L " << L << " T " << T;
            ASSERT_EQ(p.offset, at) << method << " L " << L << " T " << T;
            at += p.length;
          }
          ASSERT_EQ(at, T) << "method " << method << " L " << L << " S " << S << " T " << T;
          ASSERT_LE(pieces.size(), 200u) << method << " " << L << " " << T;
        }
}

}  // namespace

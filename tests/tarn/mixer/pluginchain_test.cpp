// The plug-in chooser's chain on a real graph with kit plug-ins: taken over,
// edited and applied so the graph holds the same chain, the moves reported
// for the automation of each entry, a limit-1 chain replacing on Add, and
// a restored chain comparing equal to its start.
#include "mixer/pluginchain.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Runs a plug-in chain through its whole round: plug-ins are added to a real graph, TakeOver lifts
// them into chain_, the tests edit that chain, and Apply writes it back. GraphNames then reads the
// graph afresh, so a test sees what the graph holds and not what the chain claims. COM must be up
// before the kit and graph are made, and the chain and graph must be released before it is shut
// down.
class PlugInChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fxtest::RegisterKit();
    graph_ = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
    ASSERT_TRUE(graph_);
  }
  void TearDown() override {
    PlugInChain_Clear(&chain_);
    graph_ = nullptr;
    CoUninitialize();
  }
  void TakeOver() {
    tKVGRAPHSNAPSHOT* snapshot = nullptr;
    ASSERT_EQ(graph_->CreateSnapshot(&snapshot), S_OK);
    ASSERT_EQ(PlugInChain_TakeOver(snapshot, &chain_), S_OK);
    // Only the snapshot object is deleted after the take-over; GraphNames, which gives its
    // snapshot to no chain, frees it with KvGraph_FreeSnapshot.
    delete snapshot;
  }
  // The graph's plug-in names in order.
  std::u16string GraphNames() {
    std::u16string all;
    tKVGRAPHSNAPSHOT* snapshot = nullptr;
    // No expected list looks like this, so a failed snapshot shows up as a mismatch.
    if (FAILED(graph_->CreateSnapshot(&snapshot))) return u"?";
    for (LONG i = 0; i < snapshot->items->count; ++i)
      all += std::u16string(static_cast<tKVSNAPSHOTITEM*>(static_cast<void**>(snapshot->items->items)[i])->name) + u";";
    KvGraph_FreeSnapshot(snapshot);
    return all;
  }

  fxtest::Receiver out_;
  PlatComPtr<IKVGraphBuilder> graph_;
  tKVPLUGINCHAIN chain_;
};

TEST_F(PlugInChainTest, EditsReachTheGraphAndReportWhereEachEntryMoved) {
  for (LPCWSTR name : {u"A", u"B", u"C"}) fxtest::Add(graph_.get(), CLSID_FxKitGain, name);
  TakeOver();
  ASSERT_EQ(chain_.count, 3);

  struct {
    const char* edit;
    std::u16string names;
    // Indexed by an entry's place at the previous Apply, giving its new place or -1 if it is gone.
    // Removing B from A, B, C gives 0, -1, 1. An inserted entry had no earlier place, so inserting
    // D reports only the two old ones.
    std::vector<LONG> moved;
  } rows[] = {
      {"remove 1 of 3", u"A;C;", {0, -1, 1}},
      {"move 0 to 1", u"C;A;", {1, 0}},
      {"insert at 0", u"D;C;A;", {1, 2}},
  };
  // The rows build on each other: each edit starts from the chain the row before it applied.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edit);
    const std::string edit = row.edit;
    if (edit == "remove 1 of 3") {
      EXPECT_EQ(PlugInChain_Remove(&chain_, 1), S_OK);
    }
    if (edit == "move 0 to 1") {
      EXPECT_EQ(PlugInChain_Move(&chain_, 0, 1), S_OK);
    }
    if (edit == "insert at 0") {
      const tKVPLUGINCHAINADD add{CLSID_FxKitGain, u"D"};
      BOOL all = FALSE;
      EXPECT_EQ(PlugInChain_InsertAt(&chain_, 0, &add, 1, &all), S_OK);
      EXPECT_TRUE(all);
    }
    std::vector<LONG> moved;
    EXPECT_EQ(PlugInChain_Apply(&chain_, graph_.get(), &moved), S_OK);
    EXPECT_EQ(GraphNames(), row.names);
    EXPECT_EQ(moved, row.moved);
  }
}

TEST_F(PlugInChainTest, ALimitOneChainReplacesOnAddAndAFullChainTakesNoMoreDrops) {
  chain_.maximum = 1;
  EXPECT_EQ(PlugInChain_Add(&chain_, CLSID_FxKitGain, u"First"), S_OK);
  EXPECT_EQ(PlugInChain_Add(&chain_, CLSID_FxKitGain, u"Second"), S_OK);
  ASSERT_EQ(chain_.count, 1);
  EXPECT_EQ(std::u16string(chain_.entries[0]->name), u"Second");

  chain_.maximum = 3;
  const tKVPLUGINCHAINADD drops[] = {{CLSID_FxKitGain, u"X"}, {CLSID_FxKitGain, u"Y"}, {CLSID_FxKitGain, u"Z"}};
  // Starts as TRUE, so the check below proves that the call itself wrote FALSE.
  BOOL all = TRUE;
  // Second already fills one of three places, so X and Y go in before it and Z is left out. A
  // partial insert still returns S_OK; only the flag tells.
  EXPECT_EQ(PlugInChain_InsertAt(&chain_, 0, drops, 3, &all), S_OK);
  EXPECT_FALSE(all);
  EXPECT_EQ(chain_.count, 3);
  EXPECT_EQ(std::u16string(chain_.entries[0]->name) + chain_.entries[1]->name + chain_.entries[2]->name,
            u"XYSecond");
  EXPECT_EQ(PlugInChain_Free(chain_), 0);
}

TEST_F(PlugInChainTest, ARestoredChainEqualsItsStartAndAnEditedOneDoesNot) {
  fxtest::Add(graph_.get(), CLSID_FxKitGain, u"A");
  fxtest::Add(graph_.get(), CLSID_FxKitTail, u"B");
  TakeOver();
  tKVPLUGINCHAIN start;
  ASSERT_EQ(PlugInChain_Copy(chain_, &start), S_OK);
  EXPECT_TRUE(PlugInChain_Equal(chain_, start));

  ASSERT_EQ(PlugInChain_Move(&chain_, 0, 1), S_OK);
  ASSERT_EQ(PlugInChain_Apply(&chain_, graph_.get(), nullptr), S_OK);
  EXPECT_FALSE(PlugInChain_Equal(chain_, start));
  // Only the chain is moved back; the graph keeps the swapped order, which shows that Equal
  // compares the two chains alone.
  ASSERT_EQ(PlugInChain_Move(&chain_, 1, 0), S_OK);  // back as it was
  EXPECT_TRUE(PlugInChain_Equal(chain_, start));

  ASSERT_EQ(PlugInChain_Remove(&chain_, 1), S_OK);
  // Same length and same name as at the start, but another class, so neither of those is enough to
  // make chains equal.
  ASSERT_EQ(PlugInChain_Add(&chain_, CLSID_FxKitLatency, u"B"), S_OK);
  EXPECT_FALSE(PlugInChain_Equal(chain_, start));
  // This copy is local to the test, so TearDown does not clear it; it has to go while COM is still
  // up.
  PlugInChain_Clear(&start);
}

}  // namespace

// Editing chains: inserting, moving and removing plug-ins, limits, names,
// named states, snapshots and wrappers that outlive their node.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/proppages.h"
#include "tarnk/fxhost/wrapper.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Edits a plug-in chain through the graph interface and checks the chain, its names, its states
// and its wrappers after each change. SetUp registers the test kit and builds a new float stereo
// graph for each test, with out_ as its receiver. Chain tests tell plug-ins apart by their gain:
// AddGain puts in a plug-in with a chosen value, and Order walks the node list and reads the
// values back. An expected order is therefore a plain list of numbers, and every edit that goes
// through Order also has its host positions checked.
class FxChainEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::RegisterKit();
    graph_ = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  }
  // The gains of the chain in order, and each host's position.
  std::vector<float> Order() {
    std::vector<float> gains;
    // The node list is reached through the concrete class, so this holds only while MakeGraph
    // returns a CKvGraph.
    auto* graph = static_cast<CKvGraph*>(graph_.get());
    LONG i = 0;
    for (tKVCHAINNODE* n = graph->Head(); n; n = n->next, ++i) {
      // An edit that relinks the nodes but leaves a stale position in a host shows up here, even
      // when the gains are in the right order.
      EXPECT_EQ(n->host->Position(), i);
      PlatComPtr<IFxKitControl> control;
      // Each plug-in in the chain has to answer IFxKitControl, because its gain is read straight
      // through the pointer.
      n->wrapper->QueryFilterInterface(IID_IFxKitControl, control.putVoid());
      gains.push_back(control->GetGain());
    }
    return gains;
  }
  // The returned pointer may be dropped, since the chain keeps the plug-in without it.
  PlatComPtr<IKvFilterWrapper> AddGain(float gain) {
    auto w = fxtest::Add(graph_.get(), CLSID_FxKitGain);
    fxtest::SetGain(w.get(), gain);
    return w;
  }
  // Members are destroyed in reverse order, so the graph goes before the receiver it was given,
  // and the COM scope ends last.
  fxtest::ComScope com_;
  fxtest::Receiver out_;
  PlatComPtr<IKVGraphBuilder> graph_;
};

TEST_F(FxChainEdit, InsertAtTheFrontOrPastTheEnd) {
  AddGain(1);
  AddGain(2);
  AddGain(3);
  // The cases share one chain, so each expected order builds on the one before. Position 0 puts 10
  // in front; 7 lies past the four plug-ins then present and appends 20; -1 appends 30.
  struct Case {
    LONG position;
    float gain;
    std::vector<float> order;
  } cases[] = {{0, 10, {10, 1, 2, 3}}, {7, 20, {10, 1, 2, 3, 20}}, {-1, 30, {10, 1, 2, 3, 20, 30}}};
  for (const Case& c : cases) {
    PlatComPtr<IKvFilterWrapper> w;
    ASSERT_EQ(graph_->InsertPlugIn(CLSID_FxKitGain, nullptr, w.put(), c.position, nullptr), S_OK);
    fxtest::SetGain(w.get(), c.gain);
    EXPECT_EQ(Order(), c.order);
  }
}

TEST_F(FxChainEdit, MaximumLimitsTheChain) {
  AddGain(1);
  AddGain(2);
  LONG one = 1, three = 3, none = -5, got = 0;
  // A limit of 1 is below the two plug-ins already present, so it is turned down with S_FALSE and
  // the old value of -1, no limit, stays.
  EXPECT_EQ(graph_->SetProperty(KVGRAPH_PROP_MAXIMUM, &one), S_FALSE);
  ASSERT_EQ(graph_->GetProperty(KVGRAPH_PROP_MAXIMUM, &got), S_OK);
  EXPECT_EQ(got, -1);
  ASSERT_EQ(graph_->SetProperty(KVGRAPH_PROP_MAXIMUM, &three), S_OK);
  AddGain(3);
  PlatComPtr<IKvFilterWrapper> w;
  // With three plug-ins and a limit of three, a fourth is turned down with S_FALSE, which
  // SUCCEEDED would take for success.
  EXPECT_EQ(graph_->AddPlugIn(CLSID_FxKitGain, nullptr, w.put(), nullptr), S_FALSE);
  EXPECT_EQ(Order(), (std::vector<float>{1, 2, 3}));
  // A negative limit lifts the restriction and is stored in one form: -5 reads back as -1.
  ASSERT_EQ(graph_->SetProperty(KVGRAPH_PROP_MAXIMUM, &none), S_OK);
  ASSERT_EQ(graph_->GetProperty(KVGRAPH_PROP_MAXIMUM, &got), S_OK);
  EXPECT_EQ(got, -1);
}

TEST_F(FxChainEdit, MoveWithinTheChainOnly) {
  auto a = AddGain(1);
  auto b = AddGain(2);
  auto c = AddGain(3);
  // The second argument is an offset from the current place, not a target position. Plug-in a sits
  // at 0, so -1 leads outside the chain; c sits at 2, so +1 would be 3, one past the last place.
  EXPECT_EQ(graph_->MovePlugIn(a.get(), 0), S_OK);
  EXPECT_EQ(graph_->MovePlugIn(a.get(), -1), E_INVALIDARG);
  EXPECT_EQ(graph_->MovePlugIn(c.get(), 1), E_INVALIDARG);
  // From place 0, +2 carries a to the end and the others close up, giving 2, 3, 1; -2 then undoes
  // it.
  EXPECT_EQ(graph_->MovePlugIn(a.get(), 2), S_OK);
  EXPECT_EQ(Order(), (std::vector<float>{2, 3, 1}));
  EXPECT_EQ(graph_->MovePlugIn(a.get(), -2), S_OK);
  EXPECT_EQ(Order(), (std::vector<float>{1, 2, 3}));
}

TEST_F(FxChainEdit, NamesFollowAddingAndRemoving) {
  WCHAR name[KVGRAPH_NAME_CHARS];
  auto w = fxtest::Add(graph_.get(), CLSID_FxKitGain, u"Shimmer");
  graph_->GetName(name);
  EXPECT_EQ(std::u16string(name), u"Shimmer");
  EXPECT_EQ(graph_->RemovePlugIn(w.get()), S_OK);
  graph_->GetName(name);
  // Taking out the only plug-in and clearing the chain with RemoveAll leave different default
  // names, so a caller can't test for an empty chain by one name.
  EXPECT_EQ(std::u16string(name), u"New Graph");
  AddGain(1);
  EXPECT_EQ(graph_->RemoveAll(), S_OK);
  graph_->GetName(name);
  EXPECT_EQ(std::u16string(name), u"Empty Graph");
}

TEST_F(FxChainEdit, WrapperOfARemovedPlugInAnswersUnexpected) {
  auto w = AddGain(1);
  // The reference in w keeps the wrapper object alive after its node is gone, so the calls below
  // reach a valid object that has no plug-in behind it.
  ASSERT_EQ(graph_->RemovePlugIn(w.get()), S_OK);
  CLSID clsid;
  LONG count = 0;
  DWORD value = 0;
  EXPECT_EQ(w->GetClassID(&clsid), E_UNEXPECTED);
  EXPECT_EQ(w->SetBypass(TRUE), E_UNEXPECTED);
  EXPECT_EQ(w->IsBypassed(), E_UNEXPECTED);
  EXPECT_EQ(w->GetValue(KVWRAP_VALUE_BYPASS, &value), E_UNEXPECTED);
  EXPECT_EQ(w->GetPresetCount(&count), E_UNEXPECTED);
  PlatComPtr<IFxKitControl> control;
  EXPECT_EQ(w->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), E_UNEXPECTED);
  // Removing it a second time is no error, only S_FALSE, as the chain no longer holds it.
  EXPECT_EQ(graph_->RemovePlugIn(w.get()), S_FALSE);
}

TEST_F(FxChainEdit, NamedStatesSelectBypassAll) {
  AddGain(1);
  LONG count = 0;
  ASSERT_EQ(graph_->GetStateCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  WCHAR name[64] = {u'x'};
  // A capacity of 0 succeeds and writes nothing, which the u'x' put in beforehand shows.
  EXPECT_EQ(graph_->GetStateName(2, name, 0), S_OK);
  EXPECT_EQ(name[0], u'x');
  EXPECT_EQ(graph_->GetStateName(2, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Bypass all filters");
  EXPECT_EQ(graph_->GetStateName(9, name, 64), S_FALSE);
  // State 2 turns bypass on, and 0 and 1 turn it off; 2 is chosen again before 1 so that 1 has
  // something to clear. The indexes 3, 4 and -1 name no state and leave the flag at 0.
  struct Case {
    LONG index;
    HRESULT result;
    DWORD bypassAll;
  } cases[] = {{2, S_OK, 1}, {0, S_OK, 0}, {2, S_OK, 1}, {1, S_OK, 0}, {3, S_FALSE, 0}, {4, S_FALSE, 0},
               {-1, S_FALSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(graph_->SelectState(c.index), c.result);
    // Starting at 9, a value no case expects, shows up a GetProperty call that writes nothing.
    DWORD all = 9;
    graph_->GetProperty(KVGRAPH_PROP_BYPASSALL, &all);
    EXPECT_EQ(all, c.bypassAll);
  }
}

TEST_F(FxChainEdit, BufferSizesFollowDurationAndAlignment) {
  // Durations count 100 ns units. 3000000 is 0.3 s, or 13230 frames at 44100 Hz, and 8 bytes a
  // frame give 105840. 100000 is 10 ms, or 441 frames of three 16-bit channels, 6 bytes each.
  struct Case {
    WAVEFORMATEX format;
    LONGLONG duration;
    LONG bytes;
  } cases[] = {{fxtest::FloatStereo(), 3000000, 105840},
               {fxtest::Format(1, 3, 44100, 16), 100000, 441 * 6}};
  for (const Case& c : cases) {
    fxtest::Receiver out;
    auto graph = fxtest::MakeGraph(&out, c.format, c.duration);
    BYTE* data = nullptr;
    LONG bytes = 0;
    ASSERT_EQ(graph->GetBuffer(&data, &bytes), S_OK);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 4, 0u);
    // GetBuffer hands out only the data pointer, so the sample that owns it is looked up from
    // there and its reference given back.
    CKvSamplePool::SampleFromData(data)->Release();
  }
}

TEST_F(FxChainEdit, SnapshotRebuildsPlugInsStatesAndBypass) {
  AddGain(0.5f);
  auto b = AddGain(0.25f);
  b->SetBypass(TRUE);
  tKVGRAPHSNAPSHOT* snapshot = nullptr;
  ASSERT_EQ(graph_->CreateSnapshot(&snapshot), S_OK);
  ASSERT_EQ(snapshot->count, 2u);
  graph_->RemoveAll();
  // The plug-in with gain 9 must be gone afterwards: applying a snapshot replaces the chain and
  // does not add to it.
  AddGain(9);
  ASSERT_EQ(graph_->ApplySnapshot(snapshot, nullptr), S_OK);
  EXPECT_EQ(Order(), (std::vector<float>{0.5f, 0.25f}));
  auto* graph = static_cast<CKvGraph*>(graph_.get());
  // IsBypassed answers S_OK for yes and S_FALSE for no. Both are success codes, so they have to be
  // compared exactly.
  EXPECT_EQ(graph->Head()->wrapper->IsBypassed(), S_FALSE);
  EXPECT_EQ(graph->Head()->next->wrapper->IsBypassed(), S_OK);
  KvGraph_FreeSnapshot(snapshot);
}

TEST_F(FxChainEdit, PresetsOfThePlugInAndTheReservedNames) {
  auto w = fxtest::Add(graph_.get(), CLSID_FxKitPresets);
  LONG count = 0;
  ASSERT_EQ(w->GetPresetCount(&count), S_OK);
  // The count includes the reserved entry 0, so the valid indexes are 0 to 2 and index 3 answers
  // S_FALSE.
  EXPECT_EQ(count, 3);
  WCHAR name[64];
  ASSERT_EQ(w->GetPresetName(0, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"(Untitled)");
  ASSERT_EQ(w->GetPresetName(1, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"[Sys] Half");
  EXPECT_EQ(w->GetPresetName(3, name, 64), S_FALSE);
  ASSERT_EQ(w->SelectPreset(2), S_OK);
  LONG current = -1;
  EXPECT_EQ(w->GetCurrentPreset(&current), S_OK);
  EXPECT_EQ(current, 2);
  PlatComPtr<IFxKitControl> control;
  w->QueryFilterInterface(IID_IFxKitControl, control.putVoid());
  EXPECT_EQ(control->GetGain(), 0.25f);
  // An empty or null name is passed over with S_FALSE, while the reserved name and the "[Sys] "
  // prefix are refused as errors.
  EXPECT_EQ(w->SavePreset(u""), S_FALSE);
  EXPECT_EQ(w->SavePreset(nullptr), S_FALSE);
  EXPECT_EQ(w->SavePreset(u"(Untitled)"), E_ACCESSDENIED);
  EXPECT_EQ(w->SavePreset(u"[Sys] Mine"), E_ACCESSDENIED);
  EXPECT_EQ(w->DeletePreset(u"[Sys] Half"), E_ACCESSDENIED);
}

TEST_F(FxChainEdit, PropertyPagesAreDescribedOnceAndShownOnRequest) {
  auto w = fxtest::Add(graph_.get(), CLSID_FxKitPresets);
  tKVPROPPAGE* pages = nullptr;
  LONG described = 0;
  ASSERT_EQ(w->GetPropertyPages(&pages, &described), S_OK);
  ASSERT_EQ(described, 1);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(std::u16string(pages[0].info.pszTitle), u"Gain");
  EXPECT_EQ(pages[0].info.size.cx, 200);
  tKVPROPPAGE* again = nullptr;
  ASSERT_EQ(w->GetPropertyPages(&again, &described), S_OK);
  // The second call returns the same array, so the wrapper keeps the pages and the caller must not
  // free them.
  EXPECT_EQ(again, pages);
  auto* wrapper = static_cast<CKvFilterWrapper*>(w.get());
  // ShowPage brings the page in line with its show flag, so one call both opens and closes it;
  // active tells the state reached.
  pages[0].show = TRUE;
  EXPECT_TRUE(wrapper->ShowPage(nullptr, &pages[0], POINT{10, 20}));
  EXPECT_TRUE(pages[0].active);
  pages[0].show = FALSE;
  EXPECT_TRUE(wrapper->ShowPage(nullptr, &pages[0], POINT{10, 20}));
  EXPECT_FALSE(pages[0].active);
  auto plain = fxtest::Add(graph_.get(), CLSID_FxKitGain);
  ASSERT_EQ(plain->GetPropertyPages(&pages, &described), S_OK);
  // The call itself succeeds, and the count slot carries the error code instead. A caller has to
  // check it for a negative value before using it as a count.
  EXPECT_EQ(described, E_NOINTERFACE);
}

TEST_F(FxChainEdit, StandAloneWrapperHoldsItsOwnPlugIn) {
  PlatComPtr<IKvFilterWrapper> wrapper;
  ASSERT_EQ(KvAudio_CreateFilterWrapper(wrapper.put()), S_OK);
  PlatComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_FxKitGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()),
            S_OK);
  ASSERT_EQ(wrapper->Attach(filter.get()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(wrapper->GetClassID(&clsid), S_OK);
  // Attach receives only the filter, not the class id it was created from, so GetClassID succeeds
  // with a null id.
  EXPECT_EQ(clsid, GUID_NULL);
  EXPECT_EQ(wrapper->IsBypassed(), S_FALSE);
  PlatComPtr<IFxKitControl> control;
  EXPECT_EQ(wrapper->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
}

}  // namespace

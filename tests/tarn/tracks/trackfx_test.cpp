// A track's effect chain: its limit, edits, bypass, the two object kinds and
// releases that survive a crashing plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "tarnk/core/text/messagebox.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/trackfx.h"
#include "tracks/trackfx_guard.h"

namespace {

// The tests drive the effect chain of one audio loop track through the Track_ calls, with fake
// plug-ins registered under class numbers 1 to 4. The fixture routes diagnostics into a static
// vector, and the crash fixture does the same with message boxes, so a test can count what was
// reported. Both vectors outlive a test, so each SetUp empties its own before the body runs. The
// last test needs no track: it passes hand-made exception records straight to the guard's filters.
CLSID FxChainClass(DWORD n) { return CLSID{0x6F3A0000u + n, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// The hook is a plain function pointer with no context argument, so what it catches has to live in
// static storage. Without the clear in SetUp, a size check would also count reports of an earlier
// test.
std::vector<std::string>& FxChainReports() {
  static std::vector<std::string> reports;
  return reports;
}
void FxChainHook(const char* area, const char* text) { FxChainReports().push_back(std::string(area) + ": " + text); }

class TrackFxChain : public tarn_test::TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    for (DWORD n = 1; n <= 4; ++n) fxfake::Register(FxChainClass(n));
    track = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
    FxChainReports().clear();
    oldHook = Plat_SetDiagnosticHook(&FxChainHook);
  }
  // ListFlagChoosesTheObjectKind sets a list node that sits on its own stack, so the list pointer
  // is dropped before the base class cleans up. The fakes are reset last, which keeps their
  // classes registered through that cleanup.
  void TearDown() override {
    Plat_SetDiagnosticHook(oldHook);
    TrackFx_SetPlugInList(nullptr);
    TimelineTest::TearDown();
    fxfake::ResetAll();
  }
  // Turns the chain back into class numbers: Data1 0x6F3A0002 less the base gives 2. It also
  // checks that each entry's stored index matches its position, so comparing an order tests the
  // renumbering too.
  std::vector<DWORD> Order() {
    std::vector<DWORD> order;
    for (LONG i = 0; i < Track_GetFxCount(track); ++i) {
      const tKVFXENTRY* e = Track_GetFxEntry(track, i);
      EXPECT_EQ(e->index, i);
      order.push_back(e->clsid.Data1 - 0x6F3A0000u);
    }
    return order;
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
  // shorter chain.
  void Fill(std::initializer_list<DWORD> classes) {
    for (DWORD n : classes) ASSERT_EQ(Track_AddFxByClsid(project, track, FxChainClass(n)), S_OK);
  }
  tKVTRACK* track = nullptr;
  PLAT_DIAGNOSTIC_HOOK oldHook = nullptr;
};

TEST_F(TrackFxChain, HoldsAtMost32Entries) {
  for (int i = 0; i < KVFX_MAXENTRIES; ++i) ASSERT_EQ(Track_AddFxByClsid(project, track, FxChainClass(1)), S_OK);
  EXPECT_FALSE(Track_CanAddFx(track));
  EXPECT_EQ(Track_AddFxByClsid(project, track, FxChainClass(2)), KVERR_NOPLUGINROOM);
  EXPECT_EQ(Track_InsertFxByClsidAt(project, track, FxChainClass(2), 0), KVERR_NOPLUGINROOM);
  PlatComPtr<IBaseFilter> object;
  ASSERT_EQ(CoCreateInstance(FxChainClass(2), nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, object.putVoid()), S_OK);
  // The call that takes a ready object answers a full chain with 1, unlike the two class id calls
  // above, which give KVERR_NOPLUGINROOM.
  EXPECT_EQ(Track_InsertFx(project, track, object.get(), FxChainClass(2), FALSE), 1);
  EXPECT_EQ(Track_GetFxCount(track), KVFX_MAXENTRIES);
  EXPECT_EQ(track->mixer.filterCount, static_cast<DWORD>(KVFX_MAXENTRIES));
}

TEST_F(TrackFxChain, EditsRenumberTheChain) {
  Fill({1, 2, 3});
  EXPECT_EQ(Track_RemoveFx(project, track, 0), S_OK);
  EXPECT_EQ(Order(), (std::vector<DWORD>{2, 3}));
  // Index 5 is past the two entries left. The answer 1 is S_FALSE, which SUCCEEDED accepts, so a
  // caller has to compare with S_OK to know that something was removed.
  EXPECT_EQ(Track_RemoveFx(project, track, 5), 1);
  EXPECT_EQ(Track_InsertFxByClsidAt(project, track, FxChainClass(4), 1), S_OK);
  EXPECT_EQ(Order(), (std::vector<DWORD>{2, 4, 3}));
  EXPECT_EQ(Track_MoveFxTo(track, 2, 0), S_OK);
  EXPECT_EQ(Order(), (std::vector<DWORD>{3, 2, 4}));
  EXPECT_EQ(track->mixer.filterCount, 3u);
  // A class nobody serves fails as its creation did and leaves nothing behind.
  EXPECT_TRUE(FAILED(Track_AddFxByClsid(project, track, FxChainClass(99))));
  EXPECT_EQ(Track_GetFxCount(track), 3);
  EXPECT_EQ(Track_ClearFxList(track), S_OK);
  EXPECT_EQ(track->mixer.filterCount, 0u);
  // Register on a class already known hands back its record, so this reads the live count of class
  // 2: it must be 0 once the cleared chain has let go of its object.
  EXPECT_EQ(fxfake::Register(FxChainClass(2)).calls.live.load(), 0);
}

TEST_F(TrackFxChain, MovesStayInsideTheChain) {
  Fill({1, 2, 3});
  // An index outside the chain is refused even when the step would lead inside it: -1 down would
  // give 0, and 3 up would give 2.
  const struct {
    LONG index;
    BOOL up;
    bool allowed;
  } cases[] = {{0, TRUE, false}, {2, FALSE, false}, {-1, FALSE, false}, {3, TRUE, false},
               {1, TRUE, true},  {0, FALSE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << (c.up ? " up" : " down"));
    EXPECT_EQ(Track_CanMoveFx(track, c.index, c.up), c.allowed ? TRUE : FALSE);
  }
  EXPECT_EQ(Track_MoveFx(track, 0, TRUE), 1);
  EXPECT_EQ(Track_MoveFx(track, 2, FALSE), 1);
  EXPECT_EQ(Track_MoveFx(track, 2, TRUE), S_OK);
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 3, 2}));
}

TEST_F(TrackFxChain, BypassAndRebuildMarks) {
  Fill({1, 2});
  track->mixer.graphRebuild = 0;
  project->dirty->store(0);
  const DWORD changes = track->mixer.fxChangeCount;
  EXPECT_EQ(Track_SetFxBypass(track, 1, TRUE), S_OK);
  EXPECT_TRUE(Track_IsFxBypassed(track, 1));
  EXPECT_FALSE(Track_IsFxBypassed(track, 0));
  EXPECT_GT(track->mixer.fxChangeCount, changes);
  EXPECT_TRUE(Track_HasActiveFx(track));
  Track_SetFxBypass(track, 0, TRUE);
  EXPECT_FALSE(Track_HasActiveFx(track));
  Track_SetGraphRebuild(track, 1);
  EXPECT_EQ(Track_GetGraphRebuild(track), 1u);
  EXPECT_NE(project->dirty->load() & KVDIRTY_TRACKPROPS, 0u);
}

TEST_F(TrackFxChain, ListFlagChoosesTheObjectKind) {
  tKVPLUGIN_LIST_NODE node{};
  node.kind = 4;
  node.flags = KVPLUGIN_TRACK;
  node.clsid = FxChainClass(1);
  // Only class 1 is listed with the track flag, so Fill makes its entry a direct plug-in and that
  // of class 2, which is not listed, a filter. The list has to be set before Fill, as the entries
  // are made there.
  TrackFx_SetPlugInList(&node);
  Fill({1, 2});
  const tKVFXENTRY* direct = Track_GetFxEntry(track, 0);
  const tKVFXENTRY* filter = Track_GetFxEntry(track, 1);
  EXPECT_NE(direct->plugIn, nullptr);
  EXPECT_EQ(direct->filter, nullptr);
  EXPECT_EQ(filter->plugIn, nullptr);
  EXPECT_NE(filter->filter, nullptr);
  EXPECT_EQ(track->mixer.filterCount, 1u);
  EXPECT_EQ(Track_GetFxFilter(track, 0), nullptr);
  // The getter returns a counted reference that the caller must release, unlike the filter pointer
  // read from the entry.
  IBaseFilter* held = Track_GetFxFilter(track, 1);
  ASSERT_NE(held, nullptr);
  held->Release();
  CLSID clsid{};
  EXPECT_EQ(Track_GetFxClsid(track, 1, &clsid), S_OK);
  EXPECT_TRUE(clsid == FxChainClass(2));
  EXPECT_EQ(Track_GetFxClsid(track, 7, &clsid), E_FAIL);
}

std::vector<std::u16string>& FxChainBoxes() {
  static std::vector<std::u16string> boxes;
  return boxes;
}
int CALLBACK FxChainBoxHook(LPVOID, HWND, LPCWSTR text, LPCWSTR, UINT) {
  FxChainBoxes().push_back(text ? std::u16string(text) : std::u16string());
  return IDOK;
}

// The crash report file goes to a folder of the test's own.
class TrackFxChainCrash : public TrackFxChain {
 protected:
  void SetUp() override {
    TrackFxChain::SetUp();
    if (const char* v = std::getenv("XDG_STATE_HOME")) savedState = v;
    // Kept apart from the saved text because a variable set to an empty string and one not set at
    // all must be restored differently. The value is copied before setenv, which may invalidate
    // the pointer getenv returned.
    hadState = std::getenv("XDG_STATE_HOME") != nullptr;
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    FxChainBoxes().clear();
    ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
    ASSERT_TRUE(KvMsgBoxSetHook(&FxChainBoxHook, nullptr));
  }
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    if (hadState) setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    TrackFxChain::TearDown();
  }
  tarn_test::TempDir dir;
  std::string savedState;
  bool hadState = false;
};

TEST_F(TrackFxChainCrash, APlugInCrashingOnReleaseIsForgottenAndReported) {
  Fill({1, 3, 2});
  // Fetched before the removal, since the entry is gone afterwards and the object is still needed
  // for the Release below.
  fxfake::Plugin* crashing = fxfake::AsPlugin(Track_GetFxEntry(track, 1)->filter);
  fxfake::Register(FxChainClass(3)).faultOnRelease = true;
  EXPECT_EQ(Track_RemoveFx(project, track, 1), S_OK);
  // Switched off first, or the test's own Release would fault too.
  fxfake::Register(FxChainClass(3)).faultOnRelease = false;
  crashing->Release();  // the reference the crash kept, so the test leaves nothing behind
  EXPECT_EQ(Order(), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(track->mixer.filterCount, 2u);
  ASSERT_EQ(FxChainReports().size(), 1u);
  EXPECT_EQ(FxChainReports()[0].rfind("TrackFx: Release", 0), 0u) << FxChainReports()[0];
  // The user is told once, with the fault in the details, and the chain
  // goes on working.
  ASSERT_EQ(FxChainBoxes().size(), 1u);
  EXPECT_NE(FxChainBoxes()[0].find(u"TrackFx"), std::u16string::npos);
  EXPECT_EQ(Track_RemoveFx(project, track, 0), S_OK);
  EXPECT_EQ(FxChainBoxes().size(), 1u);
}

TEST_F(TrackFxChainCrash, ClearingAChainWithACrashingPlugInTellsTheUserOnce) {
  Fill({1, 3});
  fxfake::Plugin* crashing = fxfake::AsPlugin(Track_GetFxEntry(track, 1)->filter);
  fxfake::Register(FxChainClass(3)).faultOnRelease = true;
  EXPECT_EQ(Track_ClearFxList(track), S_OK);
  fxfake::Register(FxChainClass(3)).faultOnRelease = false;
  crashing->Release();
  EXPECT_EQ(Track_GetFxCount(track), 0);
  EXPECT_EQ(FxChainBoxes().size(), 1u);
}

// The guard's filters take access violations only; the rest goes on to
// the outer handlers.
TEST(TrackFxFaultFilter, TakesAccessViolationsOnly) {
  const struct {
    DWORD code;
    LONG answer;
  } cases[] = {{EXCEPTION_ACCESS_VIOLATION, EXCEPTION_EXECUTE_HANDLER},
               {EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_CONTINUE_SEARCH},
               {EXCEPTION_CPP_EXCEPTION, EXCEPTION_CONTINUE_SEARCH}};
  for (const auto& c : cases) {
    // Only the code is filled in and the context pointer is null, so the filters have to decide
    // from the record alone.
    EXCEPTION_RECORD record{};
    record.ExceptionCode = c.code;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    EXPECT_EQ(TrackFx_FaultFilter(&pointers, nullptr), c.answer) << std::hex << c.code;
    EXPECT_EQ(TrackFx_FaultFilterFpu(&pointers, nullptr), c.answer) << std::hex << c.code;
  }
  EXPECT_EQ(TrackFx_FaultFilter(nullptr, nullptr), EXCEPTION_CONTINUE_SEARCH);
}

}  // namespace

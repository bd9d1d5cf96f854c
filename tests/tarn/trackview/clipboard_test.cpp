// Copy and paste through the view's own list and the registered clipboard
// format: pieces cut at the selection, the paste's placement and repeats, a
// failing paste that keeps what landed in its one step, another program's
// data matched by media path, and the own copy pasted with "Always use
// windows clipboard" on (rendered from the list the read then replaces).
#include "trackview/clipboard.h"

#include <gtest/gtest.h>

#include "platform/unicode.h"
#include "platform/window/clipboard.h"
#include "prefs/prefs.h"
#include "tests/tarn/mixer/mixstate_fixture.h"
#include "tracks/event.h"
#include "project/tracklist_items.h"
#include "tracks/media.h"
#include "trackview/cliplist.h"
#include "trackview/envtool_clip.h"

namespace {

constexpr LONGLONG kBar = 98'304;

tKVTVOWNEROPS ClipTest_Owner() {
  tKVTVOWNEROPS owner{};
  owner.clipboard = TrackView_ClipboardMessage;
  return owner;
}
const tKVTVOWNEROPS kClipTestOwner = ClipTest_Owner();

BOOL g_clipTestEndToEnd = TRUE;
double g_clipTestSpacing = 0;
BOOL ClipTest_Repeat(HWND, tKVPASTEREPEAT* values) {
  values->count = 3;
  values->endToEnd = g_clipTestEndToEnd;
  values->spacing = g_clipTestSpacing;
  return TRUE;
}

class ClipboardTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    saved = g_kvPrefs;
    ASSERT_TRUE(TrackViewRegisterClass(nullptr));
    TrackView_SetTables(view.get(), &kClipTestOwner, nullptr);
    view->project = project;
    window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr,
                             view.get());
    ASSERT_NE(window, nullptr);
    view->window = window;
    view->focusPane = KVTV_PANE_EVENTS;
    ASSERT_EQ(Project_AddTrackAt(&a, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&b, project, KVSTREAM_AUDIO, -1, u"B"), S_OK);
  }
  void TearDown() override {
    TrackView_SetPasteRepeatDialog(nullptr);
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    TrackView_FreeClipList(view.get());
    view->selectedEvents.clear();
    DestroyWindow(window);
    g_kvPrefs = saved;
    MixStateTest::TearDown();
  }
  // Undoes the newest step and, as the program's update after an undo does,
  // lists the selected events again: the step freed the ones it took away.
  void Undo() {
    Move(true);
    TrackView_CollectSelectedEvents(view.get());
  }
  tKVEVENT* Event(tKVTRACK* t, LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_Create(&e, project, t, start, length, 0), S_OK);
    return e;
  }
  static std::vector<LONGLONG> Starts(const tKVTRACK* t) {
    std::vector<LONGLONG> out;
    for (LONG i = 0; t->events && i < t->events->count; ++i) out.push_back(static_cast<tKVEVENT**>(t->events->items)[i]->start);
    return out;
  }
  void Select(std::vector<tKVEVENT*> events) { view->selectedEvents = std::move(events); }
  tKVPREFS saved{};
  HWND window = nullptr;
  tKVTRACK* a = nullptr;
  tKVTRACK* b = nullptr;
};

TEST_F(ClipboardTest, NothingToCopyCopiesNothingAndSelectedEventsAreCopiedWhole) {
  Event(a, kBar, kBar);
  // Neither a selection nor selected events: the Edit menu's query denies it.
  EXPECT_EQ(TrackView_Copy(view.get(), FALSE), 1);
  EXPECT_EQ(view->clipList, nullptr);
  EXPECT_NE(GetClipboardOwner(), window);
  tKVEVENT* e = Event(b, 2 * kBar, kBar);
  Select({e});
  ASSERT_EQ(TrackView_Copy(view.get(), FALSE), S_OK);
  const tKVCLIPLIST* own = view->clipList;
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->items.size(), 1u);
  EXPECT_EQ(own->items[0].start, 2 * kBar);
  EXPECT_EQ(own->items[0].length, kBar);
  ASSERT_TRUE(own->hasHeader);
  EXPECT_EQ(own->header.start, 2 * kBar) << "the range comes from the events";
  EXPECT_EQ(own->header.length, kBar);
  EXPECT_EQ(own->header.lowTrack, 2);
  EXPECT_EQ(GetClipboardOwner(), window) << "the copy claims the clipboard";
}

TEST_F(ClipboardTest, AnEventStartingBeforeTheSelectionIsCutAtItsStart) {
  tKVEVENT* e = Event(a, 0, 4 * kBar);
  e->markerOffset = kBar + 100;
  e->fade.fadeIn = kBar + 50;
  e->fade.fadeOut = kBar;
  Select({e});
  view->cursor = kBar;
  view->selection = 2 * kBar;
  ASSERT_EQ(TrackView_Copy(view.get(), FALSE), S_OK);
  ASSERT_EQ(view->clipList->items.size(), 1u);
  const tKVCLIPITEM& r = view->clipList->items[0];
  EXPECT_EQ(r.start, kBar);
  EXPECT_EQ(r.length, 2 * kBar) << "the part after the selection stays behind";
  EXPECT_EQ(r.snapOffset, 100);
  EXPECT_EQ(r.fade.fadeIn, 50);
  EXPECT_EQ(r.fade.fadeOut, 0) << "the fade-out lay in the part cut from the end";
  EXPECT_EQ(r.mediaOffset, Event_GetMediaPosAt(e, kBar));
}

TEST_F(ClipboardTest, APasteLandsAtThePositionAsOneStepAndRepeatsEndToEndOrSpaced) {
  tKVEVENT* e = Event(a, kBar, kBar);
  Select({e});
  ASSERT_EQ(TrackView_Copy(view.get(), FALSE), S_OK);
  const DWORD before = Steps();
  ASSERT_EQ(TrackView_PasteAt(view.get(), 6 * kBar, FALSE, 1), S_OK);
  EXPECT_EQ(Starts(a), (std::vector<LONGLONG>{kBar, 6 * kBar}));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(NewestKind(), 57u);
  Undo();
  EXPECT_EQ(Starts(a), std::vector<LONGLONG>{kBar});

  TrackView_SetPasteRepeatDialog(ClipTest_Repeat);
  struct Case {
    BOOL endToEnd;
    double spacing;
    std::vector<LONGLONG> starts;
    LONGLONG cursor;
  } cases[] = {
      {TRUE, 0, {kBar, 8 * kBar, 9 * kBar, 10 * kBar}, 11 * kBar},
      {FALSE, 2.0 * kBar, {kBar, 8 * kBar, 10 * kBar, 12 * kBar}, 14 * kBar},
  };
  for (const Case& c : cases) {
    g_clipTestEndToEnd = c.endToEnd;
    g_clipTestSpacing = c.spacing;
    const DWORD steps = Steps();
    ASSERT_EQ(TrackView_PasteAt(view.get(), 8 * kBar, FALSE, 0), S_OK);
    EXPECT_EQ(Starts(a), c.starts) << c.endToEnd;
    EXPECT_EQ(view->cursor, c.cursor) << c.endToEnd;
    EXPECT_EQ(Steps(), steps + 1) << "three copies, one step";
    EXPECT_EQ(view->selectedEvents.size(), 3u);
    Undo();
    EXPECT_EQ(Starts(a), std::vector<LONGLONG>{kBar});
  }
}

// The second record names a track that is gone: what the first placed stays
// in the paste's one step, which undo takes back whole.
TEST_F(ClipboardTest, APasteFailingMidwayLeavesOneUndoableStep) {
  tKVEVENT* ea = Event(a, 0, kBar);
  tKVEVENT* eb = Event(b, 0, kBar);
  Select({ea, eb});
  ASSERT_EQ(TrackView_Copy(view.get(), FALSE), S_OK);
  view->clipList->items[1].trackId = 999;
  const DWORD before = Steps();
  EXPECT_EQ(TrackView_PasteAt(view.get(), 4 * kBar, FALSE, 1), E_FAIL);
  EXPECT_EQ(Starts(a), (std::vector<LONGLONG>{0, 4 * kBar}));
  EXPECT_EQ(Starts(b), std::vector<LONGLONG>{0});
  ASSERT_EQ(Steps(), before + 1) << "the placed event has no step";
  Undo();
  EXPECT_EQ(Starts(a), std::vector<LONGLONG>{0});
}

// With the preference on the view reads its own promise back: the render
// it asks for comes from the list the read replaces only afterwards.
TEST_F(ClipboardTest, WithAlwaysUseWindowsClipboardTheOwnCopyPastes) {
  g_kvPrefs.alwaysUseWindowsClipboard = TRUE;
  Select({Event(a, 0, kBar)});
  ASSERT_EQ(TrackView_Copy(view.get(), FALSE), S_OK);
  ASSERT_TRUE(TrackView_CanPaste(view.get(), nullptr));
  ASSERT_EQ(TrackView_PasteAt(view.get(), 2 * kBar, FALSE, 1), S_OK);
  EXPECT_EQ(Starts(a), (std::vector<LONGLONG>{0, 2 * kBar}));
}

// Another program's data: its track record's media path names our track,
// whatever the ids say.
TEST_F(ClipboardTest, AnotherProgramsEventsFindTheirTrackByMediaPath) {
  tKVMEDIA media{};
  lstrcpynW(media.path, u"C:\\Loops\\bell.wav", KVMEDIA_PATHCHARS);
  b->media = &media;
  struct Detach {
    tKVTRACK* t;
    ~Detach() { t->media = nullptr; }
  } detach{b};
  tKVCLIPLIST foreign;
  tKVCLIPITEM track{};
  track.kind = KVCLIP_TRACKS;
  track.streamKind = KVSTREAM_AUDIO;
  track.trackNumber = 7;
  track.trackId = static_cast<LONG>(a->id);  // an id that is ours by chance
  static const char16_t kPath[] = u"C:\\Loops\\bell.wav";
  track.nameSize = sizeof kPath;
  track.name = static_cast<WCHAR*>(calloc(sizeof kPath / 2, sizeof(WCHAR)));
  std::memcpy(track.name, kPath, sizeof kPath);
  tKVCLIPITEM event{};
  event.kind = KVCLIP_EVENTS;
  event.streamKind = KVSTREAM_AUDIO;
  event.trackNumber = 7;
  event.trackId = static_cast<LONG>(a->id);
  event.start = kBar;
  event.length = kBar;
  event.rate = 1;
  foreign.items = {track, event};
  ClipList_AddHeader(&foreign, FALSE, nullptr);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &s), S_OK);
  ASSERT_EQ(ClipList_WriteStream(&foreign, s), S_OK);
  HGLOBAL data = nullptr;
  GetHGlobalFromStream(s, &data);
  s->Release();
  ClipList_Clear(&foreign);
  // Put there by another window.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(TrackView_ClipboardFormat(), data);
  CloseClipboard();
  ASSERT_EQ(TrackView_PasteAt(view.get(), 3 * kBar, FALSE, 1), S_OK);
  EXPECT_EQ(Starts(b), std::vector<LONGLONG>{3 * kBar});
  EXPECT_TRUE(Starts(a).empty());
}

}  // namespace

namespace {

tKVENVELOPESET* g_clipTestCurrentSet = nullptr;
tKVENVELOPESET* ClipTest_CurrentSet() { return g_clipTestCurrentSet; }

std::vector<std::pair<LONGLONG, float>> ClipTest_Points(tKVENVELOPESET* set, DWORD id) {
  std::vector<std::pair<LONGLONG, float>> out;
  tKVENVELOPE* e = EnvEdit_FindEnvelope(set, id);
  for (LONG i = 0; e && i < e->points->count; ++i) {
    const tKVENVPOINT& p = static_cast<tKVENVPOINT*>(e->points->items)[i];
    out.emplace_back(p.position, p.value);
  }
  return out;
}

// The Envelope tool copies the selected envelope's points in the selection
// and pastes them on the focus track's envelope, each edit one step.
TEST_F(ClipboardTest, TheEnvelopeToolCopiesSelectedPointsAndPastesThemAsOneStep) {
  tKVENVELOPE* volume = AddEnvelope(&a->envelopes, KVENV_VOLUME, {{0, 1.0f}, {kBar, 0.5f}, {2 * kBar, 0.25f}});
  ASSERT_NE(volume, nullptr);
  a->envelopes.activeIndex = 0;
  a->envelopes.selectionFirst = 1;
  a->envelopes.selectionCount = 2;
  g_clipTestCurrentSet = &a->envelopes;
  view->envHost.getSelectionSet = ClipTest_CurrentSet;
  view->tool = KVTV_TOOL_ENVELOPE;
  view->cursor = kBar;
  view->selection = 0;
  EXPECT_FALSE(EnvelopeTool_CanCopy(view.get())) << "no time selection";
  view->selection = 2 * kBar;
  ASSERT_TRUE(EnvelopeTool_CanCopy(view.get()));
  SendMessageW(window, WM_COPY, 0, 0);
  ASSERT_NE(view->clipList, nullptr);
  ASSERT_EQ(view->clipList->items.size(), 1u);
  EXPECT_EQ(ClipList_GetKind(view->clipList), DWORD{KVCLIP_ENVPOINTS});
  DWORD kind = 0;
  EXPECT_TRUE(TrackView_CanPaste(view.get(), &kind));

  // Pasted on track B at bar 5: the same shape there.
  view->focusTrack = 1;
  view->cursor = 4 * kBar;
  const DWORD before = Steps();
  SendMessageW(window, WM_PASTE, 0, 0);
  const auto pasted = ClipTest_Points(&b->envelopes, KVENV_VOLUME);
  ASSERT_GE(pasted.size(), 2u);
  EXPECT_EQ(pasted[pasted.size() - 2], (std::pair<LONGLONG, float>{4 * kBar, 0.5f}));
  EXPECT_EQ(pasted.back(), (std::pair<LONGLONG, float>{5 * kBar, 0.25f}));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(NewestKind(), 89u);
  Undo();
  EXPECT_LT(ClipTest_Points(&b->envelopes, KVENV_VOLUME).size(), pasted.size());

  // Cut takes A's points inside the selection out in its own step; the
  // envelope keeps its values at the selection's edges.
  view->cursor = kBar;
  const DWORD beforeCut = Steps();
  SendMessageW(window, WM_CUT, 0, 0);
  const auto left = ClipTest_Points(&a->envelopes, KVENV_VOLUME);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const auto& p) { return p.first == 2 * kBar; }), 0);
  EXPECT_EQ(Steps(), beforeCut + 1);
  EXPECT_EQ(NewestKind(), 89u);
  g_clipTestCurrentSet = nullptr;
  view->envHost.getSelectionSet = nullptr;
}

}  // namespace

// The track view's clipboard records: their order (a strict weak order, the
// header first), a failed write leaving the stream where the record began;
// and which kind the Edit menu would copy.
#include "trackview/clipitem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "project/payload_io.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

// Checks clipboard records and the copy queries on hand-built data. ClipTestItem zeroes everything
// but the kind and track number, so a comparison of two such records can differ only through those
// two fields. The write test sends one record with a data block into a stub stream that runs out
// of room, then looks at the position the stream was left at. The query fixture sets the view's
// tool, focus, selection and event list directly and asks what could be copied or trimmed.
tKVCLIPITEM ClipTestItem(char kind, LONG track) {
  tKVCLIPITEM item{};
  item.kind = static_cast<DWORD>(kind);
  item.trackNumber = track;
  return item;
}

// A stream that takes `room` bytes and then refuses.
class ClipTestShortStream : public IStream {
 public:
  explicit ClipTestShortStream(ULONG room) : room_(room) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the stream is a local of the test: its scope ends its life, not a
  // Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // A short write still returns S_OK and shows only in the count: with 10 bytes left, a request
  // for 12 stores 10 and the next one 0. The writer has to compare the count to notice.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG cb, ULONG* written) override {
    const ULONG n = cb <= room_ ? cb : room_;
    room_ -= n;
    pos_ += n;
    if (written) *written = n;
    return S_OK;
  }
  // An origin other than STREAM_SEEK_SET counts from the current position. A negative move works
  // through unsigned wraparound: 110 with a move of -10 gives 100. Seeking back does not return
  // any room.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* out) override {
    if (origin == STREAM_SEEK_SET) pos_ = static_cast<ULONGLONG>(move.QuadPart);
    else pos_ += static_cast<ULONGLONG>(move.QuadPart);
    if (out) out->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
  // Starts away from zero so that a writer rewinding to the stream's beginning, and not to the
  // record's, is caught.
  ULONGLONG pos_ = 100;

 private:
  ULONG room_;
};

// A '0' record comes first whatever its number (9 against 0). Otherwise the track number decides
// before the kind, so '3' on track 6 follows '1' on track 5; on equal numbers '3' leads, while '2'
// and '4' tie.
TEST(ClipItem, OrderIsAStrictWeakOrderWithTheHeaderFirstAndTrackRecordsFirstOnATie) {
  struct Case {
    char kindA;
    LONG keyA;
    char kindB;
    LONG keyB;
    int expected;
  } cases[] = {
      {'0', 9, '1', 0, -1},  {'1', 0, '0', 9, 1},  {'0', 1, '0', 2, -1}, {'0', 2, '0', 1, 1},
      {'0', 3, '0', 3, 0},   {'1', 1, '1', 2, -1}, {'3', 5, '1', 5, -1}, {'1', 5, '3', 5, 1},
      {'3', 6, '1', 5, 1},   {'2', 5, '4', 5, 0},
  };
  for (const Case& c : cases) {
    const tKVCLIPITEM a = ClipTestItem(c.kindA, c.keyA), b = ClipTestItem(c.kindB, c.keyB);
    const int got = ClipItem_Compare(&a, &b);
    // Only the sign is compared, so the comparer may return any magnitude.
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.kindA << c.keyA << " vs " << c.kindB << c.keyB;
  }
  // Irreflexive, antisymmetric and transitive over a mixed set.
  std::vector<tKVCLIPITEM> items;
  // Four kinds by three numbers give 12 records, small enough to try every triple.
  for (char k : {'0', '1', '2', '3'})
    for (LONG key : {0, 1, 2}) items.push_back(ClipTestItem(k, key));
  for (const auto& a : items) {
    EXPECT_EQ(ClipItem_Compare(&a, &a), 0);
    for (const auto& b : items) {
      EXPECT_EQ(ClipItem_Compare(&a, &b) < 0, ClipItem_Compare(&b, &a) > 0);
      for (const auto& c : items)
        if (ClipItem_Compare(&a, &b) < 0 && ClipItem_Compare(&b, &c) < 0) {
          EXPECT_LT(ClipItem_Compare(&a, &c), 0);
        }
    }
  }
}

TEST(ClipItem, AFailedWriteLeavesTheStreamWhereTheItemBegan) {
  tKVCLIPITEM item = ClipTestItem('4', 1);
  item.block = GlobalAlloc(GMEM_MOVEABLE, 7);
  item.blockSize = 7;
  struct Case {
    ULONG room;
    // The second room is 4 bytes short of KVCLIPITEM_BYTES plus the 7-byte block.
    HRESULT expected;
  } cases[] = {{10, KVERR_FILEWRITE}, {KVCLIPITEM_BYTES + 3, KVERR_FILEWRITE}};
  for (const Case& c : cases) {
    ClipTestShortStream s(c.room);
    EXPECT_EQ(ClipItem_Write(&item, &s), c.expected) << c.room;
    EXPECT_EQ(s.pos_, 100u) << c.room;
  }
  // Both cases write the same record, so it is freed only after the loop.
  ClipItem_Free(&item);
}

class ClipQueryTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->project = project;
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"a"), S_OK);
  }
  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTRACK* track = nullptr;
};

TEST_F(ClipQueryTest, TheCopyKindFollowsTheToolAndTheFocus) {
  tKVEVENT event{};
  struct Case {
    int tool, focus;
    bool eventSelected;
    LONG selection;
    BOOL can;
    LONG kind;
  } cases[] = {
      {0, KVTV_PANE_TRACKLIST, true, 0, TRUE, '3'},  // tracks even with events selected
      {0, KVTV_PANE_EVENTS, true, 0, TRUE, '1'},     {0, KVTV_PANE_EVENTS, false, 0, FALSE, '1'},
      {5, KVTV_PANE_BUSES, false, 100, TRUE, '1'},   {3, KVTV_PANE_TRACKLIST, true, 0, FALSE, '2'},
      {3, KVTV_PANE_EVENTS, false, 100, FALSE, '2'},
  };
  for (const Case& c : cases) {
    view->tool = c.tool;
    view->focusPane = c.focus;
    view->selectedEvents.clear();
    if (c.eventSelected) view->selectedEvents.push_back(&event);
    view->selection = c.selection;
    // Starting from 0 shows that the kind is filled in even when the answer is FALSE.
    LONG kind = 0;
    EXPECT_EQ(TrackView_CanCopy(view.get(), &kind), c.can) << c.tool << " " << c.focus;
    EXPECT_EQ(kind, c.kind) << c.tool << " " << c.focus;
  }
  view->selectedEvents.assign(1, &event);
  EXPECT_FALSE(TrackView_HasMultiEventSelection(view.get()));
  // The same event listed twice is enough: the query goes by entries, not by distinct events.
  view->selectedEvents.push_back(&event);
  EXPECT_TRUE(TrackView_HasMultiEventSelection(view.get()));
  view->tool = 5;
  view->selection = 10;
  EXPECT_TRUE(TrackView_CanTrim(view.get()));
  // The selection and the event list stay as they were, so the tool alone turns the answer.
  view->tool = 0;
  EXPECT_FALSE(TrackView_CanTrim(view.get()));
  // The list holds raw pointers to the local event, which ends before the fixture's view does.
  view->selectedEvents.clear();
}

}  // namespace

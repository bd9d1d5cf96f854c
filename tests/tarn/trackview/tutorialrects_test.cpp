// The tutorials' geometry queries over a real project without a window:
// the view's elements, a row's visibility as the rows scroll and the band
// narrows, and an event's targets with the codes that tell the user to
// scroll, zoom or move what covers it.
#include <gtest/gtest.h>

#include "project/project.h"
#include "project/tracklist_items.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "trackview/tutorialrects.h"

namespace {

const tKVTVSERVICES kTutorRectsServices = {};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A MIDI track (row 0, 40 high) above an audio track (row 1, 60 high); the
// event area is x 100..500, y 50..250 with the scroll bar below it; 100
// ticks a pixel from tick 0.
struct TutorialRectsTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* midi = nullptr;
  tKVTRACK* audio = nullptr;
  LONGLONG d = 0;  // 10 ms in ticks

  void SetUp() override {
    TrackView_SetServices(&kTutorRectsServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(Project_AddTrackAt(&midi, project, KVSTREAM_MIDI, -1, u"M"), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&audio, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    Track_SetFlags(midi, 0, KVTRACKF_MINIMIZED);
    Track_SetFlags(audio, 0, KVTRACKF_MINIMIZED);
    midi->height = 40;
    audio->height = 60;
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[KVTV_PANE_EVENTS].rect = RECT{100, 50, 500, 250};
    view.paneRecords[KVTV_PANE_TRACKLIST].rect = RECT{0, 50, 100, 250};
    view.paneRecords[KVTV_PANE_HSCROLL].rect = RECT{100, 250, 500, 266};
    view.paneRecords[KVTV_PANE_VSCROLL].rect = RECT{500, 50, 516, 250};
    view.paneRecords[KVTV_PANE_RULER1].rect = RECT{100, 30, 500, 50};
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 200;
    TrackView_LayoutRows(&view);
    d = TempoMapTimeToTicks(Project_GetTempoMap(project), 100'000);
    ASSERT_GT(d, 0);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
  }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, audio, start, length), S_OK);
    return e;
  }
  int Event(int index, int type, RECT* out) {
    const tKVTUTOREVENT t{{0, KVSTREAM_AUDIO, 0}, index, type};
    return TrackView_GetEventTargetRect(&view, &t, out);
  }
  void Relayout() { TrackView_LayoutRows(&view); }
};

TEST_F(TutorialRectsTest, ElementsGiveTheViewsPartsAndUnknownOnesAnEmptyRectangle) {
  RECT r{1, 2, 3, 4};
  EXPECT_EQ(TrackView_GetUiElementRect(&view, 8, &r), 0);
  EXPECT_TRUE(SameRect(r, RECT{100, 50, 500, 250}));
  TrackView_GetUiElementRect(&view, 13, &r);
  EXPECT_TRUE(SameRect(r, RECT{100, 30, 500, 50}));
  // The timeline with both bars.
  TrackView_GetUiElementRect(&view, 14, &r);
  EXPECT_TRUE(SameRect(r, RECT{100, 50, 516, 266}));
  // The scroll arrows sit at the bars' ends; the zoom buttons right of the track.
  RECT left{}, right{}, zoomIn{}, zoomOut{}, both{}, track{}, up{}, down{};
  TrackView_GetUiElementRect(&view, 0, &left);
  TrackView_GetUiElementRect(&view, 1, &right);
  TrackView_GetUiElementRect(&view, 4, &zoomIn);
  TrackView_GetUiElementRect(&view, 5, &zoomOut);
  TrackView_GetUiElementRect(&view, 6, &both);
  TrackView_GetUiElementRect(&view, 7, &track);
  TrackView_GetUiElementRect(&view, 2, &up);
  TrackView_GetUiElementRect(&view, 3, &down);
  EXPECT_EQ(left.left, 100);
  EXPECT_EQ(zoomOut.right, 500);
  EXPECT_EQ(right.right, track.right);
  EXPECT_EQ(zoomIn.right, zoomOut.left);
  EXPECT_TRUE(SameRect(both, RECT{zoomIn.left, 250, 500, 266}));
  EXPECT_EQ(up.top, 50);
  EXPECT_EQ(down.bottom, 250);
  for (int element : {-1, 15, 99}) {
    r = RECT{1, 2, 3, 4};
    EXPECT_EQ(TrackView_GetUiElementRect(&view, element, &r), 0) << element;
    EXPECT_TRUE(SameRect(r, RECT{})) << element;
  }
  // The splitter is the track list's right 5 pixels.
  TrackView_GetSplitterRect(&view, &r);
  EXPECT_TRUE(SameRect(r, RECT{95, 50, 100, 250}));
}

TEST_F(TutorialRectsTest, RowsAnswerWhereTheyLieAndWhetherThereIsRoom) {
  const tKVTUTORROW audioRow{0, KVSTREAM_AUDIO, 0}, midiRow{0, KVSTREAM_MIDI, 0}, anyRow{1, 0, 0};
  RECT r{};
  EXPECT_EQ(TrackView_GetRowRect(&view, &audioRow, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{100, 90, 500, 150}));
  EXPECT_EQ(TrackView_GetRowRect(&view, &anyRow, &r), KVTUTOR_SHOWN);
  EXPECT_EQ(r.top, 90);  // the second track of any kind is the audio one
  const tKVTUTORROW listPart{0, KVSTREAM_AUDIO, 1};
  EXPECT_EQ(TrackView_GetRowRect(&view, &listPart, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{0, 90, 100, 150}));
  EXPECT_EQ(TrackView_GetRowHeaderRect(&view, &midiRow, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{0, 50, 100, 90}));
  const tKVTUTORROW missing{1, KVSTREAM_AUDIO, 0};
  EXPECT_EQ(TrackView_GetRowRect(&view, &missing, &r), KVTUTOR_NOTARGET);
  EXPECT_EQ(TrackView_CountRows(&view, &audioRow), 1);
  EXPECT_EQ(TrackView_CountRows(&view, &anyRow), 2);

  // A row ending less than 10 pixels into the band cannot be shown; a row
  // before the first visible one asks to scroll up whatever the room.
  view.paneRecords[KVTV_PANE_EVENTS].rect.top = 82;
  EXPECT_EQ(TrackView_GetRowRect(&view, &midiRow, &r), KVTUTOR_SCROLLUP);
  view.paneRecords[KVTV_PANE_EVENTS].rect.top = 50;
  view.firstRow = 1;
  Relayout();
  view.paneRecords[KVTV_PANE_HSCROLL].rect.top = 60;
  EXPECT_EQ(TrackView_GetRowRect(&view, &midiRow, &r), KVTUTOR_SCROLLUP);
  EXPECT_EQ(TrackView_GetRowHeaderRect(&view, &midiRow, &r), KVTUTOR_SCROLLUP);
  // Under 24 pixels of band every shown row answers "no room".
  EXPECT_EQ(TrackView_GetRowRect(&view, &audioRow, &r), KVTUTOR_NOROOM);
  EXPECT_EQ(TrackView_GetRowHeaderRect(&view, &audioRow, &r), KVTUTOR_NOROOM);
  // A row starting below the band asks to scroll down, clipped otherwise.
  view.firstRow = 0;
  Relayout();
  view.paneRecords[KVTV_PANE_HSCROLL].rect.top = 98;
  EXPECT_EQ(TrackView_GetRowRect(&view, &audioRow, &r), KVTUTOR_SCROLLDOWN);
  view.paneRecords[KVTV_PANE_HSCROLL].rect.top = 120;
  EXPECT_EQ(TrackView_GetRowRect(&view, &audioRow, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{100, 90, 500, 120}));
  EXPECT_EQ(TrackView_GetRowHeaderRect(&view, &audioRow, &r), KVTUTOR_SCROLLDOWN);
}

TEST_F(TutorialRectsTest, EventTargetsPointAtTheEventItsEdgesFadesAndGain) {
  tKVEVENT* e = Add(10'000, 20'000);  // x 200..400
  tKVFADE f = e->fade;
  f.fadeIn = 2'000;
  f.fadeOut = 3'000;
  f.gain = 0.5f;
  ASSERT_EQ(Event_SetFades(e, &f), 0);
  RECT r{};
  EXPECT_EQ(Event(0, KVTUTOREV_EVENT, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{200, 90, 400, 150}));
  EXPECT_EQ(Event(0, KVTUTOREV_START, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{196, 105, 204, 135}));
  EXPECT_EQ(Event(0, KVTUTOREV_END, &r), KVTUTOR_SHOWN);
  EXPECT_EQ(r.left, 396);
  EXPECT_EQ(Event(0, KVTUTOREV_FADEIN, &r), KVTUTOR_SHOWN);
  EXPECT_TRUE(SameRect(r, RECT{216, 90, 224, 96}));
  EXPECT_EQ(Event(0, KVTUTOREV_FADEOUT, &r), KVTUTOR_SHOWN);
  EXPECT_EQ(r.left, 366);
  EXPECT_EQ(Event(0, KVTUTOREV_GAIN, &r), KVTUTOR_SHOWN);
  RECT body{};
  ASSERT_TRUE(TrackView_EventBody(&view, e, &body));
  EXPECT_EQ(r.top, TrackView_GainToY(body.top, body.bottom, 0.5f) - 2);
  EXPECT_EQ(r.bottom - r.top, 4);
  EXPECT_EQ(Event(0, 3, &r), KVTUTOR_NOTARGET);
  EXPECT_EQ(Event(1, KVTUTOREV_EVENT, &r), KVTUTOR_NOTARGET);
  const tKVTUTORROW row{0, KVSTREAM_AUDIO, 0};
  EXPECT_EQ(TrackView_GetRowEventCount(&view, &row), 1);

  // A next event over the end shortens what is seen of this one: the
  // fade-in then reaches past where the fade-out starts.
  f.fadeIn = 12'000;
  f.fadeOut = 6'000;
  ASSERT_EQ(Event_SetFades(e, &f), 0);
  Add(25'000, 10'000);
  EXPECT_EQ(Event(0, KVTUTOREV_FADEIN, &r), KVTUTOR_FADERIGHT);
  EXPECT_EQ(Event(0, KVTUTOREV_FADEOUT, &r), KVTUTOR_OVERLAPRIGHT);
}

TEST_F(TutorialRectsTest, EventsOutOfViewCoveredOrTooShortSayWhatToDo) {
  Add(10'000, 20'000);
  RECT r{};
  struct Case {
    LONGLONG visibleStart, visibleLength;
    int event, start, end;
  };
  const Case cases[] = {
      // Scrolled so the event lies mostly left, then mostly right, then wider than the area.
      {29'000, 40'000, KVTUTOR_SCROLLLEFT, KVTUTOR_SCROLLLEFT, KVTUTOR_SHOWN},
      {-40'000, 40'000, KVTUTOR_SCROLLRIGHT, KVTUTOR_SCROLLRIGHT, KVTUTOR_SCROLLRIGHT},
      {15'000, 4'000, KVTUTOR_ZOOMOUT, KVTUTOR_ZOOMOUT, KVTUTOR_ZOOMOUT},
  };
  for (const Case& c : cases) {
    view.visibleStart = c.visibleStart;
    view.visibleLength = c.visibleLength;
    Relayout();
    EXPECT_EQ(Event(0, KVTUTOREV_EVENT, &r), c.event) << c.visibleStart;
    EXPECT_EQ(Event(0, KVTUTOREV_START, &r), c.start) << c.visibleStart;
    EXPECT_EQ(Event(0, KVTUTOREV_END, &r), c.end) << c.visibleStart;
  }
  view.visibleStart = 0;
  view.visibleLength = 40'000;
  Relayout();

  // A later event covered whole by its neighbour after it; overlapping edges.
  Add(32'000, 10'000);
  Add(35'000, 2'000);
  EXPECT_EQ(Event(1, KVTUTOREV_EVENT, &r), KVTUTOR_OVERTOP);
  Add(25'000, 6'000);  // now index 1: overlaps the first event's end
  EXPECT_EQ(Event(0, KVTUTOREV_END, &r), KVTUTOR_OVERLAPRIGHT);
  EXPECT_EQ(Event(0, KVTUTOREV_EVENT, &r), KVTUTOR_SHOWN);
  EXPECT_EQ(r.right, 350);  // cut at the next event's start
  EXPECT_EQ(Event(1, KVTUTOREV_START, &r), KVTUTOR_OVERLAPLEFT);
  EXPECT_EQ(Event(1, KVTUTOREV_FADEIN, &r), KVTUTOR_OVERLAPLEFT);

  // Shorter than 10 ms.
  Add(60'000, d - 1);
  view.visibleStart = 50'000;
  Relayout();
  EXPECT_EQ(Event(4, KVTUTOREV_EVENT, &r), KVTUTOR_TOOSMALL);
}

TEST_F(TutorialRectsTest, SelectionAndEnvelopeCountsFollowTheRows) {
  const tKVTUTORROW audioRow{0, KVSTREAM_AUDIO, 0}, envelopes{0, KVSTREAM_AUDIO, 2};
  TrackList_SelectOnly(&view, 1);
  EXPECT_TRUE(TrackView_IsRowSelected(&view, &audioRow));
  TrackList_SelectOnly(&view, 0);
  EXPECT_FALSE(TrackView_IsRowSelected(&view, &audioRow));
  const LONG before = TrackView_CountRows(&view, &envelopes);
  tKVENVELOPE* env = nullptr;
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 1.0f, KVENV_VOLUME, 0, nullptr), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&audio->envelopes, env, -1), S_OK);
  EXPECT_EQ(TrackView_CountRows(&view, &envelopes), before + 1);
  // No buses: nothing to point at.
  const tKVTUTORROW bus{0, KVTUTORROW_BUSKIND, 0};
  RECT r{};
  EXPECT_EQ(TrackView_GetRowRect(&view, &bus, &r), KVTUTOR_NOTARGET);
  EXPECT_FALSE(TrackView_IsRowSelected(&view, &bus));
}

}  // namespace

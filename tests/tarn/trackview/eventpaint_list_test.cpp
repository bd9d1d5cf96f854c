// The event area's paint list and its passes on a real project: which
// items a clip yields (a long track searched, not walked), their edge and
// selection flags, display records; labels and notches as drawn calls; the
// loop cache's 8,192-pixel edge and mirrored reversed waveforms; bodies for
// other windows; and golden images of the rows with the test font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "midi4/midievent.h"
#include "midi4/midistream.h"
#include "platform/gdi.h"
#include "platform/gdi/record.h"
#include "platform/gdi/font.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/groovepool.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tarnk/loops/peaks/peak.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"

namespace {

// Peaks that grow from left to right across the media: column i of n has
// the amplitude 2000 + 28000 * (its first frame / the media's frames).
class RampPeak final : public IKvAudioPeak {
 public:
  explicit RampPeak(LONGLONG frames) : frames_(frames) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IKvAudioPeak) return E_NOINTERFACE;
    *out = static_cast<IKvAudioPeak*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT IsValid() override { return S_OK; }
  HRESULT GetPeakFileName(LPWSTR name, int size) override {
    if (size > 0) name[0] = 0;
    return S_OK;
  }
  HRESULT Build(DWORD, CKvAudioPeakProgress*) override { return E_NOTIMPL; }
  HRESULT UpdateRange(const void*, LONGLONG, LONG, KVSAMPLETYPE) override { return E_NOTIMPL; }
  HRESULT SetLength(LONGLONG) override { return E_NOTIMPL; }
  HRESULT Prepare(DWORD) override { return E_NOTIMPL; }
  HRESULT GetSource(CKvAudioPeakStreamReader**) override { return E_NOTIMPL; }
  HRESULT GetHeader(void*, DWORD) override { return E_NOTIMPL; }
  HRESULT SetKeepOpen(BOOL, BOOL) override { return S_OK; }
  HRESULT GetInfo(KVSAMPLETYPE*, LONG*, KVSAMPLETYPE*, LONG*, KVSAMPLETYPE*) override { return E_NOTIMPL; }
  HRESULT GetPeaks16(LONGLONG position, LONGLONG frames, void* buffer, LONG peaks, LONG* delivered) override {
    auto* out = static_cast<SHORT*>(buffer);
    LONG n = 0;
    for (; n < peaks; ++n) {
      const LONGLONG at = position + frames * n / peaks;
      if (at >= frames_) break;
      const SHORT a = static_cast<SHORT>(2000 + 28000 * at / frames_);
      out[n * 2] = static_cast<SHORT>(-a);
      out[n * 2 + 1] = a;
    }
    *delivered = n;
    return S_OK;
  }
  HRESULT GetPeaks(LONGLONG, LONGLONG, KVSAMPLETYPE, void*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetPeaksStep(LONGLONG, LONGLONG, KVSAMPLETYPE, void*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadSamples(LONGLONG, KVSAMPLETYPE, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT Flush() override { return S_OK; }

 private:
  LONGLONG frames_;
  ULONG refs_ = 1;
};

constexpr int kPlW = 400;
constexpr LONGLONG kPlTicksPerPixel = 100;
constexpr LONGLONG kPlSecond = 10'000'000;

// A project with tracks of 40-pixel rows over a 400-pixel area, 100 ticks
// a pixel; audio tracks get an in-memory mono media of one second whose
// peaks ramp up (so that a mirrored waveform shows).
struct PaintListTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  std::vector<tKVMEDIA*> media;
  int height = 0;

  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    TrackView_InitData(&view, nullptr);
    view.project = project;
  }
  void TearDown() override {
    if (project && project->tracks)
      for (LONG i = 0; i < project->tracks->count; ++i) static_cast<tKVTRACK**>(project->tracks->items)[i]->media = nullptr;
    for (tKVMEDIA* m : media) Media_Destroy(m);
    view = tKVTRACKVIEW{};
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  tKVTRACK* AddTrack(DWORD type, bool withMedia = true, DWORD kind = KVSTREAM_AUDIO) {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_AddTrackAt(&t, project, kind, -1, u"T"), S_OK);
    Track_SetFlags(t, 0, KVTRACKF_MINIMIZED);
    t->height = 40;
    t->type = type;
    t->loop.info.beats = 1;  // a loop repeats every quarter: 24,576 ticks
    if (withMedia && kind == KVSTREAM_AUDIO) {
      tKVMEDIA* m = nullptr;
      Media_Create(nullptr, &m);
      m->flags &= ~KVMEDIA_OFFLINE;
      tKVMEDIASTREAM* s = nullptr;
      EXPECT_EQ(Media_AddStream(m, KVMEDIASTREAM_AUDIO, &s), S_OK);
      auto* f = reinterpret_cast<WAVEFORMATEX*>(s->format);
      f->wFormatTag = WAVE_FORMAT_PCM;
      f->nChannels = 1;
      f->nSamplesPerSec = 8000;
      f->wBitsPerSample = 16;
      f->nBlockAlign = 2;
      f->nAvgBytesPerSec = 16000;
      s->length = kPlSecond;
      s->audio.frames = 8000;
      s->audio.peaks = static_cast<IKvAudioPeak*>(new RampPeak(8000));
      s->flags = 0;
      t->media = m;
      media.push_back(m);
    }
    height += 40;
    return t;
  }
  void Layout(int visibleStartPx = 0) {
    view.paneRecords[0].rect = RECT{0, 0, kPlW, std::max(height, 60)};
    view.mapWidth = kPlW;
    view.visibleStart = visibleStartPx * kPlTicksPerPixel;
    view.visibleLength = kPlW * kPlTicksPerPixel;
    view.vExtent = view.mapHeight = std::max(height, 60);
    TrackView_LayoutRows(&view);
  }
  tKVEVENT* Add(tKVTRACK* t, LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, t, start, length), S_OK);
    return e;
  }
  tKVTVPAINTLIST* Build(const RECT& clip) {
    view.paintList.reset(TrackView_BuildPaintList(&view, nullptr, &clip, view.paintList.release()));
    return view.paintList.get();
  }
  const tKVTVPAINTITEM* ItemOf(const void* object) {
    for (const tKVTVPAINTITEM& it : view.paintList->items)
      if (it.object == object && !(it.flags & KVTVPI_ROW)) return &it;
    return nullptr;
  }
};

TEST_F(PaintListTest, ItemsEdgesAndDisplayRecords) {
  tKVTRACK* t = AddTrack(KVTRACKTYPE_ONESHOT, false);
  tKVTRACK* dim = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Track_SetFlags(dim, KVTRACKF_OPTION17, KVTRACKF_OPTION17);
  Layout(10);  // the area starts at tick 1,000
  tKVEVENT* left = Add(t, 0, 3'000);         // from before the guard into the area
  tKVEVENT* inside = Add(t, 10'000, 2'000);  // x 90..110
  tKVEVENT* thin = Add(t, 20'000, 40);       // under a pixel
  tKVEVENT* right = Add(t, 38'000, 50'000);  // past the guard at the right
  tKVEVENT* dimmed = Add(dim, 5'000, 1'000);
  inside->flags |= KVEVENTF_SELECTED;
  tKVTVPAINTLIST* list = Build(RECT{0, 0, kPlW, 80});
  ASSERT_NE(list, nullptr);
  struct Case {
    const tKVEVENT* event;
    LONG left, right;
    DWORD set, clear;
  };
  // The guard reaches 6 pixels out (its tick rounds towards the area); an
  // empty x range becomes a pixel, to the left at the event's end.
  const LONG guardLeft = TrackView_XAtTime(&view, TrackView_TimeAtX(&view, -6));
  const LONG guardRight = TrackView_XAtTime(&view, TrackView_TimeAtX(&view, kPlW + 6));
  const Case cases[] = {
      {left, guardLeft, 20, KVTVPI_CONTLEFT | KVTVPI_ENDEDGE | KVTVPI_FIRST, KVTVPI_STARTEDGE | KVTVPI_SELECTED},
      {inside, 90, 110, KVTVPI_STARTEDGE | KVTVPI_ENDEDGE | KVTVPI_SELECTED, KVTVPI_CONTLEFT},
      {thin, 189, 190, KVTVPI_STARTEDGE | KVTVPI_ENDEDGE, 0},
      {right, 370, guardRight, KVTVPI_STARTEDGE | KVTVPI_CONTRIGHT, KVTVPI_ENDEDGE},
      {dimmed, 40, 50, KVTVPI_DIMMED, KVTVPI_SELECTED},
  };
  for (const Case& c : cases) {
    const tKVTVPAINTITEM* it = ItemOf(c.event);
    ASSERT_NE(it, nullptr) << c.event->start;
    EXPECT_EQ(it->rect.left, c.left) << c.event->start;
    EXPECT_EQ(it->rect.right, c.right) << c.event->start;
    EXPECT_EQ(it->flags & c.set, c.set) << c.event->start;
    EXPECT_EQ(it->flags & c.clear, 0u) << c.event->start;
    EXPECT_EQ(it->content, TrackView_AudioContent);
  }
  // The display record: the clipped start, the unclipped ends in x.
  const tKVTVDISPLAY* d = TrackView_DisplayOf(&view, left);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->displayStart, TrackView_TimeAtX(&view, -6));
  EXPECT_EQ(d->firstX, TrackView_XAtTime(&view, 0));
  EXPECT_EQ(d->lastX, 20);
  EXPECT_EQ(d->flags & KVTVDISP_LAIDOUT, KVTVDISP_LAIDOUT);
  // Row items: two, the second dimmed.
  int rows = 0;
  for (const tKVTVPAINTITEM& it : list->items)
    if (it.flags & KVTVPI_ROW) ++rows;
  EXPECT_EQ(rows, 2);
  // A clip over the first row only leaves the second row out.
  list = Build(RECT{0, 0, kPlW, 30});
  EXPECT_EQ(ItemOf(dimmed), nullptr);
  EXPECT_NE(ItemOf(inside), nullptr);
}

TEST_F(PaintListTest, ALongTrackYieldsOnlyWhatTheClipMeets) {
  tKVTRACK* t = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  // 20,000 events 10 ticks apart and 5 long, plus one long event from 0
  // that still reaches into the clip.
  tKVEVENT* longOne = Add(t, 0, 100'000);
  for (int i = 0; i < 20'000; ++i) Add(t, 1'000 + i * 10LL, 5);
  tKVTVPAINTLIST* list = Build(RECT{100, 0, 110, 40});
  ASSERT_NE(list, nullptr);
  // Ticks 10,000..11,000 hold 101 events of the run; the long one too.
  int events = 0;
  for (const tKVTVPAINTITEM& it : list->items)
    if (!(it.flags & KVTVPI_ROW)) ++events;
  EXPECT_GE(events, 101);
  EXPECT_LE(events, 103);
  EXPECT_NE(ItemOf(longOne), nullptr);
  EXPECT_EQ(TrackView_FirstEventFrom(t, 10'000), 0) << "the long event still reaches the tick";
}

TEST_F(PaintListTest, TheFirstEventFromATickIsTheFirstThatReachesIt) {
  tKVTRACK* t = AddTrack(KVTRACKTYPE_LOOP, false);
  EXPECT_EQ(TrackView_FirstEventFrom(t, 500), 0) << "no events";
  // [0, 100) [200, 1200) [300, 400) [400, 500) [600, 700)
  Add(t, 0, 100);
  Add(t, 200, 1'000);
  Add(t, 300, 100);
  Add(t, 400, 100);
  Add(t, 600, 100);
  struct Case {
    LONGLONG tick;
    LONG first;
  } const cases[] = {
      {-50, 0}, {0, 0}, {100, 0},   // an end at the tick still reaches it
      {101, 1}, {1'200, 1},         // the long second event covers everything after it
      {1'201, 5},                   // past every end: none
  };
  for (const Case& c : cases) EXPECT_EQ(TrackView_FirstEventFrom(t, c.tick), c.first) << c.tick;
  // Without the long one, the first short event that reaches the tick, or
  // the first starting after it.
  tKVTRACK* u = AddTrack(KVTRACKTYPE_LOOP, false);
  for (const LONGLONG start : {0, 300, 400, 600}) Add(u, start, 100);
  EXPECT_EQ(TrackView_FirstEventFrom(u, 450), 2);
  EXPECT_EQ(TrackView_FirstEventFrom(u, 550), 3);
}

TEST_F(PaintListTest, TimeSelectionFlags) {
  tKVTRACK* t = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  tKVEVENT* a = Add(t, 1'000, 2'000);   // x 10..30, half in the selection
  tKVEVENT* b = Add(t, 5'000, 1'000);   // x 50..60, inside
  tKVEVENT* c = Add(t, 30'000, 1'000);  // outside
  view.cursor = 2'000;
  view.selection = 6'000;  // x 20..80
  struct Case {
    bool selectB;
    const tKVEVENT* event;
    DWORD flags;  // of INSEL, INSEL2 and PARTSEL
  };
  const Case cases[] = {
      {false, a, KVTVPI_INSEL | KVTVPI_INSEL2 | KVTVPI_PARTSEL},
      {false, b, KVTVPI_INSEL | KVTVPI_INSEL2},
      {false, c, 0},
      // With selected events only they keep the selection colours.
      {true, a, 0},
      {true, b, KVTVPI_INSEL},
  };
  for (const Case& k : cases) {
    if (k.selectB) {
      b->flags |= KVEVENTF_SELECTED;
      view.selectedEvents = {b};
    }
    Build(RECT{0, 0, kPlW, 40});
    const tKVTVPAINTITEM* it = ItemOf(k.event);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->flags & (KVTVPI_INSEL | KVTVPI_INSEL2 | KVTVPI_PARTSEL), k.flags) << k.event->start << k.selectB;
  }
  const tKVTVPAINTITEM* ia = nullptr;
  view.selectedEvents.clear();
  b->flags &= ~KVEVENTF_SELECTED;
  Build(RECT{0, 0, kPlW, 40});
  ia = ItemOf(a);
  EXPECT_EQ(ia->selLeft, 20);
  EXPECT_EQ(ia->selRight, 30);
  // No time selection: a selected event's overlap is its whole piece.
  view.selection = 0;
  b->flags |= KVEVENTF_SELECTED;
  Build(RECT{0, 0, kPlW, 40});
  const tKVTVPAINTITEM* ib = ItemOf(b);
  EXPECT_EQ(ib->selLeft, 50);
  EXPECT_EQ(ib->selRight, 60);
  EXPECT_EQ(ib->flags & (KVTVPI_INSEL | KVTVPI_INSEL2), 0u);
}

// Drawn texts of a paint, in order.
std::vector<std::u16string> PlTexts(HDC dc) {
  std::vector<std::u16string> out;
  for (int i = 0; i < Plat_GdiRecordCount(dc); ++i) {
    PLATGDIRECORD r{};
    Plat_GdiRecordGet(dc, i, &r);
    if (r.text && r.textLength > 0) out.emplace_back(r.text, static_cast<size_t>(r.textLength));
  }
  return out;
}

TEST_F(PaintListTest, LabelsCollideAndAreDrawnAsData) {
  tKVTRACK* shot = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  // Wide events: pitch left, rate right.
  tKVEVENT* e1 = Add(shot, 1'000, 15'000);
  e1->pitch = 2.0f;
  e1->rate = 1.25f;
  tKVEVENT* e2 = Add(shot, 20'000, 15'000);
  e2->pitch = 2.5f;
  e2->rate = 0.8f;
  // A short one where the rate label would start left of the pitch label's end.
  tKVEVENT* e3 = Add(shot, 36'000, 1'500);
  e3->pitch = 2.5f;
  e3->rate = 1.25f;
  // A name with a format in it stays text.
  tKVEVENT* e4 = Add(shot, 38'000, 1'000);
  e4->pitch = 0.0f;
  HDC dc = Plat_CreateRecordingDC(kPlW, 40);
  TrackView_PaintEventArea(&view, &view.paneRecords[0], dc, nullptr);
  const std::vector<std::u16string> texts = PlTexts(dc);
  const auto count = [&](const char16_t* s) { return std::count(texts.begin(), texts.end(), std::u16string(s)); };
  EXPECT_EQ(count(u"+2"), 1);
  EXPECT_EQ(count(u"+25.0%"), 1) << "the short event's rate label collides";
  EXPECT_EQ(count(u"+2.500"), 2);
  EXPECT_EQ(count(u"-20.0%"), 1);
  const tKVTVDISPLAY* d3 = TrackView_DisplayOf(&view, e3);
  ASSERT_NE(d3, nullptr);
  EXPECT_EQ(d3->flags & KVTVDISP_LABEL, KVTVDISP_LABEL) << "the pitch label was drawn";
  DeleteDC(dc);
}

TEST_F(PaintListTest, LoopNotchesNeedSixPixelsAndAnOutline) {
  tKVTRACK* loop = AddTrack(KVTRACKTYPE_LOOP);
  Layout();
  // A loop repeats every quarter of 24,576 ticks: 245.76 pixels apart here.
  Add(loop, 0, 3 * 24'576LL);
  const COLORREF row = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  struct Case {
    LONGLONG ticksPerPixel;
    bool notch;
  };
  const Case cases[] = {
      {100, true},
      {4'200, false},  // 5.85 pixels apart
      {4'000, true},   // 6.1 pixels apart
  };
  for (const Case& c : cases) {
    view.visibleLength = kPlW * c.ticksPerPixel;
    gdi_test::MemCanvas canvas(kPlW, 40);
    TrackView_PaintEventArea(&view, &view.paneRecords[0], canvas.dc, nullptr);
    const int x = static_cast<int>((24'576 * kPlW + view.visibleLength / 2) / view.visibleLength);
    // The notch's widest row cuts the top outline 3 pixels either side.
    EXPECT_EQ(canvas.at(x - 3, 0) == row, c.notch) << c.ticksPerPixel;
    EXPECT_EQ(canvas.at(x - 3, 39 - 1) == row, c.notch) << "mirrored at the bottom " << c.ticksPerPixel;
  }
  // No outline colour: no outlines, no notches and no loop waveforms.
  g_kvPrefs.eventOutlineColor = 0xFFFFFFFFu;
  view.visibleLength = kPlW * 100;
  gdi_test::MemCanvas canvas(kPlW, 40);
  TrackView_PaintEventArea(&view, &view.paneRecords[0], canvas.dc, nullptr);
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(static_cast<int>(loop->colour), &pal);
  int waveform = 0;
  for (int x = 0; x < kPlW; ++x)
    for (int y = 0; y < 38; ++y) waveform += canvas.at(x, y) == pal.base;
  EXPECT_EQ(waveform, 0);
  EXPECT_EQ(canvas.at(246 - 3, 0), row);
}

TEST_F(PaintListTest, LoopCacheEdgeAndMirroredReversedEvents) {
  tKVTRACK* loop = AddTrack(KVTRACKTYPE_LOOP);
  Layout();
  tKVEVENT* e = Add(loop, 0, 24'576);
  Build(RECT{0, 0, kPlW, 40});
  const tKVTVPAINTITEM* it = ItemOf(e);
  ASSERT_NE(it, nullptr);
  gdi_test::MemCanvas c(kPlW, 40);
  // Exactly 8,192 pixels is cached; one row more is not.
  const RECT edge{0, 0, 256, 32}, past{0, 0, 256, 33};
  EXPECT_EQ(TrackView_CacheLoopBitmaps(loop, it, c.dc, &edge, 0, RGB(1, 1, 1), RGB(0, 0, 255), 0xC0C0C0), S_OK);
  EXPECT_NE(loop->gdi[0], nullptr);
  EXPECT_EQ(TrackView_CacheLoopBitmaps(loop, it, c.dc, &edge, 0, RGB(1, 1, 1), RGB(0, 0, 255), 0xC0C0C0), S_OK)
      << "the same size is kept";
  EXPECT_EQ(TrackView_CacheLoopBitmaps(loop, it, c.dc, &past, 0, RGB(1, 1, 1), RGB(0, 0, 255), 0xC0C0C0), E_FAIL);
  // The cached bitmap copies in: white with the base colour inside.
  EXPECT_EQ(TrackView_BlitLoopBitmap(loop, c.dc, 0, 0, 256, 0, 0), 0);
  EXPECT_EQ(c.at(5, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.at(250, 16), RGB(0, 0, 255));

  // A ramp grows to the right; reversed it grows to the left.
  const auto height = [&](int x) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      if (c.at(x, y) == RGB(0, 0, 255)) ++n;
    return n;
  };
  tKVLOOPWAVEREC rec{e, it->stream};
  const RECT r{0, 0, 200, 40};
  TrackView_PaintLoopWaveform(&rec, c.dc, &r, RGB(0, 0, 255), 200, 200, 0, FALSE, FALSE, FALSE, FALSE, 0);
  const int forwardLeft = height(5), forwardRight = height(195);
  EXPECT_LT(forwardLeft, forwardRight);
  e->flags |= KVEVENTF_REVERSED;
  TrackView_PaintLoopWaveform(&rec, c.dc, &r, RGB(0, 0, 255), 200, 200, 0, FALSE, FALSE, FALSE, FALSE, 0);
  EXPECT_EQ(height(5), forwardRight);
  EXPECT_EQ(height(195), forwardLeft);
  // Wider than 32,768 pixels or of negative width: nothing at all.
  const COLORREF before = c.at(100, 1);
  const RECT wide{0, 0, 40'000, 40}, negative{100, 0, 90, 40};
  TrackView_PaintLoopWaveform(&rec, c.dc, &wide, RGB(9, 9, 9), 200, 200, 0, FALSE, FALSE, FALSE, FALSE, 0);
  TrackView_PaintLoopWaveform(&rec, c.dc, &negative, RGB(9, 9, 9), 200, 200, 0, FALSE, FALSE, FALSE, FALSE, 0);
  EXPECT_EQ(c.at(100, 1), before);
}

TEST_F(PaintListTest, BodiesForOtherWindowsAndTheDisplayTempo) {
  tKVTRACK* loop = AddTrack(KVTRACKTYPE_LOOP);
  tKVTRACK* gone = AddTrack(KVTRACKTYPE_LOOP);
  Layout();
  gone->media->flags |= KVMEDIA_OFFLINE;
  tKVEVENT* e = Add(loop, 0, 24'576);
  tKVEVENT* off = Add(gone, 0, 2 * 24'576LL);
  // The other window shows 2 seconds at 120 BPM over 400 pixels: the
  // second of media is 200 pixels.
  view.absoluteTempo = 120.0;
  view.visibleLength = 2 * 49'152;
  gdi_test::MemCanvas c(kPlW, 40);
  tKVTVPANE pane = view.paneRecords[0];
  const RECT body{0, 0, kPlW, 40};
  gdi_test::MemCanvas fresh(kPlW, 40, RGB(1, 2, 3));
  EXPECT_EQ(TrackView_PaintEventBody(&view, e, &pane, fresh.dc, &body), 200);
  int ink = 0;
  for (int y = 0; y < 40; ++y) ink += fresh.at(100, y) != RGB(255, 255, 255);
  EXPECT_GT(ink, 0) << "the waveform inside the body";
  EXPECT_EQ(fresh.at(300, 20), RGB(1, 2, 3)) << "nothing past the body";
  // Offline: a body with the text, as wide as the event.
  Plat_GdiUseTestFont(TRUE);
  HDC dc = Plat_CreateRecordingDC(kPlW, 40);
  EXPECT_EQ(TrackView_PaintEventBody(&view, off, &pane, dc, &body), 200);
  const std::vector<std::u16string> texts = PlTexts(dc);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"(Media Offline)"), texts.end());
  DeleteDC(dc);
  Plat_GdiUseTestFont(FALSE);
  // Zero-length media: nothing drawn, no division.
  tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(loop->media->streams->items)[0];
  s->length = 0;
  EXPECT_EQ(TrackView_PaintEventBodyAudio(&view, loop->media, &pane, c.dc, &body), 0);
  view.visibleLength = 0;
  EXPECT_EQ(TrackView_PaintEventBodyAudio(&view, loop->media, &pane, c.dc, &body), 0);

  // Tempo shown: a loop's native tempo, 120 when it has none.
  const double native = Track_GetNativeTempo(loop);
  EXPECT_DOUBLE_EQ(Track_GetDisplayTempo(loop), native == 0.0 ? 120.0 : native);
}

// The value tip: armed by a fade press, painted below the mouse inside the
// event's row in a black frame, gone once hidden.
TEST_F(PaintListTest, FadeTipPaintsBelowTheMouseUntilHidden) {
  Plat_GdiUseTestFont(TRUE);
  tKVTRACK* t = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  tKVEVENT* e = Add(t, 5'000, 20'000);
  e->fade.gain = 0.5f;
  view.tool = 0;
  view.lastHitPoint = POINT{100, 10};
  TrackView_ArmFadeTip(&view, e, 8);
  ASSERT_TRUE(TrackView_FadeTipArmed());
  gdi_test::MemCanvas c(kPlW, 60);
  TrackView_PaintFadeTip(&view, c.dc);
  // The gain tip starts 28 pixels below the mouse: its frame 2 above that.
  EXPECT_EQ(c.at(97, 36), RGB(0, 0, 0));
  EXPECT_EQ(c.at(97, 35), RGB(255, 255, 255));
  EXPECT_EQ(c.at(98, 37), GetSysColor(COLOR_INFOBK));
  TrackView_HideFadeTip(&view);
  EXPECT_FALSE(TrackView_FadeTipArmed());
  gdi_test::MemCanvas after(kPlW, 60);
  TrackView_PaintFadeTip(&view, after.dc);
  EXPECT_EQ(after.at(97, 36), RGB(255, 255, 255));
  Plat_GdiUseTestFont(FALSE);
}

// A groove of two hits a quarter apart in a pattern of half a note.
struct PlGroove {
  tKVGROOVEREC rec{};
  PlGroove() {
    lstrcpynW(rec.name, u"Swing", KVGROOVE_NAMECHARS);
    rec.length = 2 * 24'576;
    GrooveData_CreatePoints(&rec.points);
    for (LONGLONG t : {0LL, 24'576LL}) {
      tKVGROOVEPOINT p{};
      p.tick = static_cast<UINT64>(t);
      p.tickShift = 3'000;
      KvList_InsertOne(rec.points, -1, &p);
    }
  }
  ~PlGroove() { KvList_Destroy(rec.points); }
};

// Groove hits: two a repeat over [from, to); a hit reaching past the end
// stops the walk; a pattern of length 0 draws nothing (and ends).
TEST_F(PaintListTest, GrooveLinesRepeatAndAZeroLengthDrawsNothing) {
  AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  view.visibleLength = kPlW * 400;
  PlGroove groove;
  tKVGROOVEREGION region{};
  region.groove = &groove.rec;
  gdi_test::MemCanvas c(kPlW, 40);
  const RECT piece{0, 20, kPlW, 40};
  struct Case {
    DWORD length;
    LONGLONG from, to;
    int lines;
  };
  const Case cases[] = {
      {2 * 24'576, 0, 4 * 24'576LL, 4},            // two repeats of two hits
      {2 * 24'576, 0, 3 * 24'576LL + 1'000, 3},    // the fourth hit reaches past the end
      {2 * 24'576, 24'576, 4 * 24'576LL, 3},       // the first hit lies before `from`
      {0, 0, 4 * 24'576LL, 0},
      {2 * 24'576, 5'000, 5'000, 0},
  };
  for (const Case& k : cases) {
    groove.rec.length = k.length;
    EXPECT_EQ(TrackView_PaintGrooveLines(&view, c.dc, &region, &piece, k.from, k.to, RGB(1, 2, 3)), k.lines)
        << k.length << " " << k.from << " " << k.to;
  }
}

// The rows as painted, with the test font: loop events with notches
// (one selected), one-shots with pitch and rate labels (one selected, part
// of it in the time selection), an offline event,
// a dimmed track, a groove region with its lines, notches and name, MIDI
// events (one selected) with their notes, and a time selection over part
// of them.
TEST_F(PaintListTest, RowsLookLikeTheirGolden) {
  Plat_GdiUseTestFont(TRUE);
  tKVTRACK* loop = AddTrack(KVTRACKTYPE_LOOP);
  tKVTRACK* shot = AddTrack(KVTRACKTYPE_ONESHOT);
  tKVTRACK* gone = AddTrack(KVTRACKTYPE_ONESHOT);
  tKVTRACK* dim = AddTrack(KVTRACKTYPE_ONESHOT);
  tKVTRACK* grooved = AddTrack(KVTRACKTYPE_ONESHOT, false);
  gone->media->flags |= KVMEDIA_OFFLINE;
  Track_SetFlags(dim, KVTRACKF_OPTION17, KVTRACKF_OPTION17);
  Layout();
  view.visibleLength = kPlW * 400;  // a quarter is 61 pixels
  Add(loop, 0, 2 * 24'576LL);
  tKVEVENT* sel = Add(loop, 2 * 24'576LL, 2 * 24'576LL);
  sel->flags |= KVEVENTF_SELECTED;
  tKVEVENT* a = Add(shot, 0, 60'000);
  a->pitch = 2.0f;
  a->rate = 1.25f;
  tKVEVENT* b = Add(shot, 80'000, 60'000);
  b->pitch = -3.5f;
  b->flags |= KVEVENTF_SELECTED;
  Add(gone, 10'000, 70'000);
  Add(dim, 20'000, 50'000);
  // MIDI events, one selected, each with a rising run of notes.
  tKVTRACK* midi = AddTrack(KVTRACKTYPE_LOOP, false, KVSTREAM_MIDI);
  Layout();
  view.visibleLength = kPlW * 400;
  for (int k = 0; k < 2; ++k) {
    tKVEVENT* m = Add(midi, 10'000 + k * 70'000LL, 60'000);
    CKvMidiStream* stream = nullptr;
    ASSERT_EQ(CKvMidiStream::CreateEmpty(&stream), S_OK);
    tKVMIDIBLOCK* block = nullptr;
    ASSERT_EQ(stream->GetBlock(1, &block), S_OK);
    for (DWORD n = 0; n < 8; ++n) {
      tKVMIDIEVENT note{};
      note.time = n * 6'000;
      note.message = 0x90u | ((40u + n * 8u) << 8) | (100u << 16);
      note.duration = 5'000;
      LONG at = -1;
      ASSERT_EQ(stream->InsertEvent(&at, block, &note), S_OK);
    }
    m->sourceObject = static_cast<IKVMidiStream*>(stream);  // the event's reference
    if (k == 1) m->flags |= KVEVENTF_SELECTED;
  }
  PlGroove groove;
  tKVGROOVEREGION region{};
  region.track = grooved;
  region.start = 24'576;
  region.length = 4 * 24'576LL;
  region.groove = &groove.rec;
  tKVGROOVEREGION* regionPtr = &region;
  // The track's own region list holds the test's region while it paints.
  ASSERT_NE(grooved->grooveRegions, nullptr);
  KvList_InsertPtr(grooved->grooveRegions, -1, regionPtr);
  view.cursor = 100'000;
  view.selection = 30'000;
  gdi_test::MemCanvas c(kPlW, height);
  TrackView_PaintEventArea(&view, &view.paneRecords[0], c.dc, nullptr);
  gdi_test::ExpectGoldenFuzzy("eventarea_rows", c, 1, 0);
  KvList_DeleteList(grooved->grooveRegions, 0, 1, FALSE);
  Plat_GdiUseTestFont(FALSE);
}

// Each fade kind on its own event (the tracks have no media: their events
// say so), a gain line under full gain, and two overlapping events whose
// fades cross.
TEST_F(PaintListTest, FadesLookLikeTheirGolden) {
  Plat_GdiUseTestFont(TRUE);
  tKVTRACK* t = AddTrack(KVTRACKTYPE_ONESHOT, false);
  tKVTRACK* x = AddTrack(KVTRACKTYPE_ONESHOT, false);
  Layout();
  g_kvPrefs.showXFadeMode = 2;
  const LONG kinds[] = {1, 2, -2, 4, -4, 0};
  for (int i = 0; i < 6; ++i) {
    tKVEVENT* e = Add(t, i * 6'500LL, 6'000);
    e->fade.fadeIn = 3'000;
    e->fade.inCurve = kinds[i];
    e->fade.fadeOut = 2'000;
    e->fade.outCurve = kinds[5 - i];
    e->fade.gain = i == 5 ? 0.5f : 1.0f;
  }
  tKVEVENT* first = Add(x, 2'000, 12'000);
  first->fade.fadeOut = 4'000;
  first->fade.outCurve = 4;
  tKVEVENT* second = Add(x, 10'000, 12'000);
  second->fade.fadeIn = 4'000;
  second->fade.inCurve = 4;
  gdi_test::MemCanvas c(kPlW, height);
  TrackView_PaintEventArea(&view, &view.paneRecords[0], c.dc, nullptr);
  gdi_test::ExpectGoldenFuzzy("eventarea_fades", c, 1, 0);
  Plat_GdiUseTestFont(FALSE);
}

}  // namespace

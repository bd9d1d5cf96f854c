// MIDI notes in an event body: each note-on a bar at its pitch's height,
// short notes 2 pixels wide, notes outside the tick range left out.
#include <gtest/gtest.h>

#include "midi4/midievent.h"
#include "midi4/midistream.h"
#include "platform/gdi.h"
#include "trackview/eventarea.h"

namespace {

TEST(EventPaintMidi, NotesSitAtTheirPitchAndTimeAtLeastTwoPixelsWide) {
  CKvMidiStream* stream = nullptr;
  ASSERT_EQ(CKvMidiStream::CreateEmpty(&stream), S_OK);
  tKVMIDIBLOCK* block = nullptr;
  ASSERT_EQ(stream->GetBlock(1, &block), S_OK);
  struct Note {
    DWORD time, note, duration;
  };
  // 10 ticks a pixel: note 0 at x 10..30, note 127 at 50 (1 tick: 2 px), note 64 past the range.
  const Note notes[] = {{100, 0, 200}, {500, 127, 1}, {2'000, 64, 100}};
  for (const Note& n : notes) {
    tKVMIDIEVENT e{};
    e.time = n.time;
    e.message = 0x90u | (n.note << 8) | (100u << 16);
    e.duration = n.duration;
    LONG at = -1;
    ASSERT_EQ(stream->InsertEvent(&at, block, &e), S_OK);
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 128);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all = {0, 0, 100, 128};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &all, white);
  DeleteObject(white);
  const COLORREF ink = RGB(10, 20, 200);
  TrackView_PaintMidiNotes(dc, &all, stream, 0, 1'000, 0.1, 0, ink);
  struct Probe {
    int x, y;
    bool inked;
  };
  // Height 128: each note a 1-pixel row, note 0 at the bottom and 127 at the top.
  const int y0 = 128 - 0 - (0 * 128 + 64) / 128 - 1, y127 = 128 - 0 - (127 * 128 + 64) / 128 - 1;
  const Probe probes[] = {{10, y0, true},    {29, y0, true},    {30, y0, false},   {9, y0, false},
                          {50, y127, true},  {51, y127, true},  {52, y127, false}, {10, y0 - 1, false},
                          {99, 128 - 64 - 1, false}};
  for (const Probe& p : probes) EXPECT_EQ(GetPixel(dc, p.x, p.y) == ink, p.inked) << p.x << "," << p.y;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  stream->Release();
}

}  // namespace

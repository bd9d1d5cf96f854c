// The notes of a MIDI event's body: every note-on of its stream in the
// visible tick range as a bar, note 0 at the bottom and 127 at the top.
#include <algorithm>
#include <cmath>

#include "midi4/midievent.h"
#include "midi4/midistream.h"
#include "platform/com/unknown.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"

namespace {

// Draws notes straight from the event's stream, with no cache. The content function turns the
// piece's pixels into a range of stream ticks, and the note painter walks a clone of the stream
// over that range and fills a clipped bar per note.
constexpr int kEvMidiMinNoteWidth = 2;
constexpr int kEvMidiMinBodyHeight = 5;

// A note-on with velocity 0 means note-off in MIDI, so it gets no bar.
bool EvMidi_IsNoteOn(const tKVMIDIEVENT& e) {
  return !MidiEvent_IsLong(e) && (e.message & 0xF0u) == 0x90u && ((e.message >> 16) & 0x7Fu) != 0;
}

}  // namespace

void TrackView_PaintMidiNotes(HDC dc, const RECT* rect, IKVMidiStream* stream, LONGLONG startTick, LONGLONG endTick,
                              double pixelsPerTick, int xOffset, COLORREF colour) {
  const int height = rect->bottom - rect->top;
  if (!stream || height <= 0 || endTick <= startTick || pixelsPerTick <= 0.0) return;
  // A cursor of its own, so painting never moves a reader playback uses.
  PlatComPtr<IKVMidiStream> cursor;
  if (FAILED(stream->Clone(cursor.put())) || !cursor) return;
  HBRUSH brush = CreateSolidBrush(colour);
  // Height of a note's bar, a 128th of the body rounded up: 128 pixels give 1, 200 give 2.
  const int u = (height + 127) / 128;
  // Starts at the beginning, not at startTick, because an earlier note may still sound in the
  // visible range.
  cursor->Seek(0, KVMIDIREAD_CHANNEL);
  for (;;) {
    const tKVMIDIEVENT* e = nullptr;
    LONGLONG offset = 0;
    if (cursor->ReadEvent(&e, &offset, FALSE, KVMIDIREAD_CHANNEL) != S_OK || !e) break;
    const LONGLONG tick = static_cast<LONGLONG>(e->time) + offset;
    // Relies on the events coming in time order.
    if (tick > endTick) break;
    if (EvMidi_IsNoteOn(*e) && tick + static_cast<LONGLONG>(e->duration) >= startTick) {
      const int note = static_cast<int>((e->message >> 8) & 0x7Fu);
      const double x = rect->left + static_cast<double>(tick - startTick) * pixelsPerTick + xOffset;
      const double w = std::max<double>(kEvMidiMinNoteWidth, static_cast<double>(e->duration) * pixelsPerTick);
      RECT bar;
      // Clamped while still a double, since a far-off note at high zoom could exceed what a LONG
      // holds.
      bar.left = static_cast<LONG>(std::clamp(std::floor(x), -32768.0, 32767.0));
      bar.right = static_cast<LONG>(std::clamp(std::floor(x + w), -32768.0, 32767.0));
      // In a body 128 pixels high, note 0 fills the bottom pixel row and note 127 the top one.
      bar.top = rect->bottom - u / 2 - (note * height + 64) / 128 - 1;
      bar.bottom = bar.top + u;
      bar.left = std::max(bar.left, rect->left);
      bar.right = std::min(bar.right, rect->right);
      bar.top = std::max(bar.top, rect->top);
      bar.bottom = std::min(bar.bottom, rect->bottom);
      if (bar.left < bar.right && bar.top < bar.bottom) FillRect(dc, &bar, brush);
    }
    // The read with TRUE is what moves the cursor on; without it the loop would see the same event
    // again.
    cursor->ReadEvent(&e, &offset, TRUE, KVMIDIREAD_CHANNEL);
  }
  DeleteObject(brush);
}

int TrackView_PaintMidiContent(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* band, int x0, int x1,
                               COLORREF colour) {
  if (x1 <= x0 || band->bottom - band->top < kEvMidiMinBodyHeight || view->visibleLength <= 0) return 1;
  CKvMidiStream* stream = CKvMidiStream::From(event->sourceObject);
  if (!stream) return 1;
  const RECT piece = {x0, band->top, x1, band->bottom};
  const double ppt = static_cast<double>(view->mapWidth) / static_cast<double>(view->visibleLength);
  // The piece's left edge can map to a tick before the event, where there is nothing to read.
  const LONGLONG from = std::max(event->start, TrackView_TimeAtX(view, x0));
  // From song ticks to stream ticks: an event at 1000 with offset 200, seen from 1240, starts at
  // 440.
  const LONGLONG first = event->mediaOffset + (from - event->start);
  const LONGLONG last = first + static_cast<LONGLONG>(std::ceil((x1 - x0) / ppt));
  // Moves the notes right when `from` was raised to the event's start and no longer matches x0.
  const int shift = TrackView_XAtTime(view, from) - x0;
  TrackView_PaintMidiNotes(dc, &piece, stream, first, last, ppt, shift, colour);
  return 1;
}

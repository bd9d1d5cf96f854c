// What kind of track a row is, at a glance: the type icon tinted in the
// track's colour with its number on it, and the short pitch-shift label the
// headers, the track list and the docked windows' header bar show.
#pragma once

#include "platform/types.h"

struct tKVTRACK;

// Icon indexes within one colour's strip.
enum KvTrackIcon : int {
  kTrackIconOther = 0,
  kTrackIconVideo = 1,
  kTrackIconMidi = 2,
  kTrackIconMeterloomed = 3,
  kTrackIconOneShot = 4,
  kTrackIconLoop = 5,
  kTrackIconFolder = 6,  // chosen by the caller for folder rows
};

// Track colours: one icon strip each, and the track colour menu's entries.
constexpr int TrackColor_Count = 8;

// The stream kind decides first (MIDI, video), then the audio track's type.
int TrackIcon_IndexForTrack(const tKVTRACK* track);
// Draws icon `icon` of colour `colour` at the rectangle's top-left corner,
// with `number` over it (unless it is negative or numbers are switched off);
// nothing for a rectangle without width.
void TrackIcon_Draw(int number, int icon, int colour, HDC dc, const RECT* rect);
void TrackIcon_DrawForTrack(const tKVTRACK* track, HDC dc, const RECT* rect);
// The icons' size, set when the strips are loaded with the skin.
SIZE TrackIcon_GetSize();
// The number a track row shows: its row from 1, -1 without a row.
int TrackIcon_TrackNumber(const tKVTRACK* track);

// The pitch label ("+2", "-1.5"); its length, 0 when the track shows none
// (no shift, or Meterloomed without keeping its pitch). `out` may be null;
// otherwise the text is cut to size - 1 characters and terminated.
int Track_FormatPitch(const tKVTRACK* track, LPWSTR out, int size);

// Track type icons and pitch labels: which icon a track shows, when its
// number is drawn over it, and the pitch label's text.
#include "docked/trackicon.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/window.h"
#include "prefs/prefs.h"
#include "tests/tarn/tracks/track_fixture.h"

namespace {

// Checks track icons and pitch texts by running table rows through tracks from the fixture, and
// checks the number by painting into a memory bitmap and counting bright pixels, so no reference
// image is needed. The class adds nothing to TimelineTest but its own suite name.
class TrackIconTest : public tarn_test::TimelineTest {};

TEST_F(TrackIconTest, StreamKindDecidesBeforeTheType) {
  struct Case {
    DWORD kind, type;
    int icon;
  };
  for (const Case& c : {Case{KVSTREAM_MIDI, KVTRACKTYPE_ONESHOT, kTrackIconMidi},
                        Case{KVSTREAM_VIDEO, KVTRACKTYPE_LOOP, kTrackIconVideo},
                        Case{KVSTREAM_AUDIO, KVTRACKTYPE_METERLOOMED, kTrackIconMeterloomed},
                        Case{KVSTREAM_AUDIO, KVTRACKTYPE_ONESHOT, kTrackIconOneShot},
                        Case{KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, kTrackIconLoop}, Case{KVSTREAM_AUDIO, 7, kTrackIconOther}}) {
    SCOPED_TRACE(c.icon);
    // Each track is made as audio and only streamKind is changed afterwards, so the MIDI row shows
    // that the kind outranks the one-shot type.
    tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, c.type);
    t->streamKind = c.kind;
    EXPECT_EQ(TrackIcon_IndexForTrack(t), c.icon);
    t->streamKind = KVSTREAM_AUDIO;
  }
}

TEST_F(TrackIconTest, PitchLabels) {
  struct Case {
    DWORD type, flags;
    float pitch;
    const char16_t* text;
  };
  for (const Case& c : {Case{KVTRACKTYPE_LOOP, 0, 2.0f, u"+2"}, Case{KVTRACKTYPE_LOOP, 0, -2.0f, u"-2"},
                        Case{KVTRACKTYPE_LOOP, 0, 0.5f, u"+0.5"}, Case{KVTRACKTYPE_ONESHOT, 0, -1.5f, u"-1.5"},
                        Case{KVTRACKTYPE_LOOP, 0, 0.0f, u""},
                        // Stretched to the tempo map without keeping its pitch: no label.
                        Case{KVTRACKTYPE_METERLOOMED, 0, 3.0f, u""},
                        Case{KVTRACKTYPE_METERLOOMED, KVTRACKF_KEEPPITCH, 3.0f, u"+3"}}) {
    SCOPED_TRACE(std::to_string(c.pitch));
    tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, c.type);
    t->flags |= c.flags;
    t->pitch = c.pitch;
    WCHAR out[16] = u"junk";
    const int length = Track_FormatPitch(t, out, 16);
    // Rows without a label must report length 0; the buffer's text is then not compared.
    EXPECT_EQ(length, static_cast<int>(std::char_traits<char16_t>::length(c.text)));
    if (length) {
      EXPECT_EQ(std::u16string(out), c.text);
    }
    // A short buffer is cut and terminated; no buffer only measures.
    WCHAR two[2] = u"x";
    // The full length is returned even when the text is cut: "+0.5" leaves "+" and a terminator
    // here but still gives 4.
    EXPECT_EQ(Track_FormatPitch(t, two, 2), length);
    if (length) {
      EXPECT_EQ(two[0], c.text[0]);
      EXPECT_EQ(two[1], 0);
    }
    EXPECT_EQ(Track_FormatPitch(t, nullptr, 0), length);
  }
}

// Light pixels the number left on a black icon box.
int TrackIcon_WhitePixels(int number, BOOL numbersOn, int width = 24) {
  // This preference is global, so it is saved here and put back before returning.
  const BOOL was = g_kvPrefs.drawTrackNumbersOnTrackHeaders;
  g_kvPrefs.drawTrackNumbersOnTrackHeaders = numbersOn;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would have no greys.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 24, 24);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all = {0, 0, 24, 24};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const RECT box = {0, 0, width, 24};
  TrackIcon_Draw(number, kTrackIconLoop, 0, dc, &box);
  int white = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      // Smoothed glyph edges are grey; the strokes' cores are near white.
      const COLORREF c = GetPixel(dc, x, y);
      // Adds 1 only if all three channels exceed 160, so pure yellow (255, 255, 0) adds 0.
      white += GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160;
    }
  // The bitmap must be selected out first, since GDI does not delete one still selected into a DC.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  g_kvPrefs.drawTrackNumbersOnTrackHeaders = was;
  return white;
}

// The first check shows that a 7 does leave bright pixels, which gives the zero counts after it
// their meaning.
TEST_F(TrackIconTest, NumberDrawnOnlyWhenWantedAndPresent) {
  EXPECT_GT(TrackIcon_WhitePixels(7, TRUE), 0);
  EXPECT_EQ(TrackIcon_WhitePixels(7, FALSE), 0);
  EXPECT_EQ(TrackIcon_WhitePixels(-1, TRUE), 0);
  EXPECT_EQ(TrackIcon_WhitePixels(7, TRUE, 0), 0) << "a box without width draws nothing";
}

}  // namespace

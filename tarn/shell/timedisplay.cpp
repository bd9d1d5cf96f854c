/*
 * Turns a time text and synchronisation flags into a readout of large digits with an optional
 * label and status line above. The functions keep no state of their own and work on the display
 * state and preferences passed in, so more than one view can use them. TimeDisplay_SetTexts stores
 * the texts and derives the layout length, TimeDisplay_Relayout makes a font and an origin from
 * that length and the client rectangle, and TimeDisplay_Paint draws with them. After a change of
 * length, kind, label or size the layout has to be redone before painting, or the digits keep the
 * old font.
 */
#include "shell/timedisplay.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "shell/strings.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr UINT kIdsWaiting = 1376, kIdsWrongFormat = 1377, kIdsLocked = 1378, kIdsEnabled = 1381,
               kIdsNotEnabled = 1382, kIdsLabelFirst = 1384;
constexpr int kTimeFontLabel = 110, kTimeFontLabelTall = 100;

int TimeFontHeight(int id) {
  const SIZE* s = KvGetUIFontSize(id);
  return s ? s->cy : 0;
}

}  // namespace

int TimeDisplay_StatusText(int kind, DWORD flags, LPWSTR out, int capacity) {
  UINT id = 0;
  switch (kind) {
    // Several flags can be set at once, and the first match wins: waiting, then wrong format, then
    // locked. Flags of 0x30000 therefore read as waiting.
    case KVTIME_MTC_IN:
      id = (flags & KVSYNC_MTC_WAITING)        ? kIdsWaiting
           : (flags & KVSYNC_MTC_WRONG_FORMAT) ? kIdsWrongFormat
           : (flags & KVSYNC_MTC_LOCKED)       ? kIdsLocked
                                               : kIdsNotEnabled;
      break;
    case KVTIME_MTC_OUT: id = (flags & KVSYNC_MTC_OUT) ? kIdsEnabled : kIdsNotEnabled; break;
    case KVTIME_CLOCK_OUT: id = (flags & KVSYNC_CLOCK_OUT) ? kIdsEnabled : kIdsNotEnabled; break;
    default: break;
  }
  // A capacity of 0 leaves no room even for the terminator, so nothing is written. Larger buffers
  // get at most 64 characters and a terminator, which fits the status field.
  if (capacity <= 0) return 0;
  lstrcpynW(out, id ? App_String(id) : u"", std::min(capacity, 65));
  return lstrlenW(out);
}

int TimeDisplay_MinDigits(tKVTIMEPREFS* prefs) {
  if (prefs->minDigits < 4 || prefs->minDigits > 20) prefs->minDigits = 9;
  return prefs->minDigits;
}

// With the system bit set, the low 16 bits are the index: KVTIME_SYSCOLOR | COLOR_BTNTEXT is
// 0x4000012, which gives GetSysColor(18).
COLORREF TimeDisplay_Colour(DWORD preference) {
  return (preference & KVTIME_SYSCOLOR) ? GetSysColor(static_cast<int>(preference & 0xFFFF)) : preference;
}

int TimeDisplay_DigitGroups(LPCWSTR second) {
  int n = second ? lstrlenW(second) : 0;
  return n == 7 ? 4 : n == 8 ? 3 : 2;
}

void TimeDisplay_SetKind(tKVTIMEDISPLAY* td, int kind, const tKVTIMEPREFS& prefs) {
  // A wrong time-code format while chasing shows the incoming code.
  if ((td->statusFlags & KVSYNC_MTC_WRONG_FORMAT) && prefs.chase) kind = KVTIME_MTC_IN;
  // The stored kind can differ from the one asked for, and so from prefs.kind. TimeDisplay_Refresh
  // uses that difference to find its way back to the preferred kind.
  td->kind = kind;
  lstrcpynW(td->label, kind >= KVTIME_MTC_IN && kind <= KVTIME_CLOCK_OUT ? App_String(kIdsLabelFirst + kind - 1) : u"",
            64);
  TimeDisplay_StatusText(kind, td->statusFlags, td->status, 65);
}

void TimeDisplay_SetTexts(tKVTIMEDISPLAY* td, LPCWSTR main, LPCWSTR second, DWORD flags, tKVTIMEPREFS* prefs) {
  td->statusFlags = flags;
  lstrcpynW(td->main, main ? main : u"", 64);
  lstrcpynW(td->second, second ? second : u"", 64);
  // The kind is set again because the label, the status text and the forced time-code kind all
  // depend on the flags stored above.
  TimeDisplay_SetKind(td, td->kind, *prefs);
  td->mainLength = lstrlenW(td->main);
  // Short texts are laid out as if they had the minimum digit count, so the digits keep their size
  // as the text changes: 5 characters with a minimum of 9 give 9.
  td->layoutLength = std::max(td->mainLength, TimeDisplay_MinDigits(prefs));
}

tKVTIMELAYOUT TimeDisplay_Layout(const RECT& client, int length, int kind, int timeFormat, BOOL vertical,
                                 int labelReserve) {
  tKVTIMELAYOUT l{};
  int n = length;
  if (kind == KVTIME_CURSOR && (timeFormat == 0 || timeFormat == 11 || timeFormat == 12)) n = std::max(n, 13);
  const int w = client.right - client.left, h = client.bottom - client.top;
  // The vertical preference counts only in a window at least as tall as it is wide. A window of 40
  // by 220 with n = 9 gets digits 220 / 11 = 20 wide and 40 high.
  if (vertical && h >= w) {
    l.fontHeight = w;
    l.fontWidth = h / (n + 2);
    // Read top to bottom: the run starts half a digit below the top and the
    // glyphs' bodies lie to the right of the bottom-aligned origin.
    l.escapement = -900;
    l.origin = POINT{client.left, client.top + l.fontWidth / 2};
    return l;
  }
  // The label may take at most a third of the height. With 220 by 60, n = 9 and a reserve of 12,
  // the digits are 48 high and 20 wide and start 10 from the left.
  int reserve = std::min(labelReserve, h / 3);
  l.fontHeight = h - reserve;
  l.fontWidth = w / (n + 2);
  // Keeps digits in a tall, narrow window from being stretched: at a width of 10 the height stops
  // at 60.
  l.fontHeight = std::min(l.fontHeight, 6 * l.fontWidth);
  l.origin = POINT{client.left + l.fontWidth / 2, client.bottom};
  return l;
}

void TimeDisplay_FreeGdi(tKVTIMEDISPLAY* td) {
  if (td->bigFont) DeleteObject(td->bigFont);
  td->bigFont = nullptr;
}

int TimeDisplay_LabelReserve(const tKVTIMEDISPLAY* td) {
  return td->label[0] ? std::max(0, TimeFontHeight(kTimeFontLabel) - 4) : 0;
}

void TimeDisplay_Relayout(tKVTIMEDISPLAY* td, const RECT& client, const tKVTIMEPREFS& prefs) {
  const int reserve = TimeDisplay_LabelReserve(td);
  tKVTIMELAYOUT l = TimeDisplay_Layout(client, td->layoutLength, td->kind, prefs.timeFormat, prefs.vertical, reserve);
  // No device context may still have the old font selected here, since DeleteObject would fail.
  // TimeDisplay_Paint keeps to this by selecting the previous font back before it returns.
  TimeDisplay_FreeGdi(td);
  LOGFONTW lf{};
  lf.lfHeight = l.fontHeight;
  lf.lfWidth = l.fontWidth;
  lf.lfEscapement = lf.lfOrientation = l.escapement;
  lf.lfWeight = FW_NORMAL;
  lstrcpynW(lf.lfFaceName, prefs.face, 32);
  td->bigFont = CreateFontIndirectW(&lf);
  td->origin = l.origin;
  td->escapement = l.escapement;
}

void TimeDisplay_Paint(tKVTIMEDISPLAY* td, const tKVTIMEPREFS& prefs, HDC dc, const RECT& client) {
  COLORREF back = TimeDisplay_Colour(prefs.backColour), text = TimeDisplay_Colour(prefs.textColour);
  if (td->statusFlags & KVSYNC_MTC_WRONG_FORMAT) {
    back = RGB(255, 0, 0);
    text = RGB(0, 0, 0);
  }
  SetBkColor(dc, back);
  SetTextColor(dc, text);
  RECT rest = client;
  if (td->label[0]) {
    int fontId = client.bottom - client.top >= 100 ? kTimeFontLabelTall : kTimeFontLabel;
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(fontId));
    // Room for the longest line: 63 characters of label, a space, 64 of status and the terminator
    // make 129.
    WCHAR line[140];
    lstrcpynW(line, td->label, 64);
    int len = lstrlenW(line);
    if (td->status[0]) {
      line[len++] = u' ';
      lstrcpynW(line + len, td->status, 65);
      len = lstrlenW(line);
    }
    SIZE s{};
    GetTextExtentPoint32W(dc, line, len, &s);
    RECT band{client.left, client.top, client.right, client.top + s.cy};
    ExtTextOutW(dc, client.left, client.top, ETO_OPAQUE | ETO_CLIPPED, &band, line, static_cast<UINT>(len), nullptr);
    SelectObject(dc, old);
    // The digits' opaque rectangle starts below the label band, or it would wipe out the line just
    // drawn.
    rest.top = band.bottom;
  }
  HGDIOBJ old = td->bigFont ? SelectObject(dc, td->bigFont) : nullptr;
  UINT align = SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
  ExtTextOutW(dc, td->origin.x, td->origin.y, ETO_OPAQUE | ETO_CLIPPED, &rest, td->main,
              static_cast<UINT>(lstrlenW(td->main)), nullptr);
  SetTextAlign(dc, align);
  if (old) SelectObject(dc, old);
}

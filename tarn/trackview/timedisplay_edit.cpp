// Typing a time into a time field: the start, end or length field of the
// time display pane, or the cursor field of the docked Time window. The
// typed value becomes the selection's start, end or length, or the cursor.
#include <algorithm>
#include <climits>
#include <cmath>

#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

constexpr int kTdEditChars = 80;
constexpr int kTdEditPaneFont = 100;
constexpr int kTdEditWindowFont = 129;
constexpr int kTdEditMinWidth = 5;
constexpr int kTdEditWindowLeft = 5;
constexpr double kTdEditTicksPer100nsPerBpm = KVTEMPO_TICKSPERQUARTER / 6e8;

enum class TdEditField { kStart, kEnd, kLength, kWindow };

struct TdEditCode {
  TdEditField field;
  bool timeForm;  // time in the position format, else measures, beats and ticks
};

bool TdEdit_Classify(UINT code, TdEditCode* out) {
  switch (code) {
    case KVTDEDIT_START: *out = {TdEditField::kStart, false}; return true;
    case KVTDEDIT_START_TIME: *out = {TdEditField::kStart, true}; return true;
    case KVTDEDIT_END:
    case KVTDEDIT_MAIN_END: *out = {TdEditField::kEnd, false}; return true;
    case KVTDEDIT_LENGTH:
    case KVTDEDIT_MAIN_LENGTH: *out = {TdEditField::kLength, false}; return true;
    case KVTDEDIT_WINDOW_BEATS: *out = {TdEditField::kWindow, false}; return true;
    case KVTDEDIT_WINDOW_TIME: *out = {TdEditField::kWindow, true}; return true;
    default: return false;
  }
}

// The inverse of TimeDisplay_ToTicks.
LONGLONG TdEdit_FromTicks(const tKVTRACKVIEW* view, LONGLONG ticks, bool position) {
  if (!view->absoluteTime || view->absoluteTempo <= 0.0) return ticks;
  const LONGLONG v = std::llround(static_cast<double>(ticks) / (view->absoluteTempo * kTdEditTicksPer100nsPerBpm));
  return position ? v + view->absoluteOrigin : v;
}

// The field's rectangle, the window the edit opens in and its font; false
// when the field is not shown or too narrow to edit.
bool TdEdit_Place(tKVTRACKVIEW* view, const TdEditCode& c, RECT* rect, HWND* parent, int* font) {
  if (c.field == TdEditField::kWindow) {
    const tKVRULERSERVICES& s = Ruler_Services();
    RECT field{};
    HWND window = s.timeWindowField ? s.timeWindowField(&field) : nullptr;
    if (!window) return false;
    const SIZE* cell = KvGetUIFontSize(kTdEditWindowFont);
    const LONG height = cell && cell->cy > 0 ? cell->cy : 16;
    *rect = field;
    if (c.timeForm) {
      rect->left = kTdEditWindowLeft;
      rect->right = kTdEditWindowLeft + 15 * height + 5;
    } else {
      rect->right = field.right - 1;
      rect->left = rect->right - 10 * height;
      if (rect->left < field.left) {
        rect->left = kTdEditWindowLeft;
        rect->right = kTdEditWindowLeft + 10 * height;
      }
    }
    *parent = window;
    *font = kTdEditWindowFont;
  } else {
    const tKVTDSTATE* s = view->timeDisplay;
    if (!s) return false;
    *rect = c.field == TdEditField::kStart ? s->start : c.field == TdEditField::kEnd ? s->end : s->length;
    *parent = view->window;
    *font = kTdEditPaneFont;
  }
  return rect->right - rect->left >= kTdEditMinWidth;
}

void TdEdit_Text(tKVTRACKVIEW* view, const TdEditCode& c, LONGLONG value, LPWSTR text) {
  const bool length = c.field == TdEditField::kLength;
  if (c.timeForm) {
    const LONGLONG time = view->absoluteTime ? value : Project_TicksToTime(value);
    KvNanoTimeToText(text, kTdEditChars, &view->posFormat, time, FALSE);
    return;
  }
  TimeDisplay_FormatTicks(view, text, TimeDisplay_ToTicks(view, value, !length), length);
}

// The typed value in the view's units; false when the text did not parse.
bool TdEdit_Parse(tKVTRACKVIEW* view, const TdEditCode& c, LPCWSTR text, LONGLONG* out) {
  const bool length = c.field == TdEditField::kLength;
  LONGLONG value = 0;
  if (c.timeForm) {
    const LONGLONG time = KvTextToNanoTimeToken2(text, &view->posFormat, 0, 0, LLONG_MAX, 0, nullptr);
    value = view->absoluteTime ? time : Project_TimeToTicks(time);
  } else if (length) {
    _kvposfmt format = view->posFormat;
    value = TdEdit_FromTicks(view, KvTextToTicks(text, &format, FALSE, 0), false);
  } else {
    value = TdEdit_FromTicks(view, TrackView_TextToTicks(view, text, view->posFormat.format), true);
  }
  // A zero from text that does not start like one is text that did not parse.
  if (value == 0 && text[0] != u'0' && text[0] != u' ' && text[0] != 0) return false;
  *out = value;
  return true;
}

// The end moves to `value`, the selection keeping its length where it fits;
// a leftward selection stays leftward.
void TdEdit_MoveEnd(const tKVTRACKVIEW* view, LONGLONG value, LONGLONG length, bool leftward, LONGLONG* cursor,
                    LONGLONG* span) {
  if (length <= 0) {
    *cursor = value;
    *span = view->cursor - value;
  } else if (leftward) {
    *cursor = value;
    *span = value - length < 0 ? -value : -length;
  } else if (value - length < 0) {
    *cursor = 0;
    *span = value;
  } else {
    *cursor = value - length;
    *span = length;
  }
}

}  // namespace

int TimeDisplay_BeginEdit(tKVTRACKVIEW* view, UINT code) {
  TdEditCode c{};
  if (!view || !TdEdit_Classify(code, &c)) return 0;
  RECT rect{};
  HWND parent = nullptr;
  int font = 0;
  if (!TdEdit_Place(view, c, &rect, &parent, &font)) return 0;
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  const bool leftward = length > 0 && start + length == view->cursor;
  LONGLONG current = start;
  switch (c.field) {
    case TdEditField::kStart: current = start; break;
    case TdEditField::kEnd: current = start + length; break;
    case TdEditField::kLength: current = length; break;
    case TdEditField::kWindow: current = view->cursor; break;
  }
  WCHAR text[kTdEditChars + 1] = {};
  TdEdit_Text(view, c, current, text);
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!s.inPlaceEditIn || !s.inPlaceEditIn(parent, &rect, font, text, kTdEditChars)) return 0;
  LONGLONG value = 0;
  if (!TdEdit_Parse(view, c, text, &value) || value == current) return 0;
  value = std::clamp<LONGLONG>(value, 0, std::max<LONGLONG>(0, view->projectEnd));

  LONGLONG cursor = start, span = length;
  switch (c.field) {
    case TdEditField::kStart: cursor = value; break;
    case TdEditField::kEnd: TdEdit_MoveEnd(view, value, length, leftward, &cursor, &span); break;
    case TdEditField::kLength: span = value; break;
    case TdEditField::kWindow:
      if (leftward) TdEdit_MoveEnd(view, value, length, true, &cursor, &span);
      else cursor = value;
      break;
  }
  TrackView_SetCursorAndSelection(view, cursor, span, KVTVSEL_SEEK | KVTVSEL_SEEKUNLESSSCROLLED);
  // A cursor moved out of sight is brought a tenth of the way in.
  const LONGLONG shown = view->visibleLength;
  if (shown > 0 && (view->cursor < view->visibleStart || view->cursor >= view->visibleStart + shown))
    TrackView_SetVisibleRange(view, std::max<LONGLONG>(0, view->cursor - shown / 10), shown, KVTVR_PROGRAMMATIC);
  TrackView_Invalidate(view, KVTVI_TIMEDISPLAY);
  return 1;
}

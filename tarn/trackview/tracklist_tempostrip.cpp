// The track list's bottom strip: the tempo slider, the tempo as text over
// "BPM", the time signature as a fraction and the key button with its key.
// Its layout, painting, hit test and input; what the controls change goes
// through tracklist_tempo.cpp.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/menu.h"
#include "playback/suspend.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/undo/undojournal.h"
#include "shell/inplaceedit.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_tempo.h"

namespace {

// This id picks both the font and the cell size, so layout measures with the font that painting
// draws in.
constexpr int kTsFont = 100;
constexpr DWORD kTsSliderStyle = 0x60C;
constexpr UINT kTsEditId = 41606;
// Undo step id compared with the journal's current step to tell whether a drag's later changes may
// still join it.
constexpr DWORD kTsTempoStep = 19;
// In pixels; with less room than this, layout leaves the slider's rectangle empty and it is
// neither drawn nor hit.
constexpr int kTsSliderNarrowest = 35;

// A slider drag: the position it started from (-1 none), whether it began
// a live edit and whether its undo step is taken.
struct TsDrag {
  int start = -1;
  // Set once PlayCtl_BeginLiveTempoEdit has run, so that it runs once per drag and is matched by
  // one PlayCtl_ApplyLiveTempoEdit.
  bool live = false;
  bool stepTaken = false;
  // Tells the end of the drag that the tempo range needs working out again; a press that changed
  // nothing skips that.
  bool changed = false;
};
// One record serves all views, so one drag can run at a time. Every end of a drag must reset it,
// or the next one would skip its live edit and might join the old undo step.
TsDrag g_tsDrag;

tKVPROJECT* TsProject(const tKVTRACKVIEW* view) { return view ? view->project : nullptr; }

SIZE TsCell() {
  const SIZE* s = KvGetUIFontSize(kTsFont);
  return s ? *s : SIZE{7, 13};
}

// Tempo at the edit position in thousandths of a BPM, the unit of the slider's positions and of
// shownTempo: 120.5 BPM gives 120500. Without a project it is 0.
LONG TsTempoAt(tKVTRACKVIEW* view) {
  tKVPROJECT* project = TsProject(view);
  return project ? static_cast<LONG>(std::lround(Project_GetBpmAt(project, TrackView_GetEditPos(view)) * 1000.0)) : 0;
}

// 127 stands for no key, both as the fallback without a project and as the value the key menu
// checks "None" for.
DWORD TsKeyAt(tKVTRACKVIEW* view) {
  tKVPROJECT* project = TsProject(view);
  return project ? TempoMapGetKeyAt(&project->tempoMap, TrackView_GetEditPos(view)) : 127;
}

// The signature packs two numbers: painting puts the low word above the fraction line and the high
// word below it. Without a project it is 4/4.
DWORD TsSignatureAt(tKVTRACKVIEW* view) {
  tKVPROJECT* project = TsProject(view);
  return project ? TempoMapGetTimeSigAt(&project->tempoMap, TrackView_GetEditPos(view), nullptr) : KVTEMPO_TIMESIG(4, 4);
}

// Layout sizes the key's box from this text and painting draws the same text, so both must go
// through here.
void TsKeyText(DWORD key, LPWSTR out, int size) {
  WCHAR name[16] = {};
  KeyToText(name, static_cast<int>(std::size(name)), key);
  KvPrintF(out, size, u"= %s", name);
}

// Measures with whatever font is selected into dc, so the caller selects the strip's font first.
int TsTextWidth(HDC dc, LPCWSTR text) {
  SIZE s{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
  return s.cx;
}

// Layout marks a part that has no room by an empty or inverted rectangle; this is the test for it.
bool TsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Only the strip is drawn again: the rows and events above it stay.
void TsInvalidate(tKVTRACKVIEW* view) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || !view->window || TsEmpty(state->tempoStrip)) return;
  // No background erase is asked for, since painting fills the whole strip itself.
  InvalidateRect(view->window, &state->tempoStrip, FALSE);
}

// Notes what the strip shows at the edit position; whether it changed.
bool TsRemember(tKVTRACKVIEW* view, tKVTRACKLISTSTATE* state) {
  const LONG tempo = TsTempoAt(view);
  const LONG key = static_cast<LONG>(TsKeyAt(view));
  const DWORD signature = TsSignatureAt(view);
  // All three values must match to count as unchanged. Callers use the false result to skip a
  // redraw.
  if (tempo == state->shownTempo && key == state->shownKey && signature == state->shownTimeSig) return false;
  state->shownTempo = tempo;
  state->shownKey = key;
  state->shownTimeSig = signature;
  return true;
}

// The tempo as the slider sets it: an undo step for the first change of a
// drag, the rest of the drag joining it.
void TsSetSliderTempo(tKVTRACKVIEW* view, int position) {
  tKVPROJECT* project = TsProject(view);
  // A position of 0 would divide by zero below.
  if (!project || position <= 0) return;
  DWORD current = 0;
  // Joining needs both the drag's own flag and a matching current step in the journal. If another
  // kind of step has become current meanwhile, the change opens a new step instead.
  const bool join = g_tsDrag.stepTaken && SUCCEEDED(Undo_GetCurrentStep(project, &current)) && current == kTsTempoStep;
  // Thousandths of a BPM become microseconds per beat: position 120000 is 120 BPM, and 60000000 /
  // 120 gives 500000.
  const DWORD us = static_cast<DWORD>(std::llround(60000000.0 / (position * 0.001)));
  Project_ChangeTempoEvent(project, TrackView_GetEditPos(view), us, 0, 0, join ? FALSE : TRUE);
  g_tsDrag.stepTaken = true;
  g_tsDrag.changed = true;
}

// The trackbar's callback, with the view as its context. The first code that is not an end opens a
// live tempo edit, movements change the project's tempo, and an end code applies the edit and
// clears g_tsDrag.
int CALLBACK TsSliderProc(void* instance, UINT, LPARAM context, int code, int value) {
  auto* view = reinterpret_cast<tKVTRACKVIEW*>(context);
  auto* tb = static_cast<tKVTRACKBAR*>(instance);
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  tKVPROJECT* project = TsProject(view);
  if (!state || !project || TempoMapIsFixedTempo()) return 0;
  if ((code == KVSB_BEGIN || code == SB_THUMBPOSITION) && !(state->flags & KVTL_TEMPODRAG)) {
    // While this flag is set, painting and TrackView_UpdateTempoControls leave the slider's
    // position alone, so they do not pull it away from the mouse.
    state->flags |= KVTL_TEMPODRAG;
    TsInvalidate(view);
  }
  // Either code ends the drag. Should both arrive, the second finds g_tsDrag already cleared and
  // merely repaints.
  if (code == SB_ENDSCROLL || code == SB_THUMBPOSITION) {
    if (g_tsDrag.live) PlayCtl_ApplyLiveTempoEdit(project);
    // The range is worked out after the drag, not at each movement.
    if (g_tsDrag.changed) {
      Tempo_RecomputeRange(project);
      TrackList_SetTempoRange(view);
    }
    state->flags &= ~KVTL_TEMPODRAG;
    g_tsDrag = TsDrag{};
    TsInvalidate(view);
    return 0;
  }
  // This also serves steps that arrive without KVSB_BEGIN; the flag keeps later messages of the
  // same drag from beginning again.
  if (!g_tsDrag.live) {
    PlayCtl_BeginLiveTempoEdit(project, TrackView_GetEditPos(view));
    g_tsDrag.live = true;
    g_tsDrag.start = tb->position;
  }
  if (code == KVSB_BEGIN) return 0;
  // While tracking, the trackbar already holds the new position; for other codes the default
  // procedure works it out.
  const int p = code == SB_THUMBTRACK ? tb->position : TrackbarInst_DefScrollProc(tb, code, value, 1, 1000);
  // Comparing with the project's tempo keeps a message that moves nothing from making a tempo
  // change and an undo step.
  if (p != TsTempoAt(view)) TsSetSliderTempo(view, p);
  // A step of the keys or the wheel comes without an end of its own.
  if (code != SB_THUMBTRACK && !(GetCapture() == view->window)) {
    // Without the mouse captured the edit is closed here. Clearing g_tsDrag also means the next
    // such step opens its own live edit and its own undo step.
    PlayCtl_ApplyLiveTempoEdit(project);
    state->flags &= ~KVTL_TEMPODRAG;
    g_tsDrag = TsDrag{};
  }
  TsInvalidate(view);
  return 0;
}

// Creates the trackbar on first need, from painting or input; null without a state or when memory
// runs out, so callers must check.
tKVTRACKBAR* TsSlider(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return nullptr;
  if (!state->tempoTrackbar) {
    state->tempoTrackbar.reset(new (std::nothrow) tKVTRACKBAR{});
    if (!state->tempoTrackbar) return nullptr;
    TrackbarInst_Init(state->tempoTrackbar.get(), kTsSliderStyle, &state->tempoSlider, view->window, 0, TsSliderProc,
                      reinterpret_cast<LPARAM>(view));
    tKVTEMPORANGE range{};
    TrackList_GetTempoRange(view, &range);
    // This finds the trackbar through the state, so tempoTrackbar must be set and initialized
    // before the call.
    TrackList_SetSliderRange(view, range.lowest, range.highest, range.defaultBpm);
  }
  return state->tempoTrackbar.get();
}

// A popup at the bottom left of a part; the chosen command, 0 for none.
UINT TsPopup(tKVTRACKVIEW* view, HMENU menu, const RECT& at) {
  POINT p{at.left, at.bottom};
  if (view->window) ClientToScreen(view->window, &p);
  // TPM_RETURNCMD hands the choice back as the return value instead of sending a command message,
  // which lets the callers route it to the track list pane themselves.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
  // The menu is destroyed here, so callers give up their handle by calling this.
  DestroyMenu(menu);
  return chosen;
}

void TsKeyMenu(tKVTRACKVIEW* view, const tKVTRACKLISTSTATE* state) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const DWORD key = TsKeyAt(view);
  AppendMenuW(menu, MF_STRING | (key == 127 ? MF_CHECKED : 0u), KVTEMPO_CMD_KEYNONE, u"None");
  // A command id is the key's number plus KVTEMPO_KEYMENUBASE; subtracting the base gives the key
  // for both the name and the check mark.
  for (UINT id = KVTEMPO_CMD_KEYFIRST; id <= KVTEMPO_CMD_KEYLAST; ++id) {
    WCHAR name[16] = {};
    KeyToText(name, static_cast<int>(std::size(name)), id - KVTEMPO_KEYMENUBASE);
    AppendMenuW(menu, MF_STRING | (key == id - KVTEMPO_KEYMENUBASE ? MF_CHECKED : 0u), id, name);
  }
  if (const UINT chosen = TsPopup(view, menu, state->keyArea))
    TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, 0, nullptr, -1);
}

void TsSignatureMenu(tKVTRACKVIEW* view, const tKVTRACKLISTSTATE* state) {
  // The order must follow the command ids: entry i is sent as KVTIMESIG_FIRSTMENUID + i, so a name
  // moved here would choose another signature.
  static constexpr LPCWSTR kNames[KVTIMESIG_MENUCOUNT] = {u"&2/4", u"&3/4", u"&4/4", u"&5/4", u"&7/4",
                                                          u"&9/4", u"&5/8", u"&6/8", u"7/8",  u"9/8"};
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const UINT marked = TimeSigToMenuId(TsSignatureAt(view));
  for (UINT i = 0; i < KVTIMESIG_MENUCOUNT; ++i)
    AppendMenuW(menu, MF_STRING | (marked == KVTIMESIG_FIRSTMENUID + i ? MF_CHECKED : 0u), KVTIMESIG_FIRSTMENUID + i,
                kNames[i]);
  AppendMenuW(menu, MF_STRING | (marked == KVTIMESIG_OTHERMENUID ? MF_CHECKED : 0u), KVTIMESIG_OTHERMENUID,
              u"&Other...");
  if (const UINT chosen = TsPopup(view, menu, state->timeSigArea))
    TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, 0, nullptr, -1);
}

}  // namespace

// Takes whole BPM limits and scales them to the slider's thousandths: a lowest of 20 becomes
// 20000. Does nothing until TsSlider has created the trackbar, which then sets the range itself.
void TrackList_SetSliderRange(tKVTRACKVIEW* view, LONG lowest, LONG highest, double defaultBpm) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  tKVTRACKBAR* tb = state ? state->tempoTrackbar.get() : nullptr;
  if (!tb) return;
  TrackbarInst_Message(tb, KVVM_SETMIN, FALSE, lowest * 1000);
  TrackbarInst_Message(tb, KVVM_SETMAX, FALSE, highest * 1000);
  TrackbarInst_Message(tb, KVVM_SETDEFAULT, FALSE, std::lround(defaultBpm * 1000.0));
}

void TrackView_UpdateTempoSlider() {
  tKVTRACKVIEW* view = TrackView_Main();
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || !state->tempoTrackbar) return;
  // The stored range is refreshed before it is read back, and the position goes last, when the new
  // limits are in place.
  TrackList_SetTempoRange(view);
  tKVTEMPORANGE range{};
  TrackList_GetTempoRange(view, &range);
  TrackList_SetSliderRange(view, range.lowest, range.highest, range.defaultBpm);
  TrackbarInst_Message(state->tempoTrackbar.get(), KVVM_SETPOS, TRUE, TsTempoAt(view));
}

void TrackView_UpdateTempoControls(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // TsRemember comes last because it overwrites the shown values; another view must not reach it.
  if (!state || view != TrackView_Main() || !TsRemember(view, state)) return;
  if (tKVTRACKBAR* tb = state->tempoTrackbar.get(); tb && !(state->flags & KVTL_TEMPODRAG))
    TrackbarInst_Message(tb, KVVM_SETPOS, FALSE, state->shownTempo);
  TsInvalidate(view);
}

// Places the parts from right to left: key text, key button, time signature, tempo text. The
// slider gets what is left. As width runs out the slider goes first, then the signature, then the
// tempo text shrinks.
void TrackList_LayoutTempoStrip(tKVTRACKVIEW* view, HDC dc, const RECT* strip) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  const RECT oldSlider = state->tempoSlider;
  state->tempoStrip = *strip;
  // Everything is cleared first, so that a part not placed below stays empty and is skipped by
  // painting and the hit test.
  state->tempoText = state->tempoSlider = state->keyButton = state->keyText = state->keyArea = state->timeSigArea = RECT{};
  const SIZE cell = TsCell();
  // Under three text lines, 39 pixels with the 7 by 13 fallback cell, the strip is left as bare
  // background.
  if (strip->bottom - strip->top < 3 * cell.cy) return;
  const LONG bottom = strip->bottom - 5;
  // Room for two text lines and 2 pixels: a strip from 0 to 40 with 13 pixel lines gives bottom 35
  // and top 7.
  const LONG top = std::max<LONG>(strip->top + 2, bottom - 2 * cell.cy - 2);
  LONG right = strip->right;
  WCHAR keyText[24] = {};
  TsKeyText(TsKeyAt(view), keyText, static_cast<int>(std::size(keyText)));
  const LONG keyWidth = cell.cx * (lstrlenW(keyText) + 3);
  state->keyText = RECT{right - keyWidth, top, right, bottom};
  right -= keyWidth;
  const LONG button = cell.cy + 6;
  const LONG middle = (top + bottom) / 2;
  // Adding the whole size back keeps an odd button square: size 19 around middle 21 runs from 12
  // to 31, where half on each side would lose a pixel.
  state->keyButton = RECT{right - button, middle - button / 2, right, middle - button / 2 + button};
  right -= button;
  UnionRect(&state->keyArea, &state->keyButton, &state->keyText);
  if (!TsEmpty(state->keyArea)) {
    state->keyArea.left -= 4;
    state->keyArea.right += 1;
  }
  right -= 5;
  const LONG signature = 3 * cell.cx;
  WCHAR widest[24] = {};
  // A fixed seven-digit value is measured, not the current tempo, so the text's box keeps its
  // width as the tempo changes.
  KvPrintF(widest, static_cast<int>(std::size(widest)), u"%.3z", 9999999);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTsFont));
  const LONG textWidth = TsTextWidth(dc, widest) + 4;
  SelectObject(dc, old);
  // The signature is placed only if the full tempo text still fits to its left.
  if (right - signature - textWidth > strip->left) {
    state->timeSigArea = RECT{right - signature, top, right, bottom};
    right -= signature;
  }
  // Clamped to the strip's left edge. If nothing is left the rectangle is inverted, and painting
  // then stops after the background.
  state->tempoText = RECT{std::max<LONG>(strip->left, right - textWidth), top, right, bottom};
  right = state->tempoText.left - 4;
  const LONG sliderLeft = strip->left + cell.cx / 2;
  if (right - sliderLeft >= kTsSliderNarrowest) state->tempoSlider = RECT{sliderLeft, top, right, bottom};
  // Moving the slider redraws it: only when it moved, or painting would
  // never end.
  if (state->tempoTrackbar && !EqualRect(&oldSlider, &state->tempoSlider))
    TrackbarInst_Move(state->tempoTrackbar.get(), &state->tempoSlider);
}

void TrackList_PaintTempoStrip(tKVTRACKVIEW* view, HDC dc) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || TsEmpty(state->tempoStrip)) return;
  FillRect(dc, &state->tempoStrip, GetSysColorBrush(COLOR_BTNFACE));
  if (TsEmpty(state->tempoText)) return;
  // The result is not needed: this records what is about to be drawn, so a later
  // TrackView_UpdateTempoControls compares with what is on screen.
  TsRemember(view, state);
  const int saved = SaveDC(dc);
  SelectObject(dc, KvGetUIFont(kTsFont));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  WCHAR text[32] = {};
  TrackList_FormatTempo(view, text, static_cast<int>(std::size(text)));
  RECT r = state->tempoText;
  DrawTextW(dc, text, -1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  r = state->tempoText;
  DrawTextW(dc, u"BPM", -1, &r, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
  if (!TsEmpty(state->tempoSlider)) {
    if (tKVTRACKBAR* tb = TsSlider(view)) {
      // Each of these redraws the slider: sent only on a change.
      const bool enabled = !TempoMapIsFixedTempo();
      if (enabled != !(tb->flags & KVTBF_DISABLED)) TrackbarInst_Message(tb, WM_ENABLE, enabled ? TRUE : FALSE, 0);
      const LONG tempo = TsTempoAt(view);
      // During a drag the slider leads and the project follows; otherwise the slider takes over a
      // tempo changed elsewhere.
      if (!(state->flags & KVTL_TEMPODRAG) && tb->position != tempo) TrackbarInst_Message(tb, KVVM_SETPOS, FALSE, tempo);
      TrackbarInst_Draw(tb, dc);
    }
  }
  // The key button: a face with a small arrow, the key beside it.
  RECT button = state->keyButton;
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &button, EDGE_RAISED, BF_RECT);
  const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  // Three one-pixel rows, 7, 5 and 3 pixels wide, form an arrow pointing down.
  for (int i = 0; i < 3; ++i) {
    RECT line{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNTEXT));
  }
  WCHAR keyText[24] = {};
  TsKeyText(TsKeyAt(view), keyText, static_cast<int>(std::size(keyText)));
  r = state->keyText;
  r.left += 2;
  DrawTextW(dc, keyText, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (!TsEmpty(state->timeSigArea)) {
    RECT box = state->timeSigArea;
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
    const DWORD signature = TsSignatureAt(view);
    WCHAR part[12] = {};
    KvPrintF(part, static_cast<int>(std::size(part)), u"%u", static_cast<unsigned>(signature & 0xFFFF));
    r = box;
    DrawTextW(dc, part, -1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    KvPrintF(part, static_cast<int>(std::size(part)), u"%u", static_cast<unsigned>(signature >> 16));
    r = box;
    DrawTextW(dc, part, -1, &r, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    RECT rule{box.left + 2, (box.top + box.bottom) / 2, box.right - 2, (box.top + box.bottom) / 2 + 1};
    FillRect(dc, &rule, GetSysColorBrush(COLOR_BTNTEXT));
  }
  RestoreDC(dc, saved);
}

// Returns the code of the part under the point, 32 for the strip's bare background and 0 outside
// it. The tip must be a valid pointer; it is written only when a control is hit.
DWORD TrackList_TempoStripHitTest(tKVTRACKVIEW* view, int x, int y, LPCWSTR* tip) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return 0;
  const POINT p{x, y};
  if (PtInRect(&state->tempoSlider, p)) {
    *tip = u"Project Tempo";
    return KVTLH_TEMPOSLIDER;
  }
  if (PtInRect(&state->tempoText, p)) {
    *tip = u"Project Tempo";
    return KVTLH_TEMPOTEXT;
  }
  if (PtInRect(&state->keyArea, p)) {
    *tip = u"Project Key";
    return KVTLH_KEY;
  }
  if (PtInRect(&state->timeSigArea, p)) {
    *tip = u"Project Time Signature";
    return KVTLH_TIMESIG;
  }
  return PtInRect(&state->tempoStrip, p) ? 32u : 0u;
}

// TRUE only when the editor was confirmed (answer 1); a fixed tempo or a strip without tempo text
// refuses the edit.
BOOL TrackList_EditTempoText(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || !view->window || TempoMapIsFixedTempo() || TsEmpty(state->tempoText)) return FALSE;
  const SIZE cell = TsCell();
  RECT r = state->tempoText;
  // Widened to at least eight cells for typing, so the editor may overlap the parts to its right.
  // Its height covers the number's line.
  r.right = std::max<LONG>(r.right, r.left + 8 * cell.cx);
  r.bottom = r.top + cell.cy + 2;
  WCHAR text[41] = {};
  // The buffer both supplies the editor's first text and brings back what was typed.
  TrackList_FormatTempo(view, text, static_cast<int>(std::size(text)));
  HWND before = GetFocus();
  const int answer = UI_InPlaceEdit(view->window, kTsEditId, &r, KvGetUIFont(kTsFont), text,
                                    static_cast<int>(std::size(text)));
  if (answer == 1) {
    TrackList_SetTypedTempo(view, text);
    // After an accepted tempo the view takes the focus; otherwise it returns to the window that
    // had it, if that still exists.
    SetFocus(view->window);
  } else if (before && IsWindow(before)) {
    SetFocus(before);
  }
  TsInvalidate(view);
  return answer == 1;
}

BOOL TrackList_TempoStripOwns(const tKVTRACKVIEW* view, DWORD code) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  // A running slider drag claims every code, so its moves and release still arrive when the
  // pointer is over something else.
  if (state && state->dragState == static_cast<int>(KVTLH_TEMPOSLIDER)) return TRUE;
  return code == KVTLH_TEMPOSLIDER || code == KVTLH_TEMPOTEXT || code == KVTLH_KEY || code == KVTLH_TIMESIG;
}

LRESULT TrackList_TempoStripInput(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return 0;
  const DWORD code = view->hotCode & 0xFFFF;
  // The slider takes its press and every message while it holds the mouse.
  if (state->dragState == static_cast<int>(KVTLH_TEMPOSLIDER) || code == KVTLH_TEMPOSLIDER) {
    tKVTRACKBAR* tb = TsSlider(view);
    if (!tb || TempoMapIsFixedTempo()) return 0;
    // Set before the trackbar sees the press, so the drag is already claimed while it handles the
    // message.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) state->dragState = static_cast<int>(KVTLH_TEMPOSLIDER);
    TrackbarInst_Message(tb, msg, wParam, lParam);
    // Cleared after the trackbar has had the release or cancel; clearing it earlier would not stop
    // this message but would lose the claim while it is handled.
    if (msg == WM_LBUTTONUP || msg == KVTV_INPUT_CANCEL) state->dragState = 0;
    TsInvalidate(view);
    return 0;
  }
  if (msg == WM_LBUTTONDBLCLK && code == KVTLH_TEMPOTEXT) {
    TrackList_EditTempoText(view);
    return 0;
  }
  if (msg == WM_LBUTTONDOWN && code == KVTLH_KEY) {
    TsKeyMenu(view, state);
    return 0;
  }
  if (msg == WM_LBUTTONDOWN && code == KVTLH_TIMESIG) {
    TsSignatureMenu(view, state);
    return 0;
  }
  return 0;
}

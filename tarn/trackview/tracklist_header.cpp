// One track header: its controls record (the windowless slider lives in
// it), the layout of its elements in one or two lines, painting, the hit
// test with tooltips, and its mouse input (focus and selection, held
// buttons, the slider, the row's height edge).
#include <algorithm>
#include <cmath>

#include "docked/trackicon.h"
#include "shell/appskin.h"
#include "shell/uidraw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_menus.h"

namespace {

constexpr int kTlHdrFont = 100;
// Width of the number box when there are no icons, and its height whenever the icon does not fit
// the row.
constexpr int kTlHdrNumberBox = 18;
// Pictures of the skin's track buttons.
constexpr int kTlHdrImgMute = 0, kTlHdrImgSolo = 2, kTlHdrImgFxReady = 10, kTlHdrImgSmallPan = 11,
              kTlHdrImgFxNone = 16, kTlHdrImgMinimize = 19, kTlHdrImgMaximize = 20, kTlHdrImgRestore = 21,
              kTlHdrImgOutput = 22, kTlHdrImgFolderClosed = 32, kTlHdrImgFolderOpen = 33, kTlHdrImgFxFailed = 46;
constexpr int kTlHdrGap = 4;
constexpr int kTlHdrArrow = 10;
// Rows lower than this get no maximize button.
constexpr int kTlHdrMinRow = 24;
// The surround pan's space at most, and below what it is a small button.
constexpr int kTlHdrPanMax = 75;
// Compared with the space after its two-pixel margin has been taken off.
constexpr int kTlHdrPanMin = 43;
// The slider's tracking tip stands this far below the mouse.
constexpr int kTlHdrTipBelow = 18;
// The audio header's slider: no arrows, slot channel, tapered, no focus on
// click; the MIDI header's the same without the taper.
constexpr DWORD kTlHdrSliderStyle = 0x688;
constexpr DWORD kTlHdrMidiSliderStyle = 0x608;

// Texts by element code. Minimize and maximize are missing because the hit test picks theirs
// itself; the output button has no entry, so its tip stays null.
struct TlHdrTip {
  DWORD code;
  LPCWSTR text;
};
constexpr TlHdrTip kTlHdrTips[] = {
    {KVTLH_SLIDER, u"Multipurpose slider"}, {KVTLH_NAME, u"Track Name"},    {KVTLH_NUMBER, u"Track Number"},
    {KVTLH_MODE, u"Multipurpose slider mode"}, {KVTLH_PAN, u"Surround Pan"}, {KVTLH_MUTE, u"Mute"},
    {KVTLH_SOLO, u"Solo"}, {KVTLH_EFFECTS, u"Track FX..."}, {KVTLH_FOLDER, u"Expand Track Rolls"},
    {KVTLH_PITCH, u"Pitch Shift (semitones)"},
};

// The mark of an element that is not shown: painting skips it as empty, and no point can lie
// inside it.
RECT TlHdr_Empty(int x, int y) { return RECT{x, y, x, y}; }
// Left and top belong to the rectangle, right and bottom do not, so touching elements such as Mute
// and Solo never both claim a pixel.
bool TlHdr_In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Null for a row out of range and also for a row whose slot has not been filled yet. A non-null
// result implies that the track list state exists.
tKVTRACKHEADER* TlHdr_Get(tKVTRACKVIEW* view, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || row < 0 || row >= static_cast<int>(state->headers.size())) return nullptr;
  return state->headers[static_cast<size_t>(row)].get();
}

bool TlHdr_LfeOnly(const tKVTRACKVIEW* view, int row) {
  const tKVTRACK* track = TrackView_GetRowTrack(view, row);
  return track && track->mixer.speakerWord == KVTL_LFEONLY;
}

SIZE TlHdr_Cell() {
  const SIZE* s = KvGetUIFontSize(kTlHdrFont);
  return s ? *s : SIZE{7, 13};
}

// Text height plus four pixels, at least 14. The fallback cell of 13 gives a line of 17, the
// figure used in the examples below.
int TlHdr_LineHeight() { return std::max<int>(14, TlHdr_Cell().cy + 4); }

// The width of the mode label column: the longest of a send's name with the
// dB text of -59.9 dB and of "Pan: Center", with room for the drop mark.
int TlHdr_LabelWidth(tKVTRACKVIEW* view, int modes) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // Measured once and kept until the number of modes changes. The state is not checked here, so
  // callers must already have a header of this view.
  if (state->labelModes == modes && state->labelWidth > 0) return state->labelWidth;
  const SIZE cell = TlHdr_Cell();
  WCHAR a[64], b[64];
  KvPrintF(a, 64, u"Bus %c: %s", 0x80, KvGetLabeledStringFixed(-599, 1, KVTL_DBMIN, u" dB"));
  KvPrintF(b, 64, u"Pan: Center");
  SIZE sa{}, sb{};
  KvGetTextExtent(KvGetUIFont(kTlHdrFont), a, -1, &sa);
  KvGetTextExtent(KvGetUIFont(kTlHdrFont), b, -1, &sb);
  // Three character widths for the drop mark, needed only when there is more than one mode to
  // choose from.
  const int extra = modes > 1 ? 3 * cell.cx : 0;
  state->labelWidth = std::max(sa.cx + extra, sb.cx + extra) + 4;
  state->labelModes = modes;
  return state->labelWidth;
}

}  // namespace

namespace {

// Places an element of width w at the right edge when it fits after the
// name's start; the right edge moves left past it and the gap.
RECT TlHdr_TakeRight(int* right, int nameStart, int w, int top, int h, int gap) {
  // When the element does not fit, the right edge stays where it is, so a narrower one may still
  // be placed later. With right 200, nameStart 60, width 17 and gap 4, the element takes 183 to
  // 200 and the edge moves to 179.
  if (*right - w < nameStart) return TlHdr_Empty(*right, top);
  RECT r{*right - w, top, *right, top + h};
  *right -= w + gap;
  return r;
}

// The effects button's picture: none, a chain that plays, or one whose
// graph failed and is passed by.
int TlHdr_EffectsImage(const tKVTRACK* track) {
  if (Track_GetFxCount(track) <= 0) return kTlHdrImgFxNone;
  return track->mixer.fxGraphFaulted ? kTlHdrImgFxFailed : kTlHdrImgFxReady;
}

// A header button: its picture from the skin's track buttons, or, where the
// skin has none, its label on a plain face.
void TlHdr_Button(HDC dc, const RECT& r, int image, LPCWSTR label, bool checked, bool pressed) {
  // An empty rectangle means the layout found no room for this button.
  if (IsRectEmpty(&r)) return;
  const tKVAPPGLYPHS& glyphs = AppSkin_Program().glyphs[KVAPPGLYPH_TRACKBUTTONS];
  if (glyphs.lists[0] && image >= 0 && image < glyphs.count) {
    // Centres the picture in the button, whatever its size is.
    const int x = r.left + (r.right - r.left - glyphs.size.cx) / 2, y = r.top + (r.bottom - r.top - glyphs.size.cy) / 2;
    UI_DrawButtonFace(dc, &r, x, y, image, glyphs.lists[0], glyphs.lists[1], glyphs.lists[2], TRUE, FALSE, pressed,
                      checked);
    return;
  }
  RECT face = r;
  FillRect(dc, &face, GetSysColorBrush(checked ? COLOR_3DHILIGHT : COLOR_BTNFACE));
  // BF_ADJUST shrinks the rectangle to the inside of the edge, so the label below is centred
  // within the frame.
  DrawEdge(dc, &face, checked || pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, label, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

// Creates or refreshes the controls of one row and can be called again at any time. Returns null
// when the row has no node or memory ran out, and the other functions here treat a missing header
// as nothing to do.
tKVTRACKHEADER* TrackHeader_EnsureControls(tKVTRACKVIEW* view, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  tKVTRACKNODE* node = TrackView_GetRow(view, row);
  if (!state || !node) return nullptr;
  // Growing the list only adds empty slots; each row's header is made by the call for that row.
  if (static_cast<int>(state->headers.size()) <= row) state->headers.resize(static_cast<size_t>(row) + 1);
  std::unique_ptr<tKVTRACKHEADER>& slot = state->headers[static_cast<size_t>(row)];
  if (!slot) {
    slot.reset(new (std::nothrow) tKVTRACKHEADER{});
    if (!slot) return nullptr;  // drawn without controls; tried again at the next layout
  }
  tKVTRACKHEADER* header = slot.get();
  tKVTRACK* track = node->track;
  header->kind = track ? static_cast<int>(track->streamKind) : 0;
  const bool midi = MidiHeader_IsMidiTrack(track) != FALSE;
  const bool wantsSlider = track && (track->streamKind == KVSTREAM_AUDIO || midi);
  // The scroll procedure also tells which kind of slider a header holds: comparing it with the
  // stored one shows whether the row has changed between audio and MIDI.
  const KVSCROLLPROC proc = midi ? MidiHeader_OnSliderScroll : TrackHeader_SliderProc;
  // A row that now shows another kind of track gets that kind's slider.
  if (wantsSlider && (!header->hasSlider || header->trackbar.scrollProc != proc)) {
    const RECT empty{};
    // The row number is the slider's id and the view travels as its parameter, which is how the
    // scroll procedure finds its way back.
    TrackbarInst_Init(&header->trackbar, midi ? kTlHdrMidiSliderStyle : kTlHdrSliderStyle, &empty, view->window,
                      static_cast<UINT>(row), proc, reinterpret_cast<LPARAM>(view));
    header->hasSlider = TRUE;
    TrackHeader_LoadSlider(view, row);
  } else if (wantsSlider) {
    // An existing slider may have been made under another row number or window, so both are
    // refreshed; a stale id would name the wrong row.
    TrackbarInst_SetId(&header->trackbar, static_cast<UINT>(row));
    TrackbarInst_SetOwnerHwnd(&header->trackbar, view->window);
  } else {
    // The slider record stays in the header but is ignored: layout, painting and input all test
    // this flag first.
    header->hasSlider = FALSE;
  }
  TrackHeader_EnsurePanControl(view, row, header);
  return header;
}

void TrackHeader_FreeAll(tKVTRACKVIEW* view) {
  // Destroys the headers together with their sliders and pan controls. Pointers to them or to
  // their rectangles must not be used after this.
  if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->headers.clear();
}

// Divides the row from both ends: minimize, maximize and number from the left, buttons from the
// right, and the name gets what remains. Buttons are placed in order of importance, so those
// placed later are the first to run out of room in a narrow column.
void TrackHeader_Layout(tKVTRACKVIEW* view, int row, const RECT* rect) {
  tKVTRACKHEADER* header = TlHdr_Get(view, row);
  tKVTRACKNODE* node = TrackView_GetRow(view, row);
  if (!header || !node) return;
  const DWORD keepFlags = header->flags;
  const int keepStart = header->groupStartValue;
  const RECT zero = TlHdr_Empty(rect->left, rect->top);
  // Every rectangle starts empty, so an element skipped below is neither drawn nor hit at its old
  // place.
  header->number = header->minimize = header->maximize = header->folder = header->name = zero;
  header->mute = header->solo = header->output = header->effects = header->pan = zero;
  header->modeBox = header->slider = header->pitch = zero;
  header->flags = keepFlags;
  header->groupStartValue = keepStart;
  const int L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
  const SIZE cell = TlHdr_Cell();
  const int h = TlHdr_LineHeight();
  // Two lines need twice the line height plus a two-pixel gap. With lines of 17, a row of 35
  // pixels gives 37 / 19 = 1 and stays on one line; 36 gives 38 / 19 = 2.
  const bool oneLine = (B - T + 2) / (h + 2) < 2;
  tKVTRACK* track = node->track;
  int x = L;
  if (R - L >= 16) {
    // The two buttons are stacked: minimize takes the top eight pixels, maximize another eight
    // after a gap of one.
    header->minimize = RECT{L, T, L + 16, T + 8};
    if (B - T >= kTlHdrMinRow) header->maximize = RECT{L, T + 9, L + 16, T + 17};
    x = L + 18;
  }
  // The number box takes the track icon's size (18 high in a lower row);
  // without the skin's icons, an 18-pixel square.
  const SIZE icon = TrackIcon_GetSize();
  const int boxWidth = icon.cx > 0 ? icon.cx : kTlHdrNumberBox;
  // The icon's height counts only if the row can hold it. A 32-pixel icon in a 24-pixel row falls
  // back to 18, and the row's own height is the last limit.
  const int boxHeight = std::min<int>(icon.cy > 0 && B - T >= icon.cy ? icon.cy : kTlHdrNumberBox, B - T);
  header->number = RECT{x, T, std::min(R, x + boxWidth), T + boxHeight};
  const int nameStart = header->number.right + kTlHdrGap;
  int right = R;
  if (!track) {
    // Folders: the open/close button at the right, the name beside the number.
    if (TrackNode_GetChild(node, 0)) header->folder = TlHdr_TakeRight(&right, nameStart, h, T, h, kTlHdrGap);
    // The maximum keeps the width from going negative when the column is narrower than the number
    // box. With a line of 17 and text of 13, the name spans from T + 1 to T + 16.
    header->name = RECT{nameStart, T + (h - cell.cy - 2) / 2, std::max(nameStart, right), T + (h + cell.cy + 2) / 2};
    return;
  }
  const bool audio = track->streamKind == KVSTREAM_AUDIO;
  int sliderRight = R;
  if (header->panControl) {
    // The rightmost space up to 75 pixels: a square pan centred in it, or a
    // small button when the row is one line or the space too narrow.
    const int space = std::min(kTlHdrPanMax, right - nameStart) - 2;
    // With 200 pixels free the space is 75 - 2 = 73, enough for the full control if the row has
    // two lines; with 40 free it is 38, below the minimum, and the small button is used.
    if (space > 0) {
      header->smallPan = oneLine || space < kTlHdrPanMin;
      if (header->smallPan) {
        header->pan = TlHdr_TakeRight(&right, nameStart, h, T, h, kTlHdrGap);
      } else {
        // The row's height limits the square, and the | 1 makes that limit odd: a 60-pixel row
        // gives 58 | 1 = 59. Within a space of 73 the square then starts (73 - 59) / 2 = 7 pixels
        // in.
        const int side = std::min((B - T - 2) | 1, space);
        const int left = right - space + (space - side) / 2;
        header->pan = RECT{left, T + 1, left + side, T + 1 + side};
        right -= space + 2;
        // The full pan control reaches down into the second line, so the slider there has to end
        // before it. The small button sits in the first line only and leaves sliderRight alone.
        sliderRight = right;
        PanInst_Move(header->panControl.get(), &header->pan);
      }
    }
  }
  // Solo is placed first and with no gap, which puts Mute directly to its left.
  header->solo = TlHdr_TakeRight(&right, nameStart, h, T, h, 0);
  header->mute = TlHdr_TakeRight(&right, nameStart, h, T, h, kTlHdrGap);
  if (audio) {
    RECT fx = TlHdr_TakeRight(&right, nameStart, h + kTlHdrArrow, T, h, kTlHdrGap);
    header->effects = fx;
  }
  // An audio track gets the button only if the project has an audio bus to choose; other tracks
  // always get it.
  if (!audio || (view->project && Project_GetAudioBusCount(view->project) > 0))
    header->output = TlHdr_TakeRight(&right, nameStart, h, T, h, kTlHdrGap);
  WCHAR pitch[16] = {};
  Track_FormatPitch(track, pitch, 16);
  // An empty text means there is no pitch to show, and it takes no room.
  if (pitch[0]) {
    SIZE s{};
    KvGetTextExtent(KvGetUIFont(kTlHdrFont), pitch, -1, &s);
    header->pitch = TlHdr_TakeRight(&right, nameStart, s.cx + 2, T, h, kTlHdrGap);
  }
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  const int labelWidth = header->hasSlider ? TlHdr_LabelWidth(view, state->sliderModeCount) : 0;
  if (!oneLine) {
    header->name = RECT{nameStart, T + (h - cell.cy - 2) / 2, std::max(nameStart, right), T + (h + cell.cy + 2) / 2};
    if (header->hasSlider) {
      const int top = T + h + 2;
      const int boxLeft = header->number.left;
      // The mode box appears only if at least eight character widths remain beside it, 56 pixels
      // at a width of 7. Otherwise the slider takes the whole line, and if even that is too narrow
      // it is left out.
      if (R - (boxLeft + labelWidth) >= 8 * cell.cx) {
        header->modeBox = RECT{boxLeft, top, boxLeft + labelWidth, top + h};
        header->slider = RECT{header->modeBox.right, top, sliderRight, top + h};
      } else if (sliderRight - boxLeft >= 8 * cell.cx) {
        header->slider = RECT{boxLeft, top, sliderRight, top + h};
      }
    }
  } else {
    int nameRight = right;
    if (header->hasSlider) {
      const int space = right - nameStart;
      const bool box = space >= labelWidth + 9 * cell.cx + 4;
      if (space >= 9 * cell.cx + 4) {
        // Name and slider share what the mode box leaves. With 300 pixels and a label of 100, the
        // slider gets (300 - 100) / 2 = 100, the box 100, and the name the rest less two pixels.
        // With 120 pixels there is no box and the slider gets 60.
        const int sliderWidth = (space - (box ? labelWidth : 0)) / 2;
        header->slider = RECT{right - sliderWidth, T, right, T + h};
        nameRight = header->slider.left;
        if (box) {
          header->modeBox = RECT{nameRight - labelWidth, T, nameRight, T + h};
          nameRight = header->modeBox.left;
        }
      }
    }
    header->name = RECT{nameStart, T + (h - cell.cy - 2) / 2, std::max(nameStart, nameRight - 2), T + (h + cell.cy + 2) / 2};
  }
  // Painting uses the same limit of six pixels, so a slider that was not moved here is not drawn
  // at an old place.
  if (header->hasSlider && header->slider.right - header->slider.left > 6) TrackbarInst_Move(&header->trackbar, &header->slider);
}

void TrackHeader_Paint(HDC dc, tKVTRACKVIEW* view, int row) {
  tKVTRACKHEADER* header = TlHdr_Get(view, row);
  tKVTRACKNODE* node = TrackView_GetRow(view, row);
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!header || !node || !state) return;
  tKVTRACK* track = node->track;
  // Put back at the end; an early return added in between would leave the list's font selected in
  // the caller's device context.
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTlHdrFont));
  // Number box: the track's number (a folder's row number) on the button face.
  WCHAR text[KVTRACKNODE_NAMECHARS + 1];
  // Drawn only in the branch without icons, since the icon calls are given the number themselves.
  // The buffer is used again for the name below.
  KvPrintF(text, 16, u"%d", track ? static_cast<int>(track->number) : static_cast<int>(node->rowIndex) + 1);
  RECT box = header->number;
  if (TrackIcon_GetSize().cx > 0) {
    // The track's type icon in its colour with the number on it; a folder's
    // icon with its row number.
    if (track) TrackIcon_DrawForTrack(track, dc, &box);
    else TrackIcon_Draw(static_cast<int>(node->rowIndex) + 1, kTrackIconFolder, 0, dc, &box);
  } else {
    FillRect(dc, &box, GetSysColorBrush(COLOR_3DSHADOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // The focused row is marked by a white square of four pixels in the bottom left corner of its
  // number box.
  if (row == view->focusTrack) {
    RECT caret{box.left, box.bottom - 4, box.left + 4, box.bottom};
    FillRect(dc, &caret, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // A button looks pressed only while it is the held one in the held row; state 3 is set by the
  // press in TrackHeader_OnInput.
  const bool held = state->dragState == 3 && state->heldRow == row;
  if (track) {
    TlHdr_Button(dc, header->minimize, (track->flags & KVTRACKF_MINIMIZED) ? kTlHdrImgRestore : kTlHdrImgMinimize, u"", (track->flags & KVTRACKF_MINIMIZED) != 0, held && state->heldCode == KVTLH_MINIMIZE);
    TlHdr_Button(dc, header->maximize, kTlHdrImgMaximize, u"", false, held && state->heldCode == KVTLH_MAXIMIZE);
    TlHdr_Button(dc, header->mute, kTlHdrImgMute, u"M", (track->flags & KVTRACKF_MUTE) != 0, held && state->heldCode == KVTLH_MUTE);
    TlHdr_Button(dc, header->solo, kTlHdrImgSolo, u"S", (track->flags & KVTRACKF_SOLO) != 0, held && state->heldCode == KVTLH_SOLO);
    TlHdr_Button(dc, header->output, kTlHdrImgOutput, u"\x2192", false, held && state->heldCode == KVTLH_OUTPUT);
    TlHdr_Button(dc, header->effects, TlHdr_EffectsImage(track), u"FX", false, held && state->heldCode == KVTLH_EFFECTS);
    if (header->panControl && !IsRectEmpty(&header->pan)) {
      // For such a track the word replaces the control, and the input code does not pass it
      // presses on the full control either.
      if (track->mixer.speakerWord == KVTL_LFEONLY) {
        RECT r = header->pan;
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, u"LFE", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      } else if (header->smallPan) {
        TlHdr_Button(dc, header->pan, kTlHdrImgSmallPan, u"P", false, held && state->heldCode == KVTLH_PAN);
      } else {
        PanInst_Draw(header->panControl.get(), dc);
      }
    }
    WCHAR pitch[16] = {};
    Track_FormatPitch(track, pitch, 16);
    if (pitch[0] && !IsRectEmpty(&header->pitch)) {
      RECT r = header->pitch;
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(dc, pitch, -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (header->hasSlider && !IsRectEmpty(&header->modeBox)) {
      WCHAR name[32], value[32];
      const int mode = TrackHeader_RowMode(view, row);
      TrackHeader_ModeName(track, mode, name, 32);
      TrackHeader_ValueText(track, mode, value, 32);
      RECT r = header->modeBox;
      // The box looks sunken for as long as its mode menu is marked as open.
      if (header->flags & KVTLHF_MODEMENU) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
      r.left += 2;
      r.right -= 2;
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(dc, name, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      DrawTextW(dc, value, -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (header->hasSlider && header->slider.right - header->slider.left > 6) TrackbarInst_Draw(&header->trackbar, dc);
  } else if (!IsRectEmpty(&header->folder)) {
    TlHdr_Button(dc, header->folder, TrackNode_IsCollapsed(node) ? kTlHdrImgFolderClosed : kTlHdrImgFolderOpen, TrackNode_IsCollapsed(node) ? u"+" : u"-", false, false);
  }
  // The name, opaque, two pixels in; inverted while it is a drag's drop highlight.
  LPCWSTR name = track ? Track_GetName(track) : node->name;
  if (!IsRectEmpty(&header->name)) {
    const bool highlight = state->dropHighlight == row;
    RECT r = header->name;
    FillRect(dc, &r, GetSysColorBrush(highlight ? COLOR_WINDOWTEXT : COLOR_WINDOW));
    r.left += 2;
    r.right -= 2;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(highlight ? COLOR_WINDOW : COLOR_WINDOWTEXT));
    // The copy is cut to the buffer's size, and a missing name becomes empty text.
    KvPrintF(text, KVTRACKNODE_NAMECHARS + 1, u"%s", name ? name : u"");
    DrawTextW(dc, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(dc, oldFont);
}

// Goes through the elements in a fixed order and takes the first that contains the point.
// KVTLH_PITCH is the answer both for the pitch text and for a point on no element at all; in the
// second case hot is left untouched, so a caller cannot rely on it.
DWORD TrackHeader_HitTest(tKVTRACKVIEW* view, int row, int x, int y, RECT* hot, LPCWSTR* tip) {
  tKVTRACKHEADER* header = TlHdr_Get(view, row);
  if (tip) *tip = nullptr;
  if (!header) return KVTLH_PITCH;
  const struct {
    const RECT* rect;
    DWORD code;
  } order[] = {
      {&header->slider, KVTLH_SLIDER},   {&header->name, KVTLH_NAME},       {&header->number, KVTLH_NUMBER},
      {&header->modeBox, KVTLH_MODE},    {&header->pan, KVTLH_PAN},         {&header->mute, KVTLH_MUTE},
      {&header->solo, KVTLH_SOLO},       {&header->minimize, KVTLH_MINIMIZE}, {&header->maximize, KVTLH_MAXIMIZE},
      {&header->output, KVTLH_OUTPUT},   {&header->effects, KVTLH_EFFECTS}, {&header->folder, KVTLH_FOLDER},
      {&header->pitch, KVTLH_PITCH},
  };
  for (const auto& e : order) {
    if (!TlHdr_In(*e.rect, x, y)) continue;
    if (hot) *hot = *e.rect;
    // A slider without its mode box tells its mode and value at the mouse.
    if (e.code == KVTLH_SLIDER && IsRectEmpty(&header->modeBox)) {
      // This tip follows the mouse and is shown from here, so the caller's tip stays null and no
      // second one appears.
      TrackHeader_ShowSliderTip(view);
      return e.code;
    }
    if (tip) {
      for (const TlHdrTip& t : kTlHdrTips)
        if (t.code == e.code) *tip = t.text;
      tKVTRACK* track = TrackView_GetRowTrack(view, row);
      if (e.code == KVTLH_MINIMIZE) *tip = track && (track->flags & KVTRACKF_MINIMIZED) ? u"Restore Track Height" : u"Minimize Track Height";
      if (e.code == KVTLH_MAXIMIZE) *tip = u"Maximize Track Height";
    }
    return e.code;
  }
  return KVTLH_PITCH;
}

// Runs one state machine through dragState: 0 is idle, 1 a press that may still become a drag, 3 a
// held button, 4 tracks being moved, 15 the row height being dragged, 67 the slider holding the
// mouse, and KVTLH_PAN the pan control holding it. A press sets the state, moves may advance it,
// and the release or a cancel returns it to 0.
LRESULT TrackHeader_OnInput(tKVTRACKVIEW* view, tKVTVPANE*, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return 0;
  // The casts keep the sign. While the mouse is captured it may lie left of or above the window,
  // where 0xFFFB must read as -5 and not 65531.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  const DWORD code = view->hotCode & 0xFFFF;
  // During a drag the pressed row counts, even when the mouse is over another one.
  const int row = state->dragState ? state->pressRow : view->hotRow;
  tKVTRACKHEADER* header = TlHdr_Get(view, row);
  // The slider takes its own press and, while it holds the mouse, every message.
  if (header && header->hasSlider &&
      ((state->dragState == 0 && code == KVTLH_SLIDER) || state->dragState == 67)) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
      state->dragState = 67;
      state->pressRow = row;
    }
    TrackbarInst_Message(&header->trackbar, msg, wParam, lParam);
    if (msg == WM_LBUTTONUP || msg == KVTV_INPUT_CANCEL) state->dragState = 0;
    TrackList_InvalidateRows(view);
    return 0;
  }
  // The pan control, unless it is a small button, takes its own presses
  // and holds the mouse like the slider; a double click it does not use
  // opens the surround panner.
  if (header && header->panControl && !header->smallPan && !TlHdr_LfeOnly(view, row) &&
      ((state->dragState == 0 && code == KVTLH_PAN && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)) ||
       state->dragState == static_cast<int>(KVTLH_PAN))) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
      // The slider's press does not do this: here the row takes the focus before the control sees
      // the press.
      TrackList_SetFocusTrack(view, row, 4, TRUE);
      state->dragState = KVTLH_PAN;
      state->pressRow = row;
    }
    const BOOL used = TrackHeader_PanInput(view, row, msg, wParam, lParam);
    // Only the double click that the control reports as unused is passed on, through the same
    // owner slot as the header's buttons.
    if (msg == WM_LBUTTONDBLCLK && !used && view->owner && view->owner->command)
      view->owner->command(view, KVTLH_PAN, row);
    if (msg == WM_LBUTTONUP || msg == KVTV_INPUT_CANCEL) state->dragState = 0;
    TrackList_InvalidateRows(view);
    return 0;
  }
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A second press during a drag is ignored, so it cannot overwrite the recorded start of the
      // first.
      if (state->dragState != 0 || row < 0) return 0;
      state->press = POINT{x, y};
      state->pressDouble = msg == WM_LBUTTONDBLCLK;
      state->pressCode = code;
      state->pressRow = row;
      if (code == KVTLH_ROWEDGE) {
        tKVTRACK* track = TrackView_GetRowTrack(view, row);
        // The height at the press is what moves are measured from, and what a cancel restores.
        state->startValue = track ? static_cast<int>(TrackNode_RowHeight(track->treeNode, 0)) : 0;
        state->dragState = 1;
      } else if (code >= KVTLH_MUTE && code <= 201) {
        // Nothing is sent yet: the command waits for the release, and the focus does not move.
        state->heldCode = code;
        state->heldRow = row;
        state->dragState = 3;
      } else {
        const bool ctrl = (wParam & MK_CONTROL) != 0, shift = (wParam & MK_SHIFT) != 0;
        // The modes passed on are 3 for Ctrl with Shift, 2 for Ctrl, 1 for Shift and 4 for a plain
        // click.
        TrackList_SetFocusTrack(view, row, ctrl && shift ? 3 : ctrl ? 2 : shift ? 1 : 4, TRUE);
        if (code == KVTLH_MODE && MidiHeader_IsMidiTrack(TrackView_GetRowTrack(view, row))) {
          // The menu runs its own loop: the press ends here.
          MidiHeader_ShowModeMenu(view, row);
          TrackList_InvalidateRows(view);
          return 0;
        }
        if (code >= 0xC0 && code <= 0xFF) {
          // Unlike the buttons above, these codes are held only after the row has taken the focus.
          state->heldCode = code;
          state->heldRow = row;
          state->dragState = 3;
        } else {
          state->dragState = 1;
        }
      }
      // With the capture, the release arrives even if it happens outside the window; without it
      // the state could stay stuck.
      if (view->window) SetCapture(view->window);
      TrackList_InvalidateRows(view);
      return 0;
    }
    case WM_MOUSEMOVE:
      // A press elsewhere on a header that moves past the drag distance
      // starts moving the selected tracks when they may land there.
      if (state->dragState == 1 && state->pressCode != KVTLH_ROWEDGE &&
          (std::abs(x - state->press.x) > view->dragThresholdX || std::abs(y - state->press.y) > view->dragThresholdY)) {
        tKVTRACKNODE* parent = nullptr;
        // Only the parent matters at this point. If the drop is refused the state stays 1, and the
        // next move tries again.
        TrackList_DropTarget(view, y, &parent);
        if (TrackList_CanDrop(view, state->pressRow, parent)) state->dragState = 4;
      }
      if (state->dragState == 4) {
        tKVTRACKNODE* parent = nullptr;
        const int index = TrackList_DropTarget(view, y, &parent);
        // The root is passed as null, so a drop at the top level shows only the line.
        TrackList_SetDropParent(view, parent && parent->kind != KVTRACKNODE_ROOT ? parent : nullptr);
        TrackList_SetDropIndex(view, index);
        // Near the rows area's top or bottom the rows scroll by themselves.
        const RECT& events = TrackView_EventRect(view);
        // Stretched far to the left so that a mouse over the headers, which lie beside the event
        // area, still counts as inside.
        const RECT rows{events.left - 100000, events.top, events.right, events.bottom};
        TrackView_StartAutoScroll(view, events.left, y, &rows, nullptr, KVTVAS_ROWS);
        return 0;
      }
      if (state->dragState == 1 && state->pressCode == KVTLH_ROWEDGE &&
          (std::abs(y - state->press.y) > view->dragThresholdY || state->dragState == 15))
        state->dragState = 15;
      if (state->dragState == 15) {
        const int height = state->startValue + (y - state->press.y);
        // A height of 35 or less snaps to 24. From 60, dragging up by 30 gives 30 and so 24, while
        // dragging up by 24 gives 36, which is kept. TRUE is passed while the drag goes on, FALSE
        // for the final height.
        TrackList_SetRowHeight(view, state->pressRow, height <= 35 ? 24 : height, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      const int was = state->dragState;
      // State and capture are given up before anything is carried out, because a command sent
      // below may open a menu or window with its own message loop, and that must find the header
      // idle.
      state->dragState = 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      if (was == 4) {
        TrackView_StopAutoScroll(view);
        tKVTRACKNODE* parent = nullptr;
        const int index = TrackList_DropTarget(view, y, &parent);
        TrackList_ClearHover(view);
        // Checked anew, since the mouse may now be over a different parent than when the drag
        // began.
        if (TrackList_CanDrop(view, state->pressRow, parent)) TrackList_DropTracks(view, index, parent);
      } else if (was == 15) {
        const int height = state->startValue + (y - state->press.y);
        TrackList_SetRowHeight(view, state->pressRow, height <= 35 ? 24 : height, FALSE);
      } else if (was == 3) {
        tKVTRACKHEADER* held = TlHdr_Get(view, state->heldRow);
        const RECT* r = nullptr;
        // The rectangle is read now, at the release, so it reflects the present layout. A held
        // code not listed leaves r null and sends nothing.
        if (held) {
          switch (state->heldCode) {
            case KVTLH_MUTE: r = &held->mute; break;
            case KVTLH_SOLO: r = &held->solo; break;
            case KVTLH_OUTPUT: r = &held->output; break;
            case KVTLH_EFFECTS: r = &held->effects; break;
            case KVTLH_MINIMIZE: r = &held->minimize; break;
            case KVTLH_MAXIMIZE: r = &held->maximize; break;
            case KVTLH_FOLDER: r = &held->folder; break;
            case KVTLH_PAN: r = &held->pan; break;
            default: break;
          }
        }
        // A release outside the held button sends nothing.
        if (r && TlHdr_In(*r, x, y) && view->owner && view->owner->command)
          view->owner->command(view, state->heldCode, state->heldRow);
        state->heldCode = 0;
        state->heldRow = -1;
      } else if (was == 1 && state->pressCode == KVTLH_NAME && state->pressDouble) {
        // A double click on the name acts on its release, and only if it did not turn into a drag.
        if (view->owner && view->owner->command) view->owner->command(view, KVTLH_NAME, state->pressRow);
      } else if (was == 1 && !(wParam & (MK_CONTROL | MK_SHIFT))) {
        // Narrowing the selection to this row waits until the release, so a press on one of
        // several selected rows can still become a drag of them. With Ctrl or Shift the selection
        // made at the press stands.
        TrackList_SelectOnly(view, state->pressRow);
        view->anchorRow = state->pressRow;
      }
      TrackList_InvalidateRows(view);
      return 0;
    }
    case WM_RBUTTONDOWN:
      // A right click on a row that is already selected keeps the whole selection, so the menu can
      // apply to it.
      if (row >= 0 && !TrackList_RowSelected(view, row)) TrackList_SetFocusTrack(view, row, 4, TRUE);
      return 0;
    case WM_RBUTTONUP:
      // The header's menu opens on the release, over the row pressed.
      if (state->dragState == 0 && row >= 0) TrackView_ShowContextMenu(view, x, y, view->hotCode, TRUE);
      return 0;
    case KVTV_INPUT_CONTEXTMENU:
      TrackHeader_ContextMenu(view, row);
      return 0;
    case KVTV_INPUT_CANCEL:
      // Undoes only what the drag has changed so far: the drop marks of a move, or the row height
      // back to its start. A held button is dropped without sending its command.
      if (state->dragState == 4) {
        TrackView_StopAutoScroll(view);
        TrackList_ClearHover(view);
      }
      if (state->dragState == 15) TrackList_SetRowHeight(view, state->pressRow, state->startValue, FALSE);
      state->dragState = 0;
      state->heldCode = 0;
      // Released last, when the state is already 0, so any message this causes finds no drag in
      // progress.
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      return 0;
    default:
      return 0;
  }
}

void TrackHeader_ShowSliderTip(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  // While something is dragged the pressed row's value is shown, even if the mouse has strayed to
  // another row.
  const int row = state && state->dragState ? state->pressRow : view->hotRow;
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!state || !track || !view->window) return;
  WCHAR text[64];
  TrackHeader_ModeText(track, TrackHeader_RowMode(view, row), text, 64);
  POINT p{};
  // The caller passes no position, so the cursor is asked for it and converted to the window's
  // coordinates.
  GetCursorPos(&p);
  ScreenToClient(view->window, &p);
  TrackView_ShowTrackingTip(view, p.x, p.y + kTlHdrTipBelow, text, nullptr);
}

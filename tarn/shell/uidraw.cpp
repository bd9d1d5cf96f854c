/*
 * Draws frames, filled bands, centred labels and glyph buttons into a device context the caller
 * supplies. A button goes through UI_DrawButtonFace, which lays down the checked background, calls
 * UI_DrawButtonFrame for the edge and puts the image on top; the order matters because a later
 * layer covers an earlier one. No drawing state is kept between calls, and the font, colours,
 * alignment and brush origin changed here are put back.
 */
#include "shell/uidraw.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/gdi/syscolor.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {
constexpr int kUiDrawLabelFont = 104;
// The toolbar theme's button part.
constexpr int kUiDrawThemeButtonPart = 1;
// Hot buttons light up as the desktop's hot tracking does by default.
constexpr bool kUiDrawHotTracking = true;
// Pattern where the source is black, the destination where it is white.
constexpr DWORD kUiDrawRopMaskPattern = 0x00B8074A;

// Draws the image's shape (its mask) in the brush at (x, y).
void UiDraw_MaskInBrush(HDC dc, HDC mask, int x, int y, int w, int h, HBRUSH brush) {
  HGDIOBJ old = SelectObject(dc, brush);
  BitBlt(dc, x, y, w, h, mask, 0, 0, kUiDrawRopMaskPattern);
  SelectObject(dc, old);
}

void UiDraw_Embossed(HDC dc, HIMAGELIST list, int image, int x, int y) {
  int w = 0, h = 0;
  if (!ImageList_GetIconSize(list, &w, &h) || w <= 0 || h <= 0) return;
  HDC mask = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(mask, bitmap);
  // White means "keep the destination" to the raster operation, so the bitmap must not start with
  // undefined pixels.
  PatBlt(mask, 0, 0, w, h, WHITENESS);
  ImageList_Draw(list, image, mask, 0, 0, ILD_MASK);
  // The highlight goes first, one pixel down-right; the shadow then covers the overlap and leaves
  // the highlight as a thin rim.
  UiDraw_MaskInBrush(dc, mask, x + 1, y + 1, w, h, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  UiDraw_MaskInBrush(dc, mask, x, y, w, h, GetSysColorBrush(COLOR_BTNSHADOW));
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first.
  SelectObject(mask, old);
  DeleteObject(bitmap);
  DeleteDC(mask);
}
constexpr int kUiDrawSmallLabelFont = 110;

// With no text, ETO_OPAQUE just fills the rectangle in the current background colour, so no brush
// is needed. Empty or inverted rectangles draw nothing.
void UiDraw_Fill(HDC dc, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}
}  // namespace

void UI_DrawFrameRect(HDC dc, const RECT* rect, int side, int band, DWORD rop) {
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return;
  // Sides that met would overlap, and an inverting operation would cancel itself there; one fill
  // avoids that.
  if (2 * side >= w || 2 * band >= h) {
    PatBlt(dc, rect->left, rect->top, w, h, rop);
    return;
  }
  // The bands take the full width and the sides just the height between them, so no pixel is drawn
  // twice. For 10 by 8 with side 2 and band 1: two strips of 10 by 1 and two of 2 by 6.
  PatBlt(dc, rect->left, rect->top, w, band, rop);
  PatBlt(dc, rect->left, rect->bottom - band, w, band, rop);
  PatBlt(dc, rect->left, rect->top + band, side, h - 2 * band, rop);
  PatBlt(dc, rect->right - side, rect->top + band, side, h - 2 * band, rop);
}

void UI_FillBands(HDC dc, const RECT* outer, const RECT* inner) {
  // The inner rectangle is cut to the outer one first: bands never reach
  // outside it.
  const int top = std::clamp(inner->top, outer->top, outer->bottom);
  // Clamping from top, not outer->top, turns an inverted inner rectangle into an empty one. The
  // outer one must not be inverted, as std::clamp needs low <= high.
  const int bottom = std::clamp(inner->bottom, top, outer->bottom);
  const int left = std::clamp(inner->left, outer->left, outer->right);
  const int right = std::clamp(inner->right, left, outer->right);
  UiDraw_Fill(dc, outer->left, outer->top, outer->right, top);
  UiDraw_Fill(dc, outer->left, bottom, outer->right, outer->bottom);
  UiDraw_Fill(dc, outer->left, top, left, bottom);
  UiDraw_Fill(dc, right, top, outer->right, bottom);
}

void UI_DrawCenteredText(HDC dc, LPCWSTR text, const RECT* rect) {
  const int length = text ? lstrlenW(text) : 0;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kUiDrawLabelFont));
  SIZE size{};
  GetTextExtentPoint32W(dc, text ? text : u"", length, &size);
  // One pixel is spared on either side: in a rectangle 60 wide, a text of 59 already takes the
  // smaller font.
  if (size.cx > rect->right - rect->left - 2) {
    SelectObject(dc, KvGetUIFont(kUiDrawSmallLabelFont));
    GetTextExtentPoint32W(dc, text ? text : u"", length, &size);
  }
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const int x = rect->left + (rect->right - rect->left - size.cx) / 2;
  const int y = rect->top + (rect->bottom - rect->top - size.cy) / 2;
  // The opaque fill wipes the previous label even when the text is null or empty. Text too wide
  // for both fonts gets an x left of the rectangle and is clipped at both ends.
  ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, rect, text ? text : u"", static_cast<UINT>(length), nullptr);
  SetTextAlign(dc, oldAlign);
  SelectObject(dc, old);
}

int UI_ButtonThemeState(BOOL enabled, BOOL hot, BOOL pressed, BOOL checked) {
  const bool lit = hot && kUiDrawHotTracking;
  // The tests run by precedence: disabled beats pressed, pressed beats checked, and hot just picks
  // the lit variant of what remains.
  if (!enabled) return checked ? 3 : 4;
  if (pressed) return 3;
  if (checked) return lit ? 6 : 5;
  return lit ? 2 : 1;
}

void UI_DrawButtonFrame(HDC dc, const RECT* rect, BOOL enabled, BOOL hot, BOOL pressed, BOOL checked) {
  if (tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_TOOLBAR)) {
    if (theme->DrawThemeBackground)
      theme->DrawThemeBackground(theme->themes[KVTHEME_TOOLBAR], dc, kUiDrawThemeButtonPart,
                                 UI_ButtonThemeState(enabled, hot, pressed, checked), rect, nullptr);
    return;
  }
  RECT r = *rect;
  // A checked button leaves out BF_MIDDLE, which would paint over the checkerboard
  // UI_DrawButtonFace has put there.
  if (pressed || checked)
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | (checked ? 0 : BF_MIDDLE));
  else if (hot && kUiDrawHotTracking)
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
}

void UI_DrawButtonFace(HDC dc, const RECT* rect, int x, int y, int image, HIMAGELIST normal, HIMAGELIST hot,
                       HIMAGELIST disabled, BOOL enabled, BOOL isHot, BOOL pressed, BOOL checked) {
  if (checked) {
    // Windows paints a monochrome pattern brush in the text and background colours of the device
    // context, so these are set before the fill.
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    POINT oldOrigin{};
    // Starting the pattern at the button's own corner makes it independent of where the button
    // lies.
    SetBrushOrgEx(dc, rect->left, rect->top, &oldOrigin);
    FillRect(dc, rect, KvGetUIBrush(KVUIBRUSH_PATTERN_FIRST));
    SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    RECT inside{rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1};
    FrameRect(dc, &inside, GetSysColorBrush(COLOR_BTNFACE));
  }
  UI_DrawButtonFrame(dc, rect, enabled, isHot, pressed, checked);
  // A negative index means a button without a glyph; background and frame are already drawn.
  if (image < 0) return;
  if (!enabled) {
    if (disabled) ImageList_Draw(disabled, image, dc, x, y, ILD_TRANSPARENT);
    else if (normal) UiDraw_Embossed(dc, normal, image, x, y);
    return;
  }
  const bool down = pressed || checked;
  // Without a hot list, a hot or pressed button falls back to the normal one.
  HIMAGELIST list = (isHot || down) && hot ? hot : normal;
  if (list) ImageList_Draw(list, image, dc, x + (down ? 1 : 0), y + (down ? 1 : 0), ILD_TRANSPARENT);
}

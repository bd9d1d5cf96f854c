// The toolbar control's state and the parts its files share (toolbar.cpp:
// messages and input; toolbar_draw.cpp: painting; toolbar_images.cpp: the
// standard images).
#pragma once

#include <string>
#include <vector>

#include "platform/window/commctrl.h"

struct TbState {
  std::vector<TBBUTTON> buttons;
  std::vector<RECT> rects;  // client coordinates; empty for hidden buttons
  UINT structSize = 0;
  SIZE bitmap{16, 15};
  SIZE button{24, 22};
  HIMAGELIST images = nullptr;
  bool ownImages = false;  // made by the toolbar: destroyed with it
  DWORD exStyle = 0;
  HWND tooltip = nullptr;
  bool ownTooltip = false;
  std::vector<int> tools;  // commands registered with the tool tip
  int hot = -1;      // flat toolbars: the button under the pointer
  int pressed = -1;  // the button the left button went down on
  bool trackingLeave = false;
  HIMAGELIST hotImages = nullptr;       // the caller's; never destroyed here
  HIMAGELIST disabledImages = nullptr;  // the caller's; never destroyed here
  std::vector<std::u16string> texts;    // per button; shorter than buttons means empty
};

// Lays the buttons out again and repaints.
void PlatToolbarLayout(HWND h);
// Button editing and extra image lists (toolbar_edit.cpp): handles `m` and
// sets *handled, else leaves it false.
LRESULT PlatToolbarEditMessage(HWND h, TbState* st, UINT m, WPARAM w, LPARAM l, bool* handled);

// Texts and drop-down parts (toolbar_notify.cpp).
// The text the button shows beside its image, or null.
const std::u16string* PlatToolbarShownText(HWND h, const TbState* st, size_t i);
// Whether the button has an arrow part, and whether only that part drops
// the menu (the rest of the button clicks as usual).
bool PlatToolbarHasArrow(const TbState* st, const TBBUTTON& b);
bool PlatToolbarSplitArrow(const TbState* st, const TBBUTTON& b);
// The button's width: image, shown text and arrow part.
int PlatToolbarButtonWidth(HWND h, const TbState* st, size_t i);
// Sends a TBN_ notification about button i (or -1) to the parent.
LRESULT PlatToolbarNotify(HWND h, TbState* st, UINT code, int i);
// The customise dialog (TB_CUSTOMIZE, toolbar_customize.cpp).
void PlatToolbarCustomize(HWND h, TbState* st);
constexpr int kTbDropArrowWidth = 14;

// A separator's width when its record gives none.
constexpr int kTbSeparatorWidth = 8;
// The space a button needs around its image.
constexpr int kTbButtonPadX = 8, kTbButtonPadY = 7;

// Paints the toolbar's client area into `dc`.
void PlatToolbarPaint(HWND h, HDC dc);
// Adds the standard images (IDB_STD_SMALL_COLOR or IDB_STD_LARGE_COLOR) to
// the list at its image size; the index of the first, or -1.
int PlatAddStandardImages(HIMAGELIST list, UINT_PTR which);
// A 32-bit top-down DIB section (0x00RRGGBB pixels, alpha in the top
// byte), its pixels in *bits; null on failure.
HBITMAP PlatToolbarDib(int w, int h, uint32_t** bits);
// The image size of a standard set; false for an unknown one.
bool PlatStandardImageSize(UINT_PTR which, SIZE* size);

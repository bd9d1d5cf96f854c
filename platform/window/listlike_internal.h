// What the list-like controls (list view, tree view) share: their client
// size, the height of a row of text beside an image, scroll-bar codes
// turned into a position, type-ahead search, and the keys of the label
// edit field.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/winuser.h"

int PlatClientWidth(HWND h);
int PlatClientHeight(HWND h);

// A row: the font's line height and 3 pixels, or the image's height and 1
// when that is more.
int PlatListRowHeight(HWND h, HFONT font, int imageHeight);

// The position scroll-bar code `code` asks for on bar `bar` (SB_VERT or
// SB_HORZ) from position `from`, stepping by `line` and `page`; false for a
// code that moves nothing.
bool PlatScrollCodeTarget(HWND h, int bar, WORD code, int from, int line, int page, int* pos);

// Type-ahead: letters typed within a second of each other form a prefix; the
// same letter typed again steps through the entries it starts.
struct PlatTypeAhead {
  std::u16string typed;
  int64_t at = 0;  // Plat_NowMs of the last letter
};
// Adds a typed character. False when it starts no search (a control
// character, or a space before any letter: a space alone is a key of its
// own). Else *prefix is what to look for and *stepPast says whether the
// search starts after the current entry.
bool PlatTypeAheadAdd(PlatTypeAhead* t, WCHAR ch, std::u16string* prefix, bool* stepPast);
bool PlatStartsWithNoCase(const std::u16string& text, const std::u16string& prefix);
// The first of `count` entries from `current` (after it with stepPast),
// wrapping, whose text (textOf(index)) begins with the prefix; -1 for none.
template <class TextOf>
int PlatTypeAheadFind(int count, int current, bool stepPast, const std::u16string& prefix, TextOf textOf) {
  const int start = current < 0 ? 0 : current + (stepPast ? 1 : 0);
  for (int k = 0; k < count; ++k) {
    const int i = (start + k) % count;
    if (PlatStartsWithNoCase(textOf(i), prefix)) return i;
  }
  return -1;
}

// Drag images: a canvas of the image's size filled with the window colour,
// the font selected and text drawn transparently, on which the control
// draws its item; finishing makes it a one-image list masked by that colour.
struct PlatDragCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  HGDIOBJ oldFont = nullptr;
  int width = 0, height = 0;
};
PlatDragCanvas PlatDragCanvasBegin(HWND h, int width, int height, HFONT font);
HIMAGELIST PlatDragCanvasFinish(PlatDragCanvas* canvas);

// The label edit field's messages: Enter commits, Esc cancels, losing the
// focus commits; everything else goes to the field's own procedure `base`.
// end(host, commit) ends editing; editing(host, edit) says whether this
// field still edits the host's label (it is not already ending).
LRESULT PlatLabelEditMessage(HWND edit, UINT m, WPARAM w, LPARAM l, WNDPROC base, HWND host,
                             void (*end)(HWND host, bool commit), bool (*editing)(HWND host, HWND edit));

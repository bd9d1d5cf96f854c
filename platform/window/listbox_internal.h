// What the combo box needs of its list box beyond the LB_ messages. Not for
// callers outside platform/window.
#pragma once

#include "platform/window/listbox.h"

// Makes the list of `combo`: notifications go to the combo, owner-draw
// messages to the combo's parent in the combo's name (ODT_COMBOBOX), from
// creation on. `parent` is the combo for a child list, NULL for a popup.
HWND PlatCreateComboList(HWND combo, DWORD style, DWORD exStyle, HWND parent);
// Highlights `index` (-1: nothing) without telling anyone, scrolled into view.
void PlatListBoxHighlight(HWND lb, int index);
// The height a list of `count` items needs (borders not included).
int PlatListBoxContentHeight(HWND lb);

// The height of a line of `font` (NULL: the system font) on `h`'s DC.
int PlatFontLineHeight(HWND h, HFONT font);

void PlatRegisterListBoxClass();
void PlatRegisterComboBoxClass();

// The system colour dialog (ChooseColorW): basic and custom colour swatches,
// the current colour, "Add to Custom Colors", OK and Cancel. A scripted
// answer of kind Dialog stands in for the user: a COLORREF chooses that
// colour (OK), -1 cancels.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 colours, kept by the caller
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
typedef CHOOSECOLORW* LPCHOOSECOLORW;

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

extern "C" {
// TRUE when the user chose a colour (in rgbResult); FALSE when cancelled or
// the record is not valid. The custom colours are updated either way.
PLATAPI BOOL ChooseColorW(LPCHOOSECOLORW cc);
}

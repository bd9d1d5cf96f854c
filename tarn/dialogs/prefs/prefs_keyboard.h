// The Keyboard page of the Preferences sheet (dialog 237): the shell's
// key-binding editor inside the sheet, its bindings stored when the sheet
// applies and thrown away on Cancel.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

INT_PTR CALLBACK KeyboardPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// Modal loops: a loop that runs the thread's messages until its end is
// asked for (dialogs, menus and message boxes build on it), the system
// move/size loop, and scripted answers that let tests run code that asks
// the user.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

#define WM_SIZING 0x0214

// What a scripted answer answers.
enum class PlatModalKind { MessageBox, Dialog, Menu };

// Runs messages until *done is true (set by a window procedure) or WM_QUIT
// arrives (it is posted again for the outer loop). While the loop runs, the
// owner (when given) is disabled and WM_ENTERIDLE goes to it whenever the
// queue runs dry. A dialog's (when given) keyboard messages go through
// IsDialogMessageW. Returns false when ended by WM_QUIT.
PLATAPI bool Plat_RunModalLoop(HWND owner, const volatile bool* done, HWND dialog = nullptr);
// The same loop for modes that leave their owner enabled (menus): nothing is
// disabled, and WM_ENTERIDLE(idleKind, idleParam) goes to `idleTo` (when
// given) whenever the queue runs dry.
PLATAPI bool Plat_RunModalLoopIdle(HWND idleTo, WPARAM idleKind, LPARAM idleParam, const volatile bool* done,
                                  HWND dialog = nullptr);

// The system move (SC_MOVE) or size (SC_SIZE + edge) loop of a window, driven
// by the mouse until the button goes up (or Escape puts the window back).
PLATAPI void Plat_MoveSizeLoop(HWND hwnd, UINT command);

// Scripted answers, taken first come first served by the kind they answer:
// a message box's button id, a dialog's EndDialog result, a popup menu's
// command id (0: dismissed). A modal loop that finds one answers at once
// without showing anything.
PLATAPI void Plat_PushModalAnswer(PlatModalKind kind, INT_PTR answer);
// Takes the next scripted answer of the kind; false when none is queued.
PLATAPI bool Plat_TakeModalAnswer(PlatModalKind kind, INT_PTR* answer);
PLATAPI void Plat_ClearModalAnswers();
// The number of modal loops answered from the script so far, by kind.
PLATAPI int Plat_ModalAnswersUsed(PlatModalKind kind);

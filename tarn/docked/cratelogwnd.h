// The media database window (view slot 5, View > Media Library): the
// component's own window embedded, or without one a line that says why and
// opens the General preferences when clicked.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVDOCKWND;

#define KVCRATELOG_DOCKSLOT 5
#define KVCRATELOG_TITLE 16590
#define KVCRATELOG_TEXT_OFF 16591
#define KVCRATELOG_TEXT_RESTART 16592
#define KVCRATELOG_TEXT_FAILED 16593
#define KVCRATELOG_MESSAGE_W 350
#define KVCRATELOG_MESSAGE_H 20

// Makes the window when it is missing (1 when it exists afterwards). When it
// exists, `close` closes it unless the component refuses (a beep, 0);
// otherwise it is activated and given the focus.
int Cratelog_Show(void* context, BOOL close);
// Sets the message line again for the current state (after the preferences
// changed); nothing when the window is missing or the component is shown.
void Cratelog_RefreshMessage();
// The text id for a state: 0 when the component's window is embedded.
UINT Cratelog_MessageId(BOOL hostPresent, BOOL enabled, BOOL startupFailed);

LRESULT Cratelog_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM wParam, LPARAM lParam);

// Where a click on the message opens the preferences; the program's own
// sheet when null.
typedef int (*KVCRATELOGPREFSPROC)(HWND owner, UINT page);
void Cratelog_SetPrefsOpener(KVCRATELOGPREFSPROC opener);

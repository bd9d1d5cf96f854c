// The "Tip of the Day" dialog: one string of the caller's language handle
// per showing, Next Tip paging through a range of string ids, and the
// caller's show-at-start-up setting as a check box written back at once.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

// The caller's record, kept with its preferences.
struct KvTipOfDayInfo {
  HKVLANG lang;        // whose strings are the tips
  UINT firstId;
  UINT lastId;
  UINT currentId;      // the tip shown next
  BOOL showAtStartup;
  WNDPROC panelProc;   // the tip panel's previous procedure while shown
  HBITMAP picture;     // the tip picture while shown
};

extern "C" {
// With force 0 and showAtStartup 0: nothing shown, 0 returned. Otherwise
// shows the dialog modally and returns the shown id + 1; afterwards
// currentId is that id, wrapped to firstId past lastId.
KVAPI UINT KvTipOfDay(HWND owner, KvTipOfDayInfo* info, BOOL force);
}

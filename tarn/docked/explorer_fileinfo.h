// What the docked Explorer tells its control about a file: the one-line
// information text of the summary pane by file kind (with a media file's
// markers), and the target of a shortcut.
#pragma once

#include "platform/types.h"

struct tKVLIST;

// The request of the control's file-information notification (40): the
// path comes in, the text goes out in the same field; the marker list is
// made here and let go by the release notification (41).
struct tKVEXPINFO {
  WCHAR path[260];
  tKVLIST* info;     // not filled by the program
  tKVLIST* markers;  // the file's markers (tracks/marker.h records)
};

// Copies `path` into `buffer` (260 units); for a ".lnk" shortcut that
// resolves, its target replaces it. 1 when a shortcut resolved.
int Explorer_ResolveShortcut(LPCWSTR path, LPWSTR buffer);
// The text by the file's kind; a failure leaves the request's text alone.
HRESULT Explorer_GetFileInfo(tKVEXPINFO* item);
HRESULT Explorer_GetMediaInfo(tKVEXPINFO* item);
HRESULT Explorer_GetGrooveInfo(tKVEXPINFO* item);
LRESULT Explorer_FreeFileInfo(tKVEXPINFO* item);

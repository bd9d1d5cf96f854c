// Small services the program's views share: pictures from the language
// module's resources, the lock on the open project file, popup menus, the
// hidden static window, and opening files or starting other programs.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"
#include "platform/gdi/gdidefs.h"
#include "tarnk/core/language/lang.h"

// App_LoadDibResource's type bits: where the picture may be stored.
#define APPDIB_PNG 0x1u     // a PNG picture resource, decoded into a new DIB
#define APPDIB_BITMAP 0x2u  // a bitmap resource, used in place
#define APPDIB_ANY (APPDIB_PNG | APPDIB_BITMAP)

// The picture `id` of the language module (the program's when null), or
// null when missing; its size goes to `size` (0, 0 when missing). Free it
// with App_FreeDib whichever way it was stored.
BITMAPINFOHEADER* App_LoadDibResource(UINT id, SIZE* size, DWORD types = APPDIB_ANY, HKVLANG lang = nullptr);
// Frees a picture of App_LoadDibResource; a picture used in place from the
// resources (and null) is left alone.
void App_FreeDib(BITMAPINFOHEADER* dib);
// Whether the address lies among the pictures used in place. For tests.
bool App_IsResourceDib(const void* dib);

// Keeps the project file open for reading and writing with read sharing
// only, so no other program writes it; a file held before is let go first.
// FALSE (and nothing held) when the file does not exist or cannot be opened.
BOOL App_HoldProjectFileLock(LPCWSTR path);
// Lets the held file go; FALSE when none was held.
BOOL App_ReleaseProjectFileLock();

// The popup at `position` of menu `menuId` of the language module, detached:
// the caller owns it (UI_TrackPopupMenu destroys it). Null when missing.
HMENU UI_LoadPopupMenu(UINT menuId, int position);
// Shows the popup at the screen point (at the last message's position when
// null) and destroys it; the chosen command or 0.
UINT UI_TrackPopupMenu(HWND owner, HMENU popup, const POINT* point, UINT flags);
// Whether a popup of UI_TrackPopupMenu is up.
BOOL UI_IsTrackingPopupMenu();

// The program's hidden popup "Static" window, made once and destroyed at
// exit.
HWND UI_CreateHiddenStatic();
void UI_DestroyHiddenStatic();

// Opens the file with the user's program for it, from the file's folder
// ("Play" for CD audio tracks); TRUE when that program started.
BOOL App_ShellOpenFile(LPCWSTR path);
// Starts the program argv[0] with the other arguments, each passed as it is
// (never through a shell), and waits until it is ready for input for at most
// ten seconds. Non-zero when it started.
DWORD App_CreateProcessAndWait(const std::vector<std::u16string>& argv);

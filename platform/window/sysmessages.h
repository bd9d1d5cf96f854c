// System messages that reach a program's main window from the desktop
// session (drops, power, devices, sessions, palettes, help) and their codes.
#pragma once

#include "platform/window/session.h"
#include "platform/window/winuser.h"

#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define WM_KEYF1 0x004D
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219
#define WM_DROPFILES 0x0233
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
#define WM_APPCOMMAND 0x0319
// Application commands (bits 16-27 of WM_APPCOMMAND's lParam) and the
// device bits above them.
#define APPCOMMAND_MEDIA_NEXTTRACK 11
#define APPCOMMAND_MEDIA_PREVIOUSTRACK 12
#define APPCOMMAND_MEDIA_STOP 13
#define APPCOMMAND_MEDIA_PLAY_PAUSE 14
#define FAPPCOMMAND_KEY 0
#define GET_APPCOMMAND_LPARAM(l) (static_cast<int>(static_cast<unsigned>((l) >> 16) & 0x0FFFu))

// WM_POWERBROADCAST
#define PBT_APMQUERYSUSPEND 0x0000
#define BROADCAST_QUERY_DENY 0x424D5144

// WM_DEVICECHANGE
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBTF_MEDIA 0x0001

// WM_ENDSESSION lParam
#define ENDSESSION_LOGOFF 0x80000000u


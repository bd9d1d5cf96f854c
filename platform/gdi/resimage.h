// Bitmaps, icons and cursors loaded from a module's resources, as tarnrc
// compiles them: RT_BITMAP is a packed DIB; RT_GROUP_ICON / RT_GROUP_CURSOR
// list the images of an icon or cursor, each its own RT_ICON / RT_CURSOR
// resource (a packed DIB of twice the image's height, colour rows then the
// 1-bit mask; a cursor's image starts with its hot spot).
//
// Every size and offset is checked against the resource; a damaged resource
// loads as nothing (ERROR_RESOURCE_DATA_NOT_FOUND) rather than reading past
// it. Compressed (PNG) icon images are not read.
#pragma once

#include "platform/types.h"

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#ifndef IMAGE_ICON
#define IMAGE_ICON 1
#endif
#ifndef IMAGE_CURSOR
#define IMAGE_CURSOR 2
#endif

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

#ifndef IDI_APPLICATION
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#endif

extern "C" {
// A screen-compatible (32-bit) bitmap of the module's RT_BITMAP resource.
// System bitmaps (NULL instance) are not offered.
PLATAPI HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The module's icon at the system icon size (32 x 32), shared: the same
// handle for every load. A NULL instance gives the system's icons
// IDI_APPLICATION to IDI_ASTERISK (never to be destroyed).
PLATAPI HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR from the module. cx, cy of 0
// keep the image's own size (the system size with LR_DEFAULTSIZE); of the
// group's images the one nearest that size is taken, the deepest colour
// among equals, and scaled to the size asked. LR_SHARED hands out one
// handle per module, name, type and size. LR_LOADFROMFILE reads a .bmp
// file (name is its path).
PLATAPI HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// A screen-compatible bitmap of a packed DIB (header, masks, colour table,
// rows) held in size bytes; every part is checked against them. NULL when
// the DIB is damaged or of a kind not drawn here.
PLATAPI HBITMAP Plat_CreateBitmapFromPackedDib(const void* data, size_t size);
}

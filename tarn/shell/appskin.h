// The program's own glyph lists: the toolbar buttons' pictures (bitmap 91,
// 16 x 16 glyphs in one row) cut into the normal, hot and disabled lists
// every toolbar shows, and the docked Explorer's ten buttons (bitmap 93).
// Made with the frame, freed with it.
#pragma once

#include "platform/types.h"
#include "platform/gdi/imagelist.h"
#include "shell/appskin_record.h"

#define KVSKIN_MAIN_GLYPHS 91
#define KVSKIN_MAIN_GLYPH_SIZE 16
#define KVSKIN_EXPLORER_GLYPHS 93

// Cuts the program's glyphs into the three lists and hands them to the
// toolbars; S_FALSE when the program has no glyph bitmap (buttons stay
// blank). Replaces lists made before.
HRESULT AppSkin_LoadGlyphs(HINSTANCE instance);
void AppSkin_FreeGlyphs();
// The lists: normal, hot, disabled (null before loading).
HIMAGELIST AppSkin_GlyphList(int which);
// The Explorer's lists, in the same order.
HIMAGELIST AppSkin_ExplorerGlyphList(int which);

// The program's skin record, built with the frame from the language module
// and the program's skins file, re-coloured when the system colours change.
tKVAPPSKIN& AppSkin_Program();
void AppSkin_LoadProgram();
// The skin's time display colours and face, where its file names them.
struct tKVTIMEPREFS;
void AppSkin_ApplyTimeDisplay(const tKVAPPSKINSIZES& sizes, tKVTIMEPREFS* prefs);
void AppSkin_RecolourProgram();
void AppSkin_FreeProgram();
// The background brush of the program's skin when its background is a
// brush, else the system face brush.
HBRUSH UI_GetBackgroundBrush();
// A skinned 3-D edge drawn with the program's background bitmap.
BOOL UI_DrawSkinEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

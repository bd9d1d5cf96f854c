// The program's skin record: the background, track header, scribble pad,
// bus and fader bitmaps of the chosen base skin, with the colours derived
// from the system colours. Built with the frame and when the skin or the
// system colours change.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "shell/appskin_colors.h"
#include "tarnk/skins/skinbmp.h"

// Entries of a base skin.
enum {
  KVAPPSKIN_BACKGROUND = 0,
  KVAPPSKIN_TRACKHEADER = 1,
  KVAPPSKIN_SELECTEDTRACKHEADER = 2,
  KVAPPSKIN_SCRIBBLEPAD = 3,
  KVAPPSKIN_BUSBACKGROUND = 4,
  KVAPPSKIN_RESOURCE485 = 5,  // no key of its own: not part of the record
  KVAPPSKIN_HORZFADERSILK = 6,
  KVAPPSKIN_VERTFADERSILK = 7,
  KVAPPSKIN_VERTSTEREOFADERSILK = 8,
  KVAPPSKIN_HORZASSIGNSILK = 9,
  KVAPPSKIN_HORZSCRUBSILK = 10,
  KVAPPSKIN_SCRUBSETTHUMB = 16,
  KVAPPSKIN_ENTRIES = 17,
};
#define KVAPPSKIN_BASE_COUNT 4

// Glyph sets of the record (the main buttons' lists are the toolbars', kept
// by AppSkin_LoadGlyphs).
enum {
  KVAPPGLYPH_TRACKBUTTONS,
  KVAPPGLYPH_STOCKMENUBUTTONS,
  KVAPPGLYPH_EXPLORERBUTTONS,
  KVAPPGLYPH_EXPLORERICONS,
  KVAPPGLYPH_ENVELOPEHANDLES,
  KVAPPGLYPH_PANSPEAKERS,
  KVAPPGLYPH_PANSPEAKERS2,
  KVAPPGLYPH_BUSBUTTONS,
  KVAPPGLYPH_BUSBLOCKS,
  KVAPPGLYPH_FXBLOCKS,
  KVAPPGLYPH_SYNTHBLOCKS,
  KVAPPGLYPH_SYNTHTRKEXT,
  KVAPPGLYPH_SYNTHTRKINT,
  KVAPPGLYPH_TRACKICONS,
  KVAPPGLYPH_DOCKWINBUTTONS,
  KVAPPGLYPH_THUMBS,
  KVAPPGLYPH_COUNT,
};
// Track icons come in one list per track colour.
#define KVAPPGLYPH_MAXLISTS 8

struct tKVAPPGLYPHS {
  tKVSKINBMP bitmap;
  HIMAGELIST lists[KVAPPGLYPH_MAXLISTS];
  int count;  // images per list
  SIZE size;  // of one image
};

// Sizes and edges the skins file may set (its integer keys), and the time
// display's colours and face when it names them.
struct tKVAPPSKINSIZES {
  BOOL frameHotButtons;
  int horzFaderSilkEdge, horzAssignSilkEdge, horzScrubSilkEdge, vertFaderSilkEdge, scribblePadEdge;
  int glyphSize[KVAPPGLYPH_COUNT];
  int thumbVertX, thumbVertY, thumbHorzX, thumbHorzY;
  BOOL hasTimeText, hasTimeBack;
  COLORREF timeText, timeBack;
  WCHAR timeFace[64];
};

struct tKVAPPSKIN {
  tKVSKINBMP bitmaps[KVAPPSKIN_ENTRIES];  // entry 5 stays empty
  int baseSkin;
  tKVAPPSKINCOLORS colors;
  tKVAPPSKINSIZES sizes;
  tKVAPPGLYPHS glyphs[KVAPPGLYPH_COUNT];
  HIMAGELIST tabTransitions[2];  // the tab controls' classic and flat pieces
};

// One entry of base skin `base` (0..3) as the kernel's identifier; its edge
// or glyph size default in `extra` when asked.
const CSkinID* AppSkin_BaseEntry(int base, int entry, int* extra);
// Builds the record: the base skin chosen from the request, the screen and
// the skins file's "BaseSkin", its bitmaps loaded and colourised.
void AppSkin_Load(tKVAPPSKIN* skin, int requested, HKVLANG lang, HINSTANCE module, DWORD tintWord,
                  COLORREF selectionBase, const COLORREF* trackColours = nullptr, int trackColourCount = 0);
// Loads the bitmaps of the base skin through the context and makes the
// track headers follow the background.
void AppSkin_LoadBitmaps(tKVAPPSKIN* skin, int base, const CKvSkinContext* context);
// A track header missing, or from a resource while the background is not,
// becomes a copy of the background; the selected header follows the header
// likewise.
void AppSkin_FollowHeaders(tKVAPPSKIN* skin);
// Colourises the bitmaps that ask for it, derives the colours again and
// rebuilds the caches of the background and the track headers.
void AppSkin_Recolour(tKVAPPSKIN* skin, COLORREF selectionBase);
// Frees every bitmap, image list and transition table and zeroes the record.
void AppSkin_Free(tKVAPPSKIN* skin);

// The skins file's integer keys (their defaults when missing) for base skin
// `base`.
void AppSkin_ReadSizes(tKVAPPSKINSIZES* sizes, int base, const CKvSkinContext* context);
// Loads the glyph sets' bitmaps and cuts them into image lists with the
// tint word; track icons get one list per track colour.
void AppSkin_LoadGlyphSets(tKVAPPSKIN* skin, const CKvSkinContext* context, DWORD tintWord,
                           const COLORREF* trackColours, int trackColourCount);
void AppSkin_FreeGlyphSets(tKVAPPSKIN* skin);
// Makes the tab controls' transition pieces again.
void AppSkin_RebuildTransitions(tKVAPPSKIN* skin);
// The skins file's key and default image of a glyph set.
LPCWSTR AppSkin_GlyphKey(int set);

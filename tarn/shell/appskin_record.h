// The program's skin record: the background, track header, scribble pad,
// bus and fader bitmaps of the chosen base skin, with the colours derived
// from the system colours. Built with the frame and when the skin or the
// system colours change.
#pragma once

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

struct tKVAPPSKIN {
  tKVSKINBMP bitmaps[KVAPPSKIN_ENTRIES];  // entry 5 stays empty
  int baseSkin;
  tKVAPPSKINCOLORS colors;
};

// One entry of base skin `base` (0..3) as the kernel's identifier; its edge
// or glyph size default in `extra` when asked.
const CSkinID* AppSkin_BaseEntry(int base, int entry, int* extra);
// Builds the record: the base skin chosen from the request, the screen and
// the skins file's "BaseSkin", its bitmaps loaded and colourised.
void AppSkin_Load(tKVAPPSKIN* skin, int requested, HKVLANG lang, HINSTANCE module, DWORD tintWord,
                  COLORREF selectionBase);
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
// Frees every bitmap and zeroes the record.
void AppSkin_Free(tKVAPPSKIN* skin);

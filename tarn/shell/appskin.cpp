/*
 * Owns the toolbar and Explorer image lists and the program's one skin record. Glyph strips come
 * from bitmap resources and are cut into lists, which the toolbars then borrow. The skin record is
 * loaded from the program state and preferences, and its time display settings are copied back
 * over the preferences. Window painting takes its background brush and edges from that record.
 */
#include "shell/appskin.h"

#include "platform/modules/resource.h"
#include "platform/gdi/syscolor.h"
#include "shell/appstate.h"
#include "shell/standins/neighbours.h"
#include "shell/timedisplay.h"
#include "shell/toolbar.h"
#include "shell/videopreview.h"
#include "prefs/prefs.h"
#include "platform/unicode.h"
#include "tarnk/skins/skindraw.h"
#include "tarnk/skins/glyphset.h"

namespace {
HIMAGELIST g_appSkinLists[3];
HIMAGELIST g_appSkinExplorerLists[3];
tKVAPPSKIN g_appSkin;
// The skin the frame asks for: the colourised one, which a skins file may
// replace by another.
constexpr int kAppSkinRequested = 1;
// Selected items are blended from the window colour.
COLORREF AppSkin_SelectionBase() { return GetSysColor(COLOR_WINDOW); }
}  // namespace

namespace {

// Cuts one glyph strip of the program's resources into its three lists.
bool AppSkin_CutStrip(HINSTANCE instance, int id, HIMAGELIST lists[3]) {
  // The DIB is read in place from the locked resource, which needs no unlocking or freeing.
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_BITMAP);
  HGLOBAL data = found ? LoadResource(instance, found) : nullptr;
  const auto* dib = static_cast<const BITMAPINFOHEADER*>(data ? LockResource(data) : nullptr);
  if (!dib || SizeofResource(instance, found) < sizeof(BITMAPINFOHEADER)) return false;
  SIZE size{KVSKIN_MAIN_GLYPH_SIZE, KVSKIN_MAIN_GLYPH_SIZE};
  return KvSkin_GetImageLists(dib, &size, lists, 3, 0) > 0;
}

// Each entry is nulled after its list is destroyed, so a second call does nothing.
void AppSkin_FreeLists(HIMAGELIST lists[3]) {
  for (int i = 0; i < 3; ++i) {
    if (lists[i]) ImageList_Destroy(lists[i]);
    lists[i] = nullptr;
  }
}

}  // namespace

HRESULT AppSkin_LoadGlyphs(HINSTANCE instance) {
  // Lists from an earlier load go first, otherwise the new ones would overwrite their handles and
  // leak them.
  AppSkin_FreeGlyphs();
  // The Explorer's buttons have a strip of their own; without it they stay blank.
  if (!AppSkin_CutStrip(instance, KVSKIN_EXPLORER_GLYPHS, g_appSkinExplorerLists))
    AppSkin_FreeLists(g_appSkinExplorerLists);
  // A missing main strip drops the Explorer's lists as well, so S_FALSE leaves both arrays null.
  if (!AppSkin_CutStrip(instance, KVSKIN_MAIN_GLYPHS, g_appSkinLists)) {
    AppSkin_FreeGlyphs();
    return S_FALSE;
  }
  Toolbar_SetImageLists(g_appSkinLists[0], g_appSkinLists[1], g_appSkinLists[2]);
  Toolbar_RefreshImageLists();
  VideoPreview_ApplyToolbarImages(VideoPreview_Window());
  return S_OK;
}

void AppSkin_FreeGlyphs() {
  // The toolbars let go of the lists before they are destroyed, so they are not left holding dead
  // handles.
  Toolbar_SetImageLists(nullptr, nullptr, nullptr);
  AppSkin_FreeLists(g_appSkinLists);
  AppSkin_FreeLists(g_appSkinExplorerLists);
}

// An index outside 0 to 2 gives null. The lists stay owned here, so callers must not destroy them.
HIMAGELIST AppSkin_GlyphList(int which) { return which >= 0 && which < 3 ? g_appSkinLists[which] : nullptr; }

HIMAGELIST AppSkin_ExplorerGlyphList(int which) {
  return which >= 0 && which < 3 ? g_appSkinExplorerLists[which] : nullptr;
}

tKVAPPSKIN& AppSkin_Program() { return g_appSkin; }

void AppSkin_LoadProgram() {
  tKVAPPSTATE& s = App_State();
  double tintA = 0, tintB = 0;
  Prefs_SkinTints(&tintA, &tintB);
  AppSkin_Load(&g_appSkin, kAppSkinRequested, s.lang, s.instance, AppSkin_TintWord(tintA, tintB),
               AppSkin_SelectionBase(), g_kvPrefs.trackColours, 8);
  // Runs after the load because it reads the sizes of the freshly loaded record.
  AppSkin_ApplyTimeDisplay(g_appSkin.sizes, TimeDisplay_Prefs());
}

// Changes only what the skin names; other preferences keep their values. The face is cut to 31
// characters to fit the preference.
void AppSkin_ApplyTimeDisplay(const tKVAPPSKINSIZES& sizes, tKVTIMEPREFS* prefs) {
  if (sizes.hasTimeText) prefs->textColour = sizes.timeText;
  if (sizes.hasTimeBack) prefs->backColour = sizes.timeBack;
  if (sizes.timeFace[0]) lstrcpynW(prefs->face, sizes.timeFace, 32);
}

void AppSkin_RecolourProgram() { AppSkin_Recolour(&g_appSkin, AppSkin_SelectionBase()); }

void AppSkin_FreeProgram() { AppSkin_Free(&g_appSkin); }

// Either brush is borrowed: one belongs to the skin record, the other to the system. Callers must
// not delete it, nor keep the skin's brush past a reload or free.
HBRUSH UI_GetBackgroundBrush() {
  const tKVSKINBMP& background = g_appSkin.bitmaps[KVAPPSKIN_BACKGROUND];
  if (background.cache && (background.flags & KVSKIN_BRUSH)) return static_cast<HBRUSH>(background.cache);
  return GetSysColorBrush(COLOR_BTNFACE);
}

BOOL UI_DrawSkinEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  return KvSkin_Draw_DrawEdge(dc, rect, edge, flags, &g_appSkin.bitmaps[KVAPPSKIN_BACKGROUND]);
}

#include "shell/appskin.h"

#include "platform/modules/resource.h"
#include "shell/toolbar.h"
#include "tarnk/skins/glyphset.h"

namespace {
HIMAGELIST g_appSkinLists[3];
}  // namespace

HRESULT AppSkin_LoadGlyphs(HINSTANCE instance) {
  AppSkin_FreeGlyphs();
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(KVSKIN_MAIN_GLYPHS), RT_BITMAP);
  HGLOBAL data = found ? LoadResource(instance, found) : nullptr;
  const auto* dib = static_cast<const BITMAPINFOHEADER*>(data ? LockResource(data) : nullptr);
  if (!dib || SizeofResource(instance, found) < sizeof(BITMAPINFOHEADER)) return S_FALSE;
  SIZE size{KVSKIN_MAIN_GLYPH_SIZE, KVSKIN_MAIN_GLYPH_SIZE};
  if (KvSkin_GetImageLists(dib, &size, g_appSkinLists, 3, 0) <= 0) {
    AppSkin_FreeGlyphs();
    return S_FALSE;
  }
  Toolbar_SetImageLists(g_appSkinLists[0], g_appSkinLists[1], g_appSkinLists[2]);
  Toolbar_RefreshImageLists();
  return S_OK;
}

void AppSkin_FreeGlyphs() {
  Toolbar_SetImageLists(nullptr, nullptr, nullptr);
  for (HIMAGELIST& list : g_appSkinLists) {
    if (list) ImageList_Destroy(list);
    list = nullptr;
  }
}

HIMAGELIST AppSkin_GlyphList(int which) { return which >= 0 && which < 3 ? g_appSkinLists[which] : nullptr; }

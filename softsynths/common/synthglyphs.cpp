/*
 * Cuts one kernel skin image into three image lists and hands them to a toolbar. Loading fills the
 * caller's structure, setting only lends the lists to the toolbar, and freeing destroys them, so
 * the structure must stay loaded while the toolbar uses them.
 */
#include "softsynths/common/synthglyphs.h"

#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/skins/glyphset.h"
#include "tarnk/skins/skinbmp.h"

namespace {
constexpr UINT kSynthGlyphsImage = 93;
constexpr int kSynthGlyphsCell = 16;
}  // namespace

BOOL SynthGlyphs_Load(tKVSYNTHGLYPHS* glyphs) {
  if (!glyphs) return FALSE;
  // Lets a loaded structure be loaded again without leaking. It also means the structure must be
  // initialised before the first call.
  SynthGlyphs_Free(glyphs);
  tKVSKINBMP strip{};
  if (FAILED(KvSkin_Bmp_GetFromResource(&strip, MAKEINTRESOURCEW(kSynthGlyphsImage), KvKernelLang()))) return FALSE;
  SIZE size{kSynthGlyphsCell, kSynthGlyphsCell};
  const int count = KvSkin_GetImageLists(&strip, &size, glyphs->lists, 3, 0);
  // The strip is released whether or not the cut succeeded.
  KvSkin_Bmp_Free(&strip);
  if (count > 0) return TRUE;
  // Clears any list made before the failure, so FALSE leaves none.
  SynthGlyphs_Free(glyphs);
  return FALSE;
}

void SynthGlyphs_Free(tKVSYNTHGLYPHS* glyphs) {
  if (!glyphs) return;
  for (HIMAGELIST& list : glyphs->lists) {
    if (list) ImageList_Destroy(list);
    // Nulling makes a second free harmless.
    list = nullptr;
  }
}

void SynthGlyphs_SetOnToolbar(const tKVSYNTHGLYPHS* glyphs, HWND toolbar) {
  if (!glyphs || !toolbar) return;
  SendMessageW(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(glyphs->lists[0]));
  SendMessageW(toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(glyphs->lists[1]));
  SendMessageW(toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(glyphs->lists[2]));
}

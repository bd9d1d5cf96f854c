// The application skin's glyph sets, the skins file's integer keys and the
// tab controls' transition pieces.
#include <algorithm>

#include "platform/files/profile.h"
#include "shell/appskin_record.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/skins/glyphset.h"

namespace {

// How a set's lists are tinted: with the whole tint word, or with its
// desaturation byte only (the coloured blocks and speakers keep their hue).
enum class GlyphTint { Full, HighByte };

struct tKVAPPGLYPHDEF {
  LPCWSTR key;
  UINT resource;
  int size;
  LPCWSTR sizeKey;
  int lists;  // 0: the bitmap only
  GlyphTint tint;
  DWORD extraFlags;
};

constexpr tKVAPPGLYPHDEF kAppGlyphSets[KVAPPGLYPH_COUNT] = {
    {u"TrackButtonGlyphs", 92, 16, u"TrackButtonGlyphSize", 3, GlyphTint::Full, 0},
    {u"StockMenuButtonGlyphs", 95, 18, u"StockMenuButtonGlyphSize", 3, GlyphTint::Full, 0},
    {u"ExplorerButtonGlyphs", 93, 16, u"ExplorerButtonGlyphSize", 3, GlyphTint::Full, 0},
    {u"ExplorerIcons", 94, 16, u"ExplorerIconSize", 1, GlyphTint::Full, 0},
    {u"EnvelopeHandles", 97, 32, nullptr, 0, GlyphTint::Full, 0},
    {u"PanSpeakers", 784, 25, u"PanSpeakerSize", 3, GlyphTint::HighByte, KVGLYPH_MASKED24},
    {u"PanSpeakers2", 787, 9, u"PanSpeakerSize2", 3, GlyphTint::HighByte, 0},
    {u"BusButtons", 961, 16, u"BusButtonWidth", 2, GlyphTint::Full, 0},
    {u"BusBlocks", 962, 22, u"BusBlockWidth", 2, GlyphTint::HighByte, 0},
    {u"FxBlocks", 963, 22, u"FxBlockWidth", 2, GlyphTint::HighByte, 0},
    {u"SynthBlocks", 969, 22, u"SynthBlockWidth", 2, GlyphTint::HighByte, 0},
    {u"SynthTrkExt", 990, 16, u"SynthTrkExt", 2, GlyphTint::Full, 0},
    {u"SynthTrkInt", 989, 16, u"SynthTrkInt", 2, GlyphTint::Full, 0},
    {u"TrackIcons", 948, 34, u"TrackIcons", KVAPPGLYPH_MAXLISTS, GlyphTint::Full, 0},
    {u"DockWinButtons", 99, 10, u"DockWinButtonSize", 1, GlyphTint::Full, 0},
    {nullptr, 98, 20, nullptr, 3, GlyphTint::Full, 0},  // the thumbs: the program's own picture only
};

// Identifiers of the glyph sets: colourised, from the default resource.
CSkinID g_appGlyphIds[KVAPPGLYPH_COUNT];
bool g_appGlyphIdsFilled;

const CSkinID* AppSkin_GlyphId(int set) {
  if (!g_appGlyphIdsFilled) {
    for (int i = 0; i < KVAPPGLYPH_COUNT; ++i) {
      g_appGlyphIds[i] = CSkinID{};
      g_appGlyphIds[i].defaultFlags = 0x2;  // the kernel's colourise bit
      g_appGlyphIds[i].key = kAppGlyphSets[i].key;
      g_appGlyphIds[i].resourceId = kAppGlyphSets[i].resource;
    }
    g_appGlyphIdsFilled = true;
  }
  return &g_appGlyphIds[set];
}

int AppSkin_ReadInt(const CKvSkinContext* context, LPCWSTR key, int fallback) {
  if (!context || !context->m_section || !context->m_path) return fallback;
  return static_cast<int>(GetPrivateProfileIntW(context->m_section, key, fallback, context->m_path));
}

// A colour key: present only when the file names it.
BOOL AppSkin_ReadColour(const CKvSkinContext* context, LPCWSTR key, COLORREF* out) {
  constexpr int kAbsent = -1;
  const int value = AppSkin_ReadInt(context, key, kAbsent);
  if (value == kAbsent) return FALSE;
  *out = static_cast<COLORREF>(value) & 0x00FFFFFFu;
  return TRUE;
}

// Edge sizes stay small whatever a file says: a skin cannot make the
// drawing code cut more than the picture holds.
int AppSkin_Clamp(int value, int low, int high) { return std::clamp(value, low, high); }

}  // namespace

LPCWSTR AppSkin_GlyphKey(int set) { return set >= 0 && set < KVAPPGLYPH_COUNT ? kAppGlyphSets[set].key : nullptr; }

void AppSkin_ReadSizes(tKVAPPSKINSIZES* sizes, int base, const CKvSkinContext* context) {
  *sizes = tKVAPPSKINSIZES{};
  int extra[KVAPPSKIN_ENTRIES] = {};
  for (int e = 0; e < KVAPPSKIN_ENTRIES; ++e) AppSkin_BaseEntry(base, e, &extra[e]);
  constexpr int kMaxEdge = 64, kMaxGlyph = 256;
  sizes->frameHotButtons = AppSkin_ReadInt(context, u"FrameHotButtons", 1) != 0;
  sizes->horzFaderSilkEdge =
      AppSkin_Clamp(AppSkin_ReadInt(context, u"HorzFaderSilkEdge", extra[KVAPPSKIN_HORZFADERSILK]), 0, kMaxEdge);
  sizes->horzAssignSilkEdge =
      AppSkin_Clamp(AppSkin_ReadInt(context, u"HorzAssignSilkEdge", extra[KVAPPSKIN_HORZASSIGNSILK]), 0, kMaxEdge);
  sizes->horzScrubSilkEdge =
      AppSkin_Clamp(AppSkin_ReadInt(context, u"HorzScrubSilkEdge", extra[KVAPPSKIN_HORZSCRUBSILK]), 0, kMaxEdge);
  sizes->vertFaderSilkEdge = AppSkin_Clamp(
      AppSkin_ReadInt(context, u"VertFaderSilkEdge",
                      std::max(extra[KVAPPSKIN_VERTFADERSILK], extra[KVAPPSKIN_VERTSTEREOFADERSILK])),
      0, kMaxEdge);
  sizes->scribblePadEdge =
      AppSkin_Clamp(AppSkin_ReadInt(context, u"ScribblePadEdge", extra[KVAPPSKIN_SCRIBBLEPAD]), 0, kMaxEdge);
  for (int g = 0; g < KVAPPGLYPH_COUNT; ++g) {
    const tKVAPPGLYPHDEF& d = kAppGlyphSets[g];
    // "TrackIcons" names both the picture and its size: a value that is no
    // number (or no size) keeps the default instead of cutting 0-wide glyphs.
    const int value = d.sizeKey ? AppSkin_ReadInt(context, d.sizeKey, d.size) : d.size;
    sizes->glyphSize[g] = value > 0 ? std::min(value, kMaxGlyph) : d.size;
  }
  sizes->thumbVertX = AppSkin_Clamp(AppSkin_ReadInt(context, u"ThumbVertSizeX", 13), 1, kMaxGlyph);
  sizes->thumbVertY = AppSkin_Clamp(AppSkin_ReadInt(context, u"ThumbVertSizeY", 19), 1, kMaxGlyph);
  sizes->thumbHorzX = AppSkin_Clamp(AppSkin_ReadInt(context, u"ThumbHorzSizeX", 19), 1, kMaxGlyph);
  sizes->thumbHorzY = AppSkin_Clamp(AppSkin_ReadInt(context, u"ThumbHorzSizeY", 13), 1, kMaxGlyph);
  sizes->hasTimeText = AppSkin_ReadColour(context, u"TimeTextColor", &sizes->timeText);
  sizes->hasTimeBack = AppSkin_ReadColour(context, u"TimeBackColor", &sizes->timeBack);
  if (context && context->m_section && context->m_path)
    GetPrivateProfileStringW(context->m_section, u"TimeFontFaceName", u"", sizes->timeFace, 64, context->m_path);
}

void AppSkin_LoadGlyphSets(tKVAPPSKIN* skin, const CKvSkinContext* context, DWORD tintWord,
                           const COLORREF* trackColours, int trackColourCount) {
  AppSkin_FreeGlyphSets(skin);
  for (int g = 0; g < KVAPPGLYPH_COUNT; ++g) {
    const tKVAPPGLYPHDEF& d = kAppGlyphSets[g];
    tKVAPPGLYPHS& set = skin->glyphs[g];
    // A set that cannot be loaded stays empty: its views draw without it.
    KvSkin_Bmp_Load(&set.bitmap, AppSkin_GlyphId(g), context);
    const int width = skin->sizes.glyphSize[g] > 0 ? skin->sizes.glyphSize[g] : d.size;
    set.size = SIZE{width, width};
    if (!set.bitmap.dib || d.lists == 0) continue;
    const DWORD flags = (d.tint == GlyphTint::Full ? tintWord : (tintWord & KVGLYPH_DESATMASK)) | d.extraFlags;
    if (g == KVAPPGLYPH_TRACKICONS) {
      COLORREF colours[KVAPPGLYPH_MAXLISTS] = {};
      const int n = std::clamp(trackColourCount, 0, KVAPPGLYPH_MAXLISTS);
      for (int i = 0; i < n; ++i) colours[i] = (trackColours[i] & 0x00FFFFFFu) | 0xFF000000u;
      // Each strip takes its track colour at full strength.
      const DWORD iconFlags = (flags & ~static_cast<DWORD>(KVGLYPH_TINTMASK)) | 0xFFu;
      if (n > 0) set.count = KvSkin_GetTrackIconImageLists(&set.bitmap, &set.size, colours, n, set.lists, iconFlags);
      continue;
    }
    set.count = KvSkin_GetImageLists(&set.bitmap, &set.size, set.lists, d.lists, flags);
  }
}

void AppSkin_FreeGlyphSets(tKVAPPSKIN* skin) {
  for (tKVAPPGLYPHS& set : skin->glyphs) {
    for (HIMAGELIST& list : set.lists) {
      if (list) ImageList_Destroy(list);
      list = nullptr;
    }
    KvSkin_Bmp_Free(&set.bitmap);
    set = tKVAPPGLYPHS{};
  }
}

void AppSkin_RebuildTransitions(tKVAPPSKIN* skin) {
  for (int look = 0; look < 2; ++look) {
    if (skin->tabTransitions[look]) ImageList_Destroy(skin->tabTransitions[look]);
    skin->tabTransitions[look] = TabControl_GenerateTransitions(look, nullptr);
  }
}

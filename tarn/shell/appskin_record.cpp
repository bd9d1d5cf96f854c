/*
 * Builds, recolours and frees the skin record for one of four base skins. Two tables, indexed by
 * base and by entry, are turned once into kernel identifiers, and the bitmap loads go through
 * those. AppSkin_Load runs the steps in a fixed order: free, sizes, bitmaps, colours and caches,
 * glyph sets, transitions. AppSkin_Recolour works on the bitmaps already in the record and needs
 * no skin context.
 */
#include "shell/appskin_record.h"

#include "platform/files/profile.h"
#include "tarnk/core/startup/monitor.h"
#include "tarnk/skins/skindraw.h"

namespace {

// An entry as the skin tables give it: flags 0x1 tile, 0x2 default from the
// resource, 0x4 colourise, 0x8 mask.
struct tKVAPPSKINENTRY {
  DWORD flags;
  UINT resource;
  int extra;
};

// Listed in the order of the KVAPPSKIN_ entries. The null at index 5 is the entry that the load
// loop skips.
constexpr LPCWSTR kAppSkinKeys[KVAPPSKIN_ENTRIES] = {
    u"Background",     u"TrackHeader",    u"SelectedTrackHeader", u"ScribblePad",         u"BusBackground",
    nullptr,           u"HorzFaderSilk",  u"VertFaderSilk",       u"VertStereoFaderSilk", u"HorzAssignSilk",
    u"HorzScrubSilk",  u"HorzFaderThumb", u"VertFaderThumb",      u"VertStereoFaderThumb", u"HorzAssignThumb",
    u"ScrubThumb",     u"ScrubSetThumb",
};

// Rows are base skins and columns are entries in the same order as the keys. A row left short
// would still compile, with its last entries zero.
constexpr tKVAPPSKINENTRY kAppSkinBases[KVAPPSKIN_BASE_COUNT][KVAPPSKIN_ENTRIES] = {
    {{0x3, 0, 0}, {0x3, 0, 0}, {0x3, 0, 0}, {0x0, 0, 1}, {0x3, 0, 0}, {0x0, 485, 0}, {0x2, 0, 0}, {0x2, 0, 0},
     {0x2, 0, 0}, {0x2, 0, 0}, {0x2, 0, 0}, {0x2, 110, 0}, {0x2, 111, 0}, {0x2, 112, 0}, {0x2, 113, 0},
     {0x2, 113, 0}, {0x4, 115, 0}},
    {{0x3, 0, 0}, {0x3, 0, 0}, {0x3, 0, 0}, {0x6, 143, 2}, {0x3, 0, 0}, {0x0, 485, 0}, {0x6, 130, 3},
     {0x6, 132, 3}, {0x0, 0, 0}, {0x0, 0, 0}, {0x0, 0, 0}, {0x2, 110, 0}, {0x2, 111, 0}, {0x2, 112, 0},
     {0x2, 113, 0}, {0x2, 113, 0}, {0x4, 115, 0}},
    {{0x1, 0, 0}, {0x1, 0, 0}, {0x1, 0, 0}, {0x6, 143, 2}, {0x1, 0, 0}, {0x0, 485, 0}, {0x4, 130, 3},
     {0x4, 132, 3}, {0x0, 0, 0}, {0x0, 0, 0}, {0x0, 0, 0}, {0x0, 936, 0}, {0x0, 111, 0}, {0x0, 112, 0},
     {0x0, 935, 0}, {0x0, 935, 0}, {0x4, 115, 0}},
    {{0x3, 0, 0}, {0x3, 0, 0}, {0x3, 0, 0}, {0x6, 143, 2}, {0x3, 0, 0}, {0x0, 485, 0}, {0x6, 130, 3},
     {0x6, 132, 3}, {0x0, 0, 0}, {0x0, 0, 0}, {0x0, 0, 0}, {0x2, 936, 0}, {0x2, 111, 0}, {0x2, 112, 0},
     {0x2, 935, 0}, {0x2, 935, 0}, {0x4, 115, 0}},
};

// The kernel's identifiers, filled once from the tables.
CSkinID g_appSkinIds[KVAPPSKIN_BASE_COUNT][KVAPPSKIN_ENTRIES];
bool g_appSkinIdsFilled;

void AppSkin_FillIds() {
  // The flag is set only after the last cell, so later calls return at once.
  if (g_appSkinIdsFilled) return;
  for (int b = 0; b < KVAPPSKIN_BASE_COUNT; ++b)
    for (int e = 0; e < KVAPPSKIN_ENTRIES; ++e) {
      const tKVAPPSKINENTRY& t = kAppSkinBases[b][e];
      CSkinID& id = g_appSkinIds[b][e];
      id = CSkinID{};
      // The kernel's flags: bit 0 tile, bit 1 colourise, bit 2 mask.
      id.defaultFlags = (t.flags & 0x1) | (t.flags & 0x4 ? 0x2 : 0) | (t.flags & 0x8 ? 0x4 : 0);
      id.key = kAppSkinKeys[e];
      id.resourceId = t.resource;
    }
  g_appSkinIdsFilled = true;
}

int AppSkin_BackType(int entry) {
  if (entry == KVAPPSKIN_BACKGROUND || entry == KVAPPSKIN_BUSBACKGROUND) return KVSKIN_BACK_FACE;
  if (entry == KVAPPSKIN_SELECTEDTRACKHEADER) return KVSKIN_BACK_HIGHLIGHT;
  // The track header, scribble pad, silks and thumbs all end up here.
  return KVSKIN_BACK_FACE2;
}

// The follower gives way in two cases: it has no bitmap, or it came from a resource while the
// leader did not. If both came from resources, or the follower did not, it keeps its own.
void AppSkin_Follow(tKVSKINBMP* follower, const tKVSKINBMP* leader) {
  const bool missing = !follower->dib;
  const bool resourceOverFile = (follower->flags & KVSKIN_RESOURCE) && leader->dib && !(leader->flags & KVSKIN_RESOURCE);
  if (!missing && !resourceOverFile) return;
  KvSkin_Bmp_Free(follower);
  // With an empty leader, only a follower that was already missing gets this far, so it simply
  // stays empty.
  if (leader->dib) KvSkin_Bmp_Copy(follower, leader);
}

}  // namespace

const CSkinID* AppSkin_BaseEntry(int base, int entry, int* extra) {
  // Out of range gives null and leaves `extra` unwritten.
  if (base < 0 || base >= KVAPPSKIN_BASE_COUNT || entry < 0 || entry >= KVAPPSKIN_ENTRIES) return nullptr;
  AppSkin_FillIds();
  if (extra) *extra = kAppSkinBases[base][entry].extra;
  // Points into the static table, so the caller must not free it.
  return &g_appSkinIds[base][entry];
}

void AppSkin_FollowHeaders(tKVAPPSKIN* skin) {
  // The header must be settled first. With a background but neither header bitmap, it copies the
  // background and the selected header then copies it. In the reverse order the selected header
  // would find an empty leader and stay empty.
  AppSkin_Follow(&skin->bitmaps[KVAPPSKIN_TRACKHEADER], &skin->bitmaps[KVAPPSKIN_BACKGROUND]);
  AppSkin_Follow(&skin->bitmaps[KVAPPSKIN_SELECTEDTRACKHEADER], &skin->bitmaps[KVAPPSKIN_TRACKHEADER]);
}

void AppSkin_LoadBitmaps(tKVAPPSKIN* skin, int base, const CKvSkinContext* context) {
  // An unknown base becomes 0, which also keeps AppSkin_BaseEntry from returning null in the loop.
  if (base < 0 || base >= KVAPPSKIN_BASE_COUNT) base = 0;
  skin->baseSkin = base;
  for (int e = 0; e < KVAPPSKIN_ENTRIES; ++e) {
    if (e == KVAPPSKIN_RESOURCE485) continue;
    // A bitmap that cannot be loaded stays empty: drawing falls back to the
    // system colours.
    KvSkin_Bmp_Load(&skin->bitmaps[e], AppSkin_BaseEntry(base, e, nullptr), context);
  }
  // Must wait until the loop is done, since it compares where the loaded bitmaps came from.
  AppSkin_FollowHeaders(skin);
}

void AppSkin_Recolour(tKVAPPSKIN* skin, COLORREF selectionBase) {
  for (int e = 0; e < KVAPPSKIN_ENTRIES; ++e) {
    tKVSKINBMP& b = skin->bitmaps[e];
    // The flag is read from the loaded bitmap, not from the base table.
    if (b.dib && (b.flags & KVSKIN_COLORIZE)) KvSkin_Colorize(&b, AppSkin_BackType(e));
  }
  // Has to precede the caches, as the selected header's cache takes the new hover colour.
  AppSkin_DeriveColors(selectionBase, &skin->colors);
  KvSkin_InitCache(&skin->bitmaps[KVAPPSKIN_BACKGROUND], FALSE, 0xFFFFFFFFu);
  KvSkin_InitCache(&skin->bitmaps[KVAPPSKIN_TRACKHEADER], FALSE, 0xFFFFFFFFu);
  KvSkin_InitCache(&skin->bitmaps[KVAPPSKIN_SELECTEDTRACKHEADER], FALSE, skin->colors.hover);
  // The transition pieces are drawn in the system colours.
  if (skin->tabTransitions[0] || skin->tabTransitions[1]) AppSkin_RebuildTransitions(skin);
}

// Reads the handles in the record, so the record must be zeroed or loaded beforehand. Zeroing it
// at the end keeps a later call from destroying the same lists twice.
void AppSkin_Free(tKVAPPSKIN* skin) {
  for (tKVSKINBMP& b : skin->bitmaps) KvSkin_Bmp_Free(&b);
  AppSkin_FreeGlyphSets(skin);
  for (HIMAGELIST& list : skin->tabTransitions)
    if (list) ImageList_Destroy(list);
  *skin = tKVAPPSKIN{};
}

void AppSkin_Load(tKVAPPSKIN* skin, int requested, HKVLANG lang, HINSTANCE module, DWORD tintWord,
                  COLORREF selectionBase, const COLORREF* trackColours, int trackColourCount) {
  AppSkin_Free(skin);
  CKvSkinContext context(lang, module, tintWord);
  // Stays 0 when the context has no section or path, the same value a missing key gives.
  int fileValue = 0;
  if (context.m_section && context.m_path)
    fileValue = static_cast<int>(GetPrivateProfileIntW(context.m_section, u"BaseSkin", 0, context.m_path));
  const int base = AppSkin_ChooseBaseSkin(requested, fileValue, KvIsHighColor());
  AppSkin_ReadSizes(&skin->sizes, base, &context);
  AppSkin_LoadBitmaps(skin, base, &context);
  AppSkin_Recolour(skin, selectionBase);
  AppSkin_LoadGlyphSets(skin, &context, tintWord, trackColours, trackColourCount);
  // AppSkin_Recolour skipped the transitions on this path because AppSkin_Free had cleared both
  // lists, so they are made here.
  AppSkin_RebuildTransitions(skin);
}

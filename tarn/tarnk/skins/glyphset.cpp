// Cutting skin strips into image lists and making their variants.
#include "tarnk/skins/glyphset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "tarnk/imageproc/colour.h"
#include "tarnk/skins/dibbits.h"

namespace {

// GsFlatten writes this colour into fully transparent pixels and ImageList_AddMasked masks it out
// again, so both must use the same value.
const COLORREF kGlyphKey = RGB(255, 0, 255);

double GsSaturation(COLORREF c) {
  KVRGBA p{GetBValue(c), GetGValue(c), GetRValue(c), 255};
  KVHSL h;
  KVRGBA_To_KVHSL(&h, &p);
  return h.saturation;
}

// Averages the two caption gradient colours channel by channel. An average below 0.1 saturation is
// nearly grey and would hardly colour anything, so a fixed light blue takes its place.
COLORREF GsDefaultTint() {
  COLORREF a = GetSysColor(COLOR_ACTIVECAPTION), b = GetSysColor(COLOR_GRADIENTACTIVECAPTION);
  COLORREF avg = RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2, (GetBValue(a) + GetBValue(b)) / 2);
  return GsSaturation(avg) < 0.1 ? RGB(140, 190, 255) : avg;
}

// px holds blue, green, red, alpha; the alpha byte is read but not written back.
void GsAdjustHsl(BYTE* px, double satScale, double satAdd, double lightAdd) {
  KVRGBA p{px[0], px[1], px[2], px[3]};
  KVHSL h;
  KVRGBA_To_KVHSL(&h, &p);
  h.saturation *= satScale;
  // Pixels at or below 0.05 saturation get no boost, so greys in the picture stay grey.
  if (satAdd != 0 && h.saturation > 0.05) h.saturation = std::min(1.0, h.saturation + satAdd);
  h.lightness = std::max(0.0, h.lightness + lightAdd);
  KVHSL_To_KVRGBA(&p, &h);
  px[0] = p.blue;
  px[1] = p.green;
  px[2] = p.red;
}

// Overlay of the tint colour at the flags' strength, after the flags'
// desaturation; alpha bytes stay.
void GsTint(BYTE* bits, size_t pixels, COLORREF tint, DWORD flags) {
  int a = static_cast<int>(flags & KVGLYPH_TINTMASK);
  // The flags count desaturation, amount counts what is kept: 0 in bits 8-15 gives 255
  // (unchanged), 0xFF gives 0 (grey).
  int amount = 255 - static_cast<int>((flags & KVGLYPH_DESATMASK) >> 8);
  if (a == 0 && amount == 255) return;
  int t[3] = {GetBValue(tint), GetGValue(tint), GetRValue(tint)};
  for (size_t i = 0; i < pixels; ++i) {
    BYTE* px = bits + i * 4;
    if (amount < 255) GsAdjustHsl(px, amount / 255.0, 0, 0);
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) {
      int d = px[c];
      // Dark channels are multiplied, light ones screened, and both stay within 0-255. With d=64,
      // t=200, a=128: o = 25600 / 255 = 100, then (12800 + 8128) / 255 = 82.
      int o = d < 128 ? 2 * d * t[c] / 255 : 255 - 2 * (255 - d) * (255 - t[c]) / 255;
      px[c] = static_cast<BYTE>((o * a + d * (255 - a)) / 255);
    }
  }
}

// Rounded a + (b - a) * amount / 255: a=200, b=100, amount=51 gives t=-4972, an offset of -20 and
// the result 180.
BYTE GsBlend(BYTE a, BYTE b, BYTE amount) {
  int t = (b - a) * amount + 128;
  return static_cast<BYTE>(std::clamp(a + ((t + (t >> 8)) >> 8), 0, 255));
}

// Prepares pixels for a masked list, which has no partial transparency: alpha 0 becomes the key
// colour, anything else is blended over the button face colour by its alpha.
void GsFlatten(BYTE* bits, size_t pixels) {
  COLORREF f = GetSysColor(COLOR_3DFACE);
  BYTE face[3] = {GetBValue(f), GetGValue(f), GetRValue(f)};
  for (size_t i = 0; i < pixels; ++i) {
    BYTE* px = bits + i * 4;
    if (px[3] == 0) {
      px[0] = 255, px[1] = 0, px[2] = 255;
    } else {
      for (int c = 0; c < 3; ++c) px[c] = GsBlend(face[c], px[c], px[3]);
      px[3] = 0;
    }
  }
}

// Adds a 32-bit row (top-down pixels) to a list, making the list when null.
void GsAddRow(HIMAGELIST* list, const BYTE* rowPixels, int width, int height, int perRow, bool alpha) {
  // Works on a copy, because GsFlatten overwrites the pixels it is given.
  std::vector<BYTE> px(rowPixels, rowPixels + static_cast<size_t>(width) * height * 4);
  if (!alpha) GsFlatten(px.data(), px.size() / 4);
  // One image is width / perRow wide, and the list cuts the added bitmap at that width. A list
  // that already exists is added to as it is.
  if (!*list) *list = ImageList_Create(width / std::max(perRow, 1), height, alpha ? ILC_COLOR32 : (ILC_COLOR24 | ILC_MASK), perRow, 0);
  if (!*list) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    if (section) DeleteObject(section);
    return;
  }
  // Rows of 32-bit pixels have no padding and the negative height makes the section top-down like
  // px, so a single copy fills it.
  std::memcpy(bits, px.data(), px.size());
  if (alpha) ImageList_Add(*list, section, nullptr);
  else ImageList_AddMasked(*list, section, kGlyphKey);
  // The image list keeps its own copy of the pixels, so the section is no longer needed.
  DeleteObject(section);
}

// Row r of a 32-bit strip as top-down pixels.
std::vector<BYTE> GsRow(const BITMAPINFOHEADER* dib, int r, int cy) {
  int w = dib->biWidth, h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  const BYTE* bits = KvDibGetBits(dib);
  std::vector<BYTE> out(static_cast<size_t>(w) * cy * 4);
  for (int y = 0; y < cy; ++y) {
    int srcY = r * cy + y;
    // Positive heights store the bottom row first: with h=32, cy=16, r=1, y=0 the wanted row 16 is
    // stored row 15. The caller must keep (r + 1) * cy within h.
    int stored = dib->biHeight > 0 ? h - 1 - srcY : srcY;
    std::memcpy(out.data() + static_cast<size_t>(y) * w * 4, bits + static_cast<size_t>(stored) * w * 4,
                static_cast<size_t>(w) * 4);
  }
  return out;
}

int GsCount(HIMAGELIST list) { return list ? ImageList_GetImageCount(list) : 0; }

}  // namespace

// Cuts each row of the strip into the list of the same index and returns the image count of the
// first list. In 32-bit strips, lists without a row of their own get a variant made from row 0;
// for other formats they receive nothing.
int KvSkin_GetImageLists(const BITMAPINFOHEADER* dib, SIZE* size, HIMAGELIST* lists, int listCount, DWORD flags,
                         int* previousCount) {
  if (!lists) return 0;
  listCount = std::clamp(listCount, 0, 3);
  // Counted before the lists are emptied; with KVGLYPH_APPEND this is the index at which the new
  // images start.
  if (previousCount) *previousCount = listCount > 0 ? GsCount(lists[0]) : 0;
  // Emptying comes before the checks on the picture, so a missing or unusable strip still leaves
  // the lists empty unless appending.
  if (!(flags & KVGLYPH_APPEND)) KvSkin_RemoveImageListsItems(lists, listCount, 0, -1);
  if (!dib || !size || size->cx <= 0 || dib->biWidth <= 0) return listCount > 0 ? GsCount(lists[0]) : 0;
  int sw = dib->biWidth, sh = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  int cx = size->cx;
  int perRow = sw / cx;
  // Images are taken as roughly square, so the row count is the height divided by cx, rounded.
  // With cx=16, a height of 48 gives 3 rows of 16, and a height of 20 gives 1 row of 20.
  int rows = std::max(1, (sh + cx / 2) / cx);
  int cy = sh / rows;
  size->cy = cy;
  if (perRow < 1 || cy < 1) return listCount > 0 ? GsCount(lists[0]) : 0;
  // Columns that don't fill a whole image are dropped: a width of 100 with cx=16 gives 6 images
  // and cutW=96.
  int cutW = perRow * cx;
  if (dib->biBitCount == 32 && dib->biCompression == BI_RGB) {
    bool alpha = !(flags & KVGLYPH_MASKED24);
    COLORREF tint = GsDefaultTint();
    auto crop = [&](std::vector<BYTE> row) {
      if (cutW == sw) return row;
      std::vector<BYTE> out(static_cast<size_t>(cutW) * cy * 4);
      for (int y = 0; y < cy; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * cutW * 4, row.data() + static_cast<size_t>(y) * sw * 4,
                    static_cast<size_t>(cutW) * 4);
      return out;
    };
    for (int r = 0; r < std::min(rows, listCount); ++r) {
      std::vector<BYTE> row = crop(GsRow(dib, r, cy));
      GsTint(row.data(), row.size() / 4, tint, flags);
      GsAddRow(&lists[r], row.data(), cutW, cy, perRow, alpha);
    }
    // Starts at rows, so only lists without a row in the strip are made up here; rows is at least
    // 1, so list 0 always comes from the strip.
    for (int i = rows; i < listCount; ++i) {
      std::vector<BYTE> row = crop(GsRow(dib, 0, cy));
      size_t n = row.size() / 4;
      if (i == 1) {
        GsTint(row.data(), n, tint, flags);
        // The second list is tinted like a real row, then made more saturated and a little darker.
        for (size_t p = 0; p < n; ++p) GsAdjustHsl(row.data() + p * 4, 1.0, 0.25, -0.1);
      } else if (i == 2) {
        for (size_t p = 0; p < n; ++p) {
          BYTE* px = row.data() + p * 4;
          GsAdjustHsl(px, 0.0, 0, 0);
          // After all saturation is removed, each channel moves a quarter of the way to white: 100
          // becomes 138. No tint is applied to this variant.
          for (int c = 0; c < 3; ++c) px[c] = static_cast<BYTE>(px[c] + (255 - px[c]) * 0.25);
        }
      }
      GsAddRow(&lists[i], row.data(), cutW, cy, perRow, alpha);
    }
  } else {
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    for (int r = 0; r < std::min(rows, listCount) && mem; ++r) {
      // Made from the screen DC, since a new memory DC holds a monochrome bitmap and would yield
      // another one.
      HBITMAP bmp = CreateCompatibleBitmap(screen, cutW, cy);
      if (!bmp) continue;
      HGDIOBJ old = SelectObject(mem, bmp);
      // For a bottom-up DIB the source y counts from the bottom: sh=48, cy=16 puts row 0 at 32.
      int srcY = dib->biHeight > 0 ? sh - (r + 1) * cy : r * cy;
      StretchDIBits(mem, 0, 0, cutW, cy, 0, srcY, cutW, cy, KvDibGetBits(dib), reinterpret_cast<const BITMAPINFO*>(dib),
                    DIB_RGB_COLORS, SRCCOPY);
      // The bitmap must leave the DC before the image list reads it and before it is deleted.
      SelectObject(mem, old);
      if (!lists[r]) lists[r] = ImageList_Create(cx, cy, ILC_COLORDDB | ILC_MASK, perRow, 0);
      if (lists[r]) ImageList_AddMasked(lists[r], bmp, kGlyphKey);
      DeleteObject(bmp);
    }
    if (mem) DeleteDC(mem);
    ReleaseDC(nullptr, screen);
  }
  return listCount > 0 ? GsCount(lists[0]) : 0;
}

int KvSkin_GetImageLists(const tKVSKINBMP* rec, SIZE* size, HIMAGELIST* lists, int listCount, DWORD flags,
                         int* previousCount) {
  // Brush records and records without a picture return before anything is emptied, so the lists
  // keep their images even without KVGLYPH_APPEND.
  if (!rec || !rec->dib || (rec->flags & KVSKIN_BRUSH)) {
    if (previousCount) *previousCount = lists && listCount > 0 ? GsCount(lists[0]) : 0;
    return lists && listCount > 0 ? GsCount(lists[0]) : 0;
  }
  return KvSkin_GetImageLists(rec->dib, size, lists, listCount, flags, previousCount);
}

// Makes one list per colour, each from the strip's first row tinted with colours[i]. The lists are
// alpha lists whatever KVGLYPH_MASKED24 says, and count is not limited to three, so colours and
// lists must both hold count entries.
extern "C" int KvSkin_GetTrackIconImageLists(const tKVSKINBMP* rec, SIZE* size, const COLORREF* colours, int count,
                                             HIMAGELIST* lists, DWORD flags) {
  if (!lists || count <= 0) return 0;
  if (!rec || !rec->dib || (rec->flags & KVSKIN_BRUSH) || !colours) return GsCount(lists[0]);
  if (!(flags & KVGLYPH_APPEND)) KvSkin_RemoveImageListsItems(lists, count, 0, -1);
  const BITMAPINFOHEADER* dib = rec->dib;
  if (!size || size->cx <= 0 || dib->biBitCount != 32 || dib->biCompression != BI_RGB) return GsCount(lists[0]);
  int sw = dib->biWidth, sh = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  int cx = size->cx, perRow = sw / cx, rows = std::max(1, (sh + cx / 2) / cx), cy = sh / rows;
  size->cy = cy;
  if (perRow < 1 || cy < 1) return GsCount(lists[0]);
  for (int i = 0; i < count; ++i) {
    std::vector<BYTE> row = GsRow(dib, 0, cy);
    std::vector<BYTE> cut(static_cast<size_t>(perRow) * cx * cy * 4);
    for (int y = 0; y < cy; ++y)
      std::memcpy(cut.data() + static_cast<size_t>(y) * perRow * cx * 4, row.data() + static_cast<size_t>(y) * sw * 4,
                  static_cast<size_t>(perRow) * cx * 4);
    GsTint(cut.data(), cut.size() / 4, colours[i], flags);
    GsAddRow(&lists[i], cut.data(), perRow * cx, cy, perRow, true);
  }
  return GsCount(lists[0]);
}

extern "C" void KvSkin_RemoveImageListsItems(HIMAGELIST* lists, int listCount, int first, int number) {
  if (!lists) return;
  for (int l = 0; l < listCount; ++l) {
    if (!lists[l]) continue;
    // ImageList_Remove with index -1 removes all images at once.
    if (first <= 0 && number < 0) {
      ImageList_Remove(lists[l], -1);
      continue;
    }
    int c = ImageList_GetImageCount(lists[l]);
    int start = first >= 0 ? std::min(first, c) : 0;
    int last = number >= 0 ? start + number - 1 : c - 1;
    if (last > c - 1) last = c - 1;
    // Runs from the end, because each removal shifts the later indexes down. With 10 images,
    // first=8 and number=5, last is cut from 12 to 9, and images 9 and 8 go.
    for (int i = last; i >= start; --i) ImageList_Remove(lists[l], i);
  }
}

CKvGlyphSet::CKvGlyphSet(int listCount)
    : m_count(0), m_lists{nullptr, nullptr, nullptr}, m_listCount(std::clamp(listCount, 0, 3)), m_width(0), m_height(0) {}

// Goes through all three slots whatever m_listCount says. The defaulted destructor doesn't destroy
// the lists, so the owner has to call this.
void CKvGlyphSet::Free() {
  for (HIMAGELIST& l : m_lists) {
    if (l) ImageList_Destroy(l);
    l = nullptr;
  }
}

void CKvGlyphSet::Copy(const CKvGlyphSet& other) {
  // Without this test, Free would destroy the very lists that are to be duplicated.
  if (&other == this) return;
  Free();
  m_count = other.m_count;
  m_width = other.m_width;
  m_height = other.m_height;
  m_listCount = other.m_listCount;
  for (int i = 0; i < m_listCount; ++i) m_lists[i] = other.m_lists[i] ? ImageList_Duplicate(other.m_lists[i]) : nullptr;
}

// m_width goes in as the image width; the row height found while cutting comes back through
// size.cy into m_height.
int CKvGlyphSet::LoadBmp(const tKVSKINBMP* rec, DWORD flags) {
  SIZE size{m_width, m_height};
  m_count = KvSkin_GetImageLists(rec, &size, m_lists, m_listCount, flags);
  m_height = size.cy;
  return m_count;
}

HRESULT CKvGlyphSet::Load(const CSkinID* id, const CKvSkinContext* context) {
  if (!id || !context) return E_INVALIDARG;
  m_listCount = std::clamp(static_cast<int>(id->imageListCount), 0, 3);
  m_width = id->imageWidth;
  // The skin's own settings may override the image width; imageWidth is the default when the key
  // is absent.
  if (id->widthKey && id->widthKey[0] && context->m_section && context->m_path)
    m_width = static_cast<int>(GetPrivateProfileIntW(context->m_section, id->widthKey, id->imageWidth, context->m_path));
  tKVSKINBMP rec{};
  KvSkin_Bmp_Load(&rec, id, context);
  // Bits in flagMask come from the id, the others from the context: context 0x20040, mask 0xFF and
  // values 0x80 give 0x20080.
  DWORD flags = (context->m_flags & ~id->flagMask) | (id->flagValues & id->flagMask);
  LoadBmp(&rec, flags);
  // The lists hold copies of the pixels by now, so the record can go. S_OK is returned even when
  // no image was cut; m_count tells.
  KvSkin_Bmp_Free(&rec);
  return S_OK;
}

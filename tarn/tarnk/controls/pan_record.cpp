// The pan's record: levels from the position, the layout, the pan messages
// and mouse input.
#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/controller.h"
#include "tarnk/controls/pan_internal.h"
#include "tarnk/core/text/format.h"

namespace {

// Counts the records between Pn_Init and Pn_Deinit. They share the one memory DC in g_pnDc, which
// exists only while this count is above zero.
int g_pnLive = 0;
HDC g_pnDc = nullptr;

// Row 0 serves the plain style and row 1 KVPS_ALTTABLES; the rows differ in that modes 1 to 4 and
// modes 5 to 8 trade places. Bit i stands for speaker i. For each mode but 0, the keep entry and
// the force entry below are complements within eight bits, so a change to one needs the matching
// change to the other.
const BYTE kPnKeep[2][KVPAN_MODES] = {
    {0, 0xC1, 0x1C, 0x07, 0x70, 0x41, 0x14, 0x05, 0x50, 0x01, 0x04, 0x40, 0x10},
    {0, 0x41, 0x14, 0x05, 0x50, 0xC1, 0x1C, 0x07, 0x70, 0x01, 0x04, 0x40, 0x10}};
const BYTE kPnForce[2][KVPAN_MODES] = {
    {0, 0x3E, 0xE3, 0xF8, 0x8F, 0xBE, 0xEB, 0xFA, 0xAF, 0xFE, 0xFB, 0xBF, 0xEF},
    {0, 0xBE, 0xEB, 0xFA, 0xAF, 0x3E, 0xE3, 0xF8, 0x8F, 0xFE, 0xFB, 0xBF, 0xEF}};
// Level positions of the loudspeakers (x right, y front).
const int kPnSpeakerX[KVPAN_SPEAKERS] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kPnSpeakerY[KVPAN_SPEAKERS] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Bits above the speaker range are ignored. The result becomes channelCount and must match the
// number of slots Pn_ComputeLevels fills: mask 0x45 gives 3.
UINT PnCount(UINT mask) {
  UINT n = 0;
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) n += (mask >> i) & 1;
  return n;
}


// Uses the drawn position, so a mode can pin the puck to a side while p->x and p->y stay as they
// were. Right and bottom are left and top plus the full size, which keeps odd sizes whole: width 5
// at centre 20 spans 18 to 23.
void PnPlacePuck(tKVPAN* p) {
  double x, y;
  Pn_DrawnPosition(p, &x, &y);
  POINT c = Pn_ToPixels(p, x, y);
  p->puckRect = RECT{c.x - p->puckWidth / 2, c.y - p->puckHeight / 2, c.x - p->puckWidth / 2 + p->puckWidth,
                     c.y - p->puckHeight / 2 + p->puckHeight};
  p->puckHitRect = RECT{c.x - p->puckHitWidth / 2, c.y - p->puckHitHeight / 2,
                        c.x - p->puckHitWidth / 2 + p->puckHitWidth, c.y - p->puckHitHeight / 2 + p->puckHitHeight};
}

// Common tail of the messages that alter the record. Pass relayout when the speaker mask, images
// or style bits changed, since those alter the rectangles; muting and position need only the
// levels and a repaint.
void PnChanged(tKVPAN* p, bool relayout) {
  if (relayout) Pn_Layout(p);
  Pn_ComputeLevels(p);
  Pn_Invalidate(p);
}

}  // namespace

double Pn_Clamp(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

// Right and bottom are exclusive, so a point on the border of two touching rectangles belongs to
// just one, and an empty rectangle contains nothing.
bool Pn_In(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

// Absent speakers keep a rectangle from Pn_Layout, so the mask has to be tested too. Where
// rectangles overlap the lowest index wins; -1 means no speaker.
int Pn_SpeakerAt(const tKVPAN* p, POINT pt) {
  for (int i = 0; i < KVPAN_SPEAKERS; ++i)
    if ((p->speakerMask >> i & 1) && Pn_In(p->speakers[i].rect, pt)) return i;
  return -1;
}

// Pn_Init calls this once per record, and each call needs one Pn_Release, which Pn_Deinit makes.
void Pn_Acquire() {
  if (g_pnLive++ == 0) g_pnDc = CreateCompatibleDC(nullptr);
}

void Pn_Release() {
  // The first test keeps the count from going below zero, which would stop the next Pn_Acquire
  // from creating the DC.
  if (g_pnLive > 0 && --g_pnLive == 0) {
    DeleteDC(g_pnDc);
    g_pnDc = nullptr;
  }
}

// Null before the first Pn_Init and after the last Pn_Deinit. The DC stays owned here, so callers
// must not delete it.
HDC Pn_MemoryDc() { return g_pnDc; }

UINT Pn_EffectiveMuted(const tKVPAN* p) {
  // Without KVPS_MODESMUTE the mode only moves the drawn puck, and the user's mutes count alone.
  if (!(p->style & KVPS_MODESMUTE)) return p->mutedMask;
  // The mode frees its keep speakers from mutedMask and mutes its force speakers; modeMask then
  // flips single speakers of that forced set. In mode 9 (keep 0x01, force 0xFE) with nothing muted
  // the result is 0xFE; modeMask 0x04 turns it into 0xFA, so speaker 2 sounds as well. A flip
  // cannot undo a bit that mutedMask still sets.
  return (p->mutedMask & ~static_cast<UINT>(p->keepTable[p->mode])) |
         (static_cast<UINT>(p->forceTable[p->mode]) ^ p->modeMask);
}

// Levels are packed by channel, not by speaker index: absent speakers take no slot, while muted
// ones take a slot holding 0. With speakers 0, 2 and 4 present, speaker 4 lands in levels[2].
// Slots past the last present speaker keep their old values, so readers must stop at channelCount.
void Pn_ComputeLevels(tKVPAN* p) {
  UINT muted = Pn_EffectiveMuted(p);
  UINT slot = 0;
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
    if (!(p->speakerMask >> i & 1)) continue;
    UINT level = 0;
    if (!(muted >> i & 1)) {
      bool corner = (i % 2) == 0;
      double dx = p->x - kPnSpeakerX[i], dy = p->y - kPnSpeakerY[i];
      double d = std::sqrt(dx * dx + dy * dy);
      // The greatest distance possible on the field: 2 by 2 from a corner to the opposite corner,
      // 1 by 2 from the middle of an edge to a far corner. This keeps d / dmax within 0 to 1.
      double dmax = std::sqrt(corner ? 8.0 : 5.0);
      int farLevel = corner ? p->cornerFar : p->edgeFar, nearLevel = corner ? p->cornerNear : p->edgeNear;
      // Runs linearly from the near level at distance 0 to the far level at dmax. With 100 and 0
      // and the puck in the centre, a corner gets 50 (half of dmax) and an edge gets 55 (1 - 1 /
      // 2.236, truncated).
      double v = std::trunc((1.0 - d / dmax) * (nearLevel - farLevel) + farLevel);
      // A negative value has to be caught before the cast, as the level is unsigned.
      level = v < 0 ? 0 : static_cast<UINT>(v);
    }
    p->levels[slot++] = level;
  }
  // Placed here so that every new position, mode or layout that recomputes the levels moves the
  // puck's rectangles too.
  PnPlacePuck(p);
  Pn_ControllerSpring(p);
}

POINT Pn_ToPixels(const tKVPAN* p, double x, double y) {
  const RECT& t = p->travel;
  // Adding 1 before halving rounds to the nearest pixel. The vertical span is top minus bottom and
  // thus negative, so floor is needed: a plain cast rounds towards zero and would put y = 1 one
  // pixel below t.top.
  return POINT{static_cast<LONG>(std::floor(((x + 1) * (t.right - t.left) + 1) * 0.5)) + t.left,
               static_cast<LONG>(std::floor(((y + 1) * (t.top - t.bottom) + 1) * 0.5)) + t.bottom};
}

// Inverse of Pn_ToPixels up to rounding: with travel from 10 to 110, pixel 85 gives 2 * 75 / 100 -
// 1 = 0.5. Points outside the travel clamp to its border, and a travel without extent gives 0
// instead of dividing by zero.
void Pn_FromPixels(const tKVPAN* p, POINT pt, double* x, double* y) {
  const RECT& t = p->travel;
  *x = t.right != t.left ? Pn_Clamp(2.0 * (pt.x - t.left) / (t.right - t.left) - 1) : 0.0;
  *y = t.top != t.bottom ? Pn_Clamp(2.0 * (pt.y - t.bottom) / (t.top - t.bottom) - 1) : 0.0;
}

void Pn_DrawnPosition(const tKVPAN* p, double* x, double* y) {
  *x = p->x;
  *y = p->y;
  // Modes 1 to 8 pin one axis and leave the other to the stored position; 9 to 12 pin both. The
  // stored position is untouched, so going back to mode 0 shows the puck where it was.
  switch (p->mode) {
    case 1: case 5: *x = -1; break;
    case 2: case 6: *x = 1; break;
    case 3: case 7: *y = 1; break;
    case 4: case 8: *y = -1; break;
    case 9: *x = -1, *y = 1; break;
    case 10: *x = 1, *y = 1; break;
    case 11: *x = -1, *y = -1; break;
    case 12: *x = 1, *y = -1; break;
    default: break;
  }
}

int Pn_PositionText(const tKVPAN* p, LPWSTR out, int size) {
  // Whole percents decide the wording, so a position within one percent of the middle reads as
  // centre: x = -0.257 gives 25 on the left, x = -0.004 counts as 0. The stored position is used,
  // not the one a mode pins.
  int x = static_cast<int>(std::trunc(p->x * 100)), y = static_cast<int>(std::trunc(p->y * 100));
  int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  if (x < 0 && y > 0) return KvPrintF(out, size, u"Left: $d %%, Front: $d %%", ax, ay);
  if (x < 0 && y < 0) return KvPrintF(out, size, u"Left: $d %%, Rear: $d %%", ax, ay);
  if (x < 0) return KvPrintF(out, size, u"Left: $d %%, Center", ax);
  if (x > 0 && y > 0) return KvPrintF(out, size, u"Right: $d %%, Front: $d %%", ax, ay);
  if (x > 0 && y < 0) return KvPrintF(out, size, u"Right: $d %%, Rear: $d %%", ax, ay);
  if (x > 0) return KvPrintF(out, size, u"Right: $d %%, Center", ax);
  if (y > 0) return KvPrintF(out, size, u"Center, Front: $d %%", ay);
  if (y < 0) return KvPrintF(out, size, u"Center, Rear: $d %%", ay);
  return KvPrintF(out, size, u"%s", u"Center, Center");
}

// Needs p->rect set. Works inwards from the field: icon sizes, then band depths per side, then the
// inner rectangles and the puck's travel, then the speaker rectangles. It ends with
// Pn_ComputeLevels because the puck's rectangles depend on the new travel.
void Pn_Layout(tKVPAN* p) {
  int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
  int inset = 2;
  p->state &= ~static_cast<DWORD>(KVPST_BORDER);
  // Below 8 pixels either way the border is dropped, and KVPST_BORDER records the outcome for this
  // size rather than the style bit.
  if ((p->style & KVPS_BORDER) && w >= 8 && h >= 8) {
    inset = 3;
    p->state |= KVPST_BORDER;
  }
  p->field = RECT{p->rect.left + inset, p->rect.top + inset, p->rect.right - inset, p->rect.bottom - inset};
  int W = p->field.right - p->field.left, H = p->field.bottom - p->field.top;
  const bool custom = (p->state & KVPST_CUSTOM) != 0;
  int puck = W / 10 < H / 10 ? W / 10 : H / 10;
  if (!custom) p->puckWidth = p->puckHeight = puck;
  // The hit area is at least 8 pixels each way, so a tiny puck can still be grabbed.
  p->puckHitWidth = p->puckWidth < 8 ? 8 : p->puckWidth;
  p->puckHitHeight = p->puckHeight < 8 ? 8 : p->puckHeight;
  if (custom) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(p->imageLists[0], &cx, &cy);
    for (tKVPANSPEAKER& sp : p->speakers) sp.iconWidth = cx, sp.iconHeight = cy;
    // Custom images bring their own band depths, so the puck takes no part in the band computation
    // below.
    puck = 0;
  } else {
    // A 200 by 200 rectangle without border has a field of 196, so s is 24: corner icons are 50
    // square (72 / 1.414, truncated), and edge icons are 48 by 24 with the long side along their
    // edge.
    int s = W / 8 < H / 8 ? W / 8 : H / 8;
    int corner = static_cast<int>(3 * s / std::sqrt(2.0));
    for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
      tKVPANSPEAKER& sp = p->speakers[i];
      if (i % 2 == 0) sp.iconWidth = sp.iconHeight = corner;
      else if (i == 1 || i == 5) sp.iconWidth = 2 * s, sp.iconHeight = s;
      else sp.iconWidth = s, sp.iconHeight = 2 * s;
    }
  }
  // Band depth per side: the edge icon (or puck) and the corner icons.
  auto has = [&](int i) { return (p->speakerMask >> i & 1) != 0; };
  auto across = [&](int i, bool vertical) { return vertical ? p->speakers[i].iconHeight : p->speakers[i].iconWidth; };
  int A[4], B[4];
  // Each row is corner, edge, corner, for top, right, bottom and left. A and B use the same order,
  // so index 3 is the left side.
  const int sides[4][3] = {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 0}};
  for (int k = 0; k < 4; ++k) {
    bool topBottom = k % 2 == 0;
    int a = has(sides[k][0]) ? (custom ? p->customBands[1] : across(sides[k][0], topBottom)) : 0;
    int e = custom ? p->customBands[0] : across(sides[k][1], topBottom);
    int c = has(sides[k][2]) ? (custom ? p->customBands[1] : across(sides[k][2], topBottom)) : 0;
    bool edge = has(sides[k][1]), anyCorner = has(sides[k][0]) || has(sides[k][2]);
    // A is the depth on the corner icons' account, B the one for the edge icon. For the 196 field
    // (edge icon 24, corners 50, puck 19), D is 24 and A becomes the largest of 48, 19 and 50, so
    // A = 50 and B = 24. Without corners A is 24 and B is 0; without the edge icon both are 50.
    if (!(p->style & KVPS_ALTTABLES)) {
      int D = edge ? (e > puck ? e : puck) : 0;
      if (anyCorner) {
        int m = 2 * D;
        for (int v : {puck, a, c}) m = v > m ? v : m;
        A[k] = m;
        B[k] = edge ? D : m;
      } else {
        A[k] = D;
        B[k] = 0;
      }
    } else {
      // In this style a side without its edge icon has B = 0, and A is the plain maximum, without
      // doubling the edge depth.
      B[k] = edge ? (puck > e ? puck : e) : 0;
      int m = B[k];
      if (anyCorner)
        for (int v : {puck, a, c}) m = v > m ? v : m;
      A[k] = m;
    }
  }
  const RECT& f = p->field;
  RECT icon{f.left + A[3], f.top + A[0], f.right - A[1], f.bottom - A[2]};
  // From here on puck is the real puck width, also for custom images, where it was 0 for the
  // bands.
  puck = p->puckWidth;
  RECT edgeRect{f.left + B[3], f.top + B[0] / 2, f.right - B[1], f.bottom - B[2]};
  p->inner[0] = icon;
  p->inner[1] = edgeRect;
  p->inner[2] = RECT{icon.left + puck / 2, icon.top + puck / 2, icon.right - puck / 2, icon.bottom - puck / 2};
  // The travel's left side lies midway between the two rectangles: with the field at 2 and depths
  // of 50 and 24, icon.left is 52, edgeRect.left 26 and travel.left 39.
  p->travel = RECT{(icon.left + edgeRect.left) / 2, (icon.top + edgeRect.top) / 2 - 2, (icon.right + edgeRect.right) / 2,
                   (icon.bottom + edgeRect.bottom) / 2};
  p->innerEdge = RECT{(f.left + edgeRect.left) / 2, (f.top + edgeRect.top) / 2, (f.right + edgeRect.right) / 2,
                      (f.bottom + edgeRect.bottom) / 2};
  // Square layout: corners centred in the corner cells, edges on the
  // travel (or inner edge) lines at the sides' centres.
  const RECT& line = (p->style & KVPS_ALTTABLES) ? p->innerEdge : p->travel;
  int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
  POINT centres[KVPAN_SPEAKERS] = {{(f.left + icon.left) / 2, (f.top + icon.top) / 2},
                                   {cx, line.top},
                                   {(icon.right + f.right) / 2, (f.top + icon.top) / 2},
                                   {line.right, cy},
                                   {(icon.right + f.right) / 2, (icon.bottom + f.bottom) / 2},
                                   {cx, line.bottom},
                                   {(f.left + icon.left) / 2, (icon.bottom + f.bottom) / 2},
                                   {line.left, cy}};
  if (p->style & KVPS_CIRCLE) {
    const double angles[KVPAN_SPEAKERS] = {-120, -90, -60, 0, 20, 90, 160, 180};
    double r = W / 2.0;
    for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
      // Screen y grows downwards, so negative angles lie in the upper half: -90 puts speaker 1 at
      // the top centre of the circle.
      double a = angles[i] * 3.14159265358979323846 / 180.0;
      centres[i] = POINT{static_cast<LONG>(f.left + r + r * std::cos(a)), static_cast<LONG>(f.top + r + r * std::sin(a))};
    }
  }
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
    tKVPANSPEAKER& sp = p->speakers[i];
    sp.rect = RECT{centres[i].x - sp.iconWidth / 2, centres[i].y - sp.iconHeight / 2,
                   centres[i].x - sp.iconWidth / 2 + sp.iconWidth, centres[i].y - sp.iconHeight / 2 + sp.iconHeight};
  }
  // The pointer is cleared along with the delete, because Pn_SetImages and Pn_Deinit delete
  // whatever handle they still find here.
  if (p->background) DeleteObject(p->background);
  p->background = nullptr;
  Pn_ComputeLevels(p);
}

// The record must arrive zeroed: background and caretBitmap are not set here, yet Pn_Layout and
// Pn_Deinit delete them when they are not null. The caller sets p->rect and calls Pn_Layout
// afterwards.
void Pn_Init(tKVPAN* p, DWORD style, HWND hwnd, HWND owner, UINT id, KVPANSCROLLPROC proc, UINT context, bool windowless) {
  Pn_Acquire();
  p->hwnd = hwnd;
  p->style = style;
  p->id = id;
  p->state = windowless ? KVPST_WINDOWLESS : 0;
  if (style & WS_DISABLED) p->state |= KVPST_DISABLED;
  HDC screen = GetDC(nullptr);
  // NUMCOLORS is -1 on devices with more than 8 bits per pixel.
  if (GetDeviceCaps(screen, NUMCOLORS) == -1) p->state |= KVPST_TRUECOLOUR;
  ReleaseDC(nullptr, screen);
  p->context = context;
  p->scrollProc = proc ? proc : Pn_DefScrollProc;
  p->notifyOwner = windowless ? owner : nullptr;
  p->x = p->y = 0;
  p->mode = 0;
  p->cornerFar = p->edgeFar = 0;
  p->cornerNear = p->edgeNear = 100;
  p->dragTarget = -1;
  p->speakerMask = 0xFF;
  p->channelCount = 8;
  p->mutedMask = p->modeMask = p->axisLock = 0;
  p->focusedSpeaker = -1;
  // The table row is chosen once, at creation, while Pn_Layout reads the style bit each time;
  // changing the bit later would leave the two out of step.
  int table = (style & KVPS_ALTTABLES) ? 1 : 0;
  p->keepTable = kPnKeep[table];
  p->forceTable = kPnForce[table];
  p->imageLists[0] = ImageList_Create(1, 1, ILC_COLOR32 | ILC_MASK, 17, 0);
}

// Image lists handed in stay the caller's, as do the background info and bits, which are kept as
// pointers and must outlive their use. The puck and band sizes only take effect with the next
// Pn_Layout.
void Pn_SetImages(tKVPAN* p, const tKVPANIMAGES* images) {
  bool custom = (p->state & KVPST_CUSTOM) != 0;
  if (!images || !images->normal) {
    // With the built-in look already active there is nothing to undo, and going on would leak the
    // list made by Pn_Init.
    if (!custom) return;
    p->customInfo = nullptr;
    p->customBits = nullptr;
    p->imageLists[0] = ImageList_Create(1, 1, ILC_COLOR32 | ILC_MASK, 17, 0);
    p->imageLists[1] = p->imageLists[2] = nullptr;
    p->state &= ~static_cast<DWORD>(KVPST_CUSTOM | KVPST_CUSTOMLINES | KVPST_CUSTOMKEEP);
  } else {
    // Only the list created here is destroyed; when one custom set replaces another, the old lists
    // are left to the caller.
    if (!custom && p->imageLists[0]) ImageList_Destroy(p->imageLists[0]);
    p->imageLists[0] = images->normal;
    p->imageLists[1] = images->pressed;
    p->imageLists[2] = images->disabled;
    bool picture = images->backgroundInfo && images->backgroundBits;
    p->customInfo = picture ? images->backgroundInfo : nullptr;
    p->customBits = picture ? images->backgroundBits : nullptr;
    p->customBands[0] = images->edgeBand;
    p->customBands[1] = images->cornerBand;
    p->puckWidth = images->puckWidth;
    p->puckHeight = images->puckHeight;
    p->state |= KVPST_CUSTOM;
    p->state &= ~static_cast<DWORD>(KVPST_CUSTOMLINES | KVPST_CUSTOMKEEP);
    if (images->drawLines) p->state |= KVPST_CUSTOMLINES;
    if (images->keepBackground) p->state |= KVPST_CUSTOMKEEP;
  }
  if (p->background) DeleteObject(p->background);
  p->background = nullptr;
}

// Call once per Pn_Init, since it gives up a share of the memory DC. It frees the record's
// resources but not the record itself.
void Pn_Deinit(tKVPAN* p) {
  Pn_ControllerForget(p);
  if (!(p->state & KVPST_CUSTOM) && p->imageLists[0]) ImageList_Destroy(p->imageLists[0]);
  p->imageLists[0] = nullptr;
  if (p->background) DeleteObject(p->background);
  if (p->caretBitmap) DeleteObject(p->caretBitmap);
  p->background = p->caretBitmap = nullptr;
  Pn_Release();
}

void Pn_Invalidate(tKVPAN* p) {
  if (p->hwnd) InvalidateRect(p->hwnd, &p->rect, FALSE);
}

// Used when no callback was given. A windowless pan notifies its owner, a window its parent.
// SendMessageW returns only after the receiver is done, so the notification can live on the stack.
int CALLBACK Pn_DefScrollProc(void* pan, UINT id, UINT context, int reason, UINT* levels, UINT slotMask, UINT extra) {
  auto* p = static_cast<tKVPAN*>(pan);
  tKVPANNOTIFY n{};
  n.hdr = NMHDR{p->hwnd, id, static_cast<UINT>(KVPN_SCROLL)};
  n.context = context;
  n.channelCount = p->channelCount;
  n.slotMask = slotMask;
  n.reason = static_cast<UINT>(reason);
  n.levels = levels;
  n.extra = extra;
  HWND to = p->notifyOwner ? p->notifyOwner : GetParent(p->hwnd);
  return static_cast<int>(SendMessageW(to, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&n)));
}

void Pn_Report(tKVPAN* p, int reason, UINT extra) {
  // One bit per channel, so 5 channels give 0x1F. Shifting a 32-bit value by 32 is undefined,
  // hence the separate case.
  UINT slots = p->channelCount >= 32 ? 0xFFFFFFFFu : (1u << p->channelCount) - 1;
  p->scrollProc(p, p->id, p->context, reason, p->levels, slots, extra);
}

LRESULT Pn_Message(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (msg) {
    case 0x600: {
      // The high word picks a channel counted from 1; 0 copies all levels, so the caller's buffer
      // must hold channelCount values.
      UINT k = HIWORD(wParam);
      if (k == 0) {
        if (lParam) std::memcpy(reinterpret_cast<void*>(lParam), p->levels, p->channelCount * sizeof(UINT));
        return 0;
      }
      // Beyond the channel count there is no level to return.
      return k <= p->channelCount ? p->levels[k - 1] : 0;
    }
    case 0x601: {
      auto* s = reinterpret_cast<tKVPANSTATE*>(lParam);
      if (s) *s = tKVPANSTATE{p->x, p->y, p->mode, p->mutedMask, p->speakerMask, p->modeMask, p->axisLock};
      return 0;
    }
    case 0x602: {
      auto* s = reinterpret_cast<const tKVPANSTATE*>(lParam);
      // A mode outside the tables would index past them, so the whole state is refused and nothing
      // changes.
      if (!s || s->mode < 0 || s->mode >= KVPAN_MODES) return 0;
      p->x = Pn_Clamp(s->x);
      p->y = Pn_Clamp(s->y);
      p->mode = s->mode;
      p->mutedMask = s->mutedMask;
      p->speakerMask = s->speakerMask & 0xFF;
      p->modeMask = s->modeMask;
      p->axisLock = s->axisLock;
      p->channelCount = PnCount(p->speakerMask);
      p->focusedSpeaker = -1;
      // The sender decides on the new layout through wParam; it is needed when the speaker mask
      // changes, because the band depths depend on it.
      PnChanged(p, wParam != 0);
      return 0;
    }
    case 0x603: return p->mutedMask;
    case 0x604: p->mutedMask = static_cast<UINT>(lParam); PnChanged(p, false); return 0;
    case 0x605: return p->speakerMask;
    case 0x606:
      p->speakerMask = static_cast<UINT>(lParam) & 0xFF;
      p->channelCount = PnCount(p->speakerMask);
      p->focusedSpeaker = 0;
      PnChanged(p, true);
      return 0;
    case 0x607:
      // The caller's buffer must have room for 64 characters.
      if (lParam) Pn_PositionText(p, reinterpret_cast<LPWSTR>(lParam), 64);
      return 0;
    case 0x608: return p->modeMask;
    case 0x609: p->modeMask = static_cast<UINT>(lParam); PnChanged(p, false); return 0;
    case 0x60A: {
      auto* out = reinterpret_cast<tKVPANPOSITION*>(lParam);
      if (out) *out = tKVPANPOSITION{p->x, p->y, p->mode, p->speakerMask & ~Pn_EffectiveMuted(p)};
      return 0;
    }
    case 0x60B: {
      auto* in = reinterpret_cast<const tKVPANPOSITION*>(lParam);
      if (!in) return 0;
      int mode = in->mode == -1 ? 0 : in->mode;
      if (mode < 0 || mode >= KVPAN_MODES) return 0;
      p->x = Pn_Clamp(in->x);
      p->y = Pn_Clamp(in->y);
      p->mode = mode;
      // Here the mutes alone can express the sounding set. modeMask is cleared because in mode 0
      // its bits would act as further mutes.
      if (!(p->style & KVPS_MODESMUTE) || mode == 0) {
        p->mutedMask = p->speakerMask & ~in->sounding;
        p->modeMask = 0;
      } else {
        // XOR with the silent set, so that what 0x60A reports comes back
        // as given (XOR with the sounding set would mute exactly those).
        UINT silent = p->speakerMask & ~in->sounding;
        // Mode 9 with no mutes, all speakers present and sounding 0x05: silent is 0xFA, and 0xFE ^
        // 0xFA stores 0x04. Pn_EffectiveMuted then gives 0xFE ^ 0x04 = 0xFA, which leaves 0x05
        // sounding.
        p->modeMask = (((p->mutedMask & ~static_cast<UINT>(p->keepTable[mode])) | p->forceTable[mode]) ^ silent) &
                      p->speakerMask;
      }
      PnChanged(p, false);
      return 0;
    }
    case 0x60C:
      Pn_SetImages(p, reinterpret_cast<const tKVPANIMAGES*>(lParam));
      PnChanged(p, true);
      return 0;
    case 0x60D: return p->axisLock;
    case 0x60E: p->axisLock = static_cast<UINT>(lParam); return 0;
    case 0x60F:
    case 0x610: {
      DWORD bit = msg == 0x60F ? KVPS_CIRCLE : KVPS_ALTIMAGES;
      // Compares truth values, so any nonzero lParam counts as on, and repeating the current
      // setting causes no new layout.
      if ((lParam != 0) != ((p->style & bit) != 0)) {
        if (lParam) p->style |= bit;
        else p->style &= ~bit;
        PnChanged(p, true);
      }
      return 0;
    }
    case 0x611:
      if (wParam == 0) p->state |= KVPST_INACTIVE;
      else p->state &= ~static_cast<DWORD>(KVPST_INACTIVE);
      Pn_Invalidate(p);
      return 0;
    case KVCTLM_RECORD:
    case KVCTLM_AXIS:
    case KVCTLM_HAT:
    case KVCTLM_BUTTON:
    case KVCTLM_RECENTRE: return Pn_Controller(p, msg, wParam, lParam);
    default: break;
  }
  // The rest of the private range counts as handled with result 0; beyond it Pn_Input decides and
  // may clear the flag.
  if (msg >= 0x600 && msg <= 0x7FFF) return 0;
  return Pn_Input(p, msg, wParam, lParam, handled);
}

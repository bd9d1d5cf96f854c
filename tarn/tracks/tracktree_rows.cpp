// Row geometry of track-tree nodes: heights, the layout of a row and of a
// folder's header controls, the nesting lines and the row background. The
// track list calls these for each row it lays out and paints.
#include "platform/gdi.h"
#include "project/project_tree_edits.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/skindraw.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

namespace {

constexpr int kTreeRowsNestingPen = 21;
constexpr int kTreeRowsHeaderFont = 100;
constexpr LONG kTreeRowsExpander = 20;
constexpr LONG kTreeRowsButton = 19;
// The track header sits inside its row by these margins.
constexpr RECT kTreeRowsTrackInset = {4, 2, 2, 2};

RECT TreeRows_Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

void TreeRows_Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Halves are dropped: a row from 0 to 25 has its middle at 12.
LONG TreeRows_Middle(const RECT& r) { return (r.top + r.bottom) / 2; }

// The folder header: expander, (empty) icon, two buttons from the right,
// and the name between them; answers the text's bottom.
LONG TreeRows_LayOutFolderHeader(tKVTRACKNODE* folder, const RECT* rect) {
  // For a row 0, 0, 200, 24 at depth 0, t is 2 and right is 198: the expander spans 0 to 20, the
  // buttons 179 to 198 and 160 to 179. With a font 13 high the text runs from 24 to 158 and from 5
  // to 18, and 18 is returned.
  tKVFOLDERHEADERLAYOUT* h = &folder->header;
  const LONG left = folder->indentRect.left;
  const LONG t = rect->top + 2;
  const LONG right = rect->right - 2;
  // Controls that do not fit become empty rectangles, not stale ones from an earlier layout.
  h->expander = right < left + kTreeRowsExpander ? TreeRows_Rect(left, t, left, t)
                                                 : TreeRows_Rect(left, t, left + kTreeRowsExpander, t + kTreeRowsExpander);
  const LONG n = left + 22;
  h->icon = TreeRows_Rect(n, t, n, t);
  const bool first = right >= n + 21;
  h->button1 = first ? TreeRows_Rect(right - kTreeRowsButton, t, right, t + kTreeRowsButton) : TreeRows_Rect(right, t, right, t);
  const bool second = first && right - kTreeRowsButton >= n + 21;
  h->button2 = second ? TreeRows_Rect(h->button1.left - kTreeRowsButton, t, h->button1.left, t + kTreeRowsButton)
                      : TreeRows_Rect(h->button1.left, t, h->button1.left, t);
  // An empty second button sits at the first one's left edge, so this is the left end of whatever
  // buttons fit.
  const LONG x = h->button2.left;
  const SIZE* font = KvGetUIFontSize(kTreeRowsHeaderFont);
  const LONG f = font ? font->cy : 0;
  const LONG y0 = (rect->bottom + t - f - 2) / 2;
  h->text = TreeRows_Rect(n + 2 < x ? n + 2 : x, y0, x - 2, y0 + f);
  return y0 + f;
}

}  // namespace

BOOL TrackNode_IsMinimized(const tKVTRACKNODE* node) {
  return node && node->track && (node->track->flags & KVTRACKF_MINIMIZED) ? TRUE : FALSE;
}

void TrackNode_SetMinimized(tKVTRACKNODE* node) {
  if (node && node->track) Track_SetFlags(node->track, KVTRACKF_MINIMIZED, KVTRACKF_MINIMIZED);
}

LONG TrackNode_RowHeight(const tKVTRACKNODE* node, LONG uniformHeight) {
  if (!node) return 0;
  // Folders ignore the uniform height; it applies to track rows alone.
  if (TrackNode_IsFolder(node)) return TrackNode_HasCollapsedAncestor(node) ? 0 : KVTRACKNODE_MINHEIGHT;
  // Tested before the collapsed check, so with a uniform height a track under a collapsed folder
  // does not get 0.
  if (uniformHeight > 0) return uniformHeight;
  if (TrackNode_HasCollapsedAncestor(node)) return 0;
  // A node not bound to a track has no height to ask for and takes the minimum.
  if (TrackNode_IsMinimized(node) || !node->track) return KVTRACKNODE_MINHEIGHT;
  return static_cast<LONG>(node->track->height);
}

void TrackNode_SetRowHeight(tKVTRACKNODE* node, LONG height) {
  // Returning before any change keeps a minimized track's stored height, which shows again once
  // the flag is cleared.
  if (!node || !node->track || height <= KVTRACKNODE_MINHEIGHT) return;
  Track_SetFlags(node->track, 0, KVTRACKF_MINIMIZED);
  node->track->height = static_cast<DWORD>(height);
}

// Must run before the nesting lines are painted, as they use the rectangles stored here. For a
// folder *inner is left untouched.
LONG TrackNode_LayOut(tKVTRACKNODE* node, HDC, const RECT* rect, RECT* inner) {
  if (!node || !rect) return 0;
  node->rowRect = *rect;
  node->indentRect = *rect;
  // Only the left edge moves: depth 2 shifts it by 40, and the right edge stays.
  node->indentRect.left = rect->left + KVTRACKNODE_INDENT * TrackNode_GetDepth(node);
  if (TrackNode_IsFolder(node)) return TreeRows_LayOutFolderHeader(node, rect);
  if (inner) {
    *inner = node->indentRect;
    inner->left += kTreeRowsTrackInset.left;
    inner->top += kTreeRowsTrackInset.top;
    inner->right -= kTreeRowsTrackInset.right;
    inner->bottom -= kTreeRowsTrackInset.bottom;
  }
  return 0;
}

// Each row draws its own short horizontal stub, and each folder the vertical line its children's
// stubs meet. A child at depth 2 starts its stub at 30, the x its parent at depth 1 uses: (2 * 1 +
// 1) * 20 / 2.
void TrackNode_PaintNestingLines(const tKVTRACKNODE* node, HDC dc, const RECT* clip) {
  if (!node || !dc || !clip) return;
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(kTreeRowsNestingPen, PS_SOLID));
  const LONG depth = TrackNode_GetDepth(node);
  const RECT& row = node->rowRect;
  const LONG y = TreeRows_Middle(row);
  const bool nested = node->parent && node->parent->kind != KVTRACKNODE_ROOT;
  if (nested && row.bottom > clip->top && row.top < clip->bottom && y < clip->bottom) {
    // (depth - 0.5) * 20, truncated toward zero.
    TreeRows_Line(dc, static_cast<int>((2 * depth - 1) * KVTRACKNODE_INDENT / 2), y, node->indentRect.left, y);
  }
  // The line stops at the middle of the last direct child, not at the last row of the subtree, so
  // that child's row must have been laid out too.
  const tKVTRACKNODE* last = TrackNode_IsFolder(node) ? TrackNode_GetChild(node, -1) : nullptr;
  if (last) {
    const int x = static_cast<int>((2 * depth + 1) * KVTRACKNODE_INDENT / 2);
    // A folder scrolled above the clip still draws the part of its line that crosses it.
    const LONG top = row.bottom > clip->top ? row.bottom : clip->top;
    const LONG lastMiddle = TreeRows_Middle(last->rowRect);
    const LONG bottom = lastMiddle < clip->bottom ? lastMiddle : clip->bottom;
    if (top < bottom) TreeRows_Line(dc, x, top, x, bottom);
  }
  // Puts the caller's pen back into the device context.
  SelectObject(dc, old);
}

void TrackNode_PaintBackground(const tKVTRACKNODE* node, HDC dc, RECT* rect, tKVSKINBMP* selection) {
  if (!node || !dc || !rect) return;
  if (selection && TrackNode_IsSelected(node)) KvSkin_Draw_FillRect(dc, rect, nullptr, selection);
  // BF_ADJUST shrinks rect to the area inside the edge, so the caller can draw the row's content
  // in what is left. The fill comes first so that it does not cover the edge.
  DrawEdge(dc, rect, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
}

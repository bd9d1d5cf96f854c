/*
 * Computes on integer rectangles whose right and bottom edges lie outside them, so a width is
 * right minus left. The functions share no state and accept null pointers, answering FALSE, except
 * that IsRectEmpty counts null as empty. IsRectEmpty also decides the result of the functions that
 * combine two rectangles.
 */
#include "platform/window/rect.h"

#include <algorithm>

extern "C" BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

extern "C" BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

extern "C" BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// Both sides move, so dx 2 turns a width of 10 into 14. Negative values shrink, and nothing stops
// the edges from crossing.
extern "C" BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
  return TRUE;
}

extern "C" BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  *r = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
  return TRUE;
}

extern "C" BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

// Compares edges, not areas: two empty rectangles at different places are unequal.
extern "C" BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

extern "C" BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

extern "C" BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch, such as 0 to 10 and 10 to 20, meet in zero width and count as
  // apart.
  if (IsRectEmpty(&r)) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

extern "C" BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle adds nothing, wherever its edges lie.
  if (IsRectEmpty(a)) return (*dst = *b, !IsRectEmpty(b));
  if (IsRectEmpty(b)) return (*dst = *a, TRUE);
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// Only a subtraction that leaves a rectangle shrinks it; otherwise `a` is
// the answer.
extern "C" BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    // Taking 5..20 from 0..10 at equal height leaves 0..5. Full cover moves left onto right, which
    // leaves an empty result and FALSE.
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    }
  }
  *dst = r;
  return !IsRectEmpty(&r);
}

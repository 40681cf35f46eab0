// rect.cpp - rectangle arithmetic and MulDiv.
#include <math.h>

#include "vostrel/w32sys.h"

namespace {

// Computes with rectangles whose right and bottom edges lie outside them, and scales integers by a
// ratio. One emptiness test, which also counts reversed edges as empty, decides the special cases
// of inflating, intersecting and uniting; subtraction relies on it through the intersection. No
// state is kept between calls.
bool empty(const RECT& r) { return r.top >= r.bottom || r.left >= r.right; }

}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  double q = trunc((double(a) * double(b) + 0.5) / double(c));
  // Checked while q is still a double, since converting a value outside int is undefined. A true
  // quotient can also be -1.
  if (q < -2147483648.0 || q > 2147483647.0) return -1;
  return int(q);
}

BOOL nsW32_SetRect(RECT* r, int left, int top, int right, int bottom) {
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL nsW32_SetRectEmpty(RECT* r) {
  *r = RECT{0, 0, 0, 0};
  return TRUE;
}

BOOL nsW32_CopyRect(RECT* dst, const RECT* src) {
  *dst = *src;
  return TRUE;
}

BOOL nsW32_IsRectEmpty(const RECT* r) { return empty(*r); }

BOOL nsW32_EqualRect(const RECT* a, const RECT* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL nsW32_PtInRect(const RECT* r, POINT pt) {
  return r->left <= pt.x && pt.x < r->right && r->top <= pt.y && pt.y < r->bottom;
}

BOOL nsW32_OffsetRect(RECT* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL nsW32_InflateRect(RECT* r, int dx, int dy) {
  // Negative amounts can cross the edges: 0 to 10 with dx -6 becomes 6 to 4, which then counts as
  // empty.
  if (empty(*r)) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

BOOL nsW32_IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  RECT r{a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
         a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
  if (empty(r)) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL nsW32_UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  const bool ea = empty(*a), eb = empty(*b);
  if (ea && eb) return FALSE;
  // An empty rectangle's edges must not stretch the result, so the other one is copied whole.
  if (ea) {
    *dst = *b;
  } else if (eb) {
    *dst = *a;
  } else {
    *dst = RECT{a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
                a->right > b->right ? a->right : b->right, a->bottom > b->bottom ? a->bottom : b->bottom};
  }
  return TRUE;
}

// Works on the part of b that lies over a, so that a b reaching past a's
// edges cuts a at the right edge.
BOOL nsW32_SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
  const RECT src = *a;
  RECT cut;
  *dst = src;
  if (!nsW32_IntersectRect(&cut, &src, b)) return TRUE;
  if (cut.left <= src.left && cut.right >= src.right) {
    // A band strictly inside would leave two pieces, so dst stays a copy of a. With a from 0 to 10
    // and a cut from 0 to 4, top becomes 4.
    if (src.top < cut.top && cut.bottom < src.bottom) return FALSE;
    if (cut.top != src.top)
      dst->bottom = cut.top;
    else if (cut.bottom != src.bottom)
      dst->top = cut.bottom;
    else
      *dst = RECT{0, 0, 0, 0};
    return TRUE;
  }
  // A cut that spans neither the full width nor the full height leaves a shape that is no
  // rectangle.
  if (!(cut.top <= src.top && cut.bottom >= src.bottom)) return FALSE;
  if (src.left < cut.left && cut.right < src.right) return FALSE;
  if (cut.left != src.left)
    dst->right = cut.left;
  else if (cut.right != src.right)
    dst->left = cut.right;
  else
    *dst = RECT{0, 0, 0, 0};
  return TRUE;
}

// Rect64: four signed 64-bit integers left, top, right, bottom,
// all INCLUSIVE, so the rectangle (0, 0, w - 1, h - 1) covers a w x h image.
// Used by the dirty rectangles of the layers, the compositor's clips and the
// presentation bounds.
#pragma once
#include <cstdint>

#include "base/arith.h"

struct Rect64 {
    int64_t left, top, right, bottom;
};

inline bool operator==(const Rect64 &a, const Rect64 &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const Rect64 &a, const Rect64 &b) { return !(a == b); }

// The empty marker: what MergeDirtyRect leaves for a rectangle wholly outside
// its layer.
inline constexpr Rect64 kRect64EmptyMarker = {-1000000000, -1000000000, -1000000000, -1000000000};

// A bounds accumulator is reset to this, so that the first Rect64Union replaces it.
inline constexpr Rect64 kRect64BoundsReset = {999999999, 999999999, -1000000000, -1000000000};

inline bool Rect64IsEmptyMarker(const Rect64 &r) { return r == kRect64EmptyMarker; }

// True when the rectangle covers no pixel: right < left, bottom < top, or it is
// the empty marker (which has the form of a 1 x 1 rectangle).
inline bool Rect64IsEmpty(const Rect64 &r)
{
    return r.right < r.left || r.bottom < r.top || Rect64IsEmptyMarker(r);
}

// (x, y) with a size: (x, y, x + w - 1, y + h - 1), saturating at the int64
// range. A width or height of 0 or less gives a rectangle for which
// Rect64IsEmpty is true.
inline Rect64 Rect64FromSize(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return {x, y, AddSat64(x, SubSat64(w, 1)), AddSat64(y, SubSat64(h, 1))};
}

// Width and height of the covered area: right - left + 1, 0 when empty
// (saturating).
inline int64_t Rect64Width(const Rect64 &r)
{
    return r.right < r.left ? 0 : AddSat64(SubSat64(r.right, r.left), 1);
}
inline int64_t Rect64Height(const Rect64 &r)
{
    return r.bottom < r.top ? 0 : AddSat64(SubSat64(r.bottom, r.top), 1);
}

// Larger left and top, smaller right and bottom (the compositor's "narrow to the
// clip"). The result may be empty (Rect64IsEmpty); it is not normalised.
inline Rect64 Rect64Intersect(const Rect64 &a, const Rect64 &b)
{
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// Smaller left and top, larger right and bottom, exactly as the engine
// merges dirty rectangles and bounds (no test for emptiness: the union of
// kRect64BoundsReset and r is r when r is non-empty and lies within
// -1000000000..999999999).
inline Rect64 Rect64Union(const Rect64 &a, const Rect64 &b)
{
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
            a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// True when the two share at least one pixel (both non-empty).
inline bool Rect64Intersects(const Rect64 &a, const Rect64 &b)
{
    return !Rect64IsEmpty(a) && !Rect64IsEmpty(b) && !Rect64IsEmpty(Rect64Intersect(a, b));
}

// True when inner is non-empty and lies wholly inside outer.
inline bool Rect64Contains(const Rect64 &outer, const Rect64 &inner)
{
    return !Rect64IsEmpty(inner) && inner.left >= outer.left && inner.top >= outer.top &&
        inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Moved by (dx, dy), saturating at the int64 range.
inline Rect64 Rect64Offset(const Rect64 &r, int64_t dx, int64_t dy)
{
    return {AddSat64(r.left, dx), AddSat64(r.top, dy), AddSat64(r.right, dx), AddSat64(r.bottom, dy)};
}

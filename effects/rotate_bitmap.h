#pragma once
// The pixel turn of the Rotate effect: every destination pixel takes the source pixel that the
// turn back by the angle brings it to, rounded up; pixels that no source pixel reaches are
// black.  The centre pixel (W div 2, H div 2) maps onto itself.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>

// Turns the W x H block of `src` at `srcOrigin` into `to` (W x H, its size sets the work) of
// `dst`, by `angleDegrees`: clockwise on the screen for `sense` 0, counter-clockwise for any
// other value.  Source positions outside the block, or outside `src`, give black.  Only the
// pixels of `to` that lie inside `dst` are written.  `src` must not be `dst`.
void RotateInto(QImage& dst, const QRect& to, const QImage& src, const QPoint& srcOrigin,
                double angleDegrees, uint8_t sense);

// RotateBitmap: the whole of `dest` from the top-left block of `source` of the same size.
void RotateBitmap(const QImage& source, QImage& dest, double angleDegrees, uint8_t sense);

// The widest vector forms the turn may use, in bits: 512, 256 for the AVX2 forms, anything
// lower for the plain form.  By default the widest the machine has; all forms give the same
// pixels, and lowering the limit lets one machine check each of them.
void LimitRotateVectorBits(int bits);

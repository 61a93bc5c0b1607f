#pragma once
// The halftone stretch of the zoom effects: each destination pixel is the area-weighted average
// of the source pixels it covers.  Weights are fixed point (1/256 of the pixel) and computed
// once per call and axis, so the result depends on nothing but the inputs; a pixel that lies
// inside one source pixel copies it exactly.  With both axes scaled the rows are averaged
// first and rounded to whole channel values, then the columns.  Rows are worked with SSE2 where the
// machine has it.
#include <QImage>
#include <QRect>

// Stretches the block `from` of `src` onto the rectangle `to` (screen pixels), writing only
// the pixels of `clip` (itself inside `dst`): those inside `to` get the stretched block, the
// others black.  Source pixels outside `src` count as black.  An empty or inverted `to` or
// `from` leaves all of `clip` black; nothing outside `clip` or the images is ever addressed.
void StretchHalftoneInto(QImage& dst, const QRect& clip, const QRect& to, const QImage& src,
                         const QRect& from);

// The widest vector forms the stretch may use, in bits: 512, 256, or 128 for the SSE2 forms
// every x86-64 machine has.  By default the widest the machine has; all forms give the same
// pixels, and lowering the limit lets one machine check each of them.
void LimitStretchVectorBits(int bits);

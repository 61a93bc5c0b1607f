#pragma once
// Block copies and fills of the effects on QImage (Format_RGB32).  Every call writes only
// inside a clip rectangle and the destination image, so no effect can draw outside its area.
#include <QImage>
#include <QRect>

// Copies the w x h block of `src` at (sx, sy) to `dst` at (dx, dy), writing only the pixels
// that fall inside `clip` and inside `dst`.  Destination pixels whose source lies outside
// `src` become black.  `src` may be `dst` itself: overlapping copies behave like memmove.
void CopyBlock(QImage& dst, const QRect& clip, int dx, int dy, const QImage& src, int sx, int sy,
               int w, int h);

// Fills `rect` (clipped to `dst`) with black.
void FillBlack(QImage& dst, const QRect& rect);

// The part of a host rectangle that lies on a screen of `screen` size; empty when the
// rectangle is empty or inverted.
QRect ClipToScreen(const QRect& rect, const QSize& screen);

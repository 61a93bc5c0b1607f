#pragma once
// The rectangles of the zoom effects: where the page of an area is stretched at one step.
// Shares are single-precision fiftieths of the area's size; every rectangle value is worked
// out in double precision from them and truncated toward zero.
#include <QRect>
#include <cstdint>

// A share of a size: `size` / `parts`, rounded once to single precision (2.56 for 128 / 50 is
// 2.559999942779541).
float ZoomShare(int32_t size, int32_t parts);

// ZoomOut: the page at twice its size shrinks back in 50 steps toward an edge or corner
// (entry, and every exit of the whole screen but Left Up); the exit form shrinks it from its
// normal size to nothing.  An empty rectangle for the DirTypes without a drawing.
QRect ZoomOutRect(const QRect& area, uint8_t dirType, int32_t step, bool exitForm);

// ZoomIn: the squeezed page grows from an edge or corner (entry) or is magnified to twice its
// size (exit).  `parts` is 50, or 51 in the main area of a page whose layout is not 0.
QRect ZoomInRect(const QRect& area, uint8_t dirType, int32_t step, bool exit, int32_t parts);

// Whether a zoom group draws this DirType at all (ZoomOut 5 to 9, ZoomIn 5 to 8 and 14).
bool ZoomOutDraws(uint8_t dirType);
bool ZoomInDraws(uint8_t dirType);

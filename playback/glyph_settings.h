#pragma once
// The glyph drawing's view of the main window: glyph file, font directory, Windows-font
// choices and the D-day target, read from the main window when a page is drawn.
#include "playback/bitmap_glyphs.h"
#include "playback/clock_fields.h"

class TFormMain;

GlyphSource GlyphSourceOf(const TFormMain& main);
ClockFieldContext ClockFieldContextOf(const TFormMain& main);

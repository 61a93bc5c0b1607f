/*
 * Copies out of the main window what glyph drawing reads: the glyph file's path (application
 * directory, then system directory, then kGlyphFileName) and the font directory, and for clock
 * fields also the Windows-font switches and names and the D-day target date.
 */
#include "playback/glyph_settings.h"

#include "core/form_main.h"
#include "platform/fspath.h"

GlyphSource GlyphSourceOf(const TFormMain& main) {
  GlyphSource source;
  source.glyphFilePath = main.AppDir + WithSeparator(main.SysDir) + kGlyphFileName;
  source.directory = main.FontInforData;
  return source;
}

ClockFieldContext ClockFieldContextOf(const TFormMain& main) {
  ClockFieldContext context;
  context.glyphs = GlyphSourceOf(main);
  // The switches are stored as integers; any nonzero value selects the Windows font.
  context.fontCheck1 = main.Setup.FontCheck1 != 0;
  context.fontName11 = main.Setup.FontName11;
  context.fontCheck2 = main.Setup.FontCheck2 != 0;
  context.fontName12 = main.Setup.FontName12;
  context.dDayYear = main.Setup.DDayYear;
  context.dDayMonth = main.Setup.DDayMonth;
  context.dDayDay = main.Setup.DDayDay;
  return context;
}

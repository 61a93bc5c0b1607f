#pragma once
// The renderer set up for text pages: an 8 x 5-module, 24-bit screen, English texts, room for
// ten message pages, and pattern glyphs (a glyph file and a font directory of two faces), so
// a character drawn from the wrong glyph shows.
#include "glyph_fixture.h"
#include "playback/bitmap_glyphs.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"

class MessagePageFixture : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    form->LoadLanguage("english");
    Screen(8, 5, 24);
    form->Setup.SvrMsgMaxCnt = 10;
    glyphs.glyphFilePath = glyph_fixture::WritePatternFile(dir, 65536 + 256 * 32);
    glyphs.directory = glyph_fixture::Directory({6, 0x8861, 0}, {64, 0xE000, 0});
    form->FontInforData = glyphs.directory;
  }
  // The page the renderer drew last.
  const QImage& Page() { return P().PageImage->Image1; }

  GlyphSource glyphs;
};

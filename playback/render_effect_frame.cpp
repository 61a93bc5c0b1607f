// RenderEffectFrame, the renderer window's entry into the effects: fills the effect frame
// record from the renderer's members and draws it.
#include "core/form_main.h"
#include "effects/compose.h"
#include "effects/curved_scroll.h"
#include "effects/division_areas.h"
#include "effects/effect_frame.h"
#include "playback/form_preview.h"

void TFormPreview::RenderEffectFrame(QImage* source, QImage* destination, int32_t step,
                                     int32_t height, int32_t width) {
  if (!source || !destination) return;
  EffectFrame f;
  f.page = source;
  f.snapshot = &SrcPImage;
  f.screen = destination;
  if (Item.BGIndex != 0) {
    // The background lies over the frame: it shows wherever it is not black.
    f.compose = [this](QImage& image) { ComposeOverBackground(image, true); };
    f.composition = &Media.Composition;
  }
  f.fileType = CurFileType;
  f.divMode = Item.DivMode;
  f.phase = Phase;
  f.zoom = Zoom;
  f.lineCount = Item.LineCount;
  f.step = step;
  f.height = height;
  f.width = width;
  f.curEffect = CurEffect;
  f.pageHeight = PageHeight;
  f.runOut = &RunOut;
  f.fadeTable = &FadeTable;
  f.pageTurns = PageTurns;
  f.pageLayout = PageLayout;
  f.programType = Owner()->Setup.ProgramType;
  f.moduleHeight = Owner()->Setup.ModuleHeight;
  f.snapshot2 = &SrcPImage2;
  f.bounceOffsets = &BounceOffsets;
  f.bounceDirs = &BounceDirs;
  const _STEffectPair pairs[3] = {CurEffect, Item.DivEnterEffect, Item.Div2EnterEffect};
  for (size_t k = 0; k < 3; ++k) {
    EffectFrameArea& a = f.areas[k];
    a.effect = pairs[k];
    a.step = AreaStep[k];
    a.done = AreaDone[k];
    a.shown = LineShown[k];
    a.keepsPage = AreaRedraw[k];
    a.tallPasses = TallScrollPasses[k];
    a.tallDir = TallScrollDir[k];
    a.extraPages = AreaExtraPages[k];
  }
  if (Item.DivMode != 0) {
    DivisionPage page;
    page.fileType = CurFileType;
    page.divMode = Item.DivMode;
    page.divSize = Item.DivSize;
    page.pageLayout = PageLayout;
    page.headerModules = PageHeader[14];
    page.width = destination->width();
    page.height = destination->height();
    page.zoom = Zoom;
    const TFormMain& main = *Owner();
    // The row on screen's message slot picks its block of the message page settings.
    const int32_t slot = main.CountMessageItems(main.ScheduleIndex + 1, 50);
    const int lines = Item.DivMode == 3 ? 3 : 2;
    for (int line = 1; line <= lines; ++line)
      f.areas[static_cast<size_t>(line - 1)].rect = DivisionLineRect(main.Setup, slot, page, line);
  }
  RenderFrame(f);
}

int32_t TFormPreview::BandLevel(int32_t a, int32_t b) {
  return ::BandLevel(a, b);
}

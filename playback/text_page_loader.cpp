// The renderer's loader of text pages (FileType 0 "Image", 1 "MiddleText", 2 "SmallText"):
// reads the item's page file, draws its first screen into the page image, keeps the pixel
// data for the display tick to page through, draws the first step and starts the timers.
// A missing or unreadable page file gets its red log line and the item ends after 100 ms.
//
// The rich-text crawl of SmallText items with a LineCount above 1 is not built: no play
// list or host command makes such an item (LineCount is always 0), so those items load as
// page files like the other two kinds.

#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/page_file.h"
#include "playback/page_finish.h"
#include "playback/text_image.h"

namespace {
constexpr uint8_t kDirLeftToAdd = 11;  // push effect: the previous screen moves out
}  // namespace

void TFormPreview::LoadTextPageItem(bool start) {
  TFormMain& main = *Owner();
  if (!start) {
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    main.FreeLedBuffer();
    PageData.clear();
    SplitData.clear();
    BGData.clear();
    RemoveCompositionScratch(main);
    if (PageImage) {
      delete PageImage;
      PageImage = nullptr;
    }
    LineStarts.clear();
    BounceOffsets.clear();
    BounceDirs.clear();
    return;
  }

  AreaWidth[0] = PaintBox->Canvas.width();
  AreaHeight[0] = PaintBox->Canvas.height();
  AreaHeight[1] = AreaHeight[0];
  PageHeight = AreaHeight[0];
  PageImage = new TFormTextImage(this);
  PageImage->SetImageSize(AreaWidth[0], AreaHeight[0]);

  PageScreen screen;
  screen.ModuleWidth = main.Setup.ModuleWidth;
  screen.ModuleHeight = main.Setup.ModuleHeight;
  screen.ProgramType = main.Setup.ProgramType;
  screen.AreaWidth = AreaWidth[0];
  screen.AreaHeight = AreaHeight[0];
  screen.Zoom = Zoom;
  PageFileContent page = ReadPageFile(main.AppDir + main.ImageDir, ContentText, screen);
  std::memcpy(ImageHeader.data(), &page.ImageHeader, ImageHeader.size());
  std::memcpy(PageHeader.data(), &page.PageHeader, PageHeader.size());
  if (page.Status != PageFileStatus::Loaded) {
    LogItemFailure(PageFileLogText(ContentText, page, screen, main.Language));
    Phase = PhaseEnd;
    DisplayTimer->SetInterval(100);
    DisplayTimer->SetEnabled(true);
    return;
  }

  PageHeight = page.PageHeight;
  PageLayout = page.PageLayout;
  SplitModules = page.SplitModules;
  PageData = std::move(page.PageData);
  PageDataSize = static_cast<int32_t>(PageData.size());
  if (page.HasSplitData) {
    SplitData = std::move(page.SplitData);
    SplitDataSize = static_cast<int32_t>(SplitData.size());
  }
  uint8_t* led = main.AllocateLedBuffer(page.LedBuffer.size());
  std::copy(page.LedBuffer.begin(), page.LedBuffer.end(), led);
  PageImage->Image1 = std::move(page.Page);

  if (CurEffect.DirType == kDirLeftToAdd) {
    // The previous screen, Image1's size, for the push effect to move out.
    const QImage& from = PaintBox->Canvas;
    for (int y = 0; y < std::min({SrcPImage.height(), PageImage->Image1.height(), from.height()});
         ++y)
      std::memcpy(SrcPImage.scanLine(y), from.constScanLine(y),
                  static_cast<size_t>(
                      std::min({SrcPImage.width(), PageImage->Image1.width(), from.width()})) *
                      4);
  }

  AreaStep[0] = 1;
  PageIndex = 0;
  PageTurns = 0;
  PageNumber = 1;
  PageChanged = 0;
  TallScrollPasses[0] = 0;
  TallScrollDir[0] = 0;
  AreaExtraPages = {0, 0, 0};
  const bool curvedRunOut =
      CurEffect.EffectType == EffectType::Effect3D && static_cast<uint32_t>(Item.PageCount) <= 1;
  AreaWidth[1] =
      curvedRunOut ? AreaWidth[0] * page.PageHeader.Segments + RunOut * Zoom : AreaWidth[0];
  AreaDone = {0, 1, 1};
  AreaDoneAtStart = AreaDone;
  FirstHoldDone = 0;

  DisplayTick();
  ImageTimer->SetEnabled(true);
  ImageTimer->SetInterval(static_cast<uint32_t>(TickInterval));
  DisplayTimer->SetEnabled(false);
  DisplayTimer->SetInterval(HoldTime == 0 ? 10u : static_cast<uint32_t>(HoldTime) * 500u);
}

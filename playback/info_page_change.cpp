// The page change of a message or environment page whose lines run over several screen-wide
// pages: each line is laid out again, the part of it on page PageIndex is put into its box,
// and every area that has text on that page starts its effect again, continuing the movement
// of the previous page (a Shift pushes the old page out; Effect3D runs on past the area).
#include <QFile>
#include <algorithm>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/fspath.h"
#include "playback/form_preview.h"
#include "playback/info_line.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kShift = static_cast<uint8_t>(EffectType::Shift);
constexpr uint8_t kEffect3D = static_cast<uint8_t>(EffectType::Effect3D);

// The DirType a Shift continues with on the next page.
uint8_t ContinuationDir(uint8_t dir) {
  switch (dir) {
    case 6:
      return 36;
    case 7:
      return 37;
    case 8:
      return 38;
    default:
      return 35;
  }
}

int32_t RunOutFor(int32_t width) {
  return width >= 80 ? width + 72 : width + 64;
}

}  // namespace

bool TFormPreview::BuildInfoPage() {
  TFormMain& main = *Owner();
  const int32_t zoom = std::max(Zoom, 1);
  const int32_t w = PaintBox->Canvas.width() / zoom;
  const int32_t h = PaintBox->Canvas.height() / zoom;
  const bool messagePage = IsMessagePage(CurFileType);
  const int32_t slot = messagePage ? main.CountMessageItems(main.ScheduleIndex + 1, 50) : 0;
  const InfoTypesetting typesetting = InfoTypesettingOf(main);

  QImage page = MakeBitmap(w, h);
  bool restarted = false;
  // A block that came in this pass is in its file before the file is read.
  main.SaveQueuedFiles();
  for (int32_t i = 0; i < 3; ++i) {
    const size_t k = static_cast<size_t>(i);
    const AnsiString path = InfoLineFile(main, CurFileType, slot, i);
    if (!FileExists(path)) continue;  // the area keeps what it showed
    QFile file(FsPath(path));
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const InfoLineSettings line = InfoLineOf(main, CurFileType, slot, i);
    LineBox = InfoLineBox(line, main.Setup.ModuleWidth, main.Setup.ModuleHeight);
    const int32_t left = LineBox[0], top = LineBox[1];
    const int32_t width = LineBox[2] - LineBox[0], height = LineBox[3] - LineBox[1];

    // The line is drawn with page PageIndex (or its last page) on the image's first screen
    // column, so only one screen of it is ever held.
    auto draw = [&](int32_t firstPage, int32_t& lastPage) {
      QImage column = MakeBitmap(w, h);
      lastPage = 0;
      if (LineShown[k] != 0)
        lastPage = LayOutInfoLine(typesetting, column, text, line, LineBox, LinePenX, firstPage);
      return column;
    };
    int32_t lastPage = 0;
    QImage column = draw(PageIndex, lastPage);
    AreaWidth[k] = width;
    AreaHeight[k] = height;
    if (lastPage >= PageIndex || lastPage >= Item.PageCount - 1) {
      _STEffectPair* pairs[3] = {&Item.MainEnterEffect, &Item.DivEnterEffect,
                                 &Item.Div2EnterEffect};
      _STEffectPair& pair = *pairs[k];
      if (pair.EffectType == kShift) {
        pair.DirType = ContinuationDir(pair.DirType);
        if (i == 0) Item.MainLastEffect = pair;
      } else if (pair.EffectType == kEffect3D) {
        RunOut = RunOutFor(width);
        AreaWidth[k] += RunOut;
        if (i == 0) {
          Item.MainLastEffect = {kEffect3D, 5};
        } else {
          pair = {kEffect3D, 5};
        }
      }
      if (i == 0) CurEffect = Item.MainLastEffect;
      AreaDone[k] = 0;
      AreaStep[k] = 1;
      restarted = true;
    } else if (lastPage != PageIndex) {
      int32_t unused = 0;
      column = draw(lastPage, unused);  // its text ended on an earlier page: that page stays
    }
    BitBlt(page, left, top, width, height, column, left, top);
  }

  // The new page in the screen's pixel format, as the loaders leave every page.
  main.CaptureModuleData(page, 0, main.Setup.ProgramType, h / 16, w / 16, 0);
  PageImage->Image1.fill(Qt::black);
  main.DrawModuleData(PageImage->Image1, 0, main.Setup.ProgramType, CurFileType, h / 16, w / 16, 0);
  return restarted;
}

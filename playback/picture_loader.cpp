// The renderer's loader of pictures (FileType 3 "Graphic Image" and 5 to 19 "Spare01" to
// "Spare15"): a JPEG (".jpg") or bitmap (".bmp") of Data/Image fitted to the module grid in
// the screen's colour type, or a module image (any other extension) drawn as stored.  Builds
// the page in the page image, draws the first step and starts the timers.
//
// A file that is missing ends the item after 100 ms with "No file found."; one that cannot
// be read or decoded (a short or corrupt file, a header that lies about its size) with
// "Can't read file.", instead of playing a black page for its hold.  A module image of the
// other colour type shows the colour-type box, which closes by itself so that an unattended
// display goes on; nothing waits for it.
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/raster.h"
#include "playback/bmp_reader.h"
#include "playback/content_file.h"
#include "playback/form_preview.h"
#include "playback/jpeg_decoder.h"
#include "playback/mm_timer.h"
#include "playback/module_image.h"
#include "playback/page_finish.h"
#include "playback/picture_fit.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kNewBitmap = 3;  // DrawModuleData kind: a new black bitmap first
// A picture file larger than this is no picture for an LED screen.
constexpr int64_t kMaxPictureFileBytes = 64LL * 1024 * 1024;

QString MessageText(const TFormMain& main, const char* key, const char* fallback) {
  const QString text = main.Language.Text("Message", key);
  return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

void EndItemSoon(TFormPreview& p) {
  p.Phase = PhaseEnd;
  p.DisplayTimer->SetInterval(100);
  p.DisplayTimer->SetEnabled(true);
}

// Grows the page bitmap to width x height, black where it had no pixels.
void GrowBlack(QImage& image, int width, int height) {
  QImage grown = MakeBitmap(width, height);
  BitBlt(grown, 0, 0, image.width(), image.height(), image, 0, 0);
  image = std::move(grown);
}

void FillBlack(QImage& image, int x1, int y1, int x2, int y2) {
  for (int y = std::max(y1, 0); y < std::min(y2, image.height()); ++y)
    for (int x = std::max(x1, 0); x < std::min(x2, image.width()); ++x)
      image.setPixel(x, y, qRgb(0, 0, 0));
}

bool OnOffscreenPlatform() {
  return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// The colour-type box of a module image made for the other screen type; the item ends when
// it closes.  The box must not hold an unattended display: shown without a wait, it closes by
// itself after the item's hold time, and at once where no one can see it.
void ShowColourTypeBox(TFormPreview& p, const char* colourKey, const char* colourDefault) {
  TFormMain& main = *p.Owner();
  const QString colour = MessageText(main, colourKey, colourDefault);
  const QString remove = MessageText(main, "Message89", "Please remove them from the Playlist.");
  p.LogItemFailure(p.ContentText + " " + QStringToCp949(colour) + " " + QStringToCp949(remove));
  const int holdMs = p.HoldTime == 0 ? 10 : std::clamp(p.HoldTime, 0, 1 << 20) * 500;
  // Playback restarted or stopped while the box was open: the item it belonged to is gone,
  // and its end must not end another.
  const QPointer<TFormPreview> self(&p);
  const uint64_t playback = main.PlaybackGeneration;
  main.ShowTimedMessageBox("\r\n" + colour + "\r\n\r\n" + remove + "\r\n",
                           MessageText(main, "MessageButton04", "Confirm"),
                           static_cast<int32_t>(colour.size()) - 2, 5, 0,
                           OnOffscreenPlatform() ? 0 : holdMs, [self, playback] {
                             if (self && self->Owner()->PlaybackGeneration == playback)
                               EndItemSoon(*self);
                           });
}

}  // namespace

void TFormPreview::LoadImageItem(bool start) {
  TFormMain& main = *Owner();
  if (!start) {
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    RemoveCompositionScratch(main);
    ReleasePageImage(*this, true);
    return;
  }

  const int MW = main.Setup.ModuleWidth, MH = main.Setup.ModuleHeight;
  const int programType = main.Setup.ProgramType;
  AreaWidth[0] = PaintBox->Canvas.width();
  AreaHeight[0] = PaintBox->Canvas.height();
  AreaHeight[1] = AreaHeight[0];
  PageHeight = AreaHeight[0];
  PaintBox->Canvas.fill(Qt::black);
  PageImage = new TFormTextImage(this);
  PageImage->SetImageSize(AreaWidth[0], AreaHeight[0]);
  ContentColorMode = programType;
  int w = AreaWidth[0], h = AreaHeight[0];

  if (Item.MainEnterEffect.EffectType == static_cast<uint8_t>(EffectType::Test)) {
    main.RepeatCount = 1;  // nothing is read or drawn
  } else {
    const AnsiString name = ContentText;
    const QString path = FindContentFile(main.AppDir + main.ImageDir, name);
    auto refuse = [&](const char* key, const char* fallback) {
      LogItemFailure(name + " " + QStringToCp949(MessageText(main, key, fallback)));
      EndItemSoon(*this);
    };
    if (path.isEmpty()) return refuse("Message06", "No file found.");
    const std::optional<QByteArray> bytes = ReadContentFile(path, kMaxPictureFileBytes);
    const AnsiString ext = LowerExtension(name);
    if (ext == JpegExt || ext == ".bmp") {
      QImage picture;
      if (bytes && ext == JpegExt) {
        TJpegDecoder decoder;
        if (decoder.LoadFromBytes(*bytes)) picture = std::move(decoder.Bitmap);
      } else if (bytes) {
        picture = DecodeBmp(*bytes, nullptr);
      }
      if (picture.isNull()) return refuse("Message31", "Can't read file.");
      FittedPicture fit = FitPictureToGrid(picture, MW, MH, programType);
      std::copy(fit.Data.begin(), fit.Data.end(), main.AllocateLedBuffer(fit.Data.size()));
      main.LedBufferSize = static_cast<int32_t>(fit.Data.size());
      w = fit.Width;
      h = fit.Height;
    } else {
      ModuleImage image = ReadModuleImage(bytes.value_or(QByteArray()), programType);
      if (image.Status == ModuleImageStatus::Unreadable)
        return refuse("Message31", "Can't read file.");
      if (image.Status != ModuleImageStatus::Loaded) {
        const bool threeColour = image.Status == ModuleImageStatus::ThreeColorPage;
        ShowColourTypeBox(*this, threeColour ? "Message88" : "Message87",
                          threeColour ? "Image files only for 3Color LED sign are included,"
                                      : "Image files only for FullColor LED sign are included,");
        return;
      }
      ContentColorMode = image.ColorMode;
      std::copy(image.Data.begin(), image.Data.end(), main.AllocateLedBuffer(image.Data.size()));
      w = image.Width;
      h = image.Height;
    }

    // The page: whole modules of the data, at the top left.
    main.DrawModuleData(PageImage->Image1, 0, ContentColorMode, kNewBitmap, h / 16, w / 16, 0);
    if (CurEffect.DirType == static_cast<uint8_t>(DirType::LeftToAdd))  // the push effect
      BitBlt(SrcPImage, 0, 0, PageImage->Image1.width(), PageImage->Image1.height(),
             PaintBox->Canvas, 0, 0);
    QImage& page = PageImage->Image1;
    if (MW * 16 > w) {
      GrowBlack(page, AreaWidth[0], page.height());
      FillBlack(page, Zoom * w, 0, page.width(), AreaHeight[0]);
    }
    if (MH * 16 > h) {
      GrowBlack(page, page.width(), AreaHeight[0]);
      FillBlack(page, 0, Zoom * h, page.width(), page.height());
    }
  }

  AreaStep[0] = 1;
  PageIndex = 0;
  PageNumber = 1;
  PageChanged = 0;
  TallScrollPasses[0] = 0;
  TallScrollDir[0] = 0;
  AreaExtraPages = {0, 0, 0};
  const bool curvedRunOut = CurEffect.EffectType == static_cast<uint8_t>(EffectType::Effect3D) &&
                            static_cast<uint32_t>(Item.PageCount) <= 1;
  AreaWidth[1] = curvedRunOut ? AreaWidth[0] + RunOut * Zoom : AreaWidth[0];
  AreaDone = {0, 1, 1};
  AreaDoneAtStart = AreaDone;
  PageHeight = std::max(Zoom * h, AreaHeight[0]);
  // As the other loaders do: a picture's hold is a first hold.
  FirstHoldDone = 0;

  DisplayTick();
  ImageTimer->SetInterval(static_cast<uint32_t>(TickInterval));
  ImageTimer->SetEnabled(true);
  DisplayTimer->SetEnabled(false);
  DisplayTimer->SetInterval(HoldTime == 0 ? 10u : static_cast<uint32_t>(HoldTime) * 500u);
}

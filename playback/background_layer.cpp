// The background layer: the picture that lies over an item's page wherever it is not black.
// Row BGIndex (1-based) of the background list (a schedule file, path BlockImageFileName)
// names it: a page file (".dat", drawn once), an animation (".ani", ".frm", frames on
// BGImageTimer) or anything else (a black background).  Everything stays in memory: the
// composition works on the frame it is given, with no scratch file.
//
// A background that cannot be loaded (missing list or file, short or corrupt file, the
// wrong colour type) is logged in red and leaves a black background, so no background of an
// earlier item lies under the new page.
#include <QFile>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "effects/clip_blocks.h"
#include "effects/compose.h"
#include "platform/fspath.h"
#include "platform/raster.h"
#include "playback/animation_file.h"
#include "playback/background_page.h"
#include "playback/content_file.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/module_draw.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kAnimationFrameKind = 4;  // DrawModuleBitmap: new bitmap, from a byte offset
constexpr int kListRows = kScheduleRows;
constexpr int kNameBytes = 100;
// Background files larger than this are no LED content.
constexpr int64_t kMaxBackgroundFileBytes = 64LL * 1024 * 1024;
// Redraw interval of a background with no frames of its own, during the hold (ms).
constexpr uint32_t kStillRedrawMs = 1000;

QString MessageText(const TFormMain& main, const char* key, const char* fallback) {
  const QString text = main.Language.Text("Message", key);
  return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

void LogUnreadable(TFormPreview& r, const AnsiString& path) {
  r.LogItemTrouble(FileNamePart(path) + " " +
                   QStringToCp949(MessageText(*r.Owner(), "Message31", "Can't read file.")));
}

// The row's folder and name: Data/Video for FileType 4, else Data/Image.  Empty when the
// list holds no row `index` (0-based) or cannot be read.
struct ListRow {
  bool readable = false;
  AnsiString folder, name;
};

ListRow ReadListRow(const TFormMain& main, const AnsiString& listPath, int index) {
  ListRow row;
  QFile file(FsPath(listPath));
  if (!file.open(QIODevice::ReadOnly)) return row;
  row.readable = true;
  const int64_t rows = std::min<int64_t>(file.size() / int64_t{sizeof(_STItem)}, kListRows);
  if (index >= rows) return row;
  _STItem item{};
  if (!file.seek(int64_t{index} * int64_t{sizeof(_STItem)}) ||
      file.read(reinterpret_cast<char*>(&item), sizeof item) != sizeof item) {
    row.readable = false;
    return row;
  }
  row.folder = main.AppDir + (item.FileType == FileType::Video ? main.VideoDir : main.ImageDir);
  row.name = AnsiString(item.ContentName, strnlen(item.ContentName, kNameBytes));
  return row;
}

}  // namespace

bool TFormPreview::LoadBackground() {
  TFormMain& main = *Owner();
  BGKind = 0;
  Media.BGDrawnFrame = -1;
  Media.BGStill = false;
  const QSize screen = PaintBox->Canvas.size();
  auto blank = [&] { BGImage = MakeBitmap(screen.width(), screen.height()); };
  blank();
  BGImageTimer->SetInterval(kStillRedrawMs);
  const int32_t n = Item.BGIndex;
  if (n <= 0) return false;

  const AnsiString& list = main.Setup.BlockImageFileName;
  if (!FileExists(list)) {
    LogUnreadable(*this, list);
    return false;
  }
  const ListRow row = ReadListRow(main, list, n - 1);
  if (!row.readable) LogUnreadable(*this, AnsiString());
  const QString path = row.name.empty() ? QString() : FindContentFile(row.folder, row.name);
  if (path.isEmpty()) {
    LogUnreadable(*this, row.name);
    return false;
  }

  const AnsiString ext = LowerExtension(row.name);
  if (ext == ".dat") {
    BGKind = 1;
    const std::optional<QByteArray> bytes = ReadContentFile(path, kMaxBackgroundFileBytes);
    BackgroundPage page =
        DrawBackgroundPage(bytes.value_or(QByteArray()), main.Setup.ProgramType, Zoom);
    if (bytes && bytes->size() >= 288) {
      std::memcpy(ImageHeader.data(), &page.ImageHeader, ImageHeader.size());
      std::memcpy(PageHeader.data(), &page.PageHeader, PageHeader.size());
    }
    if (page.Status == BackgroundPageStatus::ThreeColorPage ||
        page.Status == BackgroundPageStatus::FullColorPage) {
      const bool three = page.Status == BackgroundPageStatus::ThreeColorPage;
      const QString colour =
          three
              ? MessageText(main, "Message88", "Image files only for 3Color LED sign are included,")
              : MessageText(main, "Message87",
                            "Image files only for FullColor LED sign are included,");
      LogItemTrouble(QStringToCp949(
          colour + " " + MessageText(main, "Message89", "Please remove them from the Playlist.") +
          " " + MessageText(main, "Message31", "Can't read file.")));
      BGKind = 0;
      return false;
    }
    if (page.Status != BackgroundPageStatus::Drawn) {
      LogUnreadable(*this, row.name);
      BGKind = 0;
      return false;
    }
    PageLayout = page.Layout;
    SplitModules = page.Split;
    BGImage = std::move(page.Image);
    std::copy(page.LedBuffer.begin(), page.LedBuffer.end(),
              main.AllocateLedBuffer(page.LedBuffer.size()));
    PageData.clear();
    SplitData.clear();
    BGData.clear();
    return true;
  }

  if (ext == ".frm" || ext == ".ani") {
    const std::optional<QByteArray> bytes = ReadContentFile(path, kMaxBackgroundFileBytes);
    // The frames must be there; the page header of an ".ani" plays no part in a background.
    AnimationFile animation = ReadAnimationFile(bytes.value_or(QByteArray()), false);
    if (!animation.Readable) {
      LogUnreadable(*this, row.name);
      return false;
    }
    BGKind = 2;
    const _STAniHeader& header = animation.Header;
    BGFrameCount = header.Frames;
    BGWidth = header.Width;
    BGHeight = header.Height;
    BGFrame = 0;
    ContentColorMode = header.ColorMode;
    Media.BGColorMode = header.ColorMode;
    BGFrameBytes = animation.FrameBytes;
    BGData = std::move(animation.Data);
    BGImage = MakeBitmap(BGWidth * Zoom, BGHeight * Zoom);
    // Fps 0 gives no interval: the first frame stays, redrawn like a still background.
    Media.BGStill = header.Fps == 0;
    BGImageTimer->SetInterval(Media.BGStill ? kStillRedrawMs : 1000u / header.Fps);
    BGImageTimerTimer();
    BGImageTimer->SetEnabled(true);
    return true;
  }

  // Any other kind: a black background of the screen's size.
  return true;
}

void TFormPreview::DrawAnimationFrame() {
  const int32_t rows = BGHeight / 16;
  const int32_t cols = BGWidth / 16;
  const int32_t offset = static_cast<int32_t>(int64_t{BGFrameBytes} * BGFrame);
  const QSize size(cols * 16 * Zoom, rows * 16 * Zoom);
  if (BGImage.size() != size || BGImage.format() != QImage::Format_RGB32) {
    DrawModuleFromData(BGImage, BGData.data(), BGData.size(), offset, Zoom, Media.BGColorMode,
                       kAnimationFrameKind, rows, cols, 0);
    return;
  }
  // The same frame as a new black bitmap with the frame drawn on it, in the picture kept
  // from the last frame: no allocation per frame.  A frame whose data is all there at
  // zoom 1 in a mode of one or three bytes a pixel covers every pixel, which needs no black.
  const int mode = Media.BGColorMode;
  const bool bytewise = mode != kColorModeTwoColour;
  const size_t frameBytes = ModuleDataSize(mode, cols * 16, rows * 16);
  const bool covers = Zoom == 1 && bytewise && offset >= 0 &&
                      static_cast<size_t>(offset) <= BGData.size() &&
                      BGData.size() - static_cast<size_t>(offset) >= frameBytes;
  if (!covers) FillBlack(BGImage, BGImage.rect());
  if (offset < 0) return;
  DrawModulePixels(BGImage, BGData.data(), BGData.size(), static_cast<size_t>(offset),
                   Media.BGColorMode, cols * 16, rows * 16, 0, 0, 1);
}

void TFormPreview::ComposeOverBackground(QImage& image, bool inPlace) {
  if (BGKind == 2 && !BGData.empty() && Media.BGDrawnFrame != BGFrame && BGFrame >= 0) {
    DrawAnimationFrame();
    Media.BGDrawnFrame = BGFrame;
  }
  if (inPlace) {
    ComposeUnderBackground(image, BGImage);
    return;
  }
  // The page (the part that fits) on a black screen, under `image`, onto the screen.  The
  // frame is built in the kept composition image, which then changes places with the screen.
  QImage& screen = PaintBox->Canvas;
  QImage& frame = Media.Composition;
  if (frame.size() != screen.size() || frame.format() != QImage::Format_RGB32)
    frame = QImage(screen.size(), QImage::Format_RGB32);
  FillBlack(frame, frame.rect());
  if (PageImage) BitBlt(frame, 0, 0, frame.width(), frame.height(), PageImage->Image1, 0, 0);
  ComposeUnderBackground(frame, image);
  screen.swap(frame);
  PaintBox->update();
}

void TFormPreview::BGImageTimerTimer() {
  // During the hold, and all along an animation or video item, the screen is redrawn over
  // each new frame; the effect steps compose by themselves.
  if ((DisplayTimer->Enabled() || CurFileType == FileType::Video) && PageImage) {
    BGImageTimer->SetEnabled(false);
    ComposeOverBackground(BGImage, false);
    BGImageTimer->SetEnabled(true);
  }
  if (Media.BGStill || BGFrameCount <= 0) return;
  if (++BGFrame >= BGFrameCount) BGFrame = 0;
}

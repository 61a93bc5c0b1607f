// The renderer's loader of the clock screens (FileType 20 to 24; 21 shows screen 2, 22 screen
// 3, the others screen 1): the background of the screen (a picture, or a page file when the
// item's content name ends in ".dat"), the analog clock's hands and the lines of clock fields
// at the time of loading, reduced to the screen's colours.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "hostlink/upload_names.h"
#include "platform/clock.h"
#include "platform/file_cache.h"
#include "platform/fspath.h"
#include "playback/clock_screen.h"
#include "playback/form_preview.h"
#include "playback/glyph_settings.h"
#include "playback/mm_timer.h"
#include "playback/module_draw.h"
#include "playback/page_file.h"
#include "playback/page_finish.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"

namespace {

constexpr uint8_t kEffect3D = static_cast<uint8_t>(EffectType::Effect3D);
constexpr uint8_t kAnalogFrameKind = 103;

AnsiString LowerExtension(const AnsiString& name) {
  const AnsiString file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  if (dot == AnsiString::npos) return {};
  AnsiString ext = file.substr(dot);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ext;
}

// The pixel data of one part of a page-file background, or empty when the headers place it
// outside the file.
bool PartOf(const QByteArray& file, int64_t offset, int64_t size, std::vector<uint8_t>& out) {
  if (offset < 0 || size < 0 || offset + size > file.size() || size > kMaxPageDataBytes)
    return false;
  const auto* begin = reinterpret_cast<const uint8_t*>(file.constData()) + offset;
  out.assign(begin, begin + size);
  return true;
}

}  // namespace

void TFormPreview::LoadClockItem(bool start) {
  TFormMain& main = *Owner();
  if (!start) {
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    ReleasePageImage(*this, false);
    return;
  }
  auto fail = [&](const AnsiString& text) {
    LogItemFailure(text);
    EndItemAfter100Ms(*this);
  };

  // A glyph file replaced behind the program's back shows from this item on.
  RevalidateCachedFile(GlyphSourceOf(main).glyphFilePath);

  // 1. A black page of the screen's size.
  AreaWidth[0] = PaintBox->Canvas.width();
  AreaHeight[0] = PaintBox->Canvas.height();
  AreaHeight[1] = AreaHeight[0];
  PageHeight = AreaHeight[0];
  PageImage = new TFormTextImage(this);
  PageImage->SetImageSize(AreaWidth[0], AreaHeight[0]);
  QImage& page = PageImage->Image1;

  // 2. The background file: screens 2 and 3 have one; screen 1 names the folder itself.
  ContentIsPageFile = LowerExtension(ContentText) == ".dat" ? 1 : 0;
  AnsiString background = main.AppDir + WithSeparator(main.ImageDir);
  // Clock screens 0 to 4 are the kinds FirstClock to LastClock.
  const int screen = CurFileType - static_cast<int>(FileType::FirstClock);
  if (screen == 1) background += FileNamePart(main.Setup.TimeSet.BGImageFileName2);
  if (screen == 2) background += FileNamePart(main.Setup.TimeSet.BGImageFileName3);
  const bool hasName = screen == 1 || screen == 2;
  if (hasName && IsBareFileName(FileNamePart(background))) SwapInUpload(background);
  page.fill(Qt::black);
  const AnsiString backgroundName = FileNamePart(background);
  const bool backgroundExists = hasName && !backgroundName.empty() && FileExists(background);
  const AnsiString scratch = main.AppDir + WithSeparator(main.ImageDir) + "Temp/";

  if (backgroundExists && ContentIsPageFile) {
    // 3. A page-file background.
    ContentText = backgroundName;
    QFile file(FsPath(background));
    if (!FileExists(background)) {
      fail(backgroundName + " " + MessageText(*this, "Message06", "No file found."));
      return;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() < kPageFileHeaderBytes) {
      fail("");
      return;
    }
    // The headers first: a file longer than they describe (ImageLength + 256 bytes), or
    // describing more pixel data than a page file may hold, is refused before it is read.
    QByteArray bytes = file.read(kPageFileHeaderBytes);
    _STImageHeader imageHeader{};
    _STPageHeader pageHeader{};
    std::memcpy(&imageHeader, bytes.constData(), sizeof imageHeader);
    std::memcpy(&pageHeader, bytes.constData() + 32, sizeof pageHeader);
    const int64_t described = int64_t{pageHeader.ImageLength} + 256;
    if (bytes.size() < kPageFileHeaderBytes || file.size() > described ||
        described - kPageFileHeaderBytes > kMaxPageDataBytes) {
      fail(backgroundName + " " + MessageText(*this, "Message31", "Can't read file."));
      return;
    }
    bytes += file.readAll();
    if (pageHeader.ColorMode != imageHeader.ColorMode) pageHeader.ColorMode = imageHeader.ColorMode;
    std::memcpy(ImageHeader.data(), &imageHeader, ImageHeader.size());
    std::memcpy(PageHeader.data(), &pageHeader, PageHeader.size());
    const int mode = imageHeader.ColorMode;
    if (mode == kColorModeTwoColour && main.Setup.ProgramType != kColorModeTwoColour) {
      fail(backgroundName + " " +
           MessageText(*this, "Message88", "Image files only for 3Color LED sign are included,"));
      return;
    }
    if (mode != kColorModeTwoColour && main.Setup.ProgramType == kColorModeTwoColour) {
      fail(
          backgroundName + " " +
          MessageText(*this, "Message87", "Image files only for FullColor LED sign are included,"));
      return;
    }
    PageLayout = pageHeader.Layout;
    SplitModules = pageHeader.Split;
    const int32_t wm = pageHeader.WidthModules, hm = pageHeader.HeightModules,
                  split = pageHeader.Split;
    const int64_t length = pageHeader.ImageLength;
    const int64_t part2 = imageHeader.Part2Offset;
    const bool layout0 = PageLayout == 0;
    std::vector<uint8_t> first, second;
    // Headers that place a part outside the file, or no segments, make the file unreadable.
    bool readable = pageHeader.Segments > 0 &&
                    PartOf(bytes, kPageFileHeaderBytes, layout0 ? length - 32 : part2 - 288, first);
    if (readable && !layout0) readable = PartOf(bytes, part2 + 32, length - part2 + 224, second);
    if (!readable) {
      fail(backgroundName + " " + MessageText(*this, "Message31", "Can't read file."));
      return;
    }
    // A copy under the ".bmp" name in a scratch folder, removed again below.  Made only once
    // the file has passed its checks: a refused one is never copied, so a refusal leaves no
    // copy behind and a header's claim costs no disk.
    QDir().mkpath(FsPath(scratch));
    const size_t dot = backgroundName.rfind('.');
    QFile::copy(FsPath(background), FsPath(scratch + backgroundName.substr(0, dot) + ".bmp"));
    auto draw = [&](const std::vector<uint8_t>& data, size_t size, int32_t rows, int32_t cols,
                    int32_t x, int32_t y) {
      DrawModuleFromData(page, data.data(), std::min(size, data.size()), x, 1, mode, 0, rows, cols,
                         y);
    };
    if (PageLayout == 4 || PageLayout == 5) {
      SplitData = std::move(first);
      PageData = std::move(second);
      draw(SplitData, SplitData.size(), hm - split, wm, 0, 0);
      draw(PageData, PageData.size() / pageHeader.Segments, split, wm, 0, (hm - split) * 16);
    } else if (PageLayout == 1 || PageLayout == 2) {
      PageData = std::move(first);
      SplitData = std::move(second);
      draw(PageData, PageData.size(), hm, wm - split, split * 16, 0);
      draw(SplitData, SplitData.size(), hm, split, 0, 0);
    } else {
      PageData = std::move(first);
      draw(PageData, PageData.size() / pageHeader.Segments, hm, wm, 0, 0);
    }
    PageDataSize = static_cast<int32_t>(PageData.size());
    SplitDataSize = static_cast<int32_t>(SplitData.size());
    // Margins of a page smaller than the screen stay black.
    QPainter painter(&page);
    if (main.Setup.ModuleWidth > wm)
      painter.fillRect(QRect(Zoom * wm * 16, 0, page.width(), page.height()), Qt::black);
    if (main.Setup.ModuleHeight > hm)
      painter.fillRect(QRect(0, Zoom * hm * 16, page.width(), page.height()), Qt::black);
  } else if (backgroundExists) {
    // 4. A picture background, cut at the page's edges.
    QImageReader reader(FsPath(background));
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
      fail(backgroundName + " " + MessageText(*this, "Message31", "Can't read file."));
      return;
    }
    main.Image6 = picture.convertToFormat(QImage::Format_RGB32);
    BitBlt(page, 0, 0, main.Image6.width(), main.Image6.height(), main.Image6, 0, 0);
  }

  // 5. The settings of the screen shown.
  ClockScreen = ClockScreenOf(main, ClockScreenNumber(CurFileType));

  // 6. The analog clock's hands, OR-ed over the background.
  if (ClockScreen.AnalogOn != 0) {
    const AnsiString analogName = FileNamePart(main.Setup.TimeSet.AnalogFileName);
    const AnsiString analog = main.AppDir + WithSeparator(main.VideoDir) + analogName;
    QFile file(FsPath(analog));
    if (analogName.empty() || !FileExists(analog)) {
      LogItemTrouble(analogName + " " + MessageText(*this, "Message31", "Can't read file."));
    } else if (file.open(QIODevice::ReadOnly)) {
      // The 16-byte header first; the frames are read only when the hands are drawn, and a
      // file longer than its header's frames is refused unread.
      const AnalogClockHeader header = ReadAnalogClockHeader(file.read(kAnalogHeaderBytes));
      const int64_t framesBytes =
          header.valid ? int64_t{header.Frames} * AnalogFrameBytes(header) : 0;
      const bool tooLong = header.valid && file.size() > kAnalogHeaderBytes + framesBytes;
      if (tooLong) {
        LogItemTrouble(analogName + " " + MessageText(*this, "Message31", "Can't read file."));
      } else if (header.valid) {
        FrameCount = header.Frames;
        FrameWidth = header.Width;
        FrameHeight = header.Height;
      }
      // Fps 0 leaves the hands out and the interval as it was.
      if (header.valid && !tooLong && header.Fps != 0) {
        TickInterval = 1000 / header.Fps;
        if (AnalogHandsDrawable(header)) {
          // A file shorter than its frames leaves the rest zero.
          const qint64 size = file.size() - kAnalogHeaderBytes;
          uint8_t* frames = main.AllocateLedBuffer(static_cast<size_t>(size));
          file.read(reinterpret_cast<char*>(frames), size);
          ContentColorMode = header.ColorMode;
          const int32_t frameSize = AnalogFrameBytes(header);
          const AnalogHandFrames hands = HandFramesAt(Clock::Now().time());
          for (int32_t frame : {hands.hour, hands.minute, hands.second}) {
            FrameBytes = frameSize * frame;
            main.DrawModuleData(main.Image6, FrameBytes, ContentColorMode, kAnalogFrameKind,
                                header.Height / 16, header.Width / 16, 0);
            BitBlt(page, ClockScreen.AnalogX * 4, ClockScreen.AnalogY * 4, header.Width,
                   header.Height, main.Image6, 0, 0, RasterOp::SrcPaint);
          }
          main.FreeLedBuffer();
        }
      }
    }
  }

  // 7. The clock lines, over the background and the hands.
  DrawClockLines(ClockScreen, ClockFieldContextOf(main), page, main.Setup.ProgramType);

  // 8. Finishing.
  QuantisePageImage(*this);
  KeepScreenForPush(*this);
  if (ContentIsPageFile && FolderExists(scratch)) main.DeleteFolderTree(scratch);
  AreaStep[0] = 1;
  PageIndex = 0;
  PageNumber = 1;
  PageChanged = 0;
  TallScrollPasses[0] = 0;
  TallScrollDir[0] = 0;
  const bool runOut =
      CurEffect.EffectType == kEffect3D && static_cast<uint32_t>(Item.PageCount) <= 1;
  AreaWidth[1] = runOut ? AreaWidth[0] + RunOut * Zoom : AreaWidth[0];
  AreaDone = {0, 1, 1};  // one whole-screen area
  StartPageTimers(*this);
}

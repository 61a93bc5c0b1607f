// The renderer's loader of the pages the display typesets itself: measurement pages
// (FileType 25 to 49, the entries of section MsgInfo), message pages (50 to 99, the page
// text files and line settings of their message slot) and the environment page (100).  A
// message or environment page is divided: each of its three lines is a screen area with its
// own box and effects, and a line longer than its box runs on over further screen-wide pages,
// which the page change of the display tick shows later.
#include <QFile>
#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/file_cache.h"
#include "platform/fspath.h"
#include "playback/clock_fields.h"
#include "playback/form_preview.h"
#include "playback/glyph_settings.h"
#include "playback/info_line.h"
#include "playback/mm_timer.h"
#include "playback/page_finish.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"
#include "playback/win_font_glyphs.h"

namespace {

constexpr uint8_t kEffect3D = static_cast<uint8_t>(EffectType::Effect3D);
constexpr uint8_t kShift = static_cast<uint8_t>(EffectType::Shift);
constexpr int32_t kEndlessRepeats = 99;
constexpr int32_t kMeasurementEntries = 8;  // entries of section MsgInfo

uint8_t EffectIndex(const TFormMain& main, const AnsiString& name, uint32_t table) {
  const int32_t index = main.FindNameIndex(name, table);
  return index < 0 ? 255 : static_cast<uint8_t>(index);
}

int32_t RunOutFor(int32_t width) {
  return width < 80 ? width + 64 : width + 72;
}

// The four values of Sys/BackupData.dat, placed there by another program: characters 1-6,
// 8-13, 15-20 and 22-27, trailing blanks and line ends dropped.
void ReadMeasurementValues(TFormMain& main) {
  const AnsiString path = main.AppDir + WithSeparator(main.SysDir) + "BackupData.dat";
  if (!FileExists(path)) return;
  AnsiString text = main.ReadTextFile(path);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.pop_back();
  for (size_t entry = 0; entry < 4; ++entry) {
    main.Setup.MsgInfo.MIData[entry][0] = text.substr(0, std::min<size_t>(6, text.size()));
    text.erase(0, std::min<size_t>(7, text.size()));
  }
}

// Why a message page (slot `slot`, as a host numbers it) or the environment page shows
// nothing or only a part: each reason is said once, and said again only after the page was
// once shown without it (a host mended it, and it broke again).
class PageReasons {
 public:
  PageReasons(TFormPreview& r, uint8_t fileType, int32_t slot)
      : r_(r),
        page_((IsMessagePage(fileType)
                   ? "Message page " + std::to_string(slot)
                   : AnsiString(fileType == FileType::Environment ? "Environment page"
                                                                  : "Measurement page")) +
              ": ") {}
  PageReasons(const PageReasons&) = delete;
  PageReasons& operator=(const PageReasons&) = delete;
  void Say(const AnsiString& why) {
    const AnsiString line = page_ + why;
    now_.insert(line);
    if (r_.Owner()->PageReasonsSaid.insert(line).second) r_.LogItemTrouble(line);
  }
  // The page's reasons that did not hold this time are forgotten.
  ~PageReasons() {
    std::set<std::string>& said = r_.Owner()->PageReasonsSaid;
    for (auto it = said.lower_bound(page_); it != said.end() && it->rfind(page_, 0) == 0;) {
      it = now_.count(*it) ? std::next(it) : said.erase(it);
    }
  }

 private:
  TFormPreview& r_;
  const AnsiString page_;
  std::set<std::string> now_;
};

}  // namespace

void TFormPreview::LoadInfoItem(bool start) {
  TFormMain& main = *Owner();
  if (!start) {
    ImageTimer->SetEnabled(false);
    DisplayTimer->SetEnabled(false);
    RemoveCompositionScratch(main);
    ReleasePageImage(*this, false);
    return;
  }

  // A glyph file replaced behind the program's back shows from this item on.
  RevalidateCachedFile(GlyphSourceOf(main).glyphFilePath);

  // 1. A black page of the screen's size.
  AreaWidth[0] = PaintBox->Canvas.width();
  AreaHeight[0] = PaintBox->Canvas.height();
  PageHeight = AreaHeight[0];
  PageImage = new TFormTextImage(this);
  PageImage->SetImageSize(AreaWidth[0], AreaHeight[0]);
  LineShown = {0, 0, 0};
  const InfoTypesetting typesetting = InfoTypesettingOf(main);
  const bool messagePage = IsMessagePage(CurFileType);

  // 2. Which page.
  int32_t slot = messagePage ? main.CountMessageItems(main.ScheduleIndex + 1, 50) : 0;
  PageReasons reasons(*this, CurFileType, slot);
  if (messagePage) {
    bool anyOn = false;
    for (int32_t line = 0; line < 3; ++line)
      anyOn = anyOn || InfoLineOf(main, CurFileType, slot, line).DispControl != 0;
    if (slot >= main.Setup.SvrMsgMaxCnt || !anyOn) {
      reasons.Say(slot >= main.Setup.SvrMsgMaxCnt
                      ? "not played: the message count (" +
                            std::to_string(main.Setup.SvrMsgMaxCnt) + ") leaves it out"
                      : AnsiString("not played: no block of it is switched on (control 0)"));
      EndItemAfter100Ms(*this);
      return;
    }
    Item.BGIndex = InfoLineOf(main, CurFileType, slot, 0).BGImage;
  } else if (CurFileType == FileType::Environment) {
    Item.BGIndex = main.Setup.ProtocolInfo.BGImage1[0];
  }
  LineBox = {0, 0, 0, 0};
  AreaExtraPages = {0, 0, 0};
  AreaDone = {1, 1, 1};

  if (CurFileType >= static_cast<uint8_t>(FileType::FirstMeasure) &&
      CurFileType <= static_cast<uint8_t>(FileType::LastMeasure)) {
    // 7. A measurement page: lines 1 to 3 of its entry.  Entries past the eight of the
    // settings have no record: such a page shows nothing and ends like an empty message page.
    const int32_t entry = CurFileType - static_cast<uint8_t>(FileType::FirstMeasure) + 1;
    if (entry > kMeasurementEntries) {
      EndItemAfter100Ms(*this);
      return;
    }
    ReadMeasurementValues(main);
    const size_t e = static_cast<size_t>(entry - 1);
    const _STSetup::_STMsgInfo& mi = main.Setup.MsgInfo;
    const GlyphSource glyphs = GlyphSourceOf(main);
    QImage& page = PageImage->Image1;
    for (size_t j = 0; j < 3; ++j) {
      const int32_t s = mi.MIFont[e][j] - 1;
      const int32_t c = 4 * s + 8;
      const int32_t x0 = mi.MIXPos[e][j] * 4, y0 = mi.MIYPos[e][j] * 4;
      const TColor colour = main.ColorIndexToTColor(static_cast<uint8_t>(mi.MIColor[e][j] & 0xFF));
      LinePenX = 0;
      const QString text = Cp949ToQString(mi.MIData[e][j]);
      for (char32_t ch : text.toUcs4()) {
        const QString character = QString::fromUcs4(&ch, 1);
        const AnsiString bytes = QStringToCp949(character);
        const bool wide = !bytes.empty() && static_cast<uint8_t>(bytes[0]) >= 0x80;
        const int32_t a = wide ? c : std::max(8, c / 2);
        const int32_t x = x0 + LinePenX;
        if (wide && typesetting.fontCheck2) {
          DrawWinFontChar(character, page, 2, 5 * s + 1, 0, TFont{typesetting.fontName12, colour},
                          QRect(x, y0, a, a));
        } else if (wide) {
          DrawJohabSyllable(glyphs, page, UnicodeToJohab(ch), s, colour, 0, x, y0);
        } else if (typesetting.fontCheck1) {
          DrawWinFontChar(character, page, 2, (5 * s + 1) / 2, 0,
                          TFont{typesetting.fontName11, colour}, QRect(x, y0, a, a));
        } else {
          DrawAsciiGlyph(glyphs, page, bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]), s,
                         colour, 0, x, y0);
        }
        LinePenX += a;
      }
    }
    Item.PageCount = 1;
    Item.DivMode = 0;
    AreaDone[0] = 0;
  } else {
    // 3. The lines of a message or environment page.
    if (messagePage) PaintBox->Canvas.fill(Qt::black);
    int32_t maxPage = 0;
    _STEffectPair* entries[3] = {&Item.MainEnterEffect, &Item.DivEnterEffect,
                                 &Item.Div2EnterEffect};
    _STEffectPair* exits[3] = {&Item.MainLastEffect, &Item.DivLastEffect, &Item.Div2LastEffect};
    // A block that came in this pass is in its file before the file is read.
    main.SaveQueuedFiles();
    for (int32_t i = 0; i < 3; ++i) {
      const size_t k = static_cast<size_t>(i);
      const AnsiString path = InfoLineFile(main, CurFileType, slot, i);
      if (!FileExists(path)) continue;
      const InfoLineSettings line = InfoLineOf(main, CurFileType, slot, i);
      QFile file(FsPath(path));
      const bool readable = file.open(QIODevice::ReadOnly);
      const QByteArray text = readable ? file.readAll() : QByteArray();
      LineBox = InfoLineBox(line, main.Setup.ModuleWidth, main.Setup.ModuleHeight);
      LineShown[k] = line.DispControl;
      *entries[k] = {EffectIndex(main, line.EntEffect, 2), EffectIndex(main, line.EntDirect, 3)};
      *exits[k] = {EffectIndex(main, line.LasEffect, 2), EffectIndex(main, line.LasDirect, 3)};
      Item.DivMode = i + 1;
      AreaWidth[k] = (LineBox[2] - LineBox[0]) * Zoom;
      AreaHeight[k] = (LineBox[3] - LineBox[1]) * Zoom;
      if (LineShown[k] != 0) AreaDone[k] = 0;
      if (messagePage && entries[k]->EffectType == kEffect3D) {
        *exits[k] = *entries[k];
        RunOut = RunOutFor(AreaWidth[k] / std::max(Zoom, 1));
        AreaWidth[k] += RunOut * Zoom;
      }
      int32_t lastPage = 0;
      if (LineShown[k] != 0 && readable) {
        // A block a host sent with no text: its area plays its time dark.
        if (text.isEmpty()) {
          const std::size_t slash = path.find_last_of('/');
          reasons.Say("block " + std::to_string(i) + " is switched on but has no text: Sys/" +
                      path.substr(slash == AnsiString::npos ? 0 : slash + 1) + " is empty");
        }
        const AnsiString fontMissing = InfoLineFontMissing(typesetting, text, line);
        if (!fontMissing.empty()) reasons.Say("block " + std::to_string(i) + " " + fontMissing);
        lastPage = LayOutInfoLine(typesetting, PageImage->Image1, text, line, LineBox, LinePenX);
      }
      // 5. After the line.
      maxPage = std::max(maxPage, lastPage);
      if (entries[k]->EffectType == kEffect3D) *exits[k] = {kEffect3D, 5};
      if (lastPage > 0) {
        if (!messagePage) AreaExtraPages[k] = lastPage;
        AreaRedraw[k] = 1;
      } else {
        AreaRedraw[k] = exits[k]->EffectType == kShift || exits[k]->EffectType == kEffect3D ? 0 : 1;
      }
      if (!readable) {
        LogItemTrouble((messagePage ? MessageText(*this, "Message23", "Normal Message")
                                    : MessageText(*this, "Message24", "Urgent Message")) +
                       " " + MessageText(*this, "Message31", "Can't read file."));
      }
    }
    // 6. After the three lines.
    if (!messagePage) {
      CurEffect = Item.MainEnterEffect;
      main.RepeatCount = Item.RepeatTimes == kEndlessRepeats ? 65536 : Item.RepeatTimes;
    } else {
      SplitModules = main.Setup.EntInfo.LModuleCnt2;
      PageLayout = Item.DivMode;
    }
    Item.PageCount = maxPage + 1;
    // A page with no line to show would leave every area done and never end: it ends at once
    // (the environment page like a message page).
    if (LineShown[0] == 0 && LineShown[1] == 0 && LineShown[2] == 0) {
      reasons.Say("not played: no block switched on has its text (Sys/" +
                  AnsiString(messagePage ? "MessageData" + std::to_string(slot) + "N.dat"
                                         : AnsiString("EnvDataN.dat")) +
                  ")");
      EndItemAfter100Ms(*this);
      return;
    }
  }

  // 8. Finishing.
  QuantisePageImage(*this);
  KeepScreenForPush(*this);
  AreaStep[0] = 1;
  PageIndex = 0;
  PageNumber = 1;
  PageChanged = 0;
  TallScrollPasses[0] = 0;
  TallScrollDir[0] = 0;
  if (CurFileType <= static_cast<uint8_t>(FileType::LastMeasure)) {
    const bool runOut =
        CurEffect.EffectType == kEffect3D && static_cast<uint32_t>(Item.PageCount) <= 1;
    AreaWidth[1] = runOut ? AreaWidth[0] + RunOut * Zoom : AreaWidth[0];
    AreaHeight[1] = AreaHeight[0];
  }
  if (static_cast<uint32_t>(Item.DivMode) >= 2) {
    AreaStep[1] = 0;
    TallScrollPasses[1] = 0;
    TallScrollDir[1] = 0;
  }
  if (Item.DivMode == 3) {
    AreaStep[2] = 0;
    TallScrollPasses[2] = 0;
    TallScrollDir[2] = 0;
  }
  StartPageTimers(*this);
}

#include "playback/form_preview.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "platform/raster.h"
#include "playback/display_messages.h"
#include "playback/mm_timer.h"
#include "playback/module_draw.h"
#include "playback/text_image.h"

namespace {
std::function<void(TFormPreview&, bool)> g_loaderOverride;

bool EqualsIgnoringCase(const AnsiString& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

_STEffectPair NoneToStop(_STEffectPair pair) {
  return pair.EffectType == EffectType::NoEffect ? _STEffectPair{0, 0} : pair;
}
}  // namespace

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setObjectName("PaintBox");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::SetSize(int width, int height) {
  resize(width, height);
  // Every item start sizes the screen again; at an unchanged size the screen keeps showing
  // the last frame of the previous item, which the push effect moves out.
  if (Canvas.width() == width && Canvas.height() == height && !Canvas.isNull()) return;
  Canvas = MakeBitmap(width, height);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(0, 0, Canvas);
}

TFormPreview::TFormPreview(TFormMain* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("FormPreview");
  setFont(owner->font());
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  setCursor(Qt::BlankCursor);

  PaintBox = new TPaintBox(this);
  PaintBox->move(0, 0);
  auto makeTimer = [this](const char* name, void (TFormPreview::*handler)()) {
    auto* timer = new TMMTimer(this);
    timer->setObjectName(name);
    timer->SetEnabled(false);
    timer->SetOnTimer([this, handler](TMMTimer*) { (this->*handler)(); });
    return timer;
  };
  ImageTimer = makeTimer("ImageTimer", &TFormPreview::ImageTimerTimer);
  DisplayTimer = makeTimer("DisplayTimer", &TFormPreview::DisplayTimerTimer);
  BGImageTimer = makeTimer("BGImageTimer", &TFormPreview::BGImageTimerTimer);
  RePlayTimer = new QTimer(this);
  RePlayTimer->setObjectName("RePlayTimer");
  RePlayTimer->setInterval(10);
  connect(RePlayTimer, &QTimer::timeout, this, &TFormPreview::RePlayTimerTimer);
  MovieScanTimer = new QTimer(this);
  MovieScanTimer->setObjectName("MovieScanTimer");
  MovieScanTimer->setInterval(1000);
  connect(MovieScanTimer, &QTimer::timeout, this, &TFormPreview::MovieScanTimerTimer);

  ItemLoaded = false;
  SrcDC = nullptr;
  DstDC = nullptr;
  AreaStep[0] = 0;
  TickInterval = 5;
  JpegExt = ".jpg";
  // Not created here; the clock screens make it when they need it.
  TempFolder = owner->AppDir + WithSeparator(owner->SysDir) + "TempImage" + "/";
}

TFormPreview::~TFormPreview() {
  Retire();
}

void TFormPreview::Retire() {
  for (TMMTimer* timer : {ImageTimer, DisplayTimer, BGImageTimer}) {
    if (!timer) continue;
    timer->SetOnTimer(nullptr);
    try {
      timer->SetEnabled(false);
    } catch (const std::exception&) {
      // The timer is going away with the renderer; nothing left to stop.
    }
  }
  if (RePlayTimer) RePlayTimer->stop();
  if (MovieScanTimer) MovieScanTimer->stop();
  RePlayTimer->disconnect(this);
}

void TFormPreview::SetLoaderOverride(std::function<void(TFormPreview&, bool)> loader) {
  g_loaderOverride = std::move(loader);
}

TFormPreview::ItemLoader TFormPreview::LoaderFor(uint8_t fileType) {
  // Loaders by FileType.  A group whose entry is nullptr is still open: its loader is built
  // with the content kind it serves and entered here; until then its items end like unknown
  // kinds.  Every group has its loader now.
  struct Range {
    uint8_t first, last;
    ItemLoader loader;
  };
  static constexpr Range kLoaders[] = {
      {0, 2, &TFormPreview::LoadTextPageItem},
      {3, 3, &TFormPreview::LoadImageItem},
      {4, 4, &TFormPreview::LoadAnimationItem},
      {5, 19, &TFormPreview::LoadImageItem},
      {20, 24, &TFormPreview::LoadClockItem},
      {25, 100, &TFormPreview::LoadInfoItem},
  };
  for (const Range& r : kLoaders) {
    if (fileType >= r.first && fileType <= r.last) return r.loader;
  }
  return nullptr;  // 101-255: no loader, the item shows nothing
}

void TFormPreview::SetItemRecord(const _STItem& record) {
  std::memcpy(&Item, &record, sizeof Item);
  ItemLoaded = true;
}

int32_t TFormPreview::RandomBelow(int32_t n) {
  if (n == 0) return 0;
  // The C remainder of a non-negative draw is below |n| whatever the sign of n.
  return Clock::Random(n < 0 ? -n : n);
}

void TFormPreview::StartItem(bool start, bool /*division*/, int32_t playMode) {
  if (!ItemLoaded) return;
  TFormMain& main = *owner_;
  if (start) ItemFailed = false;
  PlayMode = playMode;
  PageLayout = 0;
  PaintBox->move(0, 0);
  CurSpeed = 0;
  Zoom = main.Zoom;
  Phase = PhaseShow;
  ContentIsPageFile = 0;
  MovieScanTimer->stop();

  // Screen.  A middle-text page has a screen size of its own; never set, it is the screen's.
  if (Item.FileType == FileType::MiddleText) {
    const int w =
        main.Setup.MiddleTextWidth > 0 ? main.Setup.MiddleTextWidth : main.Setup.ModuleWidth;
    const int h =
        main.Setup.MiddleTextHeight > 0 ? main.Setup.MiddleTextHeight : main.Setup.ModuleHeight;
    PaintBox->SetSize(w * 16 * Zoom, h * 16 * Zoom);
  } else {
    PaintBox->SetSize(main.Setup.ModuleWidth * 16 * Zoom, main.Setup.ModuleHeight * 16 * Zoom);
    if (start) {
      SrcPImage = MakeBitmap(PaintBox->width(), PaintBox->height());
      SrcPImage2 = MakeBitmap(PaintBox->width(), PaintBox->height());
    }
  }
  CurFileType = Item.FileType;
  CurSpeed = Item.ItemSpeed;

  if (start) {
    // Random pairs, in this order; a random exit of the up-and-down shift becomes a plain one.
    auto resolve = [this](_STEffectPair& pair, bool exit) {
      if (pair.EffectType != EffectType::Random) return;
      DecodeEffectCode(static_cast<int8_t>(RandomBelow(52) + 1));
      pair = CurEffect;
      if (exit && pair.EffectType == EffectType::Shift && pair.DirType == DirType::UpDown)
        pair.DirType = static_cast<uint8_t>(DirType::Up);
    };
    resolve(Item.DivEnterEffect, false);
    resolve(Item.MainLastEffect, true);
    resolve(Item.DivLastEffect, true);
    resolve(Item.MainEnterEffect, false);
  }
  CurEffect = Item.MainEnterEffect;
  HoldTime = Item.StayTime;
  ContentText = AnsiString(Item.ContentName, strnlen(Item.ContentName, sizeof Item.ContentName));

  // A placeholder row: nothing is loaded and the item never ends by itself.
  if (EqualsIgnoringCase(ContentText, "dummy")) return;

  ComputeTickInterval();

  BGImageTimer->SetEnabled(false);
  if (start && Item.BGIndex != 0) LoadBackground();

  RunOut = 0;
  if (CurEffect.EffectType == EffectType::Effect3D) {
    RunOut = main.Setup.ModuleWidth * 16 + (main.Setup.ModuleWidth >= 5 ? 72 : 64);
  }

  if (g_loaderOverride) {
    g_loaderOverride(*this, start);
    return;
  }
  if (ItemLoader loader = LoaderFor(CurFileType)) {
    (this->*loader)(start);
  } else if (start) {
    Phase = PhaseEnd;
    DisplayTimer->SetInterval(100);
    DisplayTimer->SetEnabled(true);
  }
}

void TFormPreview::ComputeTickInterval() {
  const int32_t effectSpeed = owner_->Setup.EffectSpeed;
  // The speed is divided as an unsigned value and the products wrap at 32 bits.
  const uint32_t quarter = static_cast<uint32_t>(CurSpeed) / 4;
  if (CurFileType == FileType::Video) {
    TickInterval = CurSpeed == 0 ? 10 : static_cast<int32_t>(static_cast<uint32_t>(CurSpeed) * 10u);
  } else if (CurSpeed == 0) {
    TickInterval = 10;
  } else if (CurEffect.EffectType == EffectType::ColumnBounce) {
    PrepareBouncingColumns();
    TickInterval = static_cast<int32_t>(quarter * static_cast<uint32_t>(effectSpeed + 1) + 12);
  } else {
    TickInterval = static_cast<int32_t>(quarter * static_cast<uint32_t>(effectSpeed - 1) + 12);
  }
  // An interval of 0 or less would start no timer and the item would never end.
  const int32_t minimum = static_cast<int32_t>(TMMTimer::MinimumPeriod());
  if (TickInterval < minimum) TickInterval = minimum;
}

void TFormPreview::PrepareBouncingColumns() {
  const int32_t n = 2 * owner_->Setup.ModuleWidth;
  const int32_t r = 2 * (owner_->Setup.ModuleHeight - 4);
  BounceOffsets.assign(n > 0 ? n : 0, 0);
  BounceDirs.assign(n > 0 ? n : 0, 0);
  for (int32_t i = 0; i < n; ++i) {
    BounceDraw = RandomBelow(r);
    // Distinct offsets while the range has values left; after that repeats are allowed (a
    // 5-module-high screen has only 2 values for 16 columns).
    if (i < r) {
      auto taken = [&](int32_t v) {
        for (int32_t j = 0; j < i; ++j)
          if (BounceOffsets[j] == v) return true;
        return false;
      };
      while (taken(BounceDraw)) BounceDraw = RandomBelow(r);
    }
    BounceOffsets[i] = BounceDraw;
    BounceDirs[i] = 0;
  }
}

void TFormPreview::ImageTimerTimer() {
  ImageTimer->SetEnabled(false);
  if (PageImage) {
    if (DisplayTick()) ImageTimer->SetEnabled(true);
  } else {
    Phase = PhaseEnd;
    DisplayTimer->SetInterval(100);
    DisplayTimer->SetEnabled(true);
  }
}

void TFormPreview::LogItemTrouble(const AnsiString& text) {
  if (!owner_->ItemLinesHeld()) owner_->WriteLog("", text, kLogRed);
}

void TFormPreview::LogItemFailure(const AnsiString& text) {
  ItemFailed = true;
  LogItemTrouble(text);
}

void TFormPreview::SendItemDone() {
  owner_->Dispatch(WM_ITEM_DONE, 0, 0);
}

void TFormPreview::DisplayTimerTimer() {
  DisplayTimer->SetEnabled(false);
  if (Movie) {
    StopMovie();
    SendItemDone();  // last action: the display cycle may release this window
    return;
  }
  AreaStep = {0, 0, 0};
  if (Phase == PhaseShow) {
    // The hold has ended: start the exit effect.
    AreaDone = AreaDoneAtStart;
    const bool infoPage = IsInfoPage(CurFileType);
    if (static_cast<uint32_t>(Item.PageCount) > 1) {
      CurEffect = infoPage ? Item.MainLastEffect : _STEffectPair{2, 35};
    } else if ((CurFileType == FileType::Image || CurFileType == FileType::GraphicImage) &&
               PageHeight > AreaHeight[0] && Item.DivMode == 0) {
      AreaStep[0] = 1;
      CurEffect = Item.MainLastEffect;
    } else if (PageLayout != 0) {
      CurEffect = Item.DivLastEffect;
    } else {
      CurEffect = Item.MainLastEffect;
    }
    CurEffect = NoneToStop(CurEffect);
    Item.MainLastEffect = NoneToStop(Item.MainLastEffect);
    Item.DivEnterEffect = Item.MainLastEffect;
    if (infoPage) {
      if (static_cast<uint32_t>(Item.PageCount) <= 1) CurEffect = Item.MainLastEffect;
      Item.DivEnterEffect = NoneToStop(Item.DivLastEffect);
      Item.Div2EnterEffect = NoneToStop(Item.Div2LastEffect);
      const _STEffectPair exits[3] = {Item.MainLastEffect, Item.DivLastEffect, Item.Div2LastEffect};
      for (int k = 0; k < 3; ++k) {
        if (exits[k].EffectType != EffectType::Effect3D || AreaExtraPages[k] > 0) continue;
        RunOut = AreaWidth[k] + (AreaWidth[k] >= 80 ? 72 : 64);
        AreaWidth[k] += RunOut / 2;
      }
      ImageTimer->SetEnabled(true);
    } else if (Item.MainEnterEffect.EffectType == EffectType::Effect3D) {
      // The curved scroll has already carried a single page out: the next event ends it.
      CurEffect = {11, 5};
      if (static_cast<uint32_t>(Item.PageCount) <= 1) {
        DisplayTimer->SetEnabled(true);
      } else {
        ImageTimer->SetEnabled(true);
      }
    } else {
      ImageTimer->SetEnabled(true);
    }
    Phase = PhaseExit;
    FirstHoldDone = 1;
    // Shared, not copied: a tall page's strip can be tens of MiB, and whichever of the two is
    // drawn on next detaches itself then.
    if (PageImage) SrcPImage = PageImage->Image1;
    return;
  }
  // End of the exit effect or of an item with nothing to show.
  if (PageImage) SrcPImage = PageImage->Image1;
  if (owner_->RepeatCount > 1) {
    RePlayTimer->start();
    DisplayTimer->SetEnabled(false);
    BGImageTimer->SetEnabled(false);
    return;
  }
  SendItemDone();  // last action: the display cycle may release this window
}

void TFormPreview::RePlayTimerTimer() {
  RePlayTimer->stop();
  TFormMain& main = *owner_;
  if (!(CurFileType == FileType::Environment && Item.RepeatTimes == 99)) main.RepeatNo += 1;
  main.Dispatch(WM_PLAY_ITEM, 0, 0);
  if (main.RepeatNo > main.RepeatCount) {
    main.RepeatNo = 1;
    SendItemDone();  // last action
  } else {
    main.Dispatch(WM_PLAY_ITEM, 1, 0);
  }
}

void TFormPreview::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  KeepMovieOnTop();
}

void TFormPreview::closeEvent(QCloseEvent* event) {
  owner_->DisplayRunning = 0;
  DestroyMovie();
  event->ignore();
}

void TFormPreview::DrawModuleBitmap(QImage& image, const uint8_t* data, size_t size, int32_t mode,
                                    uint8_t kind, int32_t rows, int32_t cols, int32_t y,
                                    int32_t xOrStart) {
  DrawModuleFromData(image, data, size, xOrStart, Zoom, mode, kind, rows, cols, y);
}

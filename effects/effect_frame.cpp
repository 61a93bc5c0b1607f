#include "effects/effect_frame.h"

#include <algorithm>

#include "effects/clip_blocks.h"
#include "effects/zoom_geometry.h"

namespace {

constexpr int32_t kPhaseShow = 0;
constexpr int32_t kPhaseExit = 2;

int32_t PlainStep(int32_t step, int32_t zoom) {
  return zoom > 1 ? step / zoom : step;
}

// The black composition image of this frame: the kept one (made the screen's size when it
// is not), or `local`.  `drawn` is a part the frame's routine writes whole, left as it is.
QImage& BlackComposition(const EffectFrame& f, QImage& local, const QRect& drawn = QRect()) {
  QImage& image = f.composition ? *f.composition : local;
  if (image.size() != f.screen->size() || image.format() != QImage::Format_RGB32)
    image = QImage(f.screen->size(), QImage::Format_RGB32);
  const QRect all = image.rect();
  const QRect d = drawn.intersected(all);
  if (d.isEmpty()) {
    FillBlack(image, all);
    return image;
  }
  FillBlack(image, QRect(0, 0, all.width(), d.top()));
  FillBlack(image, QRect(0, d.bottom() + 1, all.width(), all.height() - d.bottom() - 1));
  FillBlack(image, QRect(0, d.top(), d.left(), d.height()));
  FillBlack(image, QRect(d.right() + 1, d.top(), all.width() - d.right() - 1, d.height()));
  return image;
}

// Whether the routine writes every pixel of `area` at this step, so the area needs no black
// first: the plain show, fades and mirrors always; the zoom kinds that draw (the stretched
// page with black around it) and the turns (black where no source pixel lands), except the
// halves of an odd width, whose last column is not drawn.
bool WritesWholeArea(EffectRoutine routine, const _STEffectPair& pair, const QRect& area) {
  if (routine == nullptr || routine == DrawStopEffect) return true;
  if (routine == DrawZoomOutEffect) return ZoomOutDraws(pair.DirType);
  if (routine == DrawZoomInEffect) return ZoomInDraws(pair.DirType);
  if (routine == DrawRotateEffect) {
    const DirType dir = static_cast<DirType>(pair.DirType);
    if (dir == DirType::Counter || dir == DirType::Clockwise) return true;
    return (dir == DirType::Counter2 || dir == DirType::Clockwise2) && area.width() % 2 == 0;
  }
  return false;
}

// The composed frame onto the screen.  A screen of the composition's size and format takes
// it over whole (its old pixels go to the composition image, which the next frame blackens
// first); any other screen gets a copy.
void Present(QImage& screen, QImage& composition) {
  if (screen.size() == composition.size() && screen.format() == composition.format()) {
    screen.swap(composition);
    return;
  }
  CopyBlock(screen, screen.rect(), 0, 0, composition, 0, 0, composition.width(),
            composition.height());
}

// The crawl of a small-text page with several lines: the old screen moves one pixel to the
// left and the first `step` page columns fill the right edge.
void DrawSmallTextCrawl(const EffectFrame& f) {
  const int s = std::clamp(f.step, 0, std::max(f.width, 0));
  const QRect screen = ClipToScreen(QRect(0, 0, f.width, f.height), f.screen->size());
  if (screen.isEmpty()) return;
  if (f.snapshot) CopyBlock(*f.screen, screen, 0, 0, *f.snapshot, 1, 0, f.width - s, f.height);
  CopyBlock(*f.screen, screen, f.width - s, 0, *f.page, 0, 0, s, f.height);
}

EffectDrawArgs ArgsFor(const EffectFrame& f, QImage* target, const QRect& area, int32_t step,
                       uint8_t dir, EffectPlace place, const EffectFrameArea& counters) {
  EffectDrawArgs a;
  a.page = f.page;
  a.snapshot = f.snapshot ? f.snapshot : f.page;
  a.target = target;
  a.area = area;
  a.step = step;
  a.dirType = dir;
  a.exitPhase = f.phase == kPhaseExit;
  a.overBackground = static_cast<bool>(f.compose);
  a.place = place;
  a.pageHeight = f.pageHeight;
  a.tallPasses = counters.tallPasses;
  a.tallDir = counters.tallDir;
  a.fadeTable = f.fadeTable;
  a.pageTurns = f.pageTurns;
  a.mainStep = PlainStep(f.step, f.zoom);
  a.pageLayout = f.pageLayout;
  a.programType = f.programType;
  a.runOut = f.runOut ? *f.runOut : 0;
  a.snapshot2 = f.snapshot2;
  a.extraPages = counters.extraPages;
  a.moduleHeight = f.moduleHeight;
  a.bounceOffsets = f.bounceOffsets;
  a.bounceDirs = f.bounceDirs;
  a.screen = f.screen;
  return a;
}

void DrawWholeScreen(EffectFrame& f) {
  const QRect area = ClipToScreen(QRect(0, 0, f.width, f.height), f.screen->size());
  const EffectRoutine routine = EffectRoutineFor(SignedEffectType(f.curEffect));
  QImage local;
  QImage* composition =
      f.compose ? &BlackComposition(f, local,
                                    WritesWholeArea(routine, f.curEffect, area) ? area : QRect())
                : nullptr;
  QImage* target = composition ? composition : f.screen;
  bool screenKept = false;
  if (!area.isEmpty()) {
    EffectDrawArgs args = ArgsFor(f, target, area, PlainStep(f.step, f.zoom), f.curEffect.DirType,
                                  EffectPlace::WholeScreen, f.areas[0]);
    args.screenKept = &screenKept;
    (routine ? routine : DrawPlainShow)(args);
  }
  if (composition && !screenKept) {
    f.compose(*composition);
    Present(*f.screen, *composition);
  }
}

// A finished line is laid over the background again at every frame (the composition starts
// black); a line that is switched off, or that gives its page up for the exit, shows only
// the background.
bool FinishedAreaRedrawn(const EffectFrame& f, const EffectFrameArea& area) {
  if (!IsInfoPage(f.fileType)) return true;
  return area.shown != 0 && (area.keepsPage != 0 || f.phase == kPhaseShow);
}

void DrawDivided(EffectFrame& f) {
  QImage local;
  QImage* composition = f.compose ? &BlackComposition(f, local) : nullptr;
  QImage* target = composition ? composition : f.screen;
  const int count = f.divMode == 3 ? 3 : 2;
  for (int k = 0; k < count; ++k) {
    const EffectFrameArea& line = f.areas[static_cast<size_t>(k)];
    const _STEffectPair pair = k == 0 ? f.curEffect : line.effect;
    const int type = SignedEffectType(pair);
    if (type == static_cast<int>(EffectType::Effect3D) && f.runOut)
      *f.runOut = RunOutForWidth(line.rect.width(), f.zoom);
    const QRect area = ClipToScreen(line.rect, f.screen->size());
    if (area.isEmpty()) continue;
    if (line.done) {
      if (composition && FinishedAreaRedrawn(f, line))
        CopyBlock(*composition, area, area.x(), area.y(), *f.page, area.x(), area.y(), area.width(),
                  area.height());
      continue;
    }
    const int32_t step = k == 0 ? PlainStep(f.step, f.zoom) : line.step;
    const EffectPlace place = k == 0 ? EffectPlace::MainArea : EffectPlace::SideArea;
    const EffectDrawArgs args = ArgsFor(f, target, area, step, pair.DirType, place, line);
    // Test draws nothing of its own in a division area: the area's default, as the plain show.
    const EffectRoutine routine =
        type == static_cast<int>(EffectType::Test) ? nullptr : EffectRoutineFor(type);
    (routine ? routine : DrawPlainShow)(args);
  }
  if (composition) {
    f.compose(*composition);
    Present(*f.screen, *composition);
  }
}

}  // namespace

EffectRoutine EffectRoutineFor(int signedEffectType) {
  switch (signedEffectType) {
    case static_cast<int>(EffectType::Stop):
      return DrawStopEffect;
    case static_cast<int>(EffectType::Shift):
      return DrawShiftEffect;
    case static_cast<int>(EffectType::Wipe):
      return DrawWipeEffect;
    case static_cast<int>(EffectType::Blind):
      return DrawBlindEffect;
    case static_cast<int>(EffectType::Curtain):
      return DrawCurtainEffect;
    case static_cast<int>(EffectType::ZoomOut):
      return DrawZoomOutEffect;
    case static_cast<int>(EffectType::ZoomIn):
      return DrawZoomInEffect;
    case static_cast<int>(EffectType::Rotate):
      return DrawRotateEffect;
    case static_cast<int>(EffectType::BlinkBG):
      return DrawBlinkBackground;
    case static_cast<int>(EffectType::BlinkText):
      return DrawBlinkText;
    case static_cast<int>(EffectType::Effect3D):
      return DrawCurvedScroll;
    case static_cast<int>(EffectType::Test):
      return DrawTestLines;
    case static_cast<int>(EffectType::ColumnBounce):
      return DrawColumnBounce;
    default:
      // Random, NoEffect (-1) and values above 13: the plain show.
      return nullptr;
  }
}

void RenderFrame(EffectFrame& f) {
  if (!f.screen || !f.page || f.screen->isNull()) return;
  if (f.fileType == FileType::SmallText && f.lineCount > 1) {
    DrawSmallTextCrawl(f);
    return;
  }
  if (f.fileType == FileType::Video) {
    // The animation's frame is the page; over a background the background timer composes.
    if (!f.compose) {
      const QRect area = ClipToScreen(QRect(0, 0, f.width, f.height), f.screen->size());
      CopyBlock(*f.screen, area, 0, 0, *f.page, 0, 0, f.width, f.height);
    }
    return;
  }
  if (f.divMode == 0)
    DrawWholeScreen(f);
  else
    DrawDivided(f);
}

QRect AreaFromKeys(int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t moduleWidth,
                   int32_t moduleHeight, int32_t zoom) {
  const int64_t x1 = int64_t{startX} * 4;
  const int64_t y1 = int64_t{startY} * 4;
  const int64_t x2 = endX == 0 ? int64_t{moduleWidth} * 16 : int64_t{endX} * 4;
  const int64_t y2 = endY == 0 ? int64_t{moduleHeight} * 16 : int64_t{endY} * 4;
  const int64_t z = std::max(zoom, 1);
  // Host values are bounded to what a screen can hold so no size overflows; an inverted
  // rectangle stays inverted (and draws nothing).
  auto bound = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -65536, 65536)); };
  return QRect(bound(x1 * z), bound(y1 * z), bound((x2 - x1) * z), bound((y2 - y1) * z));
}

int32_t RunOutForWidth(int32_t width, int32_t zoom) {
  const int32_t v = zoom > 1 ? width / zoom : width;
  return v >= 80 ? v + 72 : v + 64;
}

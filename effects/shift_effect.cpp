// EffectType 2 (Shift): the page slides in from an edge or the old content slides out
// (edge kinds), the page pushes the old content out (push kinds), or the page scrolls up and
// down in five passes (DirType 10).  Every range is relative to the area; every copy is a
// block copy clipped to the area.
#include <algorithm>

#include "effects/area_bands.h"
#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

bool DrawnInPlace(uint8_t dir, EffectPlace place) {
  switch (static_cast<DirType>(dir)) {
    case DirType::Left:
    case DirType::Right:
    case DirType::Down:
    case DirType::UpDown:
    case DirType::ShiftLeft:
      return true;
    case DirType::LeftToAdd:
      return place == EffectPlace::WholeScreen;
    case DirType::ShiftRight:
    case DirType::ShiftUp:
    case DirType::ShiftDown:
      return place == EffectPlace::MainArea;
    default:
      return false;
  }
}

// A page taller than the screen scrolls through its own rows; only the whole screen does so.
bool TallWholeScreen(const EffectDrawArgs& a) {
  return a.place == EffectPlace::WholeScreen && a.pageHeight > a.area.height();
}

// Steps past the end of the movement keep the frame of the last step (the callers' end
// steps can exceed the area, for example the Down entry of a tall page).
int Clamp(int32_t step, int limit) {
  return static_cast<int>(std::clamp<int64_t>(step, 0, std::max(limit, 0)));
}

void DrawEdge(const EffectDrawArgs& a, DirType dir) {
  const AreaBands p{a};
  const int w = p.w();
  const int h = p.h();
  const QImage& page = *a.page;
  const QImage& snap = *a.snapshot;
  // The part that is not moving is black in every frame; each copy writes its whole band
  // (black where its source has no pixels), so only the rest of the area is blackened.
  switch (dir) {
    case DirType::Left:
      if (a.exitPhase) {
        const int s = Clamp(a.step, w);
        p.Columns(0, w - s, snap, s);
        p.BlackColumns(std::max(w - s, 0), w);
      } else {
        // A whole-screen page wider than the screen keeps scrolling in until its last
        // column has arrived.
        const int limit = a.place == EffectPlace::WholeScreen ? std::max(w, page.width()) : w;
        const int s = Clamp(a.step, limit);
        p.Columns(w - s, w, page, 0);
        p.BlackColumns(0, w - s);
      }
      break;
    case DirType::Right: {
      const int s = Clamp(a.step, w);
      if (a.exitPhase) {
        p.Columns(s, w, snap, 0);
        p.BlackColumns(0, s);
      } else {
        p.Columns(0, s, page, w - s);
        p.BlackColumns(s, w);
      }
      break;
    }
    case DirType::Down: {
      const int s = Clamp(a.step, h);
      if (a.exitPhase) {
        p.Rows(s, h, snap, 0);
        p.BlackRows(0, s);
      } else {
        p.Rows(0, s, page, h - s);
        p.BlackRows(s, h);
      }
      break;
    }
    default:  // Up
      if (a.exitPhase && TallWholeScreen(a)) {
        // The window moves down the page until its last row reaches the bottom.
        const int s = Clamp(a.step, a.pageHeight - h);
        p.Rows(0, h, page, s);
      } else if (a.exitPhase) {
        const int s = Clamp(a.step, h);
        p.Rows(0, h - s, snap, s);
        p.BlackRows(h - s, h);
      } else {
        const int s = Clamp(a.step, h);
        p.Rows(h - s, h, page, 0);
        p.BlackRows(0, h - s);
      }
      break;
  }
}

void DrawPush(const EffectDrawArgs& a, DirType dir) {
  const AreaBands p{a};
  const int w = p.w();
  const int h = p.h();
  const QImage& page = *a.page;
  const QImage& snap = *a.snapshot;
  switch (dir) {
    case DirType::ShiftRight: {
      const int s = Clamp(a.step, w);
      p.Columns(s, w, snap, 0);
      p.Columns(0, s, page, w - s);
      break;
    }
    case DirType::ShiftUp: {
      const int s = Clamp(a.step, h);
      p.Rows(0, h - s, snap, s);
      p.Rows(h - s, h, page, 0);
      break;
    }
    case DirType::ShiftDown: {
      const int s = Clamp(a.step, h);
      p.Rows(s, h, snap, 0);
      p.Rows(0, s, page, h - s);
      break;
    }
    default: {  // LeftToAdd, ShiftLeft
      const int limit = a.place == EffectPlace::WholeScreen ? std::max(w, page.width()) : w;
      const int s = Clamp(a.step, limit);
      p.Columns(0, w - s, snap, s);
      p.Columns(w - s, w, page, 0);
      break;
    }
  }
}

// DirType 10.  Over a background every frame is built whole from the page; without one the
// visible rows move on the screen by one step and only the entering rows come from the page.
void DrawUpDown(const EffectDrawArgs& a) {
  const AreaBands p{a};
  const int h = p.h();
  const QImage& page = *a.page;
  const bool tall = TallWholeScreen(a);
  const int travel = tall ? a.pageHeight - h : h;
  const int s = Clamp(a.step, travel);
  const int P = a.pageHeight;
  const bool down = a.tallDir != 0;

  if (!a.overBackground) {
    QImage& screen = *a.target;
    // The move reads only rows of the area itself (at step 0 one row stays where it was).
    if (down) {
      const int from = std::max(s, 1);
      CopyBlock(screen, a.area, a.area.x(), a.area.y() + from, screen, a.area.x(),
                a.area.y() + from - 1, p.w(), h - from);
      p.Rows(0, s, page, tall ? P - h - s : h - s);
    } else {
      CopyBlock(screen, a.area, a.area.x(), a.area.y(), screen, a.area.x(), a.area.y() + 1, p.w(),
                std::min(h - s, h - 1));
      p.Rows(h - s, h, page, tall ? h : 0);
    }
    return;
  }

  p.Black();
  if (tall) {
    if (down)
      p.Rows(0, h, page, P - h - s);
    else if (a.tallPasses > 0)
      p.Rows(0, h, page, s);
    else
      p.Rows(h - s, h, page, h);
  } else if (down) {
    p.Rows(s, h, page, 0);
    p.Rows(0, s, page, h - s);
  } else {
    if (a.tallPasses > 0) p.Rows(0, h - s, page, s);
    p.Rows(h - s, h, page, 0);
  }
}

}  // namespace

void DrawShiftEffect(const EffectDrawArgs& a) {
  const DirType dir =
      DrawnInPlace(a.dirType, a.place) ? static_cast<DirType>(a.dirType) : DirType::Up;
  switch (dir) {
    case DirType::UpDown:
      DrawUpDown(a);
      break;
    case DirType::LeftToAdd:
    case DirType::ShiftLeft:
    case DirType::ShiftRight:
    case DirType::ShiftUp:
    case DirType::ShiftDown:
      DrawPush(a, dir);
      break;
    default:
      DrawEdge(a, dir);
      break;
  }
}

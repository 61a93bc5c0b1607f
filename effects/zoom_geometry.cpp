/*
 * Works out the zoom effects' rectangles from an area, a DirType and a step: each step moves an
 * edge by one share of the area's size (ZoomShare), the product is taken in double precision and
 * every value goes through Trunc. DirTypes without a drawing, as ZoomOutDraws and ZoomInDraws
 * tell, get an empty QRect.
 */
#include "effects/zoom_geometry.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_types.h"

namespace {

// trunc() of a rectangle value, kept within what a QRect can hold.
int Trunc(double v) {
  // Clamping before the cast keeps the conversion to int defined for any double; trunc rounds
  // toward zero, so -2.7 gives -2.
  return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

}  // namespace

float ZoomShare(int32_t size, int32_t parts) {
  // IEEE division of two exactly represented values rounds the exact quotient once.
  return static_cast<float>(size) / static_cast<float>(parts);
}

bool ZoomOutDraws(uint8_t dirType) {
  return dirType >= static_cast<uint8_t>(DirType::Left) &&
         dirType <= static_cast<uint8_t>(DirType::LeftUp);
}

bool ZoomInDraws(uint8_t dirType) {
  return (dirType >= static_cast<uint8_t>(DirType::Left) &&
          dirType <= static_cast<uint8_t>(DirType::Down)) ||
         dirType == static_cast<uint8_t>(DirType::RightDown);
}

QRect ZoomOutRect(const QRect& area, uint8_t dirType, int32_t step, bool exitForm) {
  const double x = area.x(), y = area.y(), w = area.width(), h = area.height();
  // For a width of 128 the share is 2.559999942779541: at step 10 sw is about 25.6 and the Left
  // entry is Trunc(230.4) = 230 wide; at step 50 sw is 127.99999713897705, so a width of 128 - sw
  // truncates to 0.
  const double sw = step * static_cast<double>(ZoomShare(area.width(), 50));
  const double sh = step * static_cast<double>(ZoomShare(area.height(), 50));
  const int iw = area.width(), ih = area.height();
  switch (static_cast<DirType>(dirType)) {
    case DirType::Left:
      return exitForm ? QRect(area.x(), area.y(), Trunc(w - sw), ih)
                      : QRect(area.x(), area.y(), Trunc(2 * w - sw), ih);
    case DirType::Right:
      if (exitForm) {
        const int width = Trunc(w - sw);
        return QRect(area.x() + iw - width, area.y(), width, ih);
      }
      // The left edge x + sw - w and width 2w - sw keep the right edge at x + w, give or take the
      // two separate truncations.
      return QRect(Trunc(x + sw - w), area.y(), Trunc(2 * w - sw), ih);
    case DirType::Up:
      return exitForm ? QRect(area.x(), area.y(), iw, Trunc(h - sh))
                      : QRect(area.x(), area.y(), iw, Trunc(2 * h - sh));
    case DirType::Down:
      if (exitForm) {
        const int height = Trunc(h - sh);
        return QRect(area.x(), area.y() + ih - height, iw, height);
      }
      return QRect(area.x(), Trunc(y + sh - h), iw, Trunc(2 * h - sh));
    case DirType::LeftUp:
      return exitForm ? QRect(area.x(), area.y(), Trunc(w - sw), Trunc(h - sh))
                      : QRect(area.x(), area.y(), Trunc(2 * w - sw), Trunc(2 * h - sh));
    default:
      return {};
  }
}

QRect ZoomInRect(const QRect& area, uint8_t dirType, int32_t step, bool exit, int32_t parts) {
  const double x = area.x(), y = area.y(), w = area.width(), h = area.height();
  const double sw = step * static_cast<double>(ZoomShare(area.width(), parts));
  const double sh = step * static_cast<double>(ZoomShare(area.height(), parts));
  const int iw = area.width(), ih = area.height();
  // The entry squeezes the page into s shares; the exit magnifies it by s shares.
  const double width = exit ? w + sw : sw;
  const double height = exit ? h + sh : sh;
  switch (static_cast<DirType>(dirType)) {
    case DirType::Left:
      // The left edge x + w - sw keeps the band against the area's right edge while it grows
      // leftward.
      return QRect(Trunc(x + w - sw), area.y(), Trunc(width), ih);
    case DirType::Right:
      return QRect(area.x(), area.y(), Trunc(width), ih);
    case DirType::Up:
      return QRect(area.x(), Trunc(y + h - sh), iw, Trunc(height));
    case DirType::Down:
      return QRect(area.x(), area.y(), iw, Trunc(height));
    case DirType::RightDown:
      return QRect(area.x(), area.y(), Trunc(width), Trunc(height));
    default:
      return {};
  }
}

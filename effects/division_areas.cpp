#include "effects/division_areas.h"

#include <algorithm>

#include "core/form_main.h"
#include "effects/effect_frame.h"

namespace {

bool IsMessagePage(uint8_t fileType) {
  return fileType >= 50 && fileType <= 99;
}

}  // namespace

QRect DerivedDivisionRect(const DivisionPage& p, int line) {
  const int32_t z = std::max(p.zoom, 1);
  const int32_t d = p.divSize * 16 * z;
  const int32_t h = p.headerModules * 16 * z;
  if (p.pageLayout == 4 || p.pageLayout == 5) {
    if (line == 1) return QRect(0, h - d, p.width, d);
    if (line == 2) return QRect(0, 0, p.width, h - d);
    return QRect(p.width - d, 0, d, h - d);
  }
  if (line == 1)
    return p.divMode == 3 ? QRect(p.width - d, 0, 2 * d - p.width, p.height)
                          : QRect(p.width - d, 0, d, p.height);
  if (line == 2)
    return p.divMode == 3 ? QRect(0, 0, p.width, p.height) : QRect(0, 0, p.width - d, p.height);
  return QRect(p.width - d, 0, d, p.height);
}

QRect DivisionLineRect(const TFormMain& main, const DivisionPage& page, int line) {
  if (page.fileType != 100 && !IsMessagePage(page.fileType)) return DerivedDivisionRect(page, line);
  if (line < 1 || line > 3) return {};  // a page has three lines at the most
  const size_t b = static_cast<size_t>(line - 1);
  const _STSetup::_STProtocolInfo& p = main.Setup.ProtocolInfo;
  auto area = [&](int32_t startX, int32_t startY, int32_t endX, int32_t endY) {
    return AreaFromKeys(startX, startY, endX, endY, main.Setup.ModuleWidth, main.Setup.ModuleHeight,
                        page.zoom);
  };
  if (page.fileType == 100)
    return area(p.StartXPos1[b], p.StartYPos1[b], p.EndXPos1[b], p.EndYPos1[b]);
  // The current row's message slot, 0 to 9, is its row of the message page table.
  const size_t row = static_cast<size_t>(main.CountMessageItems(main.ScheduleIndex + 1, 50));
  return area(p.StartXPos[row][b], p.StartYPos[row][b], p.EndXPos[row][b], p.EndYPos[row][b]);
}

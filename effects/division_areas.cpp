#include "effects/division_areas.h"

#include <algorithm>

#include "effects/effect_frame.h"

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

QRect DivisionLineRect(const _STSetup& setup, int32_t messageSlot, const DivisionPage& page,
                       int line) {
  const bool environment = page.fileType == FileType::Environment;
  // Other kinds ignore the setup and the message slot.
  if (!environment && !IsMessagePage(page.fileType)) return DerivedDivisionRect(page, line);
  if (line < 1 || line > 3) return {};  // a page has three lines at the most
  const size_t b = static_cast<size_t>(line - 1);
  const _STSetup::_STProtocolInfo& p = setup.ProtocolInfo;
  auto area = [&](int32_t startX, int32_t startY, int32_t endX, int32_t endY) {
    return AreaFromKeys(startX, startY, endX, endY, setup.ModuleWidth, setup.ModuleHeight,
                        page.zoom);
  };
  if (environment) return area(p.StartXPos1[b], p.StartYPos1[b], p.EndXPos1[b], p.EndYPos1[b]);
  // The message slot, 0 to 9, is the page's row of the message page table.
  if (messageSlot < 0 || messageSlot >= _STSetup::kMessagePageRows) return {};
  const size_t row = static_cast<size_t>(messageSlot);
  return area(p.StartXPos[row][b], p.StartYPos[row][b], p.EndXPos[row][b], p.EndYPos[row][b]);
}

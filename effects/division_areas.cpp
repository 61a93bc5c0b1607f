#include "effects/division_areas.h"

#include <algorithm>

#include "core/form_main.h"
#include "effects/effect_frame.h"
#include "platform/inifile.h"

namespace {

constexpr const char* kSection = "ProtocolInfo";
constexpr int32_t kMessageBlockBase = 2;  // message slot m uses block m + 2
constexpr int32_t kEnvironmentBlock = 1;

bool IsMessagePage(uint8_t fileType) {
  return fileType >= 50 && fileType <= 99;
}

}  // namespace

int32_t CurrentMessageSlot(const TFormMain& main) {
  if (!main.Schedule) return 0;
  const int32_t rows = std::min(main.ScheduleIndex, kScheduleRows);
  int32_t count = 0;
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t kind = main.Schedule[static_cast<size_t>(i)].FileType;
    if (kind != 255 && IsMessagePage(kind)) ++count;
  }
  return count > 9 ? count % 10 : count;
}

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
  int32_t block = 0;
  if (page.fileType == 100)
    block = kEnvironmentBlock;
  else if (IsMessagePage(page.fileType))
    block = kMessageBlockBase + CurrentMessageSlot(main);
  else
    return DerivedDivisionRect(page, line);
  // The page sections are not held in the settings record yet: the keys are read from the
  // settings file, where the page commands write them.
  const TIniFile ini(main.SettingsPath());
  const AnsiString suffix = std::to_string(block) + std::to_string(line);
  auto key = [&](const char* family) { return ini.ReadInteger(kSection, family + suffix, 0); };
  return AreaFromKeys(key("StartXPos"), key("StartYPos"), key("EndXPos"), key("EndYPos"),
                      main.Setup.ModuleWidth, main.Setup.ModuleHeight, page.zoom);
}

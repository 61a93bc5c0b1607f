// Stand-ins for the transition effects, which are built separately and replace this file:
// DisplayTick shows the page plainly and ends every area's effect after two steps, as the
// plain show does; DecodeEffectCode holds the random-pick table.  The phases, the hold and
// the hand-over to DisplayTimer are those of the real tick, so the item lifecycle runs
// unchanged on top of them.
#include <array>

#include "core/form_main.h"
#include "platform/raster.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/text_image.h"

namespace {
// Last step of the plain show.
constexpr int32_t kPlainShowSteps = 2;
}  // namespace

bool TFormPreview::DisplayTick() {
  SrcDC = PageImage ? &PageImage->Image1 : nullptr;
  DstDC = &PaintBox->Canvas;
  if (SrcDC) {
    BitBlt(*DstDC, 0, 0, DstDC->width(), DstDC->height(), *SrcDC, 0, 0);
    PaintBox->update();
  }
  const bool inUse[3] = {true, Item.DivMode != 0, Item.DivMode == 3};
  for (int k = 0; k < 3; ++k) {
    if (!inUse[k] || AreaDone[k]) continue;
    if (AreaStep[k] < kPlainShowSteps) {
      ++AreaStep[k];
    } else {
      AreaDone[k] = 1;
    }
  }
  if (!(AreaDone[0] && AreaDone[1] && AreaDone[2])) return true;
  AreaStep[0] = 1;
  if (CurEffect.EffectType == 12) {  // Test: ends without hold or exit
    Phase = PhaseEnd;
    DisplayTimer->SetInterval(10);
    DisplayTimer->SetEnabled(true);
    return false;
  }
  if (Phase == PhaseExit) {
    DisplayTimer->SetInterval(10);
    DisplayTimer->SetEnabled(true);
    return false;
  }
  DisplayTimer->SetInterval(HoldTime == 0 ? 10 : static_cast<uint32_t>(HoldTime) * 500);
  DisplayTimer->SetEnabled(true);
  if (Item.BGIndex != 0) BGImageTimer->SetEnabled(true);
  return false;
}

void TFormPreview::DecodeEffectCode(int8_t code) {
  static constexpr std::array<_STEffectPair, 54> kPicks = {{
      {0, 0},  {0, 0},  {0, 1},  {0, 1},  {0, 3},   {0, 4},   {2, 5},   {2, 6},   {2, 7},
      {2, 8},  {2, 5},  {2, 10}, {3, 5},  {3, 6},   {3, 7},   {3, 8},   {3, 7},   {3, 8},
      {4, 5},  {4, 6},  {4, 7},  {4, 8},  {4, 7},   {4, 8},   {5, 16},  {5, 17},  {5, 18},
      {5, 19}, {5, 16}, {5, 18}, {6, 5},  {6, 6},   {6, 7},   {6, 8},   {6, 9},   {7, 5},
      {7, 6},  {7, 7},  {7, 8},  {7, 14}, {8, 22},  {8, 23},  {8, 24},  {8, 25},  {9, 26},
      {9, 27}, {9, 28}, {9, 29}, {9, 30}, {10, 26}, {10, 27}, {10, 28}, {10, 29}, {10, 30},
  }};
  static constexpr std::array<_STEffectPair, 8> kTests = {
      {{12, 6}, {12, 7}, {12, 9}, {12, 5}, {12, 8}, {12, 14}, {12, 12}, {12, 13}}};
  if (code >= 1 && code <= 53) {
    CurEffect = kPicks[code];
    // The three-colour screen has no blue blink.
    if ((code == 46 || code == 51) && owner_->Setup.ProgramType == 2) CurEffect.DirType = 26;
  } else if (code >= 112 && code <= 119) {
    CurEffect = kTests[code - 112];
  } else {
    CurEffect = {0, 0};
  }
}

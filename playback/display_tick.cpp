// The renderer's one step: draws the frame of the running effects through RenderEffectFrame,
// advances each area's step, ends each area's effect by the end table, and when every area
// has ended starts the hold (or the end of the item) through DisplayTimer.  Module
// animations show their frames here.
#include <algorithm>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "effects/fade_table.h"
#include "effects/random_pick.h"
#include "playback/area_end_test.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/text_image.h"

namespace {

constexpr uint32_t kEndDelayMs = 10;

// One tick's work on the renderer's members.  Every way out with false has ended the effect
// (or the item) through DisplayTimer.
class Tick {
 public:
  explicit Tick(TFormPreview& r) : r_(r) {}

  bool Run() {
    ScaleSizes(false);
    const uint32_t pageCount = static_cast<uint32_t>(r_.Item.PageCount);
    const uint8_t kind = r_.CurFileType;
    if (kind == FileType::Video) {
      if (!AnimationStep()) return false;
    } else if (kind == FileType::SmallText && r_.Item.LineCount > 1) {
      if (!PageChange()) return false;
    } else if ((kind == FileType::Image || IsClockScreen(kind)) && pageCount >= 2 &&
               (r_.PageIndex >= 1 || r_.PageNumber >= 2) && r_.PageChanged) {
      if (!PageChange()) return false;
    } else if (pageCount >= 2 && r_.PageIndex >= 1 && r_.PageChanged && IsInfoPage(kind)) {
      if (!PageChange()) return false;
    } else if (!r_.AreaDone[0] && !AreaOneEndTest()) {
      return false;
    }
    if (r_.Item.DivMode != 0 && !r_.AreaDone[1] && !SideAreaEndTest(1)) return false;
    if (r_.Item.DivMode == 3 && !r_.AreaDone[2] && !SideAreaEndTest(2)) return false;
    ScaleSizes(true);
    return true;
  }

 private:
  // The sizes are kept zoomed between ticks and unzoomed while the tick tests them.
  void ScaleSizes(bool multiply) {
    const int32_t zoom = std::max(r_.Zoom, 1);
    if (zoom == 1) return;
    auto apply = [&](int32_t& v) { v = multiply ? v * zoom : v / zoom; };
    for (size_t k = 0; k < 3; ++k) {
      apply(r_.AreaWidth[k]);
      apply(r_.AreaHeight[k]);
    }
    apply(r_.PageHeight);
  }

  bool AllDone() const { return r_.AreaDone[0] && r_.AreaDone[1] && r_.AreaDone[2]; }

  // The hold after an entry, or the end of the item 10 ms after an exit.
  bool EndEffect() {
    if (r_.Phase != PhaseShow) r_.DisplayTimer->SetInterval(kEndDelayMs);
    r_.ImageTimer->SetEnabled(false);
    if (r_.Item.BGIndex != 0) r_.BGImageTimer->SetEnabled(true);
    ScaleSizes(true);
    r_.DisplayTimer->SetEnabled(true);
    return false;
  }

  // The page changes of multi-page items are built with their loaders; until then a due
  // page change ends the effect, so such an item holds (or ends) on the page it shows.
  bool PageChange() {
    r_.PageChanged = 0;
    return EndEffect();
  }

  AreaEndLengths Lengths(int area) const {
    const int32_t widths[3] = {r_.AreaWidth[0], r_.AreaWidth[1], r_.AreaWidth[2]};
    const int32_t heights[3] = {r_.AreaHeight[0], r_.AreaHeight[1], r_.AreaHeight[2]};
    return AreaLengthsFor(area, IsInfoPage(r_.CurFileType), widths, heights, r_.PageHeight);
  }

  // Draws the next frame of a module animation into the page image; the next tick shows it.
  bool AnimationStep() {
    TFormMain& main = *r_.Owner();
    if (r_.AreaStep[0] < r_.FrameCount) {
      if (r_.PageImage && main.LedBuffer && r_.FrameBytes > 0) {
        // The loader staged the frames with AllocateLedBuffer; LedBufferSize belongs to the
        // last capture and says nothing about this buffer.
        r_.DrawModuleBitmap(r_.PageImage->Image1, main.LedBuffer.get(), main.LedBufferAllocated,
                            r_.ContentColorMode, static_cast<uint8_t>(FileType::Video),
                            r_.FrameHeight / 16, r_.FrameWidth / 16, 0,
                            r_.FrameBytes * r_.AreaStep[0]);
      }
      ++r_.AreaStep[0];
      return true;
    }
    r_.AreaDone[0] = 1;
    if (!AllDone()) return true;
    // No hold and no exit effect: the item ends 10 ms later.
    r_.AreaStep[0] = 1;
    r_.Phase = PhaseExit;
    return EndEffect();
  }

  void NextPage() {
    if (r_.PageLayout == 4 || r_.PageLayout == 5)
      ++r_.PageNumber;
    else
      ++r_.PageIndex;
    r_.PageChanged = 1;
  }

  bool AreaOneEndTest() {
    const AreaEndResult end = TestAreaEnd(0, r_.CurEffect, Lengths(0), r_.HoldTime, r_.AreaStep[0],
                                          r_.TallScrollPasses[0], r_.TallScrollDir[0]);
    if (!end.ended) return true;
    r_.AreaDone[0] = 1;
    if (!AllDone()) return true;
    if (end.row == AreaEndRow::Test) {
      // Test ends its item at once: no hold, no exit effect, no background timer.
      r_.AreaStep[0] = 1;
      r_.Phase = PhaseEnd;
      r_.DisplayTimer->SetInterval(kEndDelayMs);
      r_.DisplayTimer->SetEnabled(true);
      ScaleSizes(true);
      return false;
    }
    if (end.row == AreaEndRow::Timed) r_.AreaStep[0] = 1;
    if (static_cast<uint32_t>(r_.Item.PageCount) <= 1) {
      // A single text or picture page taller than the screen stays at the step that shows
      // its top, as the Shift that takes it away expects.
      const bool tall =
          (r_.CurFileType == FileType::Image || r_.CurFileType == FileType::GraphicImage) &&
          r_.PageHeight > r_.AreaHeight[0];
      if (end.row == AreaEndRow::TallScroll) {
        r_.AreaStep[0] = 1;
      } else if (tall) {
        r_.CurEffect.EffectType = static_cast<uint8_t>(EffectType::Shift);
        r_.AreaStep[0] = r_.AreaHeight[0];
      } else if (end.row == AreaEndRow::Move) {
        r_.AreaStep[0] = 1;
      }
      return EndEffect();
    }
    if (r_.PageNumber >= r_.Item.PageCount) return EndEffect();
    NextPage();
    return true;
  }

  bool SideAreaEndTest(int area) {
    const size_t k = static_cast<size_t>(area);
    const _STEffectPair pair = area == 1 ? r_.Item.DivEnterEffect : r_.Item.Div2EnterEffect;
    const AreaEndResult end = TestAreaEnd(area, pair, Lengths(area), r_.HoldTime, r_.AreaStep[k],
                                          r_.TallScrollPasses[k], r_.TallScrollDir[k]);
    if (!end.ended) return true;
    r_.AreaDone[k] = 1;
    if (!AllDone()) return true;
    const uint32_t pageCount = static_cast<uint32_t>(r_.Item.PageCount);
    if (area == 1) {
      if (pageCount >= 2 && r_.PageNumber < r_.Item.PageCount) NextPage();
      if (end.row == AreaEndRow::Move && pageCount <= 1) r_.AreaStep[1] = 1;
      return r_.PageChanged ? true : EndEffect();
    }
    if (pageCount <= 1) {
      if (end.row == AreaEndRow::Move) r_.AreaStep[2] = 1;
      return EndEffect();
    }
    ++r_.PageIndex;
    r_.PageChanged = 1;
    if (SignedEffectType(pair) == static_cast<int>(EffectType::Rotate)) r_.AreaDone[2] = 0;
    return true;
  }

  TFormPreview& r_;
};

}  // namespace

bool TFormPreview::DisplayTick() {
  SrcDC = PageImage ? &PageImage->Image1 : nullptr;
  DstDC = &PaintBox->Canvas;
  RenderEffectFrame(SrcDC, DstDC, AreaStep[0] * Zoom, AreaHeight[0], AreaWidth[0]);
  PaintBox->update();
  return Tick(*this).Run();
}

void TFormPreview::DecodeEffectCode(int8_t code) {
  CurEffect = DecodeEffectPair(code, Owner()->Setup.ProgramType);
}

int32_t TFormPreview::BrightnessValue(int32_t index, int32_t percent) {
  return ::BrightnessValue(index, percent);
}

void TFormPreview::BuildBrightnessTable(int32_t percent) {
  ::BuildBrightnessTable(FadeTable, percent);
}

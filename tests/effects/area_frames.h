#pragma once
// Effect frames on a small coded screen, as the display tick draws them: a whole screen or up
// to three division areas, each with its own pair and step, with or without a background.
// Expectations are pixel predicates written from the effect's geometry; the helpers add what
// the frame adds around them (the background over everything, the pixels outside the areas).
#include <QImage>
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coded_images.h"
#include "effects/compose.h"
#include "effects/effect_frame.h"
#include "frame_helpers.h"

namespace coded {

// One area of a divided frame.
struct AreaRun {
  QRect rect;
  _STEffectPair pair;
  int32_t step = 1;
};

// What an area shows at (x, y), relative to its own top-left corner.
using AreaExpect = std::function<std::optional<QRgb>(int x, int y)>;

// Every eighth column coded, the rest black: the frame shows through the black columns.
inline QImage StripedBackground(int w = kW, int h = kH) {
  QImage bg = Filled(w, h, kBlack);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 8) bg.setPixel(x, y, Code(Background, x, y));
  return bg;
}

struct AreaScene : Scene {
  QImage bg = StripedBackground();
  bool background = false;
  int32_t pageTurns = 0;

  void Draw(_STEffectPair pair, int32_t step, int32_t phase) {
    EffectFrame f = Whole(pair, step, phase);
    Finish(f);
  }
  // A divided environment page (FileType 100) whose areas are `runs` (main area first).
  void DrawDivided(const std::vector<AreaRun>& runs, int32_t phase) {
    EffectFrame f = Whole(runs.at(0).pair, runs.at(0).step, phase);
    f.fileType = 100;
    f.divMode = runs.size() >= 3 ? 3 : 1;
    for (size_t k = 0; k < 3; ++k) {
      if (k < runs.size()) {
        f.areas[k].rect = runs[k].rect;
        f.areas[k].effect = runs[k].pair;
        f.areas[k].step = runs[k].step;
      } else {
        f.areas[k].done = 1;  // area 3 of a two-area page is not drawn at all
      }
    }
    Finish(f);
  }

  // The whole screen's expectation with the background lying over it.
  std::string Check(const AreaExpect& frame) const {
    return Mismatches(screen, [&](int x, int y) -> std::optional<QRgb> {
      if (background && bg.pixel(x, y) != kBlack) return bg.pixel(x, y);
      return frame(x, y);
    });
  }
  // Each area against its own expectation; pixels outside every area keep `outside`
  // (the old screen without a background, black under one).
  std::string CheckAreas(const std::vector<QRect>& rects, const std::vector<AreaExpect>& expects,
                         QRgb outside) const {
    return Check([&](int x, int y) -> std::optional<QRgb> {
      for (size_t k = 0; k < rects.size(); ++k)
        if (rects[k].contains(x, y)) return expects[k](x - rects[k].x(), y - rects[k].y());
      return background ? kBlack : outside;
    });
  }

 private:
  void Finish(EffectFrame& f) {
    f.pageTurns = pageTurns;
    if (background) {
      const QImage b = bg;
      f.compose = [b](QImage& image) { ComposeUnderBackground(image, b); };
    }
    RenderFrame(f);
  }
};

constexpr QRgb kOldScreen = 0xFF445566u;  // what Scene's screen showed before

// What the whole screen must show in `phase` at `step`.
using SweepExpect = std::function<AreaExpect(int32_t phase, int step)>;

// Every step of `pair` on the whole screen, from the phase's first (1 for the entry, 0 for the
// exit) to `last`, in both phases, with and without the background, against `expect`.  The
// first mismatch of each pass, or "" when every frame holds.
inline std::string SweepWholeScreen(_STEffectPair pair, int last, const SweepExpect& expect) {
  std::string failures;
  for (int32_t phase : {kShow, kExit})
    for (bool background : {false, true}) {
      AreaScene sc;
      sc.background = background;
      for (int s = phase == kExit ? 0 : 1; s <= last; ++s) {
        sc.Draw(pair, s, phase);
        const std::string bad = sc.Check(expect(phase, s));
        if (!bad.empty()) {
          failures += "phase " + std::to_string(phase) + " background " +
                      std::to_string(background) + " step " + std::to_string(s) + ": " + bad + "\n";
          break;
        }
      }
    }
  return failures;
}

// Area k's run at time t of `phase`, and what the area must show then.
using SideBySideAt = std::function<std::pair<AreaRun, AreaExpect>(size_t k, int t, int32_t phase)>;
// Called with the scene at the end of each pass.
using AfterPass = std::function<void(const AreaScene& sc, int32_t phase, bool background)>;

// The areas `rects` of one divided page drawn together at every time t from the phase's first
// step to `lastT`, in both phases, with and without the background; `at` gives each area's run
// and expectation, and every pixel outside the areas keeps the old screen.  The first mismatch
// of each pass, or "" when every frame holds.
inline std::string RunAreasSideBySide(const std::vector<QRect>& rects, int lastT,
                                      const SideBySideAt& at, const AfterPass& after = nullptr) {
  std::string failures;
  for (int32_t phase : {kShow, kExit})
    for (bool background : {false, true}) {
      AreaScene sc;
      sc.background = background;
      for (int t = phase == kExit ? 0 : 1; t <= lastT; ++t) {
        std::vector<AreaRun> runs;
        std::vector<AreaExpect> expects;
        for (size_t k = 0; k < rects.size(); ++k) {
          auto [run, expect] = at(k, t, phase);
          runs.push_back(run);
          expects.push_back(std::move(expect));
        }
        sc.DrawDivided(runs, phase);
        const std::string bad = sc.CheckAreas(rects, expects, kOldScreen);
        if (!bad.empty()) {
          failures += "phase " + std::to_string(phase) + " background " +
                      std::to_string(background) + " t " + std::to_string(t) + ": " + bad + "\n";
          break;
        }
      }
      if (after) after(sc, phase, background);
    }
  return failures;
}

inline std::optional<QRgb> PageAt(int x, int y) {
  return Code(Page, x, y);
}
inline std::optional<QRgb> SnapAt(int x, int y) {
  return Code(Snapshot, x, y);
}

}  // namespace coded

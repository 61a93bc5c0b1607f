#pragma once
// What one effect routine gets to draw one step in one area.  The routines keep no state:
// each frame follows from the step and these inputs.
#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

#include "effects/fade_table.h"

// Where the area lies; Shift draws a different set of kinds in each.
enum class EffectPlace : uint8_t { WholeScreen, MainArea, SideArea };

struct EffectDrawArgs {
  const QImage* page = nullptr;      // the page image: screen size, or taller / wider
  const QImage* snapshot = nullptr;  // SrcPImage: the old content, screen size
  QImage* target = nullptr;          // the screen, or the black composition image
  QRect area;                        // screen pixels, already clipped to the target
  int32_t step = 0;                  // the area's plain step number
  uint8_t dirType = 0;
  bool exitPhase = false;       // Phase is PhaseExit
  bool overBackground = false;  // target is this frame's composition image, black at start
  EffectPlace place = EffectPlace::WholeScreen;
  int32_t pageHeight = 0;               // height of the page in pixels (tall whole-screen pages)
  int32_t tallPasses = 0;               // up-and-down scroll: passes done, 0..4
  uint8_t tallDir = 0;                  // up-and-down scroll: 0 rolls up, 1 rolls down
  FadeTableArray* fadeTable = nullptr;  // the renderer's FadeTable, rewritten by the fades
  int32_t pageTurns = 0;   // pages of a multi-page item turned so far (0 on the first page)
  int32_t mainStep = 0;    // plain step of the whole screen or main area (the zoom fills)
  int32_t pageLayout = 0;  // layout byte of the page (the zoom-in share of a main area)
  // Inputs of the blinks, the curved scroll, Test and the bouncing columns.
  int32_t programType = 0;            // 2: three-colour screen (black, red, green, yellow)
  int32_t runOut = 0;                 // curved scroll: strip columns beyond the area, pixels
  const QImage* snapshot2 = nullptr;  // SrcPImage2: the page before the snapshot's, screen size
  int32_t extraPages = 0;             // further widths the area's line runs into (0: it fits)
  int32_t moduleHeight = 0;           // screen height in 16-pixel modules
  std::vector<int32_t>* bounceOffsets = nullptr;  // per 8-pixel column, in units of 8 pixels
  std::vector<uint8_t>* bounceDirs = nullptr;     // per column: 0 grows, other values shrink
  // The screen image itself, and a flag a whole-screen routine sets when the screen must keep
  // what it drew there (or showed before): the frame then lays no background over it.
  QImage* screen = nullptr;
  bool* screenKept = nullptr;
};

// The area's part of the page, unchanged, at its place.
void DrawPlainShow(const EffectDrawArgs& args);
// EffectType 0: plain show, fade (DirType 1, 2) and mirror (DirType 3, 4).
void DrawStopEffect(const EffectDrawArgs& args);
// EffectType 2: the edge, push and up-and-down kinds.
void DrawShiftEffect(const EffectDrawArgs& args);
// EffectType 3: an edge sweeps across the area (wipe_effect.cpp).
void DrawWipeEffect(const EffectDrawArgs& args);
// EffectType 4: strips grow or shrink in every 16-pixel module (blind_effect.cpp).
void DrawBlindEffect(const EffectDrawArgs& args);
// EffectType 5: two halves move like curtain wings (curtain_effect.cpp).
void DrawCurtainEffect(const EffectDrawArgs& args);
// EffectType 6: the doubled page shrinks to its size, or to nothing (zoom_out_effect.cpp).
void DrawZoomOutEffect(const EffectDrawArgs& args);
// EffectType 7: the squeezed page grows, or the page is magnified (zoom_in_effect.cpp).
void DrawZoomInEffect(const EffectDrawArgs& args);
// EffectType 8: the page, or its two halves, turn by 30 degrees a step (rotate_effect.cpp).
void DrawRotateEffect(const EffectDrawArgs& args);
// EffectType 9: the page's black flashes in the colour of the DirType every other 5 steps.
void DrawBlinkBackground(const EffectDrawArgs& args);
// EffectType 10: a colour of the page goes out every other 5 steps.
void DrawBlinkText(const EffectDrawArgs& args);
// EffectType 11 (DirType 5 only): the curved scroll to the left through a drum-like strip.
void DrawCurvedScroll(const EffectDrawArgs& args);
// EffectType 12 on the whole screen: moving test lines on black.
void DrawTestLines(const EffectDrawArgs& args);
// EffectType 13 on the whole screen: the page in 8-pixel columns under growing black gaps.
void DrawColumnBounce(const EffectDrawArgs& args);

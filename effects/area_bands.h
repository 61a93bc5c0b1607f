#pragma once
// Band copies relative to an effect's area: destination columns (or rows) [from, to) of the
// area take the source's columns (rows) starting at `srcFrom`, over the area's whole other
// axis, from the same place of the source image.  Every copy is clipped to the area and to the
// target, and an empty or inverted band draws nothing.
#include <QImage>

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"

struct AreaBands {
  const EffectDrawArgs& a;

  int w() const { return a.area.width(); }
  int h() const { return a.area.height(); }

  void Columns(int from, int to, const QImage& src, int srcFrom) const {
    if (to <= from) return;
    CopyBlock(*a.target, a.area, a.area.x() + from, a.area.y(), src, a.area.x() + srcFrom,
              a.area.y(), to - from, h());
  }
  void Rows(int from, int to, const QImage& src, int srcFrom) const {
    if (to <= from) return;
    CopyBlock(*a.target, a.area, a.area.x(), a.area.y() + from, src, a.area.x(),
              a.area.y() + srcFrom, w(), to - from);
  }
  void Black() const { FillBlack(*a.target, a.area); }
  // Blackens columns (rows) [from, to) of the area; an empty or inverted band draws nothing.
  void BlackColumns(int from, int to) const {
    if (to > from) FillBlack(*a.target, QRect(a.area.x() + from, a.area.y(), to - from, h()));
  }
  void BlackRows(int from, int to) const {
    if (to > from) FillBlack(*a.target, QRect(a.area.x(), a.area.y() + from, w(), to - from));
  }
};

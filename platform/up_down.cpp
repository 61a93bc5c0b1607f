/*
 * Two auto-repeating arrow buttons step the position by one. Each step passes through
 * SetPosition's clamp before OnClick runs, and resizeEvent splits the height between the buttons.
 */
#include "platform/up_down.h"

#include <QToolButton>
#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  up_->setObjectName("up");
  up_->setArrowType(Qt::UpArrow);
  up_->setAutoRepeat(true);
  down_ = new QToolButton(this);
  down_->setObjectName("down");
  down_->setArrowType(Qt::DownArrow);
  down_->setAutoRepeat(true);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int32_t position) {
  // With Max below Min the upper bound becomes Min, so Min 5 and Max 2 give 5.
  position_ = std::clamp(position, Min, std::max(Min, Max));
}

void TUpDown::SetRange(int32_t min, int32_t max) {
  Min = min;
  Max = max;
  // Re-clamps the current position into the new range.
  SetPosition(position_);
}

void TUpDown::Step(int32_t by) {
  // 64-bit sum: a position at the edge of the 32-bit range does not wrap.
  SetPosition(
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{position_} + by, INT32_MIN, INT32_MAX)));
  if (OnClick) OnClick();
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

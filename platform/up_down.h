#pragma once
// An up-down control: two arrow buttons that step a position within [Min, Max].  An arrow
// click moves the position by one (kept in range) and then raises OnClick; setting the
// position from code raises nothing.  The control writes no edit itself: its owner shows
// the position where it wants.
#include <QWidget>
#include <cstdint>
#include <functional>

class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);

  int32_t Min = 0;
  int32_t Max = 100;
  int32_t Position() const { return position_; }
  // Brought into [Min, Max].
  void SetPosition(int32_t position);
  void SetRange(int32_t min, int32_t max);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  // Raised after an arrow click changed (or tried to change) the position.
  std::function<void()> OnClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int32_t by);

  int32_t position_ = 0;
  QToolButton* up_;
  QToolButton* down_;
};

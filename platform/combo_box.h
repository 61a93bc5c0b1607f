#pragma once
// A combo box that tells its owner when its list is about to drop down, so the owner can
// refill the list first.
#include <QComboBox>
#include <functional>

class TComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

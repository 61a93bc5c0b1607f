#pragma once
// The board-port dialog: the second serial line, to the panel's controller board.  It shows
// and stores the board port's settings, opens and closes the board link, and sends the board
// a test colour.  It never sets Tag, so closing it saves nothing.
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

namespace Ui {
class TFormDVIComPort;
}
class QComboBox;
class QPushButton;
class QRadioButton;
class TComboBox;

class TFormDVIComPort : public QDialog {
  Q_OBJECT

 public:
  explicit TFormDVIComPort(QWidget* owner);
  ~TFormDVIComPort() override;

  int32_t Tag = 0;

  TComboBox* ComBox1;
  QComboBox *BaudBox1, *cbDTR, *cbRTS;
  QPushButton *BSystem, *BPortCon, *BPortClose, *BitBtnApply, *BitBtnOk;
  // rbColor1 to rbColor6: normal picture, red, green, blue, white, black.
  std::array<QRadioButton*, 6> rbColor{};

  void FormCreate();
  void ComBox1DropDown();
  void ComBox1ListBoxClick(int index);
  void BSystemClick();
  void BPortConClick();
  void BPortCloseClick();
  void BitBtnApplyClick();
  void BitBtnOkClick();

 private:
  // One port button enabled, the other not: Open Port while the link is closed.
  void SetPortButtons(bool open);

  std::unique_ptr<Ui::TFormDVIComPort> ui_;
};

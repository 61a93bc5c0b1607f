#pragma once
// The link and screen settings dialog: the host link (serial, TCP server, UDP; the TCP client
// is kept but hidden), the screen size and position with a live preview on the main window,
// the colour type, the interface language and solid test colours on the display panel.
// Its result is Tag: 1 after OK, 2 after Cancel, 0 when closed any other way.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "platform/cp949.h"

namespace Ui {
class TFormComPort;
}
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TComboBox;
class TRadioGroup;
class TUpDown;

class TFormComPort : public QDialog {
  Q_OBJECT

 public:
  explicit TFormComPort(QWidget* owner);
  ~TFormComPort() override;

  int32_t Tag = 0;
  // The language item whose captions the dialog shows; -1 when the combo shows none.
  int32_t LastLanguageIndex = -1;

  QRadioButton *rbSerial, *rbClient, *rbServer, *rbUDP;
  TComboBox* ComBox1;
  QComboBox *BaudBox1, *cbDTR, *cbRTS, *cbProgramType, *cbLanguage;
  QLineEdit *TeEdit4, *Edit3, *Edit4, *Edit6, *Edit7, *Edit8;
  QLineEdit *EdtMainWidth, *EdtMainHeight, *EdtContainerLeft, *EdtContainerTop;
  TUpDown *udWidthUpDn, *udHeightUpDn, *udLeftUpDn, *udTopUpDn;
  QCheckBox* cbDDNS;
  QLabel *TeLabel2, *TeLabel5;
  QPushButton *BPortCon, *BPortClose, *BConnect, *BSystem, *BitBtnOk, *BitBtnCancel;
  QPushButton *BitBtnApply, *BitBtnClear;
  TRadioGroup* rgScreen;

  void FormCreate();
  void rbServerClick();
  void BPortConClick();
  void BPortCloseClick();
  void ComBox1DropDown();
  void BSystemClick();
  void rgScreenClick();
  void udWidthUpDnClick();
  void udHeightUpDnClick();
  void udLeftUpDnClick();
  void udTopUpDnClick();
  // `key` is the Windows key code of the released key (13 for Enter).
  void EdtMainWidthKeyUp(int key);
  void EdtMainHeightKeyUp(int key);
  void EdtContainerLeftKeyUp(int key);
  void EdtContainerTopKeyUp(int key);
  void cbLanguageClick();
  void BitBtnOkClick();
  void BitBtnCancelClick();
  void BitBtnClearClick();
  void BitBtnApplyClick();
  void BConnectClick();
  // Run however the dialog closes.
  void FormCloseQuery();
  // Only closes the dialog; nothing is connected to it.
  void BSaveClick();

  // The link kind of the checked radio: 0 serial, 1 TCP client, 3 UDP, otherwise 2.
  uint8_t CheckedLinkKind() const;

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetCaptions(bool languageChanged);
  void FillScreenColours();
  // The link fields into the settings, in the order of Open Port, which (`openPort`) also
  // stores ActiveProgramType; ComKind is left to the caller.  False when a number field holds
  // no integer: its error box has been shown and only the fields before it are stored.
  bool StoreLinkFields(bool openPort);

  std::unique_ptr<Ui::TFormComPort> ui_;
  bool closing_ = false;
  // The kind of the host link in force: the one running when the dialog opened, or the one
  // Open Port opened since.  A radio alone opens nothing, so Cancel and the title-bar close
  // put ComKind back to this.
  uint8_t kindInForce_ = 2;
};

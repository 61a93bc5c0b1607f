#pragma once
// The link and screen settings dialog: the host link (serial, TCP server, UDP; the TCP client
// is kept but hidden), the screen size and position with a live preview on the main window,
// the colour type, the interface language and solid test colours on the display panel.
// Its result is Tag: 1 after OK, 2 after Cancel, 0 when closed any other way.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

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

  // The link kind of the checked radio: 0 serial, 1 TCP client, 3 UDP, otherwise 2.  It is
  // the kind Open Port, Close Port and the link test act on; the setting keeps the kind in
  // force until Open Port or OK.
  uint8_t CheckedLinkKind() const;

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Every setting the dialog edits, in one record: as the settings held them, or as the
  // controls hold them (then ActiveProgramType and ProgramType are the same colour type).
  struct Fields {
    AnsiString PortUse1, IPAddress, UDPIPAddress, Lang;
    int8_t BaudRate1 = 0, DTR1 = 0, RTS1 = 0;
    int32_t IPPort = 0, ServerPort = 0, Main_SRC_PORT = 0, Main_DSP_PORT = 0;
    uint8_t DDNS = 0, ComKind = 2;
    int32_t ActiveProgramType = 0, ProgramType = 0;
    int32_t ModuleWidth = 0, ModuleHeight = 0, PreviewXPos = 0, PreviewYPos = 0;
  };

  void SetCaptions(bool languageChanged);
  void FillScreenColours();
  static Fields SettingsNow();
  // The controls' values.  The port edits are converted in the order of Open Port; with
  // `errorBox`, the first that holds no integer shows its error box and nothing is returned.
  std::optional<Fields> ControlValues(bool errorBox) const;
  // Whether the operator changed the field: its control shows another value than at opening,
  // or the last Open Port took another value from it (changed back since, it is still the
  // operator's choice, which OK stores as the control shows it).
  template <typename T>
  bool Changed(T Fields::*field, const Fields& chosen) const;
  // The setting becomes the chosen value where the operator changed the field.
  template <typename T>
  void Take(T& setting, T Fields::*field, const Fields& chosen) const;
  // Take for the link values but the kind: port, line, addresses and port numbers.
  void TakeLinkFields(const Fields& chosen) const;
  // Whether every port the operator changed is one the links can use (0 to 65535); else the
  // error box names the first that is not, and nothing may be stored.
  bool PortsUsable(const Fields& chosen) const;

  std::unique_ptr<Ui::TFormComPort> ui_;
  bool closing_ = false;
  // The controls are the dialog's own copy of the settings: a choice reaches the settings
  // (and so any save, a host's too) only by OK or by the buttons that act at once (Open Port,
  // Set, a language item).  OK and Open Port store the fields the operator changed, as the
  // controls show them; a field left alone keeps the setting in force, whatever changed it
  // meanwhile (a host) and whatever its control can show (a size past the up-down's range).
  Fields shown_;                // the controls at opening
  std::optional<Fields> took_;  // the controls at the last Open Port
};
